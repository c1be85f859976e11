/*
 * Turns AI text into a rich-text fragment in which a link the pattern finds keeps its tag only
 * when its address passes the scheme test or the caller's predicate; otherwise just its inner
 * markup stays. Links are filtered first and long words broken last, so the link pattern runs on
 * markup without inserted breaks. The plain-text path escapes the text instead of reading
 * Markdown, then shares the same breaking step.
 */
#include "AI/Panel/SafeLinks.h"

#include "Markdown/PanelMarkdown.h"

#include <QRegularExpression>

namespace SafeLinks {

bool opens(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return false;
}

// Strict parsing turns a malformed address into an invalid QUrl, which the overload above refuses,
// instead of letting Qt repair it.
bool opens(const QString &address) { return opens(QUrl(address, QUrl::StrictMode)); }

namespace {

constexpr qsizetype kLongWord = 24;
constexpr qsizetype kPiece = 12;

QString unescaped(const QString &html)
{
    QString out = html;
    out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    out.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    // Last, so that "&amp;lt;" gives "&lt;" and is not decoded a second time into "<".
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return out;
}

// Zero-width spaces every few characters of a long word in the fragment's text, never inside a tag or an
// entity (an entity counts as one character).
QString breakable(const QString &html)
{
    QString out;
    out.reserve(html.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (c == u'<') {
            const qsizetype end = html.indexOf(u'>', i);
            const qsizetype stop = end < 0 ? html.size() - 1 : end;
            const QStringView tag = QStringView(html).mid(i, stop - i + 1);
            out += tag;
            i = stop;
            // A line break ends the word; inline styling does not.
            if (tag.startsWith(u"<br"))
                run = 0;
            continue;
        }
        if (c.isSpace()) {
            run = 0;
            out += c;
            continue;
        }
        qsizetype width = 1;
        if (c == u'&') {
            const qsizetype end = html.indexOf(u';', i);
            if (end > i && end - i < 10)
                width = end - i + 1;
        }
        // `run` counts what is already written, so a 24-character word stays whole and a longer
        // one breaks before characters 25, 37, 49 and so on.
        if (run >= kLongWord && run % kPiece == 0)
            out += QChar(0x200B);
        out += QStringView(html).mid(i, width);
        i += width - 1;
        ++run;
    }
    return out;
}

} // namespace

QString html(const QString &aiText) { return html(aiText, {}, {}); }

QString html(const QString &aiText, PanelMarkdownOptions options, const std::function<bool(const QString &)> &live)
{
    static const QRegularExpression link(QStringLiteral("<a href=\"([^\"]*)\">(.*?)</a>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QString fragment = panelMarkdown(aiText, options);
    QString out;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = link.globalMatch(fragment); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(fragment).mid(at, m.capturedStart() - at);
        // The href is HTML-escaped, so both checks need the decoded address: "?a=1&amp;b=2" is
        // tested as "?a=1&b=2".
        const QString address = unescaped(m.captured(1));
        out += opens(address) || (live && live(address)) ? m.captured(0) : m.captured(2);
        at = m.capturedEnd();
    }
    out += QStringView(fragment).mid(at);
    return breakable(out);
}

QString plainHtml(const QString &aiText)
{
    // Escaping comes first, so the line-break tags put in afterwards stay tags and restart the
    // count in breakable().
    return breakable(aiText.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

} // namespace SafeLinks
