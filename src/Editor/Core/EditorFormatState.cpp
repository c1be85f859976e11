#include "Editor/Core/EditorFormatState.h"

namespace {

bool flag(const QVariantMap &m, const char *key)
{
    const QVariant v = m.value(QLatin1String(key));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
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
    const QVariant heading = m.value(QStringLiteral("heading"));
    s.heading = isNumber(heading) ? int(heading.toDouble()) : 0;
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
