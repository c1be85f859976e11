#pragma once

#include "AI/Research/WebResult.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct LinkEntity;

// Whether a web result or a name belongs to a person or company a page names, decided by fixed rules without
// any AI: names and companies compared as folded words, LinkedIn profiles, investor-relations sites, news
// about a topic, an entity that really occurs in the note, and the shown form of an SEC registrant's name.
// Thread: any (pure functions over their arguments; the word sets are built once). Failure: none; text that
// is no URL, a pattern that does not compile and empty text give the negative answer.
namespace LinkMatch {

// Legal forms a company name may end in, the titles and suffixes around a person's name, and the words that
// say nothing about a news topic; all lower-case ASCII, as words() gives them.
const QSet<QString> &legalForms();
const QSet<QString> &nameNoise();
const QSet<QString> &topicNoise();

// The folded words of the text, "&" read as "and", split at every character that is neither a letter nor a
// number.
QStringList words(const QString &text);
// A person's name without parenthesised asides, quoted nicknames, titles and suffixes.
QStringList nameWords(const QString &text);
// Both names have at least two words and agree in their first and their last.
bool sameName(const QString &a, const QString &b);
// A company's identifying words: no "/STATE/" tail, no leading "the", no trailing legal forms (one word stays).
QStringList companyWords(const QString &text);
// companyWords joined by U+001F, which no word holds: equal keys are equal word lists.
QString companyKey(const QString &text);
// A registrant name without its "/STATE/" tail, capitalised when written all in capitals.
QString displayName(const QString &text);
// The URL's host as written (capitals kept) without a leading "www."; the text itself when it has no host.
QString host(const QString &url);

// The canonical "https://www.linkedin.com/in/<slug>/" of a personal profile address; none for any other.
std::optional<QString> linkedInProfile(const QString &url);
// The one profile among the results of the person named at the company; none when none or several fit.
std::optional<WebResult> linkedIn(const QList<WebResult> &results, const QString &name, const QString &company);
// Whether the address is the company's investor-relations site: the company's own label in the host, and an
// investor host or path or a known investor-relations host.
bool isInvestorRelations(const QString &url, const QString &company);
// Whether a news result's title and snippet hold one of the topic's telling words (any result when it has none).
bool about(const WebResult &result, const QString &topic);
// Whether an entity reported for a note really occurs in its body.
bool inNote(const LinkEntity &entity, const QString &body);

} // namespace LinkMatch

// The regular-expression helpers of the link rules, in ICU's syntax (through IcuRegex).
// Thread: any. Failure: none; a pattern that does not compile finds nothing.
namespace Rx {

// Every match in order: the whole match, then each group (the empty text for a group that took no part).
QList<QStringList> all(const QString &pattern, const QString &text, bool caseless = false);
std::optional<QStringList> first(const QString &pattern, const QString &text, bool caseless = false);

} // namespace Rx
