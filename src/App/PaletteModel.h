#pragma once

#include "App/FuzzyMatch.h"
#include "App/PaletteItem.h"
#include "Storage/LibraryModel.h"

#include <QList>
#include <QObject>
#include <QPointer>

class CommandRegistry;
class EditorSession;
class LibrarySession;
class Messages;
class Selection;

// The command palette's headless side: whether it shows, its commands, and the ranked rows for a query over
// every page, section, notebook and command. The titles are split and lower-cased once per library version,
// so a keystroke only walks prepared lists. Main thread only; never fails (an item's action reports through
// the operation it calls).
class PaletteModel : public QObject {
    Q_OBJECT
public:
    PaletteModel(LibrarySession &library, Selection &selection, EditorSession &editor, CommandRegistry &commands,
                 Messages &messages, QObject *parent = nullptr);
    ~PaletteModel() override;

    bool isShown() const { return m_shown; }
    void setShown(bool shown);

    // Built afresh on every call, so titles that follow the state are current.
    QList<PaletteItem> paletteCommands() const;
    // The rows that follow "New Notebook" (one per page template), asked for on every call; unset, none.
    std::function<QList<PaletteItem>()> extraCommandsAfterNewNotebook;
    // The rows for the query: pages, sections, notebooks and commands by score (the most recently modified
    // pages for an empty query), at most `limit`, then the full-text search row for a non-empty query.
    QList<PaletteItem> paletteResults(const QString &query, int limit) const;

    static QString sectionSubtitle(const QString &notebookTitle, qsizetype pageCount);

Q_SIGNALS:
    void shownChanged();

private:
    struct Cache;
    void prepare() const;
    void expand(const QString &id);
    PaletteItem pageItem(const PageInfo &page) const;
    PaletteItem sectionItem(const SectionInfo &section) const;
    PaletteItem notebookItem(const NotebookInfo &notebook) const;
    PaletteItem searchItem(const QString &query) const;

    LibrarySession &m_library;
    Selection &m_selection;
    EditorSession &m_editor;
    CommandRegistry &m_commands;
    Messages &m_messages;
    bool m_shown = false;
    std::unique_ptr<Cache> m_cache;
};
