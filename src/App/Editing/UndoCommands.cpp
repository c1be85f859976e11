// Library undo's commands: Undo and Redo at the head of the Edit menu, titled by the library step they
// would undo or redo, and acting on the focused text instead while text has the keyboard.
#include "App/Editing/LibraryUndo.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"

void LibraryUndo::registerWith(AppServices &services)
{
    CommandRegistry &commands = services.commands;
    commands.add({.id = "edit.undo", .title = "Undo", .shortcut = "Ctrl+Z", .place = {"Edit", {}, 10},
                  .titleNow = [this] { return undoMenuTitle().value_or(QStringLiteral("Undo")); },
                  .keyFocus = KeyFocus::textFirst, .run = [this] { undoCommand(); }});
    commands.add({.id = "edit.redo", .title = "Redo", .shortcut = "Ctrl+Shift+Z", .place = {"Edit", {}, 20},
                  .titleNow = [this] { return redoMenuTitle().value_or(QStringLiteral("Redo")); },
                  .keyFocus = KeyFocus::textFirst, .run = [this] { redoCommand(); }});
    commands.refreshOn(QStringLiteral("edit.undo"), this, &LibraryUndo::titlesChanged);
    commands.refreshOn(QStringLiteral("edit.redo"), this, &LibraryUndo::titlesChanged);
}
