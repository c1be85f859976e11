/*
 * Shows the library snapshot as an item model of notebooks, groups and sections, and turns drags
 * over its rows into library operations. buildTree() makes a complete tree apart from the model,
 * and showTree() swaps it in between the reset calls, replacing m_root and m_byID together.
 * rebuild() runs on each libraryChanged and either patches page counts in place, builds at once or
 * builds off the thread, depending on the change and the library's size. The drop methods do not
 * move nodes; they call m_operations, and the rows follow when the library reports its change.
 */
#include "App/Organize/SidebarTreeModel.h"

#include "App/Core/AppLog.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Library/Selection.h"
#include "Platform/OffThread.h"
#include "Storage/Sorting.h"

#include <QMimeData>
#include <QSet>

// A node owns its children through unique_ptr, so its address stays the same while the vector
// grows. Model indexes, parent and the id tables hold that address as a plain pointer and are good
// only as long as the tree lives. The root is never shown as a row.
struct SidebarTreeModel::Node {
    QString id;
    FolderKind kind = FolderKind::notebook;
    QString title;
    std::optional<int> count;
    std::optional<QString> color;
    bool pinned = false;
    Node *parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;

    Node *add(std::unique_ptr<Node> child)
    {
        child->parent = this;
        // Read before the push, so the first child gets row 0. Rows are not renumbered later, so
        // children may only be appended.
        child->row = int(children.size());
        children.push_back(std::move(child));
        return children.back().get();
    }
};

// byID borrows the nodes that root owns. Handing root over moves only the pointer, so the entries
// of byID stay good as long as both go to the same new owner.
struct SidebarTreeModel::Tree {
    std::unique_ptr<Node> root = std::make_unique<Node>();
    QHash<QString, Node *> byID;
};

SidebarTreeModel::SidebarTreeModel(LibraryOperations &operations, Selection &selection, QObject *parent,
                                   int foldersBuiltInline)
    : QAbstractItemModel(parent), m_operations(operations), m_selection(selection),
      m_foldersBuiltInline(foldersBuiltInline), m_root(std::make_unique<Node>())
{
    connect(&m_operations.library(), &LibrarySession::libraryChanged, this, &SidebarTreeModel::rebuild);
    // A large library is built off the thread even this first time; until that lands, the model
    // answers from the empty root made above.
    rebuild();
}

// Defined here because destroying the unique_ptr to Node needs the complete type.
SidebarTreeModel::~SidebarTreeModel() = default;

void SidebarTreeModel::rebuild()
{
    // Rows still being prepared were read from an earlier snapshot: counts patched into the rows shown now
    // would be lost when they land, so they are prepared again from this one.
    if (!m_preparing && showChangedSectionsInPlace())
        return;
    const LibrarySnapshot &library = m_operations.library().snapshot();
    // Sorting thousands of titles by the user's collation held up the window for a frame or two at a
    // large library's first listing.
    if (library.notebooksByID.size() + library.groupsByID.size() + library.sectionsByID.size() > m_foldersBuiltInline) {
        // A later rebuild takes a newer ticket, so of several overlapping builds only the last one
        // is shown, in whatever order they finish.
        const LatestRequest::Ticket build = m_builds.issue();
        m_preparing = true;
        // The work holds its own copy of the snapshot and uses nothing of the model, so the
        // library may move on meanwhile.
        OffThread::run(this, [library] { return buildTree(library); },
                       [this, build](std::shared_ptr<Tree> tree) {
                           // A superseded result leaves m_preparing alone: either a newer build is
                           // still on its way and will clear it, or an inline build already has.
                           if (!m_builds.isLatest(build)) {
                               releaseOffThread(std::move(tree));
                               return;
                           }
                           m_preparing = false;
                           showTree(std::move(tree));
                       });
        return;
    }
    // A build from when the library was larger may still be running; without this it would land
    // later and replace the newer tree.
    m_builds.invalidate();
    m_preparing = false;
    showTree(buildTree(library));
}

