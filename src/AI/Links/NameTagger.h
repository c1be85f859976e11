#pragma once

#include <QList>
#include <QString>

// Tells the names in a sentence apart, as a named-entity tagger would, by word lists instead of a language
// model: a run of capitalised words (name particles between them joined in) is a place when it is a country or
// territory ICU names in English, a city of a time zone or a US state; an organization when it ends in a legal
// form or a company ending; a person when it opens with a known given name; else an ordinary word.
// Thread: any (the word lists are built once). Failure: none; a sentence without names gives no tokens.
namespace NameTagger {

enum class Tag { personalName, placeName, organizationName, otherWord };

struct Token {
    QString text;
    Tag tag = Tag::otherWord;
    bool operator==(const Token &) const = default;
};

// Each run of capitalised words with its tag, in order; lower-case words and punctuation are left out.
QList<Token> tag(const QString &sentence);
// Whether a given name, compared without regard to case or accents ("ZOË" is "Zoe").
bool isGivenName(const QString &word);

} // namespace NameTagger
