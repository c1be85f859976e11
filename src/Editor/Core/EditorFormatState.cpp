/*
 * Reads the page's "state" message into a plain struct, key by key. Values of the wrong type fall
 * back to the struct's defaults, so a partial or malformed message still gives a complete state
 * that can be compared with the last one.
 */
#include "Editor/Core/EditorFormatState.h"

#include "Editor/Core/EditorProtocol.h"
#include "Editor/Core/EditorValues.h"

namespace {

bool flag(const QVariantMap &m, const char *key)
{
    const QVariant v = m.value(QLatin1String(key));
    // toBool() alone would also take the number 1 or the text "true" as set.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

} // namespace

EditorFormatState EditorFormatState::fromMessage(const QVariantMap &m)
{
    namespace M = EditorMessages::state;
    EditorFormatState s;
    s.bold = flag(m, M::bold);
    s.italic = flag(m, M::italic);
    s.underline = flag(m, M::underline);
    s.strike = flag(m, M::strike);
    s.highlight = flag(m, M::highlight);
    s.code = flag(m, M::code);
    s.link = flag(m, M::link);
    // A missing or non-numeric level gives 0, which is body text.
    s.heading = EditorValues::integer(m.value(QLatin1String(M::heading)));
    s.bulletList = flag(m, M::bulletList);
    s.orderedList = flag(m, M::orderedList);
    s.taskList = flag(m, M::taskList);
    s.blockquote = flag(m, M::blockquote);
    s.codeBlock = flag(m, M::codeBlock);
    s.table = flag(m, M::table);
    s.hasSelection = flag(m, M::hasSelection);
    const QVariant href = m.value(QLatin1String(M::linkHref));
    s.linkHref = href.typeId() == QMetaType::QString ? href.toString() : QString();
    return s;
}
