// Sort modes and manual order: each list (the notebooks, the children of a notebook or section group,
// the pages of a section) keeps its mode under "sort" in its meta file and, when manual, its order in
// each item's "order". Dragging renumbers 0, 1, 2 … in the order shown and switches the list to manual.
#include "App/Operations/LibraryOperations.h"

#include "App/Library/LibrarySession.h"
#include "App/Editing/LibraryUndo.h"
#include "App/Editing/LibraryWriter.h"
#include "Storage/LibraryStore.h"
#include "Storage/YAMLMap.h"
#include "Storage/SortMode.h"
#include "Storage/FolderKind.h"

#include <algorithm>

using Change = LibraryWriter::Change;

namespace {

// A child is either a section or a group: the section is asked for first, and only its absence
// lets the group pointer be used untested.
QString urlOf(const ContainerChild &child)
{
    if (const SectionInfo *section = child.section())
        return section->url;
    return child.group()->url;
}

// The offsets that name rows of a list of `count`, smallest first, each once.
QList<int> validOffsets(QList<int> offsets, qsizetype count)
{
    // Out-of-range offsets go first, then the sort puts equal values side by side, which
    // std::unique needs because it drops only neighbouring repeats. For a count of 4, {3, 1, 9, 1}
    // becomes {1, 3}.
    offsets.removeIf([count](int offset) { return offset < 0 || offset >= count; });
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

// The usual move of the items at `offsets` to the place in front of the item that stood at
// `destination` before the move.
QStringList moved(const QStringList &items, const QList<int> &offsets, int destination)
{
    // The destination counts places in the list before the move, so the size itself is allowed and
    // means the end.
    destination = std::clamp(destination, 0, int(items.size()));
    QStringList before;
    QStringList block;
    QStringList after;
    for (int i = 0; i < items.size(); ++i) {
        // Tested before the side of the destination, so a dragged item lands only in the block.
        // With A B C D, offsets {0, 3} and destination 2, before is B, block is A D and after is
        // C, giving B A D C.
        if (offsets.contains(i))
            block << items[i];
        else if (i < destination)
            before << items[i];
        else
            after << items[i];
    }
    return before + block + after;
}

// Takes the offsets as they came, unfiltered, so the result may be negative or past the end;
// callers check its range before indexing with it.
std::optional<int> smallest(const QList<int> &offsets)
{
    if (offsets.isEmpty())
        return std::nullopt;
    return *std::min_element(offsets.begin(), offsets.end());
}

} // namespace

SortMode LibraryOperations::sortMode(const SortList &list) const { return sortModeIn(snapshot(), list); }

// Reads the mode from the snapshot it is given. An ID found nowhere in it counts as manual, so
// callers need no separate case for a list that is gone.
SortMode LibraryOperations::sortModeIn(const LibrarySnapshot &library, const SortList &list)
{
    if (std::holds_alternative<SortList::Notebooks>(list.value))
        return library.meta.sort();
    if (const auto *container = std::get_if<SortList::Container>(&list.value)) {
        if (const auto n = library.notebooksByID.constFind(container->id); n != library.notebooksByID.constEnd())
            return n->meta.sort();
        if (const auto g = library.groupsByID.constFind(container->id); g != library.groupsByID.constEnd())
            return g->meta.sort();
        return SortMode::manual;
    }
    // The two other kinds of list have returned by now, so std::get finds the pages here and does
    // not throw.
    const auto &pages = std::get<SortList::Pages>(list.value);
    const auto s = library.sectionsByID.constFind(pages.sectionID);
    return s == library.sectionsByID.constEnd() ? SortMode::manual : s->meta.sort();
}

void LibraryOperations::setSortMode(SortMode mode, const SortList &list)
{
    // All three branches write the mode through this one function and differ only in the meta file
    // they hand it to.
    const auto setWord = [mode](YAMLMap &map) { map.setRaw(QStringLiteral("sort"), toRaw(mode)); };
    m_writer.change({}, [&](Change &change) {
        if (std::holds_alternative<SortList::Notebooks>(list.value)) {
            change.readLibrary();
            change.store.updateLibraryMeta(setWord);
        } else if (const auto *container = std::get_if<SortList::Container>(&list.value)) {
            // The lookup gives both the URL and the kind that the meta update needs. An unknown ID
            // leaves here, before anything is written.
            const auto location = folder(container->id);
            if (!location)
                return;
            change.readLibrary();
            change.store.updateFolderMeta(location->url, location->kind, false, setWord);
        } else {
            const auto section = snapshot().sectionsByID.constFind(std::get<SortList::Pages>(list.value).sectionID);
            if (section == snapshot().sectionsByID.constEnd())
                return;
            change.readLibrary();
            change.store.updateFolderMeta(section->url, FolderKind::section, false, setWord);
        }
    });
}

// Rows come in the section's present sort mode, and the offsets given to movePages index this
// list. An unknown section gives no rows, which makes movePages do nothing.
QList<Sorting::PageRow> LibraryOperations::pageRows(const QString &sectionID) const
{
    const auto section = snapshot().sectionsByID.constFind(sectionID);
    if (section == snapshot().sectionsByID.constEnd())
        return {};
    return Sorting::pageRows(section->pages, section->meta.sort());
}

QList<ContainerChild> LibraryOperations::sortedChildren(const QString &containerID) const
{
    return Sorting::sorted(snapshot().children(containerID).value_or(QList<ContainerChild>()),
                           sortMode(SortList::container(containerID)));
}

// The order is collected while the list still has its old mode, because the rows are sorted by
// that mode. Switching to manual first could sort them by older numbers and lose the order on
// show.
void LibraryOperations::saveCurrentSortAsManual(const SortList &list)
{
    m_writer.change({}, [&](LibraryStore &) {
        // A numbering that fails is reported, and the list still turns manual.
        m_writer.change({}, [&](LibraryStore &store) {
            QStringList urls;
            if (const auto *pages = std::get_if<SortList::Pages>(&list.value)) {
                for (const Sorting::PageRow &row : pageRows(pages->sectionID))
                    urls << row.page.url;
                store.setPageOrder(urls);
                // Leaves the inner function only; the switch to manual below still runs.
                return;
            }
            if (std::holds_alternative<SortList::Notebooks>(list.value)) {
                for (const NotebookInfo &notebook : Sorting::sorted(snapshot().notebooks, snapshot().meta.sort()))
                    urls << notebook.url;
            } else {
                for (const ContainerChild &child : sortedChildren(std::get<SortList::Container>(list.value).id))
                    urls << urlOf(child);
            }
            store.setFolderOrder(urls);
        });
        setSortMode(SortMode::manual, list);
    });
}

// Expects the whole list in its new order, unmoved folders included, since the numbers come from
// the positions in it.
void LibraryOperations::applyFolderOrder(const QStringList &folders, const SortList &list)
{
    m_writer.change({}, [&](Change &change) {
        change.readLibrary();
        m_writer.change({}, [&](LibraryStore &store) { store.setFolderOrder(folders); });
        // A list that is already manual needs no second write of its meta file.
        if (sortMode(list) != SortMode::manual)
            setSortMode(SortMode::manual, list);
    });
}

void LibraryOperations::moveNotebooks(const QList<int> &offsets, int destination)
{
    const QList<NotebookInfo> shown = Sorting::sorted(snapshot().notebooks, snapshot().meta.sort());
    const std::optional<int> first = smallest(offsets);
    // The title names the topmost dragged notebook. The range tests come before the indexing, so
    // an empty or out-of-range drag yields an empty name instead of a bad access.
    const QString title = first && *first >= 0 && *first < shown.size() ? m_undo.undoTitle(shown[*first].id) : QString();
    m_writer.change(QStringLiteral("Move ") + title, [&] {
        // Sorted again inside the change, so the offsets are checked against the list as it stands
        // when the change runs, not the one read for the title.
        const QList<NotebookInfo> notebooks = Sorting::sorted(snapshot().notebooks, snapshot().meta.sort());
        const QList<int> valid = validOffsets(offsets, notebooks.size());
        // A drag of nothing must not freeze the order shown as a manual one.
        if (valid.isEmpty())
            return;
        QStringList urls;
        for (const NotebookInfo &notebook : notebooks)
            urls << notebook.url;
        applyFolderOrder(moved(urls, valid, destination), SortList::notebooks());
    });
}

void LibraryOperations::moveChildren(const QString &containerID, const QList<int> &offsets, int destination)
{
    const QList<ContainerChild> shown = sortedChildren(containerID);
    const std::optional<int> first = smallest(offsets);
    const QString title = first && *first >= 0 && *first < shown.size() ? m_undo.undoTitle(shown[*first].id()) : QString();
    m_writer.change(QStringLiteral("Move ") + title, [&] {
        const QList<ContainerChild> children = sortedChildren(containerID);
        const QList<int> valid = validOffsets(offsets, children.size());
        if (valid.isEmpty())
            return;
        QStringList urls;
        for (const ContainerChild &child : children)
            urls << urlOf(child);
        applyFolderOrder(moved(urls, valid, destination), SortList::container(containerID));
    });
}

// Only the smallest offset counts: that row moves with its subpages. The move changes the order
// among siblings and leaves every parent as it is.
void LibraryOperations::movePages(const QString &sectionID, const QList<int> &offsets, int destination)
{
    const QList<Sorting::PageRow> shown = pageRows(sectionID);
    const std::optional<int> first = smallest(offsets);
    const QString title =
        first && *first >= 0 && *first < shown.size() ? m_undo.undoTitle(shown[*first].page.id) : QString();
    m_writer.change(QStringLiteral("Move ") + title, [&](Change &change) {
        QList<Sorting::PageRow> rows = pageRows(sectionID);
        if (!first || *first < 0 || *first >= rows.size())
            return;

        // The dragged row takes its subpages (the rows right below it that are deeper) along.
        const int start = *first;
        // With depths 0, 1, 2, 0 and start 0, end stops at 3 and the block holds three rows.
        int end = start + 1;
        while (end < rows.size() && rows[end].depth > rows[start].depth)
            ++end;
        const int blockSize = end - start;
        const QList<Sorting::PageRow> block = rows.mid(start, blockSize);
        rows.remove(start, blockSize);
        // The destination counts rows before the block was taken out, so one beyond the block
        // shrinks by its size. For a block at rows 1 and 2, destination 5 becomes 3, destination 2
        // becomes 1, and destination 0 stays.
        int target = destination;
        if (target > start)
            // Dropped inside its own block, the block stays where it is.
            target = target >= end ? target - blockSize : start;
        target = std::clamp(target, 0, int(rows.size()));
        for (int i = 0; i < blockSize; ++i)
            rows.insert(target + i, block[i]);

        // Refers into block, a separate copy, so it stays valid whatever happens to rows.
        const PageInfo &page = block.first().page;
        const int depth = block.first().depth;
        QStringList siblings;
        QSet<QString> siblingIDs;
        for (const Sorting::PageRow &row : std::as_const(rows)) {
            // Rows shown at depth 0 are siblings of one another even where their parent IDs
            // differ.
            const bool sameParent = row.page.parentID == page.parentID || (row.depth == 0 && depth == 0);
            if (sameParent && row.depth == depth) {
                siblings << row.page.url;
                siblingIDs.insert(row.page.id);
            }
        }

        change.readLibrary();
        // Read once before any numbering, as it decides both whether the other rows need numbers
        // and whether the mode must change.
        const bool manual = sortMode(SortList::pages(sectionID)) == SortMode::manual;
        // Every other row keeps the place it is shown at now, once the list turns manual.
        QStringList others;
        if (!manual)
            for (const Sorting::PageRow &row : std::as_const(rows))
                if (!siblingIDs.contains(row.page.id))
                    others << row.page.url;
        // Whichever numbering fails is reported; the siblings are numbered only on top of the others.
        if (manual || m_writer.change({}, [&](LibraryStore &store) { store.setPageOrder(others); }))
            m_writer.change({}, [&](LibraryStore &store) { store.setPageOrder(siblings); });
        if (!manual)
            setSortMode(SortMode::manual, SortList::pages(sectionID));
    });
}
