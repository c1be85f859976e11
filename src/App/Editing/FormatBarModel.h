#pragma once

#include "Editor/Core/EditorFormatState.h"

#include <QList>
#include <QString>

class EditorBridge;

// What the format bar offers and sends, apart from its widgets. Every formatting control sends one command
// name to the editor page; the look of a control follows only what the page reports.
// Thread: any (plain values and pure functions). Failure: none.
class FormatBarModel {
public:
    // `editor` may be null (no editor: commands are skipped, nothing is active).
    explicit FormatBarModel(EditorBridge *editor);

    // One icon button: its symbol's name, the command it sends, its tooltip, and the format-state
    // field that tints it (none: never tinted).
    struct Tool {
        QString icon;
        QString command;
        QString help;
        bool EditorFormatState::*active = nullptr;
        bool isActive(const EditorFormatState &state) const { return active && state.*active; }
    };
    struct MenuItem {
        QString title; // empty: a separator
        QString command;
    };

    static const QList<Tool> &historyTools();  // undo, redo
    static const QList<Tool> &inlineTools();   // bold … inline code (the link button follows them)
    static const QList<Tool> &blockTools();    // lists … divider line
    static const Tool &linkTool();
    static const QList<MenuItem> &paragraphItems();
    static const QList<MenuItem> &tableItems();
    // "Body", or "Heading " and the level.
    static QString headingLabel(int heading);

    // Sends the command without waiting; two quick clicks send two commands.
    void exec(const QString &command);

    // The link popover.
    bool showLink = false;
    QString linkDraft;
    // Whether "Remove" is offered: the caret was in a link when the bar was last drawn.
    bool offersRemove() const;
    // The link button: an empty field.
    void openFromButton();
    // The editor asked for the link editor: the field holds the link at the caret.
    void openFromEditLinkRequest();
    // Return or "Set": the text is handed over unchanged, the popover closes at once.
    void applyLink();
    void removeLink();
    void dismiss() { showLink = false; }

private:
    EditorBridge *m_editor;
};
