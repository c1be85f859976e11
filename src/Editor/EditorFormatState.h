#pragma once

#include <QString>
#include <QVariantMap>

// The formatting at the editor's caret or selection, as the editor page last reported it.
struct EditorFormatState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool highlight = false;
    bool code = false;
    bool link = false;
    int heading = 0; // 0 for body text, otherwise the heading level
    bool bulletList = false;
    bool orderedList = false;
    bool taskList = false;
    bool blockquote = false;
    bool codeBlock = false;
    bool table = false;
    bool hasSelection = false;
    QString linkHref;

    bool operator==(const EditorFormatState &) const = default;

    // Reads a "state" message. A flag is set only by a real Boolean true; anything else, or a
    // missing key, reads as false, so a page that sends "true" as text cannot switch a button on.
    static EditorFormatState fromMessage(const QVariantMap &message);
};
