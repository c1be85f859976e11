/*
 * Fills the command registry with the entries for menus, shortcuts and the palette, and keeps
 * their enabled state and changing titles in step with the window. The constructor registers the
 * whole list once, then connects the selection, open page, library, panel and undo signals to one
 * refresh that recomputes everything from the current state. The actions hold plain pointers to
 * the parts they work on, so those parts must outlive the registered commands. An id that a
 * feature registered earlier keeps its place, and keeps its action where this list gives none.
 */
#include "App/Commands/AppCommands.h"

#include "App/Core/AppLog.h"
#include "App/Core/AppearanceSettings.h"
#include "App/Organize/SidebarFilter.h"
#include "App/Core/CommandRegistry.h"
#include "App/Editing/EditorSession.h"
#include "App/Editing/FindBar.h"
#include "App/Search/SearchController.h"
#include "App/Editing/FormatBarModel.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Editing/LibraryUndo.h"
#include "App/Core/Messages.h"
#include "App/Operations/PageActions.h"
#include "App/Commands/PaletteModel.h"
#include "App/Library/Selection.h"
#include "App/Core/SidebarItem.h"
#include "App/Core/SortList.h"
#include "App/Core/WindowState.h"
#include "Editor/Core/EditorBridge.h"

namespace {

// What has to be selected or open before a command is enabled.
enum class Need { nothing, selectedPage, selectedSection, selectedNotebook, openPage };

// Which commands wait for what; a command not listed is always enabled.
const QHash<QString, Need> &needs()
{
    // Built once, on first use. The format ids come from formatItems(), so an item added there
    // gets its open-page rule without a change here.
    static const QHash<QString, Need> table = [] {
        QHash<QString, Need> t;
        for (const char *id : {"page.newSubpage", "page.rename", "page.trash", "page.indent", "page.outdent", "page.pin"})
            t.insert(QString::fromLatin1(id), Need::selectedPage);
        // These names must match the raw values in exportFormats. A format added only there would
        // have no entry here, and its export commands would always be enabled.
        for (const char *format : {"markdown", "html", "pdf", "docx", "zip"}) {
            t.insert(QStringLiteral("export.page.") + QLatin1String(format), Need::selectedPage);
            t.insert(QStringLiteral("export.section.") + QLatin1String(format), Need::selectedSection);
            t.insert(QStringLiteral("export.notebook.") + QLatin1String(format), Need::selectedNotebook);
        }
        // The keys are put together as registerAll() puts together its ids, from a prefix and the
        // raw mode. Sorting notebooks needs no selection, so it has no entry.
        for (SortMode mode : allSortModes()) {
            t.insert(QStringLiteral("sort.pages.") + toRaw(mode), Need::selectedSection);
            t.insert(QStringLiteral("sort.sections.") + toRaw(mode), Need::selectedNotebook);
        }
        t.insert(QStringLiteral("sort.pages.save"), Need::selectedSection);
        t.insert(QStringLiteral("sort.sections.save"), Need::selectedNotebook);
        for (const char *id : {"ai.runPass", "recording.toggle", "layer.next", "page.research", "ai.accept",
                               "ai.undoAccept"})
            t.insert(QString::fromLatin1(id), Need::openPage);
        // Items with an empty command are dividers and have no id to look up.
        for (const FormatBarModel::MenuItem &item : AppCommands::formatItems())
            if (!item.command.isEmpty())
                t.insert(QStringLiteral("format.") + item.command, Need::openPage);
        return t;
    }();
    return table;
}

// The raw value ends the command id, as in "export.page.pdf"; the label is what the user reads.
struct ExportFormat {
    const char *raw;
    const char *label;
};
constexpr ExportFormat exportFormats[] = {{"markdown", "Markdown"}, {"html", "HTML"}, {"pdf", "PDF"},
                                          {"docx", "Word (DOCX)"}, {"zip", "Everything (ZIP)"}};

} // namespace