// Sort modes are read from the snapshot passed in, not from m_operations, which lets the whole
// build run on another thread.
std::shared_ptr<SidebarTreeModel::Tree> SidebarTreeModel::buildTree(const LibrarySnapshot &library)
{
    auto tree = std::make_shared<Tree>();
    for (const NotebookInfo &notebook :
         Sorting::sorted(library.notebooks, LibraryOperations::sortModeIn(library, SortList::notebooks()))) {
        auto node = std::make_unique<Node>();
        node->id = notebook.id;
        node->kind = FolderKind::notebook;
        node->title = notebook.title;
        node->color = notebook.meta.color();
        node->pinned = notebook.meta.pinned();
        Node *added = tree->root->add(std::move(node));
        tree->byID.insert(added->id, added);
        addChildren(*tree, *added, library, notebook.id);
    }
    return tree;
}

void SidebarTreeModel::showTree(std::shared_ptr<Tree> tree)
{
    // Both members change inside the reset. The old nodes are kept in a local until after
    // endResetModel(), so an index that a view still holds while the signals run does not point at
    // freed memory.
    beginResetModel();
    std::shared_ptr<Node> shown(std::exchange(m_root, std::move(tree->root)));
    QHash<QString, Node *> shownByID = std::exchange(m_byID, std::move(tree->byID));
    endResetModel();
    // Thousands of rows are as many allocations to free.
    releaseOffThread(std::move(shown));
    releaseOffThread(std::move(shownByID));
}

// Another program's edit changes a few sections' pages; rebuilding thousands of rows for it would hold up
// the window and lose the view's place. While every list above those sections keeps its order (a sort by
// page dates may move them), their rows just show the new counts.
bool SidebarTreeModel::showChangedSectionsInPlace()
{
    const std::optional<QSet<QString>> &changed = m_operations.library().changedSections();
    // Without a set of changed sections the caller rebuilds in full. An empty set passes through
    // both loops below and leaves the rows as they are.
    if (!changed || !m_root)
        return false;
    const LibrarySnapshot &library = m_operations.library().snapshot();
    auto keepsOrder = [&](const Node &level) {
        // Only pages changed: a list whose order reads no page (the notebooks' never does, a container's
        // unless it sorts by activity) cannot have moved, and sorting a few hundred notebooks by title
        // for every outside edit was most of this call's time.
        if (&level == m_root.get())
            return true;
        const SortMode mode = m_operations.sortMode(SortList::container(level.id));
        if (mode != SortMode::recent)
            return true;
        const std::optional<QList<ContainerChild>> children = library.children(level.id);
        if (!children)
            return false;
        // The snapshot's new order is compared id by id with the rows shown; a different length or
        // one id out of place calls for the full rebuild.
        QStringList order;
        for (const ContainerChild &child : Sorting::sorted(*children, mode))
            order << child.id();
        if (size_t(order.size()) != level.children.size())
            return false;
        for (size_t i = 0; i < level.children.size(); ++i)
            if (level.children[i]->id != order[qsizetype(i)])
                return false;
        return true;
    };
    // Counts are gathered here and applied only after every check has passed, so returning false
    // leaves the rows untouched.
    QList<std::pair<Node *, int>> counts;
    QSet<const Node *> checked;
    for (const QString &id : *changed) {
        Node *node = m_byID.value(id);
        const auto section = library.sectionsByID.constFind(id);
        // A section that has no row yet, or is gone from the snapshot, is a change of structure
        // that new counts cannot show.
        if (!node || node->kind != FolderKind::section || section == library.sectionsByID.cend())
            return false;
        counts.append({node, int(section->pages.size())});
        // A level already checked had every level above it checked as well.
        for (const Node *level = node->parent; level && !checked.contains(level); level = level->parent) {
            if (!keepsOrder(*level))
                return false;
            checked.insert(level);
        }
    }
    for (const auto &[node, count] : std::as_const(counts)) {
        if (node->count == count)
            continue;
        node->count = count;
        // The stored row can be used because the order was found unchanged. Naming only CountRole
        // tells views that nothing else about the row needs a refresh.
        const QModelIndex at = createIndex(node->row, 0, node);
        Q_EMIT dataChanged(at, at, {CountRole});
    }
    return true;
}

