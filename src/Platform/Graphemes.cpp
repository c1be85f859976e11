/*
 * Counts and cuts text by stepping Qt's boundary finder from cluster to cluster, forwards or
 * backwards.
 */
#include "Platform/Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

qsizetype count(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    // The finder answers -1 past the end, which stops the count; empty text gives 0.
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString first(const QString &text, qsizetype n)
{
    // A cluster is at least one code unit, so text this short holds no more than n clusters.
    if (text.size() <= n)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        // An "e" with a combining accent, then "x": for n = 1 the first boundary is 2, so both
        // units of the accented letter stay.
        end = next;
    }
    return text.left(end);
}

QString last(const QString &text, qsizetype n)
{
    if (text.size() <= n)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    // Starting at the end makes n = 0 give an empty string.
    qsizetype start = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            return text;
        start = previous;
    }
    return text.mid(start);
}

} // namespace Graphemes