// The one list behind both the Format menu and its rules in needs(). An empty item stands for a
// divider, and the second string of an item is handed to FormatBarModel::exec as it is.
const QList<FormatBarModel::MenuItem> &AppCommands::formatItems()
{
    static const QList<FormatBarModel::MenuItem> items = {
        {QStringLiteral("Bold"), QStringLiteral("bold")},
        {QStringLiteral("Italic"), QStringLiteral("italic")},
        {QStringLiteral("Underline"), QStringLiteral("underline")},
        {QStringLiteral("Strikethrough"), QStringLiteral("strike")},
        {QStringLiteral("Highlight"), QStringLiteral("highlight")},
        {QStringLiteral("Inline Code"), QStringLiteral("code")},
        {},
        {QStringLiteral("Body Text"), QStringLiteral("paragraph")},
        {QStringLiteral("Heading 1"), QStringLiteral("h1")},
        {QStringLiteral("Heading 2"), QStringLiteral("h2")},
        {QStringLiteral("Heading 3"), QStringLiteral("h3")},
        {},
        {QStringLiteral("Bulleted List"), QStringLiteral("bulletList")},
        {QStringLiteral("Numbered List"), QStringLiteral("orderedList")},
        {QStringLiteral("Checklist"), QStringLiteral("taskList")},
        {QStringLiteral("Quote"), QStringLiteral("blockquote")},
        {QStringLiteral("Code Block"), QStringLiteral("codeBlock")},
        {QStringLiteral("Insert Table"), QStringLiteral("table")},
        {QStringLiteral("Insert Divider"), QStringLiteral("divider")},
    };
    return items;
}

// A command without a chord, such as "table" or "divider", gives an empty string, because
// QHash::value returns a default value for a missing key.
static QString formatShortcut(const QString &command)
{
    static const QHash<QString, QString> keys = {
        {"bold", "Ctrl+B"},          {"italic", "Ctrl+I"},          {"underline", "Ctrl+U"},
        {"strike", "Ctrl+Shift+S"},  {"highlight", "Ctrl+Shift+H"}, {"code", "Ctrl+E"},
        {"paragraph", "Ctrl+Alt+0"}, {"h1", "Ctrl+Alt+1"},          {"h2", "Ctrl+Alt+2"},
        {"h3", "Ctrl+Alt+3"},        {"bulletList", "Ctrl+Shift+8"}, {"orderedList", "Ctrl+Shift+7"},
        {"taskList", "Ctrl+Shift+9"}, {"blockquote", "Ctrl+Shift+B"}, {"codeBlock", "Ctrl+Alt+C"},
    };
    return keys.value(command);
}

// Registration comes before the first refresh, since refresh walks the registry and sets titles by
// id. The closing refresh is needed because the signals report only later changes.
AppCommands::AppCommands(const Parts &parts, QObject *parent)
    : QObject(parent), m_parts(parts), m_format(std::make_unique<FormatBarModel>(parts.editorBridge))
{
    registerAll();
    // Together these signals cover the values that context() and the titles in refresh() read. A
    // new rule that reads some other state needs its own connection here.
    connect(&m_parts.selection, &Selection::sidebarSelectionChanged, this, &AppCommands::refresh);
    connect(&m_parts.selection, &Selection::selectedPageIDChanged, this, &AppCommands::refresh);
    connect(&m_parts.editor, &EditorSession::openPageChanged, this, &AppCommands::refresh);
    connect(&m_parts.library, &LibrarySession::libraryChanged, this, &AppCommands::refresh);
    connect(&m_parts.window, &WindowState::showClaudePanelChanged, this, &AppCommands::refresh);
    connect(&m_parts.undo, &LibraryUndo::titlesChanged, this, &AppCommands::refresh);
    refresh();
}

AppCommands::~AppCommands() = default;

