/*
 * Holds the fixed tables behind the formatting controls and the small state of the link popover.
 * Each table is built on first use and handed out by reference, so all callers share one copy.
 * Commands go through exec to the editor page, and nothing here records their effect: a tint is
 * read from the format state the page reports. For links, one of the two open methods prepares
 * linkDraft, then applyLink sends it or removeLink drops the link, and both close the popover.
 */
#include "App/Editing/FormatBarModel.h"

#include "Editor/Core/EditorBridge.h"

#include <QFuture>

using S = EditorFormatState;

FormatBarModel::FormatBarModel(EditorBridge *editor) : m_editor(editor) {}

const QList<FormatBarModel::Tool> &FormatBarModel::historyTools()
{
    // Both rows have a null state field, so isActive returns false for them whatever the page
    // reports.
    static const QList<Tool> tools = {
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("undo"), QStringLiteral("Undo Ctrl+Z"), nullptr},
        {QStringLiteral("arrow.uturn.forward"), QStringLiteral("redo"), QStringLiteral("Redo Shift+Ctrl+Z"), nullptr},
    };
    return tools;
}

const QList<FormatBarModel::Tool> &FormatBarModel::inlineTools()
{
    // The shortcuts in these tooltips are plain text. The Format menu takes its own from
    // shortcutOf in FormatCommands.cpp, so a changed key has to be changed in both places.
    static const QList<Tool> tools = {
        {QStringLiteral("bold"), QStringLiteral("bold"), QStringLiteral("Bold Ctrl+B"), &S::bold},
        {QStringLiteral("italic"), QStringLiteral("italic"), QStringLiteral("Italic Ctrl+I"), &S::italic},
        {QStringLiteral("underline"), QStringLiteral("underline"), QStringLiteral("Underline Ctrl+U"), &S::underline},
        {QStringLiteral("strikethrough"), QStringLiteral("strike"), QStringLiteral("Strikethrough Ctrl+Shift+S"),
         &S::strike},
        {QStringLiteral("highlighter"), QStringLiteral("highlight"), QStringLiteral("Highlight Ctrl+Shift+H"),
         &S::highlight},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code"),
         QStringLiteral("Inline Code Ctrl+E"), &S::code},
    };
    return tools;
}

const FormatBarModel::Tool &FormatBarModel::linkTool()
{
    // The command is empty because a link needs an address first: the text goes out through
    // applyLink, not through exec.
    static const Tool tool{QStringLiteral("link"), QString(), QStringLiteral("Link"), &S::link};
    return tool;
}

const QList<FormatBarModel::Tool> &FormatBarModel::blockTools()
{
    static const QList<Tool> tools = {
        {QStringLiteral("list.bullet"), QStringLiteral("bulletList"), QStringLiteral("Bulleted List Ctrl+Shift+8"),
         &S::bulletList},
        {QStringLiteral("list.number"), QStringLiteral("orderedList"), QStringLiteral("Numbered List Ctrl+Shift+7"),
         &S::orderedList},
        {QStringLiteral("checklist"), QStringLiteral("taskList"), QStringLiteral("Checklist Ctrl+Shift+9"),
         &S::taskList},
        {QStringLiteral("text.quote"), QStringLiteral("blockquote"), QStringLiteral("Quote Ctrl+Shift+B"),
         &S::blockquote},
        {QStringLiteral("curlybraces"), QStringLiteral("codeBlock"), QStringLiteral("Code Block Ctrl+Alt+C"),
         &S::codeBlock},
        {QStringLiteral("tablecells"), QStringLiteral("table"), QStringLiteral("Insert Table"), &S::table},
        {QStringLiteral("minus"), QStringLiteral("divider"), QStringLiteral("Divider"), nullptr},
    };
    return tools;
}

const QList<FormatBarModel::MenuItem> &FormatBarModel::paragraphItems()
{
    // The Format menu does not follow this list. FormatCommands::items has its own, which ends at
    // Heading 3.
    static const QList<MenuItem> items = {
        {QStringLiteral("Body Text"), QStringLiteral("paragraph")},
        {QStringLiteral("Heading 1"), QStringLiteral("h1")},
        {QStringLiteral("Heading 2"), QStringLiteral("h2")},
        {QStringLiteral("Heading 3"), QStringLiteral("h3")},
        {QStringLiteral("Heading 4"), QStringLiteral("h4")},
    };
    return items;
}

const QList<FormatBarModel::MenuItem> &FormatBarModel::tableItems()
{
    // The row of two empty strings is the separator between adding and deleting, so code that
    // walks the list has to test for it before sending a command.
    static const QList<MenuItem> items = {
        {QStringLiteral("Add Row Below"), QStringLiteral("addRowAfter")},
        {QStringLiteral("Add Column Right"), QStringLiteral("addColumnAfter")},
        {QString(), QString()},
        {QStringLiteral("Delete Row"), QStringLiteral("deleteRow")},
        {QStringLiteral("Delete Column"), QStringLiteral("deleteColumn")},
        {QStringLiteral("Delete Table"), QStringLiteral("deleteTable")},
    };
    return items;
}

QString FormatBarModel::headingLabel(int heading)
{
    // Level 0 stands for body text, and 3 gives "Heading 3". The number is not checked against the
    // levels offered in paragraphItems.
    return heading == 0 ? QStringLiteral("Body") : QStringLiteral("Heading ") + QString::number(heading);
}

void FormatBarModel::exec(const QString &command)
{
    if (m_editor)
        m_editor->exec(command);
}

bool FormatBarModel::offersRemove() const { return m_editor && m_editor->formatState.link; }

void FormatBarModel::openFromButton()
{
    // Applying, removing and dismissing all leave linkDraft as it was, so without this the field
    // would open with the text of the previous link.
    linkDraft.clear();
    showLink = true;
}

void FormatBarModel::openFromEditLinkRequest()
{
    // A copy taken at the moment of the request: later changes of the format state do not touch
    // what the user is typing.
    linkDraft = m_editor ? m_editor->formatState.linkHref : QString();
    showLink = true;
}

void FormatBarModel::applyLink()
{
    if (m_editor)
        m_editor->setLink(linkDraft);
    // Closes without waiting for the page, and also when there is no editor to send to.
    showLink = false;
}

void FormatBarModel::removeLink()
{
    exec(QStringLiteral("unlink"));
    showLink = false;
}
