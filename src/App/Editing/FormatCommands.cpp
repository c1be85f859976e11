/*
 * Builds the Format menu by walking one list and registering a command for each entry that has a
 * command name. That name serves three times: it ends the command's id, finds the shortcut, and is
 * what the editor page receives. Running an entry makes a short-lived FormatBarModel and calls its
 * exec, so menu and format bar send along the same path.
 */
#include "App/Editing/FormatCommands.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"

#include <QHash>

namespace FormatCommands {

const QList<FormatBarModel::MenuItem> &items()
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

// A command without an entry gets an empty string, the default of QHash::value. Insert Table and
// Insert Divider therefore have no shortcut.
static QString shortcutOf(const QString &command)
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

void registerWith(AppServices &services, EditorBridge *editor)
{
    // Each divider starts the next hundred, which the menu bar reads as a divider.
    int order = 10;
    for (const FormatBarModel::MenuItem &item : items()) {
        if (item.command.isEmpty()) {
            // Integer division finds the current hundred. The six inline items take 10 to 60 and
            // leave order at 70, so the first divider gives (0 + 1) * 100 + 10 = 110. The next
            // four take 110 to 140, and the second divider moves on to 210.
            order = (order / 100 + 1) * 100 + 10;
            continue;
        }
        const QString name = item.command;
        // Each command keeps its own copy of the name and of the editor pointer. A null pointer is
        // handled in exec, but a non-null one has to stay valid as long as the command can run.
        services.commands.add({.id = QStringLiteral("format.") + name, .title = item.title,
                               .shortcut = shortcutOf(name), .place = {"Format", {}, order},
                               .enabledWhen = Enabled::withOpenPage, .run = [editor, name] {
                                   FormatBarModel(editor).exec(name);
                               }});
        order += 10;
    }
}

} // namespace FormatCommands
