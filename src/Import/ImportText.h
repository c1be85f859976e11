#pragma once

#include <QString>

// Spaces and tabs trimmed from both ends, line breaks kept: the trimming that HTML attribute lists and MIME
// header values call for. Pure; any thread. Failure: none.
inline QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}
