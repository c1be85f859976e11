/*
 * Turns the page's loosely typed state message into a plain struct, key by key, which the
 * controller compares with the last one to signal only real changes.
 */
#include "Editor/EditorFormatState.h"

#include "Editor/EditorValues.h"

EditorFormatState EditorFormatState::fromMessage(const QVariantMap &m)
{
    auto flag = [&m](const char *key) {
        const QVariant v = m.value(QLatin1String(key));
        // The type is checked first because toBool() alone would also turn the number 1 into true.
        return v.typeId() == QMetaType::Bool && v.toBool();
    };
    EditorFormatState s;
    s.bold = flag("bold");
    s.italic = flag("italic");
    s.underline = flag("underline");
    s.strike = flag("strike");
    s.highlight = flag("highlight");
    s.code = flag("code");
    s.link = flag("link");
    // A missing or non-numeric heading gives 0, which means body text.
    s.heading = EditorValues::integer(m.value(QStringLiteral("heading")));
    s.bulletList = flag("bulletList");
    s.orderedList = flag("orderedList");
    s.taskList = flag("taskList");
    s.blockquote = flag("blockquote");
    s.codeBlock = flag("codeBlock");
    s.table = flag("table");
    s.hasSelection = flag("hasSelection");
    const QVariant href = m.value(QStringLiteral("linkHref"));
    if (href.typeId() == QMetaType::QString)
        s.linkHref = href.toString();
    return s;
}