void SidebarTreeModel::addChildren(Tree &tree, Node &parent, const LibrarySnapshot &library, const QString &containerID)
{
    const QList<ContainerChild> children =
        Sorting::sorted(library.children(containerID).value_or(QList<ContainerChild>()),
                        LibraryOperations::sortModeIn(library, SortList::container(containerID)));
    // Only groups are descended into; a section carries its page count and stays a leaf. A
    // container the snapshot does not know counts as having no children.
    for (const ContainerChild &child : children) {
        auto node = std::make_unique<Node>();
        node->id = child.id();
        if (const SectionInfo *section = child.section()) {
            node->kind = FolderKind::section;
            node->title = section->title;
            node->count = int(section->pages.size());
            node->color = section->meta.color();
            node->pinned = section->meta.pinned();
        } else {
            const GroupInfo *group = child.group();
            node->kind = FolderKind::group;
            node->title = group->title;
            node->color = group->meta.color();
            node->pinned = group->meta.pinned();
        }
        Node *added = parent.add(std::move(node));
        // A snapshot is a tree, but a second sight of an id would loop the view; it is shown once.
        if (tree.byID.contains(added->id)) {
            qCWarning(lcApp) << "sidebar: folder id seen twice" << added->id;
            continue;
        }
        tree.byID.insert(added->id, added);
        if (added->kind == FolderKind::group)
            addChildren(tree, *added, library, added->id);
    }
}

// An invalid index stands for the root, by Qt's convention. The pointer in a valid one is good
// only until the next showTree().
SidebarTreeModel::Node *SidebarTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_root.get();
}

QModelIndex SidebarTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    if (column != 0 || row < 0 || row >= int(node->children.size()))
        return {};
    // The index carries the child itself, not its parent, which is what lets nodeOf() and parent()
    // work from the index alone.
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex SidebarTreeModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeOf(child);
    // A notebook's parent is the root, which has no index of its own, so top-level rows report an
    // invalid parent.
    if (!child.isValid() || !node->parent || node->parent == m_root.get())
        return {};
    return createIndex(node->parent->row, 0, node->parent);
}

int SidebarTreeModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only cells in column 0 have children.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int SidebarTreeModel::columnCount(const QModelIndex &) const { return 1; }

QVariant SidebarTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node *node = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->title;
    case Qt::ToolTipRole:
        return node->title;
    case IDRole:
        return node->id;
    case KindRole:
        return int(node->kind);
    case CountRole:
        // An invalid variant means that the row has no count, as for notebooks and groups; an
        // empty section gives 0.
        return node->count ? QVariant(*node->count) : QVariant();
    case ColorRole:
        return node->color ? QVariant(*node->color) : QVariant();
    case PinnedRole:
        return node->pinned;
    default:
        return {};
    }
}

Qt::ItemFlags SidebarTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled; // between notebooks
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled
                          | Qt::ItemIsDropEnabled;
    // Lets a view treat the row as a leaf without asking for its children.
    if (nodeOf(index)->kind == FolderKind::section)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QModelIndex SidebarTreeModel::indexOf(const QString &id) const
{
    const Node *node = m_byID.value(id);
    return node ? createIndex(node->row, 0, const_cast<Node *>(node)) : QModelIndex();
}

// Expects a valid index: an invalid one resolves to the root, whose kind defaults to notebook.
SidebarItem SidebarTreeModel::itemAt(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    switch (node->kind) {
    case FolderKind::notebook:
        return SidebarItem::notebook(node->id);
    case FolderKind::group:
        return SidebarItem::group(node->id);
    case FolderKind::section:
        break;
    }
    return SidebarItem::section(node->id);
}

std::optional<FolderKind> SidebarTreeModel::kindOf(const QString &id) const
{
    const Node *node = m_byID.value(id);
    return node ? std::optional<FolderKind>(node->kind) : std::nullopt;
}

// ================================================================ Drag and drop

