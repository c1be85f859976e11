/*
 * Ordering works by reducing each notebook, container or page to a `Key` and comparing keys alone,
 * so one comparison serves every kind of item. The `sorted` overloads and `pageRows` all go
 * through `sortedByKey`, which builds the keys, sorts them with `areInIncreasingOrder` and copies
 * the items out in that order. `pageRows` sorts each group of siblings separately and then
 * flattens the parent links into rows. No state is kept between calls apart from one constant
 * date.
 */
#include "Storage/Sorting.h"

#include "Platform/Collation.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace Sorting {

namespace {

QDateTime metaCreated(const FolderMeta &meta) { return meta.created().value_or(distantPast()); }

// A missing modification date falls back to the creation date, and through `metaCreated` to
// `distantPast()`, so the comparison has a date even for an item with neither.
QDateTime metaModified(const FolderMeta &meta)
{
    if (std::optional<QDateTime> modified = meta.modified())
        return *modified;
    return metaCreated(meta);
}

Key folderKey(const QString &title, const QString &id, const FolderMeta &meta)
{
    Key k;
    k.title = title;
    k.created = metaCreated(meta);
    k.modified = metaModified(meta);
    k.order = meta.order();
    k.pinned = meta.pinned();
    k.id = id;
    // A placeholder; the `ContainerChild` overload of `key` replaces it with the newest page
    // change.
    k.activity = distantPast();
    return k;
}

bool idRule(const Key &a, const Key &b) { return a.id < b.id; }

bool titleRule(const Key &a, const Key &b)
{
    const std::weak_ordering c = Collation::compare(a.title, b.title);
    if (c != 0)
        return c < 0;
    return idRule(a, b);
}

// Keys are computed once per item, not once per comparison, which matters because a group's key
// walks its whole subtree. The pointers refer into `items`, which must stay unchanged until the
// copy at the end.
template <typename T>
QList<T> sortedByKey(const QList<T> &items, SortMode mode, Key (*keyOf)(const T &))
{
    QList<std::pair<Key, const T *>> keyed;
    keyed.reserve(items.size());
    for (const T &item : items)
        keyed.append({keyOf(item), &item});
    std::stable_sort(keyed.begin(), keyed.end(), [mode](const auto &a, const auto &b) {
        return areInIncreasingOrder(a.first, b.first, mode);
    });
    QList<T> out;
    out.reserve(items.size());
    for (const auto &[k, item] : keyed)
        out.append(*item);
    return out;
}

Key notebookKey(const NotebookInfo &notebook) { return key(notebook); }
Key childKey(const ContainerChild &child) { return key(child); }
Key pageKey(const PageInfo &page) { return key(page); }

} // namespace

// Equality compares the page and the depth, so hashing those same two keeps equal rows on equal
// hashes.
size_t qHash(const PageRow &row, size_t seed) { return qHashMulti(seed, row.page, row.depth); }

