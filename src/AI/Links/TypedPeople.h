#pragma once

#include "Advice/PageAdvice.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The people a user typed into a note, found by line rules without any AI: attendee lines and lines holding
// only a person, with an optional role and company; and the company a page's section or notebook stands for,
// which becomes the company of every person whose line names none.
// Thread: any (pure; the word sets are built once). Failure: none; text without such lines gives no one.
namespace TypedPeople {

// Role and title words, words that make a capitalised line a heading or a sentence, name particles, and
// section or notebook names that imply no company; lower-case.
const QSet<QString> &titleWords();
const QSet<QString> &noteWords();
const QSet<QString> &particles();
const QSet<QString> &generic();

// Each distinct person of the text, in the order of its lines.
QList<LinkEntity> find(const QString &text, const std::optional<QString> &company);
std::optional<QString> containerCompany(const std::optional<QString> &section, const std::optional<QString> &notebook);
bool looksLikeName(const QString &text);
// Whether the name tagger takes the string for a person's name, in two sentences.
bool isPersonName(const QString &name);
// The company a candidate names, cleaned; none for a role, a date, an address.
std::optional<QString> company(const QString &candidate);

} // namespace TypedPeople