QString SidebarTreeModel::dragToken(FolderKind kind, const QString &id)
{
    // Groups and sections share one word because both are moved by moveFolder(); whoever needs to
    // tell them apart looks the id up.
    return (kind == FolderKind::notebook ? QStringLiteral("notebook:") : QStringLiteral("folder:")) + id;
}

std::optional<SidebarTreeModel::Token> SidebarTreeModel::parseToken(const QString &text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    // Only the first colon separates, so an id may contain more of them: "folder:a:b" gives
    // "folder" and "a:b".
    return Token{text.left(colon), text.mid(colon + 1)};
}

namespace {

QStringList tokensOf(const QMimeData *data)
{
    if (!data || !data->hasText())
        return {};
    return data->text().split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

QStringList SidebarTreeModel::mimeTypes() const { return {QString::fromLatin1(kDragMimeType)}; }

QMimeData *SidebarTreeModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList tokens;
    for (const QModelIndex &index : indexes)
        if (index.isValid())
            tokens << dragToken(nodeOf(index)->kind, nodeOf(index)->id);
    auto *data = new QMimeData;
    data->setText(tokens.join(u'\n'));
    return data;
}

Qt::DropActions SidebarTreeModel::supportedDropActions() const { return Qt::MoveAction; }

// A page goes only onto a section, and a folder only onto a notebook or group that canMoveFolder()
// allows. Notebook tokens are refused here, as they are dropped between rows.
bool SidebarTreeModel::acceptsOn(const Token &token, const Node &target) const
{
    if (token.kind == u"page")
        return target.kind == FolderKind::section && m_operations.library().snapshot().pagesByID.contains(token.id);
    if (token.kind == u"folder")
        return target.kind != FolderKind::section && m_operations.canMoveFolder(token.id, target.id);
    return false;
}

// One acceptable token is enough, because dropOn() skips those that do not fit.
bool SidebarTreeModel::canDropOn(const QStringList &tokens, const QString &targetID) const
{
    const Node *target = m_byID.value(targetID);
    if (!target)
        return false;
    for (const QString &text : tokens)
        if (const auto token = parseToken(text); token && acceptsOn(*token, *target))
            return true;
    return false;
}

// True means that at least one token was accepted and handed to an operation.
bool SidebarTreeModel::dropOn(const QStringList &tokens, const QString &targetID)
{
    bool handled = false;
    for (const QString &text : tokens) {
        // Each move rescans, which rebuilds the rows: look the target up afresh every time.
        const Node *target = m_byID.value(targetID);
        const auto token = parseToken(text);
        if (!target || !token || !acceptsOn(*token, *target))
            continue;
        const FolderKind kind = target->kind;
        if (kind == FolderKind::section)
            m_operations.movePage(token->id, targetID);
        else
            m_operations.moveFolder(token->id, targetID);
        handled = true;
    }
    return handled;
}

namespace {

// Several tokens together do not count as a notebook drag; canDropBetween() then refuses them for
// their number.
bool isNotebookToken(const QStringList &tokens)
{
    return tokens.size() == 1 && tokens.first().startsWith(QLatin1String("notebook:"));
}

} // namespace

// The line a tree draws below an open notebook's last child, or between its children, belongs to that
// notebook's rows; a notebook let go there goes right after that notebook instead of nowhere.
std::optional<int> SidebarTreeModel::notebookRowAfter(const QString &containerID) const
{
    const LibrarySnapshot &library = m_operations.library().snapshot();
    // An id missing from notebookOf is taken as the notebook itself; the kind check below turns
    // away anything that is not one. For a container in the notebook at row 2 the answer is 3.
    const QString notebookID = library.notebookOf.value(containerID, containerID);
    const Node *notebook = m_byID.value(notebookID);
    if (!notebook || notebook->kind != FolderKind::notebook)
        return std::nullopt;
    return notebook->row + 1;
}

bool SidebarTreeModel::canDropBetween(const QStringList &tokens, const std::optional<QString> &containerID) const
{
    // The second call passes no container, so the redirection happens once and the notebook is
    // judged as a drop at the top level.
    if (containerID && isNotebookToken(tokens))
        return notebookRowAfter(*containerID) && canDropBetween(tokens, std::nullopt);
    if (tokens.size() != 1)
        return false;
    const auto token = parseToken(tokens.first());
    if (!token)
        return false;
    if (!containerID)
        return token->kind == u"notebook" && m_operations.library().snapshot().notebooksByID.contains(token->id);
    if (token->kind != u"folder")
        return false;
    const QString current = m_operations.library().snapshot().containerOf.value(token->id);
    // Staying in the same container is a reorder, allowed without asking canMoveFolder().
    return current == *containerID || m_operations.canMoveFolder(token->id, *containerID);
}

bool SidebarTreeModel::dropBetween(const QStringList &tokens, const std::optional<QString> &containerID, int row)
{
    if (containerID && isNotebookToken(tokens)) {
        const std::optional<int> after = notebookRowAfter(*containerID);
        return after && dropBetween(tokens, std::nullopt, *after);
    }
    // Passing this check also guarantees exactly one token that parses, which the dereference
    // below depends on.
    if (!canDropBetween(tokens, containerID))
        return false;
    const QString id = parseToken(tokens.first())->id;
    const Node *moved = m_byID.value(id);
    if (!moved)
        return false;
    if (!containerID) {
        // Both positions refer to the rows as shown now, with the dragged one still in its place;
        // no shift is applied here.
        m_operations.moveNotebooks({moved->row}, row);
        return true;
    }
    const QString current = m_operations.library().snapshot().containerOf.value(id);
    // Within its own container the folder goes to the given row; on a move to another container
    // the row is not passed on.
    if (current == *containerID)
        m_operations.moveChildren(*containerID, {moved->row}, row);
    else
        m_operations.moveFolder(id, *containerID);
    return true;
}

bool SidebarTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int, const QModelIndex &parent) const
{
    const QStringList tokens = tokensOf(data);
    // In Qt a negative row means a drop on the parent itself, and any other row a place between
    // its children. A drop on empty space has neither a row nor a valid parent and is refused.
    if (row < 0)
        return parent.isValid() && canDropOn(tokens, nodeOf(parent)->id);
    return canDropBetween(tokens, parent.isValid() ? std::optional<QString>(nodeOf(parent)->id) : std::nullopt);
}