// Depends on nothing but the id and the given context. With just a page selected, "page.pin" is
// enabled and "export.section.pdf" is not, while "notebook.new" is enabled in any context because
// the table does not list it.
bool AppCommands::isEnabled(const QString &id, const Context &context)
{
    switch (needs().value(id, Need::nothing)) {
    case Need::nothing:
        return true;
    case Need::selectedPage:
        return context.selectedPage;
    case Need::selectedSection:
        return context.selectedSection;
    case Need::selectedNotebook:
        return context.selectedNotebook;
    case Need::openPage:
        return context.openPage;
    }
    return true;
}

// Sorting by recent activity is offered for sections only; the other modes keep their order for
// every target.
QList<SortMode> AppCommands::sortModes(SortTarget target)
{
    QList<SortMode> modes = allSortModes();
    if (target != SortTarget::sections)
        modes.removeAll(SortMode::recent);
    return modes;
}

// The digit is the mode's index in allSortModes(), not in the shorter list from sortModes(), so a
// mode has the same digit for each target. The target's integer value picks the modifier, so the
// array must follow the order of SortTarget. A mode at index 2 gives Ctrl+2 for the first target
// value and Ctrl+Shift+2 for the second.
QString AppCommands::sortShortcut(SortTarget target, SortMode mode)
{
    static const char *const modifiers[] = {"Ctrl+", "Ctrl+Shift+", "Ctrl+Alt+Shift+"};
    return QLatin1String(modifiers[int(target)]) + QString::number(allSortModes().indexOf(mode));
}

QString AppCommands::sortModeTitle(SortMode mode)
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

// Holds ids only, so each must be spelled as it is registered. The sort and export ids are
// generated from the lists registerAll() uses, so a new page sort mode or export format is
// included without a change here. Of those two families just the page variants are listed.
const QStringList &AppCommands::paletteOrder()
{
    static const QStringList order = [] {
        QStringList ids = {"page.new",        "page.newSubpage", "section.new",      "group.new",
                           "notebook.new",    "view.todos",      "view.tags",        "find.page",
                           "find.replace",    "find.allNotes",   "find.section",     "view.aiPanel",
                           "ai.runPass",      "ai.followUp",     "help.feedback",    "view.switchTheme",
                           "view.lightDark",  "layer.raw",       "layer.split",      "layer.polished",
                           "ai.accept",       "page.indent",     "page.outdent",     "page.pin"};
        for (SortMode mode : sortModes(SortTarget::pages))
            ids << QStringLiteral("sort.pages.") + toRaw(mode);
        ids << QStringLiteral("sort.pages.save") << QStringLiteral("file.import") << QStringLiteral("recording.toggle");
        for (const ExportFormat &format : exportFormats)
            ids << QStringLiteral("export.page.") + QLatin1String(format.raw);
        ids << QStringLiteral("index.rebuild") << QStringLiteral("view.shortcuts") << QStringLiteral("help.tour");
        return ids;
    }();
    return order;
}

QString AppCommands::notAvailable(const QString &feature)
{
    return feature + QStringLiteral(" isn't available in this version yet.");
}

// The open page is asked of the editor and not of the selection, so the two answers can differ.
AppCommands::Context AppCommands::context() const
{
    return {m_parts.selection.selectedPageID().has_value(), m_parts.selection.selectedSectionID().has_value(),
            m_parts.selection.selectedNotebookID().has_value(), m_parts.editor.openPage().has_value()};
}

