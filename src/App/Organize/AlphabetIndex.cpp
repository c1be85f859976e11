/*
 * Works out the letter strip for a long notebook, holding no state beyond the fixed alphabet.
 * stripNotebook picks the notebook, and entries then files its sorted children under letters and
 * gives each letter its first target. Both read the current snapshot and the sort modes from the
 * operations, so their results follow the library at the time of the call. The IDs returned are
 * copies and don't depend on that snapshot staying alive.
 */
#include "App/Organize/AlphabetIndex.h"

#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Organize/SectionMatch.h"
#include "App/Library/Selection.h"
#include "Storage/Sorting.h"

#include <QHash>

namespace {

// A notebook needs more than this many children before scrolling through them calls for an index.
constexpr int kFewChildren = 30;

// All three conditions must hold. The comparison is strict and counts direct children: 30 get no
// index, 31 do.
bool qualifies(const LibraryOperations &operations, const Selection &selection, const NotebookInfo &notebook)
{
    return selection.expandedIDs().contains(notebook.id)
           && operations.sortMode(SortList::container(notebook.id)) == SortMode::titleAscending
           && notebook.children.size() > kFewChildren;
}

// A child that isn't a section is taken to be a group, here and in isPinned.
QString titleOf(const ContainerChild &child)
{
    return child.isSection() ? child.section()->title : child.group()->title;
}

bool isPinned(const ContainerChild &child)
{
    return child.isSection() ? child.section()->meta.pinned() : child.group()->meta.pinned();
}

} // namespace

namespace AlphabetIndex {

// Built once, on the first call, and shared after that. Its order is also the order of the list
// that entries returns.
const QStringList &alphabet()
{
    static const QStringList letters = [] {
        QStringList list;
        for (char c = 'A'; c <= 'Z'; ++c)
            list << QString(QLatin1Char(c));
        list << QStringLiteral("#");
        return list;
    }();
    return letters;
}

QString letterOf(const QString &title)
{
    const SectionMatch::Prepared prepared = SectionMatch::prepare(title);
    if (prepared.chars.isEmpty())
        return QStringLiteral("#");
    const QString folded = prepared.chars.first();
    // The size test comes first because a folded character may take more than one UTF-16 unit.
    // "Zoo" folds to "z" and files under "Z"; "42" starts with "4" and files under "#".
    if (folded.size() == 1 && folded.at(0) >= u'a' && folded.at(0) <= u'z')
        return folded.toUpper();
    return QStringLiteral("#");
}

QList<Entry> entries(const LibraryOperations &operations, const QString &notebookID)
{
    const LibrarySnapshot &library = operations.library().snapshot();
    // An unknown notebook gives an empty child list, and so a full set of letters without targets.
    const QList<ContainerChild> children = Sorting::sorted(library.children(notebookID).value_or(QList<ContainerChild>()),
                                                           operations.sortMode(SortList::container(notebookID)));
    QHash<QString, QString> targets;
    // Two passes over the same sorted list put unpinned children first. With a pinned "Art" and an
    // unpinned "Atlas", A goes to "Atlas"; a pinned "Quiz" gets Q if no unpinned child starts with
    // it.
    for (const bool pinnedPass : {false, true})
        for (const ContainerChild &child : children)
            if (isPinned(child) == pinnedPass) {
                const QString letter = letterOf(titleOf(child));
                // The first child to arrive keeps the letter, which makes the target the topmost
                // one in sort order within its pass.
                if (!targets.contains(letter))
                    targets.insert(letter, child.id());
            }
    QList<Entry> result;
    for (const QString &letter : alphabet()) {
        const auto found = targets.constFind(letter);
        // A letter with no child stays in the result with an empty target, so the strip has the
        // same length for every notebook.
        result << Entry{letter, found == targets.constEnd() ? std::nullopt : std::optional<QString>(*found)};
    }
    return result;
}

std::optional<QString> stripNotebook(const LibraryOperations &operations, const Selection &selection)
{
    const LibrarySnapshot &library = operations.library().snapshot();
    // A selected notebook that is missing from the snapshot or doesn't qualify falls through to
    // the search below.
    if (const auto selected = selection.selectedNotebookID()) {
        const auto it = library.notebooksByID.constFind(*selected);
        if (it != library.notebooksByID.constEnd() && qualifies(operations, selection, *it))
            return it->id;
    }
    for (const NotebookInfo &notebook : Sorting::sorted(library.notebooks, operations.sortMode(SortList::notebooks())))
        if (qualifies(operations, selection, notebook))
            return notebook.id;
    return std::nullopt;
}

} // namespace AlphabetIndex
