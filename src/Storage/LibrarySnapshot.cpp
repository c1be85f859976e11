/*
 * Keeps the lookups by id in step with the tree of notebooks, groups, sections and pages, and
 * answers queries from them. The tree is the source: a rebuild empties the folder lookups and
 * fills them again on a walk down from each notebook. The lookups hold copies, so a change to a
 * section's pages is written to the tree first and then to the copy of each container above it. A
 * change to one page takes that same route. Queries climb by the container links or go down by
 * parent ids, and give an empty result for an id they can't find.
 */
#include "Storage/LibrarySnapshot.h"

#include <QSet>

#include <algorithm>

namespace {

// Containers change on the way down while the notebook stays the same. For section S in group G of
// notebook N, containerOf gets G to N and S to G, and notebookOf gives N for both.
void walk(LibrarySnapshot &snap, const QList<ContainerChild> &children, const QString &notebookID,
          const QString &containerID, bool withPages)
{
    for (const ContainerChild &child : children) {
        if (const GroupInfo *g = child.group()) {
            snap.groupsByID.insert(g->id, *g);
            snap.notebookOf.insert(g->id, notebookID);
            snap.containerOf.insert(g->id, containerID);
            walk(snap, g->children, notebookID, g->id, withPages);
        } else if (const SectionInfo *s = child.section()) {
            snap.sectionsByID.insert(s->id, *s);
            snap.notebookOf.insert(s->id, notebookID);
            snap.containerOf.insert(s->id, containerID);
            if (withPages)
                for (qsizetype i = 0; i < s->pages.size(); ++i)
                    snap.pagesByID.insert(s->pages.at(i).id, s->pages, i);
        }
    }
}

// Every lookup but the pages' by id, which only `withPages` rebuilds.
void rebuildFolders(LibrarySnapshot &snap, bool withPages)
{
    // An insert only adds or overwrites, so without this an id gone from the tree could still be
    // found.
    snap.sectionsByID.clear();
    snap.groupsByID.clear();
    snap.notebooksByID.clear();
    snap.notebookOf.clear();
    snap.containerOf.clear();
    // Every scan rebuilds these for the whole library: sized once, they never rehash on the way.
    qsizetype pageCount = 0, sectionCount = 0;
    for (const NotebookInfo &nb : std::as_const(snap.notebooks))
        for (const SectionInfo &s : nb.allSections()) {
            ++sectionCount;
            pageCount += s.pages.size();
        }
    if (withPages)
        snap.pagesByID.reserve(pageCount);
    snap.sectionsByID.reserve(sectionCount);
    snap.notebookOf.reserve(sectionCount);
    snap.containerOf.reserve(sectionCount);
    snap.notebooksByID.reserve(snap.notebooks.size());
    for (const NotebookInfo &nb : std::as_const(snap.notebooks)) {
        snap.notebooksByID.insert(nb.id, nb);
        // The notebook is the container of its direct children, but gets no container entry
        // itself: the climb from a section ends there.
        walk(snap, nb.children, nb.id, nb.id, withPages);
    }
}

} // namespace

void LibrarySnapshot::rebuildLookups()
{
    pagesByID.clear();
    rebuildFolders(*this, true);
}

// Takes over page entries the caller has already filed. They must come from this same tree, as
// nothing here compares the two.
void LibrarySnapshot::rebuildLookups(PageLookup &&pagesFiled)
{
    pagesByID = std::move(pagesFiled);
    rebuildFolders(*this, false);
}

// Each refusal comes before the first change of content, so false means the pages and lookups are
// as they were. The new pages must carry this section's id, or the next replacement won't
// recognise their entries as its own.
bool LibrarySnapshot::replaceSectionPages(const QString &sectionID, QList<PageInfo> pages)
{
    // The way down from the notebook to the section, by the lookups of where each folder sits; bounded, as
    // the lookups of a damaged snapshot could lead round in a circle.
    QStringList way{sectionID};
    // With S in G in N, the way grows from S to G, S and then N, G, S. Those two container links
    // allow a way of two ids to take its last step; a circle would reach three without a notebook
    // and stop.
    while (!notebooksByID.contains(way.first())) {
        const auto up = containerOf.constFind(way.first());
        if (up == containerOf.cend() || way.size() > containerOf.size())
            return false;
        way.prepend(*up);
    }
    // A single id means the caller named a notebook, which has no page list of its own.
    if (way.size() < 2)
        return false;
    auto at = [](const auto &list, auto &&matches) {
        return qsizetype(std::find_if(list.cbegin(), list.cend(), matches) - list.cbegin());
    };
    const qsizetype notebookAt = at(notebooks, [&](const NotebookInfo &n) { return n.id == way.first(); });
    if (notebookAt == notebooks.size())
        return false;
    // Only the lists on the way are written, so only they stop sharing with the snapshot this was copied from.
    NotebookInfo &notebook = notebooks[notebookAt];
    // Each list is detached from its shared copy before a pointer into it is taken, so the descent
    // must run from the top down.
    QList<ContainerChild> *children = &notebook.children;
    QList<const GroupInfo *> groups;
    SectionInfo *section = nullptr;
    for (qsizetype i = 1; i < way.size(); ++i) {
        const qsizetype childAt = at(*children, [&](const ContainerChild &c) { return c.id() == way[i]; });
        if (childAt == children->size())
            return false;
        ContainerChild &child = (*children)[childAt];
        // The last id must be a section, and a group there leaves the pointer null. Each id before
        // it must be a group.
        if (i + 1 == way.size()) {
            section = child.section();
        } else if (GroupInfo *group = child.group()) {
            groups.append(group);
            children = &group->children;
        } else {
            return false;
        }
    }
    if (!section)
        return false;
    // Old entries go before new ones come in, or a page that stays would lose its entry. The
    // section is compared because a page may have moved from A to B with both replaced: if B went
    // first, the entry is already B's and must survive A's turn.
    for (const PageInfo &old : std::as_const(section->pages)) {
        const auto entry = pagesByID.constFind(old.id);
        if (entry != pagesByID.cend() && entry->sectionID == sectionID)
            pagesByID.erase(entry);
    }
    section->pages = std::move(pages);
    for (qsizetype i = 0; i < section->pages.size(); ++i)
        pagesByID.insert(section->pages.at(i).id, section->pages, i);
    // The lookups hold copies of the containers too: each one above the section shows its new pages.
    sectionsByID.insert(section->id, *section);
    for (const GroupInfo *group : std::as_const(groups))
        groupsByID.insert(group->id, *group);
    notebooksByID.insert(notebook.id, notebook);
    // The container and notebook links need no update, as no folder has moved.
    return true;
}