// Recomputes every command instead of working out what changed, so it does not matter which signal
// arrived or in what order.
void AppCommands::refresh()
{
    const Context now = context();
    CommandRegistry &commands = m_parts.commands;
    // Walks a copy of the list, because setEnabled changes the registry during the loop. Commands
    // registered by features are covered too: one that needs() does not list is set to enabled
    // here, whatever its feature had chosen.
    for (const CommandRegistry::Command &command : QList<CommandRegistry::Command>(commands.commands()))
        commands.setEnabled(command.id, isEnabled(command.id, now));
    commands.setTitle(QStringLiteral("view.aiPanel"),
                      m_parts.window.showClaudePanel() ? QStringLiteral("Hide AI Panel") : QStringLiteral("Show AI Panel"));
    // Without a title from the library history the plain word is shown. Neither id is listed in
    // needs(), so both commands stay enabled with an empty history and can still reach a focused
    // text field.
    commands.setTitle(QStringLiteral("edit.undo"), m_parts.undo.undoMenuTitle().value_or(QStringLiteral("Undo")));
    commands.setTitle(QStringLiteral("edit.redo"), m_parts.undo.redoMenuTitle().value_or(QStringLiteral("Redo")));
}

void AppCommands::registerAll()
{
    CommandRegistry &commands = m_parts.commands;
    Parts &p = m_parts;
    // The entries below fill these fields by position and leave off the tail, which the defaults
    // cover. In "page.rename" the two empty strings are submenu and paletteTitle, and the closing
    // true is separatorBefore.
    struct Item {
        QString id{}, title{}, shortcut{}, icon{}, menu{}, submenu{}, paletteTitle{};
        bool separatorBefore = false;
    };
    // Merges an entry into the registry. For an id already there the old command is copied first,
    // so values an Item does not carry, such as enabled and onToolbar, survive, while the title,
    // shortcut, icon and menu place are replaced.
    auto add = [&commands](const Item &item, std::function<void()> run) {
        CommandRegistry::Command command;
        // The pointer leads into the registry, so everything needed from it is read before the add
        // call below changes the list.
        if (const CommandRegistry::Command *existing = commands.find(item.id)) {
            // A feature registered it first (for the toolbar): it keeps its action and its place.
            command = *existing;
            // An empty action, written as {} in the entries, means the feature's own one is kept;
            // an action given here replaces it.
            if (!run)
                run = existing->run;
        } else {
            command.onToolbar = false;
        }
        command.id = item.id;
        command.title = item.title;
        command.shortcut = item.shortcut;
        command.icon = item.icon;
        command.menu = item.menu;
        command.submenu = item.submenu;
        command.paletteTitle = item.paletteTitle;
        command.separatorBefore = item.separatorBefore;
        command.run = std::move(run);
        commands.add(std::move(command));
    };
    // Returns an action that posts the notice when the command runs. It carries its own copy of
    // the feature name and a pointer to the messages, because this lambda is gone by then.
    auto unavailable = [&p](const QString &feature) {
        Messages *messages = &p.messages;
        return [messages, feature] { messages->setStatusMessage(notAvailable(feature)); };
    };
    // The actions copy these pointers. They run long after this method has returned, so they must
    // not refer to its local variables.
    Selection *selection = &p.selection;
    LibraryOperations *operations = &p.operations;
    EditorSession *editor = &p.editor;
    WindowState *window = &p.window;
    // Asked when a command runs, not when it is registered, so an action sees the selection of
    // that moment. The result can be empty, which is why each action tests it before use.
    auto selectedPage = [selection] { return selection->selectedPageID(); };

    // Edit: Undo and Redo go where the keyboard focus is.
    LibraryUndo *undo = &p.undo;
    add({"edit.undo", "Undo", "Ctrl+Z", "arrow.uturn.backward", "Edit"}, [undo] { undo->undoCommand(); });
    add({"edit.redo", "Redo", "Ctrl+Shift+Z", "arrow.uturn.forward", "Edit"}, [undo] { undo->redoCommand(); });

    // File
    add({"page.new", "New Page", "Ctrl+N", "square.and.pencil", "File"}, {});
    add({"page.newSubpage", "New Subpage", "Ctrl+Shift+N", "arrow.turn.down.right", "File"}, [=] {
        if (const auto id = selectedPage())
            operations->createSubpage(*id);
    });
    // New Section and New Notebook keep the actions their feature registered for the toolbar.
    add({"section.new", "New Section", "Ctrl+T", "doc.text", "File"}, {});
    // Not listed in needs(), so it is enabled without a notebook too; the test here then makes it
    // do nothing.
    add({"group.new", "New Section Group", "", "folder", "File"}, [=] {
        if (const auto notebook = selection->selectedNotebookID())
            operations->createGroup(*notebook, QStringLiteral("New Section Group"));
    });
    add({"notebook.new", "New Notebook", "Ctrl+Alt+N", "book.closed", "File"}, {});
    // The page list, which holds the rename in its row, makes it run.
    add({"page.rename", "Rename Page", "Ctrl+Shift+R", "pencil", "File", "", "", true}, {});
    // Delete, not Ctrl+Backspace: text fields and the editor keep deleting the previous word with that.
    add({"page.trash", "Move Page to Trash", "Del", "trash", "File"}, [=] {
        if (const auto id = selectedPage())
            operations->deletePage(*id);
    });
    add({"file.import", "Bring Your Notes…", "Ctrl+Shift+I", "square.and.arrow.down", "File", "", "", true},
        unavailable("Importing notes"));
    // Page exports alone get a palette title, such as "Export Page as PDF…", in line with
    // paletteOrder(), which lists no section or notebook exports.
    for (const ExportFormat &format : exportFormats) {
        const QString label = QLatin1String(format.label) + QStringLiteral("…");
        add({QStringLiteral("export.page.") + QLatin1String(format.raw), label, "", "square.and.arrow.up", "File",
             "Export Page", QStringLiteral("Export Page as ") + label},
            unavailable("Export"));
    }
    for (const ExportFormat &format : exportFormats)
        add({QStringLiteral("export.section.") + QLatin1String(format.raw), QLatin1String(format.label) + u'…', "",
             "square.and.arrow.up", "File", "Export Section"},
            unavailable("Export"));
    for (const ExportFormat &format : exportFormats)
        add({QStringLiteral("export.notebook.") + QLatin1String(format.raw), QLatin1String(format.label) + u'…', "",
             "square.and.arrow.up", "File", "Export Notebook"},
            unavailable("Export"));
    // The search index session registered its rebuild first.
    add({"index.rebuild", "Rebuild Search Index", "", "arrow.triangle.2.circlepath", "File"}, {});

    // Edit: find
    FindBar *findBar = &p.findBar;
    add({"find.page", "Find in Page…", "Ctrl+F", "magnifyingglass", "Edit", "", "Find in Page", true},
        [findBar] { findBar->showFind(false); });
    // Opens the same bar as Find in Page; the flag asks for replacing as well.
    add({"find.replace", "Find and Replace…", "Ctrl+Alt+F", "arrow.left.arrow.right", "Edit", "", "Find and Replace"},
        [findBar] { findBar->showFind(true); });
    add({"find.next", "Find Next", "Ctrl+G", "chevron.down", "Edit"}, [findBar] { findBar->findNext(); });
    add({"find.previous", "Find Previous", "Ctrl+Shift+G", "chevron.up", "Edit"},
        [findBar] { findBar->findPrevious(); });
    add({"find.allNotes", "Search All Notes…", "Ctrl+Shift+F", "magnifyingglass.circle", "Edit", "",
         "Search All Notes"},
        [search = &p.search] { search->setFocusRequested(true); });
    add({"find.section", "Find Section…", "Ctrl+Shift+J", "line.3.horizontal.decrease.circle", "Edit", "",
         "Find Section"},
        [filter = &p.sidebarFilter] { filter->setFocusRequested(true); });

    // Format
    bool divider = false;
    for (const FormatBarModel::MenuItem &item : formatItems()) {
        // A divider registers nothing. It sets a flag that the next real item passes on as its
        // separator and then clears, so "Body Text" and "Bulleted List" start new groups.
        if (item.command.isEmpty()) {
            divider = true;
            continue;
        }
        // This object owns the format model, so the format commands must not run after it is
        // destroyed.
        FormatBarModel *format = m_format.get();
        const QString name = item.command;
        add({QStringLiteral("format.") + name, item.title, formatShortcut(name), "", "Format", "", "", divider},
            [format, name] { format->exec(name); });
        divider = false;
    }

    // Page
    LibraryUndo *undoManager = &p.undo;
    // The step's name is made when the command runs, from the title the page has before the
    // change. The inner lambda copies the id, so it does not depend on the selection staying the
    // same.
    add({"page.indent", "Make Subpage", "Ctrl+Alt+]", "increase.indent", "Page"}, [=] {
        if (const auto id = selectedPage())
            undoManager->undoable(QStringLiteral("Make ") + undoManager->undoTitle(id) + QStringLiteral(" a Subpage"),
                                  [=] { operations->indentPage(*id); });
    });
    add({"page.outdent", "Promote Subpage", "Ctrl+Alt+[", "decrease.indent", "Page"}, [=] {
        if (const auto id = selectedPage())
            undoManager->undoable(QStringLiteral("Promote ") + undoManager->undoTitle(id),
                                  [=] { operations->outdentPage(*id); });
    });
    // One command works both ways by setting the opposite of the page's present state, so it
    // fetches the whole page and not just its id.
    add({"page.pin", "Pin / Unpin Page", "Ctrl+Alt+Shift+P", "pin", "Page", "", "Pin or Unpin Page"}, [=] {
        if (const std::optional<PageInfo> page = selection->selectedPage())
            operations->setPinnedPage(page->id, !page->pinned);
    });
    // The name becomes part of the command ids, so it must match the prefixes written out in
    // needs() and paletteOrder().
    struct SortFamily {
        SortTarget target;
        const char *name;
        const char *submenu;
    };
    for (const SortFamily family : {SortFamily{SortTarget::pages, "pages", "Sort Pages"},
                                    SortFamily{SortTarget::sections, "sections", "Sort Sections"},
                                    SortFamily{SortTarget::notebooks, "notebooks", "Sort Notebooks"}}) {
        const SortTarget target = family.target;
        // Finds the list to sort at the moment the command runs. Pages are sorted within the
        // selected section and sections within the selected notebook, so either gives nullopt when
        // that selection is missing; notebooks need none.
        auto list = [selection, target]() -> std::optional<SortList> {
            switch (target) {
            case SortTarget::pages:
                if (const auto id = selection->selectedSectionID())
                    return SortList::pages(*id);
                return std::nullopt;
            case SortTarget::sections:
                if (const auto id = selection->selectedNotebookID())
                    return SortList::container(*id);
                return std::nullopt;
            case SortTarget::notebooks:
                return SortList::notebooks();
            }
            return std::nullopt;
        };
        const QString prefix = QStringLiteral("sort.") + QLatin1String(family.name) + u'.';
        const QString submenu = QLatin1String(family.submenu);
        bool first = true;
        for (SortMode mode : sortModes(target)) {
            // The menu shows the mode alone inside its submenu, while the palette needs the full
            // wording: sorting pages by title reads "Title A–Z" in the one and "Sort Pages: Title
            // A–Z" in the other. Only the first mode of a family carries a separator.
            add({prefix + toRaw(mode), sortModeTitle(mode), sortShortcut(target, mode), "arrow.up.arrow.down", "Page",
                 submenu, submenu + QStringLiteral(": ") + sortModeTitle(mode), first},
                [=] {
                    if (const auto sortList = list())
                        operations->setSortMode(mode, *sortList);
                });
            first = false;
        }
        // Not Ctrl+S: that chord saves elsewhere, and here it would freeze the order without being asked.
        add({prefix + QStringLiteral("save"), "Save Current Sort as Manual Order",
             target == SortTarget::pages ? "Ctrl+Alt+S" : "", "list.number", "Page", submenu, "", true},
            [=] {
                if (const auto sortList = list())
                    operations->saveCurrentSortAsManual(*sortList);
            });
    }
    add({"ai.runPass", "Run AI Pass Now", "Ctrl+Alt+P", "sparkles", "Page", "", "AI: Run a Pass Now", true},
        unavailable("The AI pass"));
    add({"recording.toggle", "Start Recording", "Ctrl+Alt+R", "record.circle", "Page"}, unavailable("Recording"));
    add({"layer.next", "Next Layer (Raw / Side by Side / Clean)", "Alt+Shift+L", "square.3.layers.3d", "Page"},
        unavailable("Editor layers"));
    PageActions *pageActions = &p.pageActions;
    add({"page.research", "Research This", "Alt+Shift+R", "magnifyingglass", "Page"},
        [pageActions] { pageActions->researchSelection(std::nullopt); });
    add({"ai.accept", "Accept Clean Version", "", "checkmark.seal", "Page"}, unavailable("The clean version"));
    add({"ai.undoAccept", "Undo Accept", "", "arrow.uturn.backward", "Page"}, unavailable("The clean version"));

    // View
    add({"view.aiPanel", "Show AI Panel", "Alt+Shift+C", "sidebar.right", "View"},
        [window] { window->setShowClaudePanel(!window->showClaudePanel()); });
    // The shown state is read on each run, so the same chord opens and closes the palette.
    PaletteModel *palette = &p.palette;
    add({"view.palette", "Command Palette…", "Ctrl+K", "command", "View"},
        [palette] { palette->setShown(!palette->isShown()); });
    add({"view.shortcuts", "Keyboard Shortcuts", "Ctrl+/", "keyboard", "View", "", "", true},
        unavailable("The keyboard shortcuts sheet"));
    add({"view.tour", "Guided Tour", "", "questionmark.circle", "View"}, unavailable("The guided tour"));
    // An empty menu name means the command belongs to no named menu. This one and the others like
    // it below are listed in paletteOrder() instead.
    add({"view.todos", "Show To-dos", "", "checklist", ""},
        [selection] { selection->setSidebarSelection(SidebarItem::todos()); });
    add({"view.tags", "Show Tags", "", "tag", ""}, [selection] { selection->setSidebarSelection(SidebarItem::tags()); });
    AppearanceSettings *appearance = &p.appearance;
    // Whether the system is dark is read on each run, because it can change while the app is open.
    add({"view.switchTheme", "Switch Theme", "", "paintpalette", "View", "", "", true},
        [appearance] { appearance->switchTheme(appearance->systemIsDark()); });
    add({"view.lightDark", "Switch Light / Dark", "", "circle.lefthalf.filled", "View"},
        [appearance] { appearance->switchLightDark(); });
    add({"layer.raw", "Show Raw Layer", "", "doc.plaintext", ""}, unavailable("Editor layers"));
    add({"layer.split", "Show Side by Side", "", "rectangle.split.2x1", ""}, unavailable("Editor layers"));
    add({"layer.polished", "Show Clean Layer", "", "sparkles.rectangle.stack", ""}, unavailable("Editor layers"));
    // Kept in a variable so that the action below can wrap it in a test for an open page. The id
    // is not listed in needs(), so without an open page the command is enabled but does nothing.
    auto followUp = unavailable("Follow-up drafts");
    add({"ai.followUp", "Draft Follow-up Email", "", "envelope", ""}, [editor, followUp] {
        if (editor->openPage())
            followUp();
    });

    // Help
    add({"help.gettingStarted", "Getting Started…", "", "questionmark.circle", "Help"},
        unavailable("The Getting Started window"));
    // The tour is registered under two ids, one for View and one for Help. Just this one is in
    // paletteOrder(), so that list names the tour once.
    add({"help.tour", "Guided Tour", "", "questionmark.circle", "Help", "", "Show the Guided Tour"},
        unavailable("The guided tour"));
    add({"help.feedback", "Send Feedback…", "", "bubble.left.fill", "Help"}, unavailable("Sending feedback"));
}