QDateTime distantPast()
{
    static const QDateTime date(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

bool areInIncreasingOrder(const Key &a, const Key &b, SortMode mode)
{
    // Tested before the mode, so pinned items lead even in the descending orders.
    if (a.pinned != b.pinned)
        return a.pinned;
    switch (mode) {
    case SortMode::manual:
        // Items with a stored order come before those without: orders 2, none, 1 sort as 1, 2,
        // none. Two items without one, or with the same one, go on to the creation date, oldest
        // first.
        if (a.order.has_value() != b.order.has_value())
            return a.order.has_value();
        if (a.order && *a.order != *b.order)
            return *a.order < *b.order;
        if (a.created != b.created)
            return a.created < b.created;
        return titleRule(a, b);
    case SortMode::titleAscending:
        return titleRule(a, b);
    case SortMode::titleDescending: {
        // Not `titleRule` with its arguments swapped, since that would also reverse the ids;
        // titles that compare equal keep ascending ids in both directions.
        const std::weak_ordering c = Collation::compare(a.title, b.title);
        if (c != 0)
            return c > 0;
        return idRule(a, b);
    }
    case SortMode::created:
        if (a.created != b.created)
            return a.created > b.created;
        return titleRule(a, b);
    case SortMode::modified:
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return titleRule(a, b);
    case SortMode::recent:
        if (a.activity != b.activity)
            return a.activity > b.activity;
        return titleRule(a, b);
    }
    return titleRule(a, b);
}

std::optional<QDateTime> latestPageChange(const ContainerChild &child)
{
    std::optional<QDateTime> latest;
    auto consider = [&latest](const SectionInfo &section) {
        for (const PageInfo &page : section.pages)
            if (!latest || page.modified > *latest)
                latest = page.modified;
    };
    if (const SectionInfo *section = child.section()) {
        consider(*section);
        return latest;
    }
    // Groups nest to any depth; walk them without recursion.
    QList<const ContainerChild *> pending;
    // A child that is not a section is taken to be a group, so `group()` is dereferenced
    // unchecked. The visiting order is irrelevant because only the maximum is kept.
    for (const ContainerChild &c : child.group()->children)
        pending.append(&c);
    while (!pending.isEmpty()) {
        const ContainerChild *c = pending.takeLast();
        if (const SectionInfo *section = c->section())
            consider(*section);
        else
            for (const ContainerChild &inner : c->group()->children)
                pending.append(&inner);
    }
    return latest;
}

Key key(const ContainerChild &child)
{
    Key k = child.isSection() ? folderKey(child.section()->title, child.section()->id, child.section()->meta)
                              : folderKey(child.group()->title, child.group()->id, child.group()->meta);
    // A container without pages counts as active when it was last modified itself.
    k.activity = latestPageChange(child).value_or(k.modified);
    return k;
}

Key key(const NotebookInfo &notebook) { return folderKey(notebook.title, notebook.id, notebook.meta); }

Key key(const PageInfo &page)
{
    Key k;
    k.title = page.title;
    k.created = page.created;
    k.modified = page.modified;
    k.order = page.order;
    k.pinned = page.pinned;
    k.id = page.id;
    k.activity = page.modified;
    return k;
}

QList<NotebookInfo> sorted(const QList<NotebookInfo> &notebooks, SortMode mode)
{
    return sortedByKey(notebooks, mode, &notebookKey);
}

QList<ContainerChild> sorted(const QList<ContainerChild> &children, SortMode mode)
{
    return sortedByKey(children, mode, &childKey);
}

QList<PageRow> pageRows(const QList<PageInfo> &pages, SortMode mode)
{
    QSet<QString> ids;
    ids.reserve(pages.size());
    for (const PageInfo &page : pages)
        ids.insert(page.id);

    QHash<QString, QList<PageInfo>> children;
    QList<PageInfo> topLevel;
    for (const PageInfo &page : pages) {
        // A page whose parent is itself or is absent from this list becomes top level, so it still
        // gets a row.
        if (page.parentID && *page.parentID != page.id && ids.contains(*page.parentID))
            children[*page.parentID].append(page);
        else
            topLevel.append(page);
    }

    QList<PageRow> rows;
    rows.reserve(pages.size());
    QSet<QString> emitted;
    emitted.reserve(pages.size());

    // Depth first with an explicit stack, so that a long chain of subpages cannot exhaust the call stack.
    struct Level {
        QList<PageInfo> pages;
        qsizetype next;
        int depth;
    };
    auto emitLevel = [&](const QList<PageInfo> &list, int depth) {
        QList<Level> stack;
        stack.append({sortedByKey(list, mode, &pageKey), 0, depth});
        while (!stack.isEmpty()) {
            Level &level = stack.last();
            if (level.next == level.pages.size()) {
                stack.removeLast();
                continue;
            }
            // The page and depth are copied because the append below may move the stack's storage,
            // after which `level` must not be used. Advancing `next` first lets this level resume
            // at the following sibling once the subpages are done.
            const PageInfo page = level.pages[level.next++];
            const int at = level.depth;
            if (emitted.contains(page.id))
                continue;
            // Marked before its subpages are pushed, which ends a parent cycle and drops a
            // repeated id.
            emitted.insert(page.id);
            rows.append(PageRow{page, at});
            const auto sub = children.constFind(page.id);
            // Depth stops growing at `maxDepth`: subpages of a page at depth 8 also get 8, yet
            // still follow their parent.
            if (sub != children.cend())
                stack.append({sortedByKey(*sub, mode, &pageKey), 0, std::min(at + 1, maxDepth)});
        }
    };

    emitLevel(topLevel, 0);
    // Pages caught in a cycle of parents have no top-level page to hang from.
    QList<PageInfo> orphans;
    // If A and B name each other as parent, neither is reached from the top level. Both land here;
    // when A sorts first it gets depth 0 and B depth 1, and their second appearances are skipped.
    for (const PageInfo &page : pages)
        if (!emitted.contains(page.id))
            orphans.append(page);
    if (!orphans.isEmpty())
        emitLevel(orphans, 0);
    return rows;
}

} // namespace Sorting
