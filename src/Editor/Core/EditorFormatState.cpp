#include "Editor/Core/EditorFormatState.h"

#include "Editor/Core/EditorValues.h"

namespace {

bool flag(const QVariantMap &m, const char *key)
{
    const QVariant v = m.value(QLatin1String(key));
    return v.typeId() == QMetaType::Bool && v.toBool();
}


} // namespace

EditorFormatState EditorFormatState::fromMessage(const QVariantMap &m)
{
    EditorFormatState s;
    s.bold = flag(m, "bold");
    s.italic = flag(m, "italic");
    s.underline = flag(m, "underline");
    s.strike = flag(m, "strike");
    s.highlight = flag(m, "highlight");
    s.code = flag(m, "code");
    s.link = flag(m, "link");
    s.heading = EditorValues::integer(m.value(QStringLiteral("heading")));
    s.bulletList = flag(m, "bulletList");
    s.orderedList = flag(m, "orderedList");
    s.taskList = flag(m, "taskList");
    s.blockquote = flag(m, "blockquote");
    s.codeBlock = flag(m, "codeBlock");
    s.table = flag(m, "table");
    s.hasSelection = flag(m, "hasSelection");
    const QVariant href = m.value(QStringLiteral("linkHref"));
    s.linkHref = href.typeId() == QMetaType::QString ? href.toString() : QString();
    return s;
}
