#pragma once

#include "App/Core/SidebarItem.h"
#include "Platform/LatestRequest.h"
#include "Storage/FolderKind.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class LibraryOperations;
struct LibrarySnapshot;
class Selection;

// The sidebar's tree of notebooks, section groups and sections, in the order the sidebar shows them, with
// what each row draws (count, colour, pin) and what may be dropped where. Rebuilt from every snapshot the
// library publishes; expansions live in the selection's "expandedIDs". Drops call the library operations, so
// every move is one undo step and reports its own failure. A library of many folders has its rows prepared on
// the thread pool from each snapshot and shown once ready, a newer snapshot's rows replacing an older one's
// unseen; a smaller one is rebuilt before the snapshot's signal returns.
// Thread: main thread only (rows are prepared on the pool). Failure: none of its own; each move reports its own failure.
class SidebarTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        IDRole = Qt::UserRole + 1,
        KindRole,   // FolderKind as an int
        CountRole,  // a section's pages; nothing for other rows
        ColorRole,  // the folder's colour name, nothing when it has none
        PinnedRole, // bool
    };
    static constexpr auto kDragMimeType = "text/plain";

    // Building the rows of this many folders costs a few milliseconds; more are prepared on the pool.
    static constexpr int kFoldersBuiltInline = 500;
    SidebarTreeModel(LibraryOperations &operations, Selection &selection, QObject *parent = nullptr,
                     int foldersBuiltInline = kFoldersBuiltInline);
    ~SidebarTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    QModelIndex indexOf(const QString &id) const;
    SidebarItem itemAt(const QModelIndex &index) const;
    std::optional<FolderKind> kindOf(const QString &id) const;

    // "folder:<id>" for sections and groups, "notebook:<id>" for notebooks (they only reorder among
    // themselves); pages from the page list arrive as "page:<id>".
    static QString dragToken(FolderKind kind, const QString &id);
    struct Token {
        QString kind;
        QString id;
        bool operator==(const Token &) const = default;
    };
    // Splits at the first colon; a string without one is no token.
    static std::optional<Token> parseToken(const QString &text);

    // Dropped onto a row: folders into notebooks and groups (never into themselves or what they hold),
    // pages onto sections. True when at least one token was acted on.
    bool canDropOn(const QStringList &tokens, const QString &targetID) const;
    bool dropOn(const QStringList &tokens, const QString &targetID);
    // Dropped between rows: a reorder within the same list, or a move into that list's container.
    bool canDropBetween(const QStringList &tokens, const std::optional<QString> &containerID) const;
    bool dropBetween(const QStringList &tokens, const std::optional<QString> &containerID, int row);

    bool isExpanded(const QString &id) const;
    void setExpanded(const QString &id, bool expanded);

    // The folder menu's "New Section" and "New Section Group": the container opens first so the new
    // child shows at once.
    void createSectionIn(const QString &containerID);
    void createGroupIn(const QString &containerID);

private:
    struct Node;
    struct Tree;
    void rebuild();
    static std::shared_ptr<Tree> buildTree(const LibrarySnapshot &library);
    static void addChildren(Tree &tree, Node &parent, const LibrarySnapshot &library, const QString &containerID);
    void showTree(std::shared_ptr<Tree> tree);
    bool showChangedSectionsInPlace();
    Node *nodeOf(const QModelIndex &index) const;
    bool acceptsOn(const Token &token, const Node &target) const;
    // Where a notebook dropped among the rows of `containerID` goes: the row after its notebook.
    std::optional<int> notebookRowAfter(const QString &containerID) const;

    LibraryOperations &m_operations;
    Selection &m_selection;
    int m_foldersBuiltInline;
    std::unique_ptr<Node> m_root;
    QHash<QString, Node *> m_byID;
    // Rows prepared on the pool land only for the latest snapshot.
    LatestRequest m_builds;
    bool m_preparing = false;
};
