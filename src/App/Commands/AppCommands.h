#pragma once

#include "App/Editing/FormatBarModel.h"
#include "Storage/SortMode.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class AppearanceSettings;
class CommandRegistry;
class EditorBridge;
class EditorSession;
class FindBar;
class FormatBarModel;
class LibraryOperations;
class LibraryUndo;
class Messages;
class PageActions;
class PaletteModel;
class Selection;
class SearchController;
class SidebarFilter;
class WindowState;
class LibrarySession;

// The commands of the menu bar and the command palette: registers each with its title, Linux shortcut and
// icon, and keeps their enabled states and state-dependent titles following the model. Features that come
// later are registered already; until they land, running one says so in the status line. Main thread only;
// failures are reported by the operations called.
class AppCommands : public QObject {
    Q_OBJECT
public:
    struct Parts {
        CommandRegistry &commands;
        LibrarySession &library;
        Selection &selection;
        EditorSession &editor;
        FindBar &findBar;
        LibraryUndo &undo;
        LibraryOperations &operations;
        PageActions &pageActions;
        WindowState &window;
        Messages &messages;
        PaletteModel &palette;
        AppearanceSettings &appearance;
        SidebarFilter &sidebarFilter;
        SearchController &search;
        EditorBridge *editorBridge;
    };
    explicit AppCommands(const Parts &parts, QObject *parent = nullptr);
    ~AppCommands() override;

    // What the enabled states are decided by.
    struct Context {
        bool selectedPage = false;
        bool selectedSection = false;
        bool selectedNotebook = false;
        bool openPage = false;
        bool operator==(const Context &) const = default;
    };
    static bool isEnabled(const QString &id, const Context &context);

    enum class SortTarget { pages, sections, notebooks };
    // The sort chords: Ctrl, Ctrl+Shift and Ctrl+Alt+Shift with the digit of the mode's place among all six
    // modes, so a mode keeps its digit in every list.
    static QString sortShortcut(SortTarget target, SortMode mode);
    static QString sortModeTitle(SortMode mode);
    // The modes each sort list offers.
    static QList<SortMode> sortModes(SortTarget target);
    // Ids of the command palette's commands in the palette's order.
    static const QStringList &paletteOrder();
    // The sentence of a command whose feature isn't built yet.
    static QString notAvailable(const QString &feature);
    // The Format menu in order; an item without a command is a divider.
    static const QList<FormatBarModel::MenuItem> &formatItems();

    Context context() const;

private:
    void registerAll();
    void refresh();

    Parts m_parts;
    std::unique_ptr<FormatBarModel> m_format;
};
