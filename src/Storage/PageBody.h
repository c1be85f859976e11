#pragma once

#include <QString>

// How text is added at the end of a page's body by the application (a clean section, a recording's
// transcript): one blank line between, whatever line breaks the body ended in.
// Thread: pure functions, any thread. Failure: none.
namespace PageBody {

// The text without the line breaks that open and end it.
inline QString withoutLineBreaksAround(QString text)
{
    while (text.startsWith(u'\n') || text.startsWith(u'\r'))
        text.remove(0, 1);
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

// The body without its line breaks around, a blank line unless that leaves it empty, then `text` as it is.
inline QString appended(const QString &body, const QString &text)
{
    QString joined = withoutLineBreaksAround(body);
    if (!joined.isEmpty())
        joined += QStringLiteral("\n\n");
    return joined + text;
}

} // namespace PageBody
