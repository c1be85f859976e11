/*
 * Turns typed search text into the groups, exclusions and tags of a ParsedQuery, and converts
 * scopes and sorts to and from their stored names. The tokenizer first cuts the text at white
 * space and quotation marks, leaving a minus sign and a field name at the front of each token. The
 * ParsedQuery constructor then walks the tokens in order, strips those fronts and files what
 * remains. Text that yields no usable term is passed over rather than reported.
 */
#include "Index/SearchQuery.h"

#include "Storage/Tagging.h"


namespace {

bool isHorizontalSpace(char32_t c) { return c == U'\t' || QChar::category(c) == QChar::Separator_Space; }

// Line breaks included: anything Unicode calls white space.
bool isWhitespace(QChar c) { return c.isSpace(); }

struct Token {
    QString text;
    bool quoted = false;
};

// Quotation marks are removed but remembered in the flag, while the minus sign and field stay in
// the text. For example, -title:"a b" c gives "-title:a b" as quoted and "c" as unquoted.
QList<Token> tokenize(QStringView text)
{
    QList<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = text.size();
    qsizetype colon = -1; // the next ':' at or after i, found once rather than once per token
    bool colonKnown = false;
    while (true) {
        while (i < n && isWhitespace(text[i]))
            ++i;
        if (i >= n)
            break;
        QString prefix;
        if (text[i] == u'-') {
            prefix = QStringLiteral("-");
            ++i;
        }
        QString field;
        // The colon is looked up again only once the scan has passed it. A result of -1 is final,
        // since no colon can lie ahead of a later position either.
        if (!colonKnown || (colon >= 0 && colon < i)) {
            colon = text.indexOf(u':', i);
            colonKnown = true;
        }
        if (colon > i) {
            const QString name = text.mid(i, colon - i).toString().toLower();
            // The name must be exactly the text between here and the colon. In "foo title:x" the
            // first try sees "foo title" and fails, so foo becomes a plain word; the second try,
            // from "title", succeeds with the same colon.
            if (name == u"title" || name == u"tag") {
                field = name + u':';
                i = colon + 1;
            }
        }
        if (i < n && text[i] == u'"') {
            const qsizetype close = text.indexOf(u'"', i + 1);
            // A phrase whose closing mark is not typed yet runs to the end of the text.
            const qsizetype end = close < 0 ? n : close;
            tokens.append({prefix + field + text.mid(i + 1, end - i - 1).toString(), true});
            if (close < 0)
                break;
            i = close + 1;
            continue;
        }
        qsizetype end = i;
        while (end < n && !isWhitespace(text[end]))
            ++end;
        tokens.append({prefix + field + text.mid(i, end - i).toString(), false});
        if (end >= n)
            break;
        i = end;
    }
    return tokens;
}

} // namespace

bool SearchQuery::isEmpty() const
{
    // The text is not parsed here, so a lone minus sign counts as something to search although
    // ParsedQuery finds no term in it.
    return ParsedQuery::trimHorizontal(text).isEmpty() && anyOf.isEmpty() && tags.isEmpty() && notebookIDs.isEmpty() && !createdFrom &&
           !createdTo && !modifiedFrom && !modifiedTo && !hasOpenTodos && !hasAttachments;
}

QString toRaw(SearchQuery::Scope scope)
{
    switch (scope) {
    case SearchQuery::Scope::all:
        return QStringLiteral("all");
    case SearchQuery::Scope::notebook:
        return QStringLiteral("notebook");
    case SearchQuery::Scope::section:
        return QStringLiteral("section");
    case SearchQuery::Scope::page:
        return QStringLiteral("page");
    }
    return {};
}

const QList<SearchQuery::Scope> &allScopes()
{
    static const QList<SearchQuery::Scope> all{SearchQuery::Scope::all, SearchQuery::Scope::notebook,
                                               SearchQuery::Scope::section, SearchQuery::Scope::page};
    return all;
}

std::optional<SearchQuery::Scope> scopeFromRaw(QStringView raw)
{
    // Reading back relies on toRaw(), so the two directions cannot disagree. A new scope has to be
    // added to allScopes() as well, or its name is not recognised here.
    for (const auto scope : allScopes())
        if (toRaw(scope) == raw)
            return scope;
    return std::nullopt;
}

