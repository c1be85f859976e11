#pragma once

#include "App/Core/ThemePalette.h"
#include "Storage/LibraryModel.h"
#include "Storage/Sorting.h"

#include <QAbstractListModel>
#include <QLocale>
#include <QSet>
#include <QStringList>
#include <QVariantHash>

#include <functional>
#include <optional>

class EditorSession;
class LibraryOperations;
class LibrarySession;
class LibraryUndo;
class SearchIndexSession;
class Selection;

// The pages of the selected section as the page list shows them: rows in the section's order with the values
// a row paints, the list's selection turned into the open page and the multi-selection, the row being renamed
// in place, and drags that reorder.
// Thread: main thread only. Failure: failures of the operations it calls go to Messages.
class PageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PageIDRole = Qt::UserRole + 1,
        DepthRole,
        TopLevelRole,   // the title is drawn heavier
        StripeRole,     // 0xRRGGBB of the page's colour, nothing without one
        SnippetRole,    // nothing without a snippet
        FactsRole,
        PinnedRole,
        SelectedRole,   // the open page or one of the multi-selection
        RenamingRole,
    };

    // What one row shows.
    struct RowValues {
        QString id;
        QString title; // "Untitled" for an empty title
        int depth = 0;
        std::optional<RGBColor> stripe;
        std::optional<QString> snippet;
        QString facts;
        bool pinned = false;
        bool operator==(const RowValues &) const = default;
    };

    PageListModel(LibrarySession &library, Selection &selection, EditorSession &editor, LibraryOperations &operations,
                  LibraryUndo &undo, QObject *parent = nullptr);

    // Installed once a search index exists: the page's stored plain text, nothing when it has none or the
    // read fails. Unset, no row has a snippet.
    std::function<std::optional<QString>(const QString &pageID)> plainText;
    // Tells the rows to read their snippets again, after the index changed.
    void indexChanged();
    // Installs plainText over the index's reads: the shown section's texts are read once per index revision
    // off the main thread, and until the new answer lands the rows keep the snippets they had.
    void readSnippetsFrom(SearchIndexSession &session);
    // The first two different non-empty lines of a page's text, each no longer than a snippet: all a snippet
    // needs, so that a whole section's texts can be kept.
    static QString snippetSource(const QString &plainText);

    // The section whose pages are listed, nothing when the selection lies in none.
    const std::optional<QString> &sectionID() const { return m_sectionID; }
    const QList<Sorting::PageRow> &rows() const { return m_rows; }
    QStringList rowOrder() const;
    int rowOf(const QString &pageID) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    RowValues rowValues(const PageInfo &page, int depth, const QLocale &locale = QLocale()) const;
    // The snippet line of a page: its first non-empty line of plain text that is not its title.
    std::optional<QString> preview(const PageInfo &page) const;
    static std::optional<QString> snippet(const QString &plainText, const QString &title);
    // The creation date and the first three tags.
    static QString facts(const PageInfo &page, const QLocale &locale);
    // A dragged page travels as this text.
    static QString dragText(const QString &pageID) { return QStringLiteral("page:") + pageID; }
    static std::optional<QString> pageOfDragText(const QString &text);

    // The list's selection: the open page alone unless several pages are gathered.
    QSet<QString> selectedIDs() const;
    // The list's new selection becomes the multi-selection, in the order the user gathered the pages, and a
    // single page opens. Ids that are not among `rowOrder` are not gathered.
    void select(const QSet<QString> &ids, const QStringList &rowOrder);
    // The pages Delete takes: the multi-selection, else the open page.
    QStringList pagesToTrash() const;
    void trashSelected();

    // The page whose title is being edited in place, anywhere in the window.
    const std::optional<QString> &renamingID() const { return m_renamingID; }
    void setRenamingID(const std::optional<QString> &id);
    // "Rename Page": the open page's row turns into its rename field.
    void renameOpenPage();
    // Ends the rename of `pageID` with the field's text; a second call (Return, then the loss of focus) finds
    // the rename already over and does nothing.
    void commitRename(const QString &pageID, const QString &draft);

    // A drop inside the list, positions in rows().
    void movePages(const QList<int> &offsets, int destination);
    // "New Page" of an empty section.
    void createPage();
    // Ctrl+Z and Ctrl+Shift+Z in the list: the library's steps, whatever the window's text focus was before.
    void undo();
    void redo();

Q_SIGNALS:
    void renamingIDChanged();
    // Another section's rows took the place of the shown ones (a change within the section moves, adds and
    // removes rows instead, so the view keeps its selection and scroll position).
    void rowsReplaced();

private:
    void followLibrary();
    void refresh();
    // Turns the shown rows into `rows` of the same section by removing, moving and inserting rows.
    void updateRows(const QList<Sorting::PageRow> &rows);
    void refreshValues();
    // Keeps the index's texts for `section` and redraws the rows whose text they change (all of them when
    // the section is another).
    void takeSnippetTexts(const QString &section, const QVariantHash &texts);
    QModelIndex indexOfID(const QString &id) const;

    LibrarySession &m_library;
    Selection &m_selection;
    EditorSession &m_editor;
    LibraryOperations &m_operations;
    LibraryUndo &m_undo;
    std::optional<QString> m_sectionID;
    QList<Sorting::PageRow> m_rows;
    std::optional<QString> m_renamingID;
    // The last snippet texts the index gave for m_snippetSection: page id → snippetSource.
    QString m_snippetSection;
    QVariantHash m_snippetTexts;
};
