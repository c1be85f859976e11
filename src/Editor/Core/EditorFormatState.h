#pragma once

#include <QString>
#include <QVariantMap>

// The formatting at the editor's caret or selection, as the editor page reports it.
struct EditorFormatState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool highlight = false;
    bool code = false;
    bool link = false;
    int heading = 0; // 0 for body text
    bool bulletList = false;
    bool orderedList = false;
    bool taskList = false;
    bool blockquote = false;
    bool codeBlock = false;
    bool table = false;
    bool hasSelection = false;
    QString linkHref;

    // A "state" message's payload: a flag is true only when its key holds the Boolean true.
    static EditorFormatState fromMessage(const QVariantMap &message);

    bool operator==(const EditorFormatState &) const = default;
};
