#pragma once

#include "App/Core/PaletteItem.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class Messages;

// What the enable rules of commands read: the selection and the open page. The shell works it out and
// hands it to the registry whenever one of them changes.
struct CommandContext {
    bool selectedPage = false;
    bool selectedSection = false;
    bool selectedNotebook = false;
    bool openPage = false;
    bool operator==(const CommandContext &) const = default;
};
using CommandRule = std::function<bool(const CommandContext &)>;

// The rules most commands use; a feature may state its own.
namespace Enabled {
inline bool withSelectedPage(const CommandContext &context) { return context.selectedPage; }
inline bool withSelectedSection(const CommandContext &context) { return context.selectedSection; }
inline bool withSelectedNotebook(const CommandContext &context) { return context.selectedNotebook; }
inline bool withOpenPage(const CommandContext &context) { return context.openPage; }
} // namespace Enabled

// Where a command stands in the menu bar. Orders are compared within one menu or submenu, so the menus do
// not depend on who registered first; a divider stands where the hundreds of neighbouring orders differ
// (10, 20 | 110, 120). A submenu stands at the lowest order of its items.
struct MenuPlace {
    QString menu{};    // "File", "Edit", "Format", "Page", "View" or "Help"; empty: in no menu
    QString submenu{}; // a submenu of that menu ("Sort Pages"); empty: the menu itself
    int order = 0;
    bool operator==(const MenuPlace &) const = default;
};

// Whose a command's shortcut is while text has the keyboard.
enum class KeyFocus {
    standard,     // the focused widget keeps the chords it claims, as Qt decides (Ctrl+B reaches the command)
    textFirst,    // a focused text field or the editor page keeps the chord (Delete, Ctrl+Z, Ctrl+C)
    commandFirst, // the chord runs the command even while the editor page has the keyboard (Ctrl+K)
    focusedWidget, // the chord is always the focused widget's own; the menu only shows it (Ctrl+C)
};

// The application's commands, headless: each feature registers what it offers in one call, with its place
// in the menus, its enable rule, its rank in the palette and what its shortcut does while text has the
// keyboard; the menu bar, the toolbar and the command palette are built from this list. A command of a
// feature that is not built yet is planned: it holds its title, shortcut and place, and says so when run,
// until the feature registers the same id for real.
// Thread: main thread only. Failure: nothing throws; running an unknown or disabled command answers false.
class CommandRegistry : public QObject {
    Q_OBJECT
public:
    // Written with designated initialisers, in this order: {.id = …, .title = …, .place = {…}, .run = …}.
    struct Command {
        QString id;       // "page.new"
        QString title;    // "New Page"
        QString shortcut; // portable key text ("Ctrl+N"); empty for none
        MenuPlace place{};
        int paletteRank = -1;    // the palette lists commands by rank; below 0: not in the palette
        QString paletteTitle{};  // the palette's wording where it differs from the menu's
        CommandRule enabledWhen{};           // none: always enabled
        std::function<QString()> titleNow{}; // the title as the state has it (AI panel, Undo); none: `title`
        KeyFocus keyFocus = KeyFocus::standard;
        bool onToolbar = false;
        std::function<void()> run{};
        // Kept by the registry.
        bool enabled = true;
        bool planned = false;
    };
    using PaletteRows = std::function<QList<PaletteItem>()>;
    struct PaletteSource {
        int rank;
        PaletteRows rows;
    };
    // Rows made from what the user typed (the query, trimmed), for a query that is not empty.
    using QueryRows = std::function<QList<PaletteItem>(const QString &query)>;

    using QObject::QObject;

    // Adds the command, or replaces the one with its id in its place. A command replacing a planned one takes
    // the planned title, shortcut, place, palette rank and wording, and enable rule where it states none.
    void add(Command command);
    // Registers a command of a feature not built yet: running it puts "<feature> isn't available in this
    // version yet." in the status line (only while `runsWhen` holds, when given). Nothing when the id is
    // registered already: the real command came first.
    void plan(Command command, const QString &feature, Messages &messages, CommandRule runsWhen = {});
    // The page list holds the rename in its rows, so it installs what "Rename Page" runs.
    void setRun(const QString &id, std::function<void()> run);

    const QList<Command> &commands() const { return m_commands; }
    const Command *find(const QString &id) const;
    // Runs the command when it is enabled; false when it is unknown or disabled.
    bool run(const QString &id);

    // Every rule is evaluated again for the new context; a command whose state changed is told.
    void setContext(const CommandContext &context);
    const CommandContext &context() const { return m_context; }
    // Overrides a command's enabled state until the context next changes.
    void setEnabled(const QString &id, bool enabled);
    // The command's title and enabled state worked out again.
    void refresh(const QString &id);
    // Refreshes the command whenever `sender` emits `signal` (its title follows that state).
    template <class Sender, class Signal>
    void refreshOn(const QString &id, const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, [this, id] { refresh(id); });
    }

    // Rows the palette lists among the commands at `rank` that no command stands for (one per page
    // template), asked for each time the palette lists its commands.
    void addPaletteRows(int rank, PaletteRows rows);
    const QList<PaletteSource> &paletteSources() const { return m_paletteSources; }
    // Rows the palette lists after its search row, in the order added; never cut by the palette's limit.
    void addQueryRows(QueryRows rows);
    const QList<QueryRows> &queryRows() const { return m_queryRows; }

    // The sentence of a feature that is not built yet.
    static QString notAvailable(const QString &feature);

Q_SIGNALS:
    // The command's title, shortcut or enabled state changed.
    void commandChanged(const QString &id);
    // A command was added, or one changed its place or toolbar button: menus are laid out again.
    void commandsChanged();

private:
    bool evaluate(Command &command) const;

    QList<Command> m_commands;
    QList<PaletteSource> m_paletteSources;
    QList<QueryRows> m_queryRows;
    CommandContext m_context;
};