// Changes a page only where it already is: an id not found in the section it names gives false, so
// this can neither add a page nor move one.
bool LibrarySnapshot::replacePage(const PageInfo &changed)
{
    const auto section = sectionsByID.constFind(changed.sectionID);
    if (section == sectionsByID.cend())
        return false;
    QList<PageInfo> pages = section->pages;
    const auto page = std::find_if(pages.begin(), pages.end(), [&](const PageInfo &p) { return p.id == changed.id; });
    if (page == pages.end())
        return false;
    *page = changed;
    return replaceSectionPages(changed.sectionID, std::move(pages));
}

QList<SectionInfo> LibrarySnapshot::allSections() const
{
    QList<SectionInfo> out;
    for (const NotebookInfo &nb : notebooks)
        out.append(nb.allSections());
    return out;
}

QList<PageInfo> LibrarySnapshot::allPages() const
{
    QList<PageInfo> out;
    for (const SectionInfo &s : allSections())
        out.append(s.pages);
    return out;
}

// Groups have entries here too, so a group's id works as well as a section's. A notebook's own id
// finds nothing.
std::optional<NotebookInfo> LibrarySnapshot::notebook(const QString &sectionID) const
{
    const auto nbID = notebookOf.constFind(sectionID);
    if (nbID == notebookOf.cend())
        return std::nullopt;
    const auto nb = notebooksByID.constFind(*nbID);
    if (nb == notebooksByID.cend())
        return std::nullopt;
    return *nb;
}

// An empty list means a container with nothing in it; no value means the id is neither a
// notebook's nor a group's.
std::optional<QList<ContainerChild>> LibrarySnapshot::children(const QString &containerID) const
{
    if (const auto nb = notebooksByID.constFind(containerID); nb != notebooksByID.cend())
        return nb->children;
    if (const auto g = groupsByID.constFind(containerID); g != groupsByID.cend())
        return g->children;
    return std::nullopt;
}

QString LibrarySnapshot::path(const QString &sectionID) const
{
    QStringList titles;
    QString current = sectionID;
    // Each id is visited once, so a loop of container links in a hand-edited snapshot cannot spin forever.
    QSet<QString> seen;
    while (!seen.contains(current)) {
        seen.insert(current);
        if (const auto s = sectionsByID.constFind(current); s != sectionsByID.cend()) {
            titles.prepend(s->title);
        } else if (const auto g = groupsByID.constFind(current); g != groupsByID.cend()) {
            titles.prepend(g->title);
        } else if (const auto nb = notebooksByID.constFind(current); nb != notebooksByID.cend()) {
            titles.prepend(nb->title);
            break;
        }
        auto next = containerOf.constFind(current);
        if (next == containerOf.cend()) {
            // With the container link missing, the climb jumps straight to the notebook, and the
            // groups between are left out of the path.
            next = notebookOf.constFind(current);
            if (next == notebookOf.cend())
                break;
        }
        if (*next == current)
            break;
        current = *next;
    }
    return titles.join(QStringLiteral(" \u203A "));
}

// Direct subpages only, in the section's order, and only those in the same section as their
// parent.
QList<PageInfo> LibrarySnapshot::subpages(const QString &pageID) const
{
    QList<PageInfo> out;
    const auto page = pagesByID.constFind(pageID);
    if (page == pagesByID.cend())
        return out;
    const auto section = sectionsByID.constFind(page->sectionID);
    if (section == sectionsByID.cend())
        return out;
    for (const PageInfo &p : section->pages)
        if (p.parentID == pageID)
            out.append(p);
    return out;
}

QList<PageInfo> LibrarySnapshot::pageFamily(const QString &pageID) const
{
    // Depth first with an explicit stack: a long chain of subpages must not exhaust the call stack.
    QList<PageInfo> out;
    QSet<QString> visited;
    QList<QString> stack{pageID};
    while (!stack.isEmpty()) {
        const QString id = stack.takeLast();
        // Parent links that form a loop would otherwise keep the stack from ever emptying.
        if (visited.contains(id))
            continue;
        visited.insert(id);
        const auto page = pagesByID.constFind(id);
        if (page == pagesByID.cend())
            continue;
        out.append(*page);
        const QList<PageInfo> subs = subpages(id);
        // Pushed in reverse, as the last one in is taken first. If A has subpages B and C, and B
        // has D, the result is A, B, D, C.
        for (auto it = subs.crbegin(); it != subs.crend(); ++it)
            stack.append(it->id);
    }
    return out;
}
