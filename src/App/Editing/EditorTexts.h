#pragma once

#include <QString>

// Texts shown in and about the editor, shared by the feature objects.

// Names in sentences stand between typographic quotes.
// Thread: any (constant texts). Failure: none.
inline const QString kQuoteOpen = QStringLiteral("\u201c");
inline const QString kQuoteClose = QStringLiteral("\u201d");

// The placeholder of an empty page: the long invitation on the user's fresh first page (with room kept
// beside it), the short one everywhere else.
struct EditorPlaceholder {
    QString text;
    int room = 0;
};
inline EditorPlaceholder editorPlaceholder(bool freshPage)
{
    if (freshPage)
        return {QStringLiteral("Write a few lines about a meeting or anything you're working on. When you pause, "
                               "Velt suggests questions, gaps and next steps on the right."),
                150};
    return {QStringLiteral("Start writing\u2026"), 0};
}
