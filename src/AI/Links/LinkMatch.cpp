/*
 * Decides from text alone whether a web result, a URL or a note fits a person, company or topic,
 * and prepares company names and hosts for display. Names are folded, cut into words and stripped
 * of noise such as titles and legal forms, and what remains is compared for equality, not for
 * likeness. In doubt the answer is none: a profile is returned only when exactly one is left.
 * companyWords and companyKey follow the same rules in two ways and must be changed together,
 * because the key stands for the word list in lookups. Nothing is remembered between calls.
 */
#include "AI/Links/LinkMatch.h"

#include "Advice/IcuRegex.h"
#include "Advice/PageAdvice.h"
#include "Advice/TextUnits.h"

#include <QHash>
#include <QUrl>
#include <QVarLengthArray>

using namespace Qt::StringLiterals;

namespace {

// The domain is for recognizing a profile link, on it or a subdomain; the host below is for
// writing one, so links through different subdomains come out alike.
constexpr auto kProfileDomain = "linkedin.com"_L1;
constexpr auto kProfileHost = "www.linkedin.com"_L1;
// The investor-relations hosting services' domains: one service's site and its content network, and another's.
const QStringList kInvestorHosts = {u"q4ir.com"_s, u"q4cdn.com"_s, u"gcs-web.com"_s};
// A registrant's state or country, written after a slash ("ACME CORP /DE/").
const QString kSlashTail = uR"(\s*/.*$)"_s;

// ICU's "\s": tab, line feed, form feed, carriage return and the separators (\p{Z}), all in the BMP.
bool isPatternSpace(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r')
        return true;
    const QChar::Category kind = c.category();
    return kind == QChar::Separator_Space || kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph;
}

// What kSlashTail ("\s*/.*$") leaves, found by hand: every name of the SEC's list passes through here.
QString withoutSlashTail(const QString &text)
{
    // In "ACME CORP /DE/" the slash is at 10 and the space before it at 9, so the first nine
    // characters, "ACME CORP", remain.
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0)
        return text;
    // Past a line break "." stops short of the end, and the pattern itself says what it leaves.
    const bool lineBreak = std::any_of(text.cbegin() + slash, text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x0a && u <= 0x0d) || u == 0x85 || u == 0x2028 || u == 0x2029;
    });
    if (lineBreak) {
        const std::optional<IcuRegex::Match> tail = IcuRegex::first(text, kSlashTail);
        return tail ? text.left(tail->starts.at(0)) + text.mid(tail->ends.at(0)) : text;
    }
    qsizetype start = slash;
    while (start > 0 && isPatternSpace(text.at(start - 1)))
        --start;
    return text.left(start);
}

// The rules trim spaces and tabs only: a line break or a no-break space at an end stays.
QString trimSpacesAndTabs(const QString &text) { return TextUnits::trimChars(text, u" \t"); }

// Every piece split again at the separator.
QStringList splitEach(const QStringList &pieces, const QString &separator)
{
    QStringList out;
    for (const QString &piece : pieces)
        out += piece.split(separator);
    return out;
}

// The title before the first of the cut marks, LinkedIn's own suffix first.
QString profileHead(const QString &title)
{
    QString head = title;
    // The suffix goes first, so the cut marks are looked for only in what precedes it: "Jane Doe -
    // Acme Wid... | LinkedIn" leaves "Jane Doe - Acme Wid".
    const qsizetype suffix = head.indexOf(" | LinkedIn"_L1);
    if (suffix >= 0)
        head.truncate(suffix);
    const qsizetype dots = head.indexOf("..."_L1);
    const qsizetype ellipsis = head.indexOf(QChar(0x2026));
    if (dots >= 0)
        head.truncate(dots);
    else if (ellipsis >= 0)
        head.truncate(ellipsis);
    return head;
}

