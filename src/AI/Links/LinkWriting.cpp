/*
 * Makes links that need no web search and writes a chosen link as a line of Markdown. Two
 * encoders, both built on encodedWhere, keep the texts in shape: one for link targets, the other
 * for search keywords. The web-address check decides whether a link is written at all.
 */
#include "AI/Links/LinkWriting.h"

#include "Advice/PageAdvice.h"
#include "Advice/TextUnits.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString kSearchHost = u"www.linkedin.com"_s;
const QString kResultsPage = u"https://www.google.com/search?q="_s;

QString percentEncoded(QStringView character)
{
    QString out;
    // The cast keeps bytes above 0x7F from turning negative, and the padding keeps two digits: a
    // line feed gives "%0A", an "é" gives "%C3%A9".
    for (const char byte : character.toUtf8())
        out += u'%' + QString::number(uchar(byte), 16).toUpper().rightJustified(2, u'0');
    return out;
}

// Each code point for which `encode` holds, percent-encoded as UTF-8; the others as they are.
QString encodedWhere(const QString &text, bool (*encode)(char32_t))
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken as one character, so that its UTF-8 form is encoded whole; a
        // high surrogate at the very end stands alone.
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QStringView unit = QStringView(text).mid(i, width);
        if (encode(TextUnits::firstCodePoint(unit)))
            out += percentEncoded(unit);
        else
            out += unit;
        i += width;
    }
    return out;
}

// The percent sign is not among these, so an address that is already encoded is not encoded twice.
bool breaksLinkTarget(char32_t c) { return c == U'(' || c == U')' || TextUnits::isWhitespaceOrLineBreak(c) || c < 0x20; }

bool isOutsideLetterMarkNumber(char32_t c)
{
    // Everything else is encoded, "%" and "&" included: "A & B" becomes "A%20%26%20B", while
    // accented letters stay as written.
    return !(QChar::isLetter(c) || QChar::isMark(c) || QChar::isNumber(c));
}

// Line breaks (a CR LF pair as one) become spaces, and brackets parentheses, so a title stays one link text.
QString oneLineTitle(const QString &title)
{
    QString out = title;
    // This has to come before the loop, which would make two spaces of the pair.
    out.replace("\r\n"_L1, " "_L1);
    for (QChar &c : out)
        if (TextUnits::isWhitespaceOrLineBreak(c.unicode()) && !TextUnits::isWhitespace(c.unicode()))
            c = u' ';
    out.replace(u'[', u'(').replace(u']', u')');
    return out;
}

} // namespace

namespace LinkWriting {

bool isWebAddress(const QString &url)
{
    // Strict parsing refuses an address that Qt would otherwise repair.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == "http"_L1 || scheme == "https"_L1) && !parsed.host().isEmpty();
}

QString linkTarget(const QString &url) { return encodedWhere(url, breaksLinkTarget); }

std::optional<QString> markdownLine(const Links::Link &link)
{
    // The address is encoded before it is checked, so one with a space in its path can still pass
    // the strict check.
    const QString target = linkTarget(link.url);
    if (!isWebAddress(target))
        return std::nullopt;
    const bool bare = link.label == "News"_L1 || link.label == "LinkedIn"_L1;
    const QString prefix = bare ? QString() : link.label + u": "_s;
    return prefix + u'[' + oneLineTitle(link.title) + u"]("_s + target + u")\n"_s;
}

Links::Link searchLink(const QString &name, const QString &company)
{
    const QString keywords = encodedWhere(name + u' ' + company, isOutsideLetterMarkNumber);
    return {u"LinkedIn"_s, u"Search LinkedIn for "_s + name,
            u"https://"_s + kSearchHost + u"/search/results/people/?keywords="_s + keywords, std::nullopt};
}

Links::Group searchOnly(const LinkEntity &entity)
{
    const QString name = entity.name.value_or(QString());
    const QString company = entity.company.value_or(QString());
    // The closing true marks the group provisional, which lets a later refresh with a working
    // search replace it.
    return {entity.key(), name + u" \u00B7 "_s + company, {searchLink(name, company)}, std::nullopt, true};
}

// The encoded query is pure ASCII, so reading it as Latin-1 loses nothing.
QString googleSearch(const QString &query) { return kResultsPage + QString::fromLatin1(QUrl::toPercentEncoding(query)); }

} // namespace LinkWriting
