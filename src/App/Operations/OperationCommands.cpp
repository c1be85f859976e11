// The library operations' commands: the new-item group and the page group of the File menu, the page
// structure group of the Page menu, and through SortCommands the sort submenus.
#include "App/Operations/LibraryOperations.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Editing/LibraryUndo.h"
#include "App/Library/Selection.h"
#include "App/Operations/SortCommands.h"

// Fills the registry with commands whose handlers hold `this`, so this object has to live as long
// as they can be run. The handlers that need a page or notebook ask the selection when they run,
// not when they are registered, and so act on what is selected at that moment.
void LibraryOperations::registerWith(AppServices &services)
{
    CommandRegistry &commands = services.commands;
    const QString file = QStringLiteral("File");
    commands.add({.id = "page.new", .title = "New Page", .shortcut = "Ctrl+N", .place = {file, {}, 10},
                  .paletteRank = 10, .onToolbar = true,
                  .run = [this] { createPage(std::nullopt, QStringLiteral("Untitled")); }});
    commands.add({.id = "page.newSubpage", .title = "New Subpage", .shortcut = "Ctrl+Shift+N",
                  .place = {file, {}, 20}, .paletteRank = 20, .enabledWhen = Enabled::withSelectedPage,
                  .run = [this] {
                      // Asked again here although the command has an `enabledWhen`: the ID is
                      // needed anyway, and an empty selection then ends in nothing instead of
                      // reading an empty optional.
                      if (const auto id = m_selection.selectedPageID())
                          createSubpage(*id);
                  }});
    commands.add({.id = "section.new", .title = "New Section", .shortcut = "Ctrl+T", .place = {file, {}, 30},
                  .paletteRank = 30, .onToolbar = true,
                  .run = [this] { createSectionForSelection(QStringLiteral("New Section")); }});
    commands.add({.id = "group.new", .title = "New Section Group", .place = {file, {}, 40}, .paletteRank = 40,
                  .run = [this] {
                      // This entry has no `enabledWhen`, so it can be run with no notebook
                      // selected; the test makes that do nothing.
                      if (const auto notebook = m_selection.selectedNotebookID())
                          createGroup(*notebook, QStringLiteral("New Section Group"));
                  }});
    commands.add({.id = "notebook.new", .title = "New Notebook", .shortcut = "Ctrl+Alt+N", .place = {file, {}, 50},
                  .paletteRank = 50, .onToolbar = true, .run = [this] {
                      createNotebook(QStringLiteral("New Notebook"), std::nullopt, QStringLiteral("Quick Notes"));
                  }});
    // The page list, which holds the rename in its rows, installs what it runs.
    commands.add({.id = "page.rename", .title = "Rename Page", .shortcut = "Ctrl+Shift+R", .place = {file, {}, 110},
                  .enabledWhen = Enabled::withSelectedPage});
    // Delete, not Ctrl+Backspace: text fields and the editor keep deleting the previous word with that; they
    // keep Delete too.
    commands.add({.id = "page.trash", .title = "Move Page to Trash", .shortcut = "Del", .place = {file, {}, 120},
                  .enabledWhen = Enabled::withSelectedPage, .keyFocus = KeyFocus::textFirst, .run = [this] {
                      if (const auto id = m_selection.selectedPageID())
                          deletePage(*id);
                  }});

    const QString page = QStringLiteral("Page");
    commands.add({.id = "page.indent", .title = "Make Subpage", .shortcut = "Ctrl+Alt+]", .place = {page, {}, 10},
                  .paletteRank = 220, .enabledWhen = Enabled::withSelectedPage, .run = [this] {
                      // The title is put together before the change runs, so it is taken from the
                      // page as it was. With "Plan" from undoTitle the step is called "Make Plan a
                      // Subpage". The inner function holds its own copy of the ID and doesn't ask
                      // the selection again.
                      if (const auto id = m_selection.selectedPageID())
                          m_undo.undoable(QStringLiteral("Make ") + m_undo.undoTitle(id) + QStringLiteral(" a Subpage"),
                                          [this, id] { indentPage(*id); });
                  }});
    commands.add({.id = "page.outdent", .title = "Promote Subpage", .shortcut = "Ctrl+Alt+[", .place = {page, {}, 20},
                  .paletteRank = 230, .enabledWhen = Enabled::withSelectedPage, .run = [this] {
                      // Built like the step of page.indent: title first, then the change inside
                      // `undoable`, so that both moves go through the same undo path.
                      if (const auto id = m_selection.selectedPageID())
                          m_undo.undoable(QStringLiteral("Promote ") + m_undo.undoTitle(id),
                                          [this, id] { outdentPage(*id); });
                  }});
    commands.add({.id = "page.pin", .title = "Pin / Unpin Page", .shortcut = "Ctrl+Alt+Shift+P",
                  .place = {page, {}, 30}, .paletteRank = 240, .paletteTitle = "Pin or Unpin Page",
                  .enabledWhen = Enabled::withSelectedPage, .run = [this] {
                      // Takes the whole PageInfo and not just the ID, because the new state is the
                      // opposite of the present one: a pinned page is sent `false`, an unpinned
                      // one `true`.
                      if (const std::optional<PageInfo> selected = m_selection.selectedPage())
                          setPinnedPage(selected->id, !selected->pinned);
                  }});
    // Registered from here so that one call of this method brings in the sort commands too.
    SortCommands::registerWith(services, *this, m_selection);
}