QString toRaw(SearchQuery::Sort sort)
{
    switch (sort) {
    case SearchQuery::Sort::relevance:
        return QStringLiteral("relevance");
    case SearchQuery::Sort::title:
        return QStringLiteral("title");
    case SearchQuery::Sort::modified:
        return QStringLiteral("modified");
    case SearchQuery::Sort::created:
        return QStringLiteral("created");
    }
    return {};
}

const QList<SearchQuery::Sort> &allSorts()
{
    static const QList<SearchQuery::Sort> all{SearchQuery::Sort::relevance, SearchQuery::Sort::title,
                                              SearchQuery::Sort::modified, SearchQuery::Sort::created};
    return all;
}

std::optional<SearchQuery::Sort> sortFromRaw(QStringView raw)
{
    // Works as scopeFromRaw() does: a sort is recognised only if allSorts() lists it, and the name
    // must match in case too.
    for (const auto sort : allSorts())
        if (toRaw(sort) == raw)
            return sort;
    return std::nullopt;
}

QString ParsedQuery::Item::text() const
{
    return std::visit([](const auto &t) { return t.text; }, term);
}

QString ParsedQuery::trimHorizontal(QStringView text)
{
    // Line breaks are not trimmed, so text holding only a newline does not come back empty.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text[start].unicode()))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1].unicode()))
        --end;
    return text.mid(start, end - start).toString();
}

bool ParsedQuery::hasLetterOrNumber(QStringView text)
{
    // Going through UCS-4 judges a character outside the basic plane as a whole; its two surrogate
    // halves would not count as letters.
    for (const uint c : text.toUcs4())
        if (QChar::isLetterOrNumber(c))
            return true;
    return false;
}

// Each term opens a group of its own unless an OR stands before it. For example, a OR b c becomes
// the groups {a, b} and {c}, with c marked as the last word.
ParsedQuery::ParsedQuery(QStringView text)
{
    const QList<Token> tokens = tokenize(text);
    bool pendingOr = false;
    for (qsizetype t = 0; t < tokens.size(); ++t) {
        const Token &token = tokens[t];
        QString word = token.text;
        // Only the unquoted, upper-case word joins terms; "OR" in quotation marks is searched as a
        // phrase.
        if (!token.quoted && word == u"OR") {
            pendingOr = true;
            continue;
        }
        bool negated = false;
        if (word.startsWith(u'-') && word.size() > 1) {
            negated = true;
            word.remove(0, 1);
        }
        if (word.startsWith(QStringLiteral("tag:"), Qt::CaseInsensitive)) {
            const QString tag = Tagging::normalize(QStringView(word).mid(4));
            if (!tag.isEmpty() && !negated)
                tags.append(tag);
            continue;
        }
        std::optional<QString> column;
        if (word.startsWith(QStringLiteral("title:"), Qt::CaseInsensitive)) {
            column = QStringLiteral("title");
            word.remove(0, 6);
        }
        word = trimHorizontal(word);
        // A term of punctuation alone is dropped, so "c - d" leaves just c and d.
        if (!hasLetterOrNumber(word))
            continue;
        Item item;
        if (token.quoted || word.contains(u' '))
            item.term = Phrase{word};
        else
            item.term = Word{word};
        item.column = column;
        item.negated = negated;
        if (negated) {
            negatives.append(item);
        } else {
            // The position counts every token, including tags and dropped ones: in "foo tag:x" the
            // word foo is not last and so is no prefix.
            item.isLast = !token.quoted && t == tokens.size() - 1;
            // An OR with no group before it has nothing to join, so "OR a" simply gives the group
            // {a}.
            if (pendingOr && !groups.isEmpty())
                groups.last().append(item);
            else
                groups.append({item});
        }
        pendingOr = false;
    }
}

QStringList ParsedQuery::revealTerms() const
{
    QStringList terms;
    for (const auto &group : groups)
        for (const auto &item : group)
            terms.append(item.text());
    return terms;
}

std::optional<QString> SearchResult::firstMatch() const
{
    // With the two marks written as [ and ], "a [cat]" has start 2 and end 6, so the three
    // characters from 3 are returned. A match without its closing mark counts as none.
    const qsizetype start = snippet.indexOf(matchStart);
    if (start < 0)
        return std::nullopt;
    const qsizetype end = snippet.indexOf(matchEnd, start + 1);
    if (end < 0)
        return std::nullopt;
    return snippet.mid(start + 1, end - start - 1);
}
