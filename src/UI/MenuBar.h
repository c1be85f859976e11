#pragma once

#include <QHash>
#include <QString>

class CommandRegistry;
class QAction;
class QMainWindow;

// The window's menu bar, built from the command registry: File, Edit, Format, Page, View and Help with
// their submenus, dividers and shortcuts; each item follows its command's title and enabled state. File
// ends with Quit (Ctrl+Q), which closes the window so that the open page is saved first. Main thread only;
// it fails nothing (a command reports its own failures).
namespace MenuBar {

// Returns the action of every command in a menu by the command's id, so the toolbar can show the same ones.
QHash<QString, QAction *> install(QMainWindow *window, CommandRegistry &commands);

} // namespace MenuBar