// Cuts a title at dashes and bars that have a space on both sides, so "Jane Doe-Roe - Engineer -
// Acme" gives three parts and the hyphenated name stays whole. linkedIn() takes the first part for
// the person's name and the others for possible employers.
QStringList titleParts(const QString &head)
{
    QStringList pieces = splitEach({head}, u" - "_s);
    for (const QString &dash : {u" \u2013 "_s, u" \u2014 "_s, u" | "_s})
        pieces = splitEach(pieces, dash);
    QStringList out;
    for (const QString &piece : std::as_const(pieces)) {
        const QString trimmed = trimSpacesAndTabs(piece);
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

QStringList employerCandidates(const QStringList &parts, const QString &snippet)
{
    QStringList out;
    // Starts at 1 because part 0 is the name. "Engineer at Acme" adds the whole part, then
    // "Engineer" and "Acme"; a part without " at " is added twice, which does no harm since the
    // caller stops at the first match.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        out << parts.at(i);
        out += parts.at(i).split(" at "_L1);
    }
    // In running text the employer is whatever follows "at" or "@" up to the next punctuation mark
    // or line end: "Works at Acme. Likes tea" gives "Acme", but "Works at Acme in Paris" gives
    // "Acme in Paris".
    for (const QStringList &match : Rx::all(uR"((?:\bat|@)\s+([^.,;:·|()\n]+))"_s, snippet))
        out << match.at(1);
    return out;
}

// Both callers judge by the host, so text that parses as a URL without one, such as a bare path,
// is refused here.
std::optional<QUrl> parsedWithHost(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

namespace LinkMatch {

// Words dropped from the end of a company name. "and" is among them because "&" is turned into it:
// "Acme & Co" becomes "acme and co", loses "co" and then "and", and equals "Acme".
const QSet<QString> &legalForms()
{
    static const QSet<QString> set = {u"co"_s,      u"company"_s, u"corp"_s, u"corporation"_s, u"inc"_s,  u"incorporated"_s,
                                      u"llc"_s,     u"llp"_s,     u"lp"_s,   u"ltd"_s,         u"limited"_s, u"pllc"_s,
                                      u"plc"_s,     u"cic"_s,     u"cio"_s,  u"and"_s};
    return set;
}

// Titles, generation marks and degrees, which nameWords drops wherever they stand in a name. The
// entries are in lower case because they are compared with folded words.
const QSet<QString> &nameNoise()
{
    static const QSet<QString> set = {u"dr"_s, u"mr"_s, u"mrs"_s, u"ms"_s,  u"jr"_s, u"sr"_s,  u"ii"_s,
                                      u"iii"_s, u"iv"_s, u"phd"_s, u"md"_s, u"mba"_s, u"cpa"_s, u"pmp"_s};
    return set;
}

// Words too general to show that a text is about a topic. Shorter words need no entry, since
// about() passes over those below four characters anyway.
const QSet<QString> &topicNoise()
{
    static const QSet<QString> set = {u"about"_s,   u"after"_s,        u"again"_s,     u"their"_s,     u"there"_s,
                                      u"these"_s,   u"this"_s,         u"that"_s,      u"with"_s,      u"from"_s,
                                      u"into"_s,    u"news"_s,         u"announcement"_s, u"announces"_s, u"announced"_s,
                                      u"press"_s,   u"release"_s,      u"story"_s,     u"update"_s};
    return set;
}

QStringList words(const QString &text)
{
    // The spaces around "and" separate it from its neighbours, so "A&B" and "A and B" give the
    // same three words.
    const QString folded = TextUnits::folded(text).replace(u'&', " and "_L1);
    QStringList out;
    for (const TextUnits::Word &word : TextUnits::words(folded))
        out << folded.mid(word.start, word.end - word.start);
    return out;
}

QStringList nameWords(const QString &text)
{
    // Asides and nicknames need "(" or a quote; most names have neither, and are spared the pattern.
    const QString plain = text.contains(u'(') || text.contains(u'"')
        ? IcuRegex::replaced(text, uR"(\([^)]*\)|"[^"]*")"_s, [](const QStringList &) { return u" "_s; })
        : text;
    QStringList out;
    for (const QString &word : words(plain))
        if (!nameNoise().contains(word))
            out << word;
    return out;
}

// Compares the first and last words only, so "Jane Q Doe MBA" and "Jane Doe" are the same name.
// Each side needs two words after the noise is dropped; a lone first name matches nobody.
bool sameName(const QString &a, const QString &b)
{
    const QStringList left = nameWords(a);
    const QStringList right = nameWords(b);
    return left.size() >= 2 && right.size() >= 2 && left.first() == right.first() && left.last() == right.last();
}

// Both removals need at least two words, so a name made up only of such words keeps one: "The
// Company" becomes "company". "The Acme & Co Inc" loses "the", then "inc", "co" and "and", leaving
// "acme".
QStringList companyWords(const QString &text)
{
    QStringList out = words(withoutSlashTail(text));
    if (out.size() >= 2 && out.first() == "the"_L1)
        out.removeFirst();
    while (out.size() >= 2 && legalForms().contains(out.last()))
        out.removeLast();
    return out;
}

QString companyKey(const QString &text)
{
    // The same words as companyWords, kept as views into one folded text: a list of thousands of companies
    // is keyed without a string made for each word.
    QString folded = TextUnits::folded(withoutSlashTail(text));
    if (folded.contains(u'&'))
        folded.replace(u'&', " and "_L1);
    // The views point into `folded`, which must not be changed from here on.
    QVarLengthArray<QStringView, 16> parts;
    const bool ascii = std::all_of(folded.cbegin(), folded.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        // Folded ASCII is in lower case, and its words are its runs of letters and digits, as TextUnits cuts them.
        qsizetype start = -1;
        // Runs one step past the end, where a space stands in for the character, so that a word
        // reaching the end of the text is closed and added as well.
        for (qsizetype i = 0; i <= folded.size(); ++i) {
            const char16_t c = i < folded.size() ? folded.at(i).unicode() : u' ';
            const bool inWord = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
            if (inWord && start < 0)
                start = i;
            else if (!inWord && start >= 0) {
                parts.append(QStringView(folded).mid(start, i - start));
                start = -1;
            }
        }
    } else {
        for (const TextUnits::Word &word : TextUnits::words(folded))
            parts.append(QStringView(folded).mid(word.start, word.end - word.start));
    }
    qsizetype first = 0;
    qsizetype end = parts.size();
    if (end - first >= 2 && parts[first] == u"the")
        ++first;
    while (end - first >= 2 && legalForms().contains(parts[end - 1].toString()))
        --end;
    QString key;
    key.reserve(folded.size());
    for (qsizetype i = first; i < end; ++i) {
        // The separator keeps word borders in the key: without it "ab c" and "a bc" would be
        // equal. Text without words gives an empty key, which callers have to check for.
        if (i > first)
            key += u'\x1f';
        key += parts[i];
    }
    return key;
}

QString displayName(const QString &text)
{
    const QString name = withoutSlashTail(text);
    // A name with any lower-case letter is taken to be spelled as intended. Only names wholly in
    // capitals are rewritten: "ACME CORP /DE/" becomes "Acme Corp".
    if (name != name.toUpper())
        return name;
    QString out = name.toLower();
    bool wordStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        // Only white space starts a new word, so "ACME-WEST CO" becomes "Acme-west Co".
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            out[i] = c.toUpper();
            wordStart = false;
        }
    }
    return out;
}

QString host(const QString &url)
{
    QString out = url;
    if (QUrl(url, QUrl::StrictMode).isValid()) {
        // Read from the text itself: QUrl lower-cases the host, and the host is shown as written.
        const std::optional<QStringList> authority =
            Rx::first(uR"(^[A-Za-z][A-Za-z0-9+.\-]*://(?:[^/?#@]*@)?(\[[^\]/?#]*\]|[^/?#:]*))"_s, url);
        // The pattern passes over user information before "@" and stops at the port, and it keeps
        // a bracketed IPv6 host in one piece. An empty host leaves the text as it was.
        if (authority && !authority->at(1).isEmpty())
            out = authority->at(1);
    }
    if (out.startsWith("www."_L1))
        out.remove(0, 4);
    return out;
}

// Reduces a link to a personal profile to one standard form, or gives none. Equal profiles thereby
// get equal URLs, which linkedIn() relies on to recognize duplicates.
std::optional<QString> linkedInProfile(const QString &url)
{
    const std::optional<QUrl> parsed = parsedWithHost(url);
    if (!parsed)
        return std::nullopt;
    const QString h = parsed->host().toLower();
    // The dot before the domain keeps out other domains that merely end in the same letters.
    if (h != kProfileDomain && !h.endsWith(u'.' + kProfileDomain))
        return std::nullopt;
    const QStringList pieces = parsed->path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() < 2 || pieces.first() != "in"_L1)
        return std::nullopt;
    // Only the segment after "in" is carried over; further segments, the query and the fragment
    // are dropped.
    return u"https://"_s + kProfileHost + u"/in/"_s + pieces.at(1) + u'/';
}

// Finds the one profile whose title begins with the person's name and whose title or snippet names
// the company as employer.
std::optional<WebResult> linkedIn(const QList<WebResult> &results, const QString &name, const QString &company)
{
    const QStringList wanted = companyWords(company);
    QList<WebResult> found;
    for (const WebResult &result : results) {
        const std::optional<QString> profile = linkedInProfile(result.url);
        if (!profile)
            continue;
        const QString head = profileHead(result.title);
        const QStringList parts = titleParts(head);
        if (parts.isEmpty() || !sameName(parts.first(), name))
            continue;
        bool atCompany = false;
        for (const QString &candidate : employerCandidates(parts, result.snippet)) {
            const QStringList candidateWords = companyWords(candidate);
            // The employer must have exactly the wanted words, so "Acme Foods" does not match
            // "Acme". If the company has no words of its own, nothing matches, because empty
            // candidates are refused.
            if (!candidateWords.isEmpty() && candidateWords == wanted) {
                atCompany = true;
                break;
            }
        }
        if (!atCompany)
            continue;
        const WebResult record{trimSpacesAndTabs(head), *profile, QString(), std::nullopt, std::nullopt};
        // A profile found again replaces its earlier record instead of adding a second one, which
        // would make the result look ambiguous below.
        const auto same = std::find_if(found.begin(), found.end(), [&](const WebResult &r) { return r.url == *profile; });
        if (same != found.end())
            *same = record;
        else
            found << record;
    }
    // Two different profiles that both fit can't be told apart, so neither is returned.
    return found.size() == 1 ? std::optional(found.first()) : std::nullopt;
}

// Needs two things at once: a sign of investor relations in the host, the path or the hosting
// domain, and a host label that is the company's name.
bool isInvestorRelations(const QString &url, const QString &company)
{
    const std::optional<QUrl> parsed = parsedWithHost(url);
    if (!parsed)
        return false;
    const QString h = parsed->host().toLower();
    const bool siteSign = h.startsWith("investor."_L1) || h.startsWith("investors."_L1) || h.startsWith("ir."_L1)
        || parsed->path(QUrl::FullyDecoded).toLower().contains("investor"_L1);
    const bool hostingSign = std::any_of(kInvestorHosts.begin(), kInvestorHosts.end(),
                                         [&](const QString &domain) { return h.endsWith(domain); });
    const QString key = companyWords(company).join(QString());
    // With an empty key, a label made up only of hyphens would count as the company's name.
    if (key.isEmpty())
        return false;
    const QStringList labels = h.split(u'.', Qt::SkipEmptyParts);
    // A label has to equal the joined words once its hyphens are removed: "Acme Widgets Inc" gives
    // "acmewidgets", which fits "acme-widgets" but not "acmewidgetsgroup".
    const bool named = std::any_of(labels.begin(), labels.end(),
                                   [&](const QString &label) { return TextUnits::folded(label).remove(u'-') == key; });
    return named && (siteSign || hostingSign);
}

// True when the title or snippet holds at least one keyword of the topic as a whole word. "Acme
// buys new plant" has the keywords "acme", "buys" and "plant"; "new" is too short.
bool about(const WebResult &result, const QString &topic)
{
    QStringList keywords;
    for (const QString &word : words(topic))
        if (TextUnits::length(word) >= 4 && !topicNoise().contains(word))
            keywords << word;
    // A topic without keywords offers nothing to test, so it rules no result out.
    if (keywords.isEmpty())
        return true;
    const QStringList said = words(result.title + u' ' + result.snippet);
    return std::any_of(keywords.begin(), keywords.end(), [&](const QString &k) { return said.contains(k); });
}

// Tells whether the note's text bears an entity out. A quote found in it is enough for any kind;
// otherwise a press entity needs its company and topic there, and other kinds need their name.
bool inNote(const LinkEntity &entity, const QString &body)
{
    const QString folded = TextUnits::folded(body);
    const auto holds = [&](const std::optional<QString> &text) {
        // Empty text is refused explicitly, because every string contains the empty one.
        return text && !text->isEmpty() && folded.contains(TextUnits::folded(*text));
    };
    if (holds(entity.quote))
        return true;
    if (entity.kind == "press"_L1) {
        if (!holds(entity.company))
            return false;
        // The note is passed as the title of a makeshift result, so the keyword rule is the same
        // as for web results. A missing topic counts as empty and passes.
        return about(WebResult{body, QString(), QString(), std::nullopt, std::nullopt}, entity.topic.value_or(QString()));
    }
    return holds(entity.name);
}

} // namespace LinkMatch

namespace Rx {

QList<QStringList> all(const QString &pattern, const QString &text, bool caseless)
{
    // The prefix switches the whole pattern to caseless matching, so patterns can be written
    // without regard to it.
    return IcuRegex::matches(text, caseless ? u"(?i)"_s + pattern : pattern);
}

std::optional<QStringList> first(const QString &pattern, const QString &text, bool caseless)
{
    const std::optional<IcuRegex::Match> match = IcuRegex::first(text, caseless ? u"(?i)"_s + pattern : pattern);
    if (!match)
        return std::nullopt;
    // An absent result means that the pattern did not match. In a match, callers read the first
    // parenthesized group at index 1.
    return match->groups;
}

} // namespace Rx