bool SidebarTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int, const QModelIndex &parent)
{
    const QStringList tokens = tokensOf(data);
    // The id is taken before anything moves, since a move can rebuild the rows and free the node
    // behind parent.
    const std::optional<QString> target = parent.isValid() ? std::optional<QString>(nodeOf(parent)->id) : std::nullopt;
    if (row < 0) {
        if (target)
            dropOn(tokens, *target);
    } else {
        dropBetween(tokens, target, row);
    }
    // Told "not dropped", the view leaves the dragged rows alone; the rescan after the move already
    // shows them in their new place.
    return false;
}

// ================================================================ Expansion and new folders

bool SidebarTreeModel::isExpanded(const QString &id) const { return m_selection.expandedIDs().contains(id); }

void SidebarTreeModel::setExpanded(const QString &id, bool expanded)
{
    // Changes a copy and writes it back only if it differs, so repeating the current state does
    // not touch the selection.
    QSet<QString> ids = m_selection.expandedIDs();
    if (expanded)
        ids.insert(id);
    else
        ids.remove(id);
    if (ids != m_selection.expandedIDs())
        m_selection.setExpandedIDs(ids);
}

void SidebarTreeModel::createSectionIn(const QString &containerID)
{
    // The container is opened first, so the new section's row does not appear inside a closed one.
    setExpanded(containerID, true);
    m_operations.createSection(containerID, QStringLiteral("New Section"));
}

void SidebarTreeModel::createGroupIn(const QString &containerID)
{
    setExpanded(containerID, true);
    // The new group is opened too, but only if createGroup() returned one; otherwise just the
    // container stays open.
    if (const auto group = m_operations.createGroup(containerID, QStringLiteral("New Section Group")))
        setExpanded(group->id, true);
}
