/*
 * Registers the sort commands for pages, sections and notebooks: one command per sort mode, plus
 * one that saves the current order as the manual one. A single loop builds the three families,
 * which differ in their target, labels and enabling rule. When a command runs, it works out the
 * list to sort from the selection and hands it to the library operations. The commands keep
 * references to the operations and the selection, so both must outlive the registry's use of them.
 */
#include "App/Operations/SortCommands.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/SortList.h"
#include "App/Library/Selection.h"
#include "App/Operations/LibraryOperations.h"

namespace SortCommands {

// "Recently Active" is offered for sections alone. Taking it out keeps the order of the other
// modes.
QList<SortMode> modes(Target target)
{
    QList<SortMode> modes = allSortModes();
    if (target != Target::sections)
        modes.removeAll(SortMode::recent);
    return modes;
}

// The modifiers are indexed by the target's numeric value, so their order must match the enum's; a
// fourth target would need a fourth entry.
QString shortcut(Target target, SortMode mode)
{
    static const char *const modifiers[] = {"Ctrl+", "Ctrl+Shift+", "Ctrl+Alt+Shift+"};
    // The digit is the mode's place in the full list, not in modes(target). A mode therefore has
    // the same digit for each target, even where "Recently Active" is left out: index 2 ends in
    // "2" throughout.
    return QLatin1String(modifiers[int(target)]) + QString::number(allSortModes().indexOf(mode));
}

QString modeTitle(SortMode mode)
{
    switch (mode) {
    case SortMode::manual:
        return QStringLiteral("Manual Order");
    case SortMode::titleAscending:
        return QStringLiteral("Title A–Z");
    case SortMode::titleDescending:
        return QStringLiteral("Title Z–A");
    case SortMode::created:
        return QStringLiteral("Date Created");
    case SortMode::modified:
        return QStringLiteral("Date Modified");
    case SortMode::recent:
        return QStringLiteral("Recently Active");
    }
    return {};
}

void registerWith(AppServices &services, LibraryOperations &operations, Selection &selection)
{
    // `name` goes into the command ids and should stay stable, while `submenu` is text the user
    // sees. Notebooks have an empty rule because sorting them needs no selection.
    struct Family {
        Target target;
        const char *name;
        const char *submenu;
        CommandRule enabledWhen;
    };
    const Family families[] = {{Target::pages, "pages", "Sort Pages", Enabled::withSelectedSection},
                               {Target::sections, "sections", "Sort Sections", Enabled::withSelectedNotebook},
                               {Target::notebooks, "notebooks", "Sort Notebooks", {}}};
    // The submenus stand at 200, 210 and 220 of the Page menu; each holds its modes, a divider and the save.
    int first = 200;
    for (const Family &family : families) {
        // A copy for the lambda below to capture by value, since the commands run long after
        // `families` is gone.
        const Target target = family.target;
        // The list is read again when the command runs: the selection may have moved since.
        auto list = [&selection, target]() -> std::optional<SortList> {
            switch (target) {
            case Target::pages:
                // With no section selected there is no list, and the command then does nothing.
                if (const auto id = selection.selectedSectionID())
                    return SortList::pages(*id);
                return std::nullopt;
            case Target::sections:
                if (const auto id = selection.selectedNotebookID())
                    return SortList::container(*id);
                return std::nullopt;
            case Target::notebooks:
                return SortList::notebooks();
            }
            return std::nullopt;
        };
        const QString prefix = QStringLiteral("sort.") + QLatin1String(family.name) + u'.';
        const QString submenu = QLatin1String(family.submenu);
        // Only the page sorts are palette rows, after "Pin or Unpin Page".
        const bool inPalette = target == Target::pages;
        // Counts the modes offered and sets both menu place and palette rank. For pages, index 0
        // to 4 gives places 200 to 204 and ranks 250 to 290, just before the save command's 300;
        // an index of 5 would tie with it.
        int index = 0;
        for (SortMode mode : modes(target)) {
            services.commands.add({.id = prefix + toRaw(mode), .title = modeTitle(mode),
                                   .shortcut = shortcut(target, mode), .place = {"Page", submenu, first + index},
                                   .paletteRank = inPalette ? 250 + 10 * index : -1,
                                   .paletteTitle = submenu + QStringLiteral(": ") + modeTitle(mode),
                                   .enabledWhen = family.enabledWhen, .run = [&operations, list, mode] {
                                       // Checked again here although `enabledWhen` guards the
                                       // command, because the list is worked out only now.
                                       if (const auto sortList = list())
                                           operations.setSortMode(mode, *sortList);
                                   }});
            ++index;
        }
        // Not Ctrl+S: that chord saves elsewhere, and here it would freeze the order without being asked.
        services.commands.add({.id = prefix + QStringLiteral("save"), .title = "Save Current Sort as Manual Order",
                               .shortcut = target == Target::pages ? "Ctrl+Alt+S" : "",
                               .place = {"Page", submenu, first + 100}, .paletteRank = inPalette ? 300 : -1,
                               .enabledWhen = family.enabledWhen, .run = [&operations, list] {
                                   if (const auto sortList = list())
                                       operations.saveCurrentSortAsManual(*sortList);
                               }});
        // Moves to the next submenu's block of ten places, so a family can hold at most ten modes
        // before it runs into the next. The save entries, 100 further on, land at 300, 310 and
        // 320.
        first += 10;
    }
}

} // namespace SortCommands
