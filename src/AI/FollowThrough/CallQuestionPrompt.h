#pragma once

#include "AI/Backends/PassSchemas.h"
#include "Advice/PageAdvice.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// How the questions to ask next on a call are asked of the AI and read back: the transcript found in a page,
// the note without it, the prompt, its fixed system prompt and schema, the reply's at most four usable
// questions, their merge into those on screen (kept questions keep their slot and wording), and the sentences
// the panel shows. Lengths count graphemes.
// Thread: any (pure). Failure: none; a reply that cannot be read gives no questions.
namespace CallQuestionPrompt {

inline constexpr qsizetype most = 4;
// The transcript's tail a request carries; the note goes whole.
inline constexpr qsizetype transcriptTail = 12000;

// The lines of every "## Transcript" section, blank ones left out, joined by "\n".
QString transcriptSections(const QString &body);
// The page without its "## Transcript" sections: each runs to the next other "## " heading, else to the end.
QString withoutTranscript(const QString &body);

QString prompt(const QString &title, const QString &note, const QString &transcript, const QStringList &current);
const QString &systemPrompt();
const PassSchema &schema();

QList<AdviceItem> parse(const QString &reply);
QList<AdviceItem> merge(const QList<AdviceItem> &current, const QList<AdviceItem> &fresh);
// Most significant words shared, else the same normalized text.
bool sameQuestion(const QString &a, const QString &b);
// A question of the call, as `parse` makes it.
AdviceItem question(const QString &text, const std::optional<QString> &quote);

// "Your AI asked Velt to slow down. Questions refresh again …": in about a minute or some minutes, else at
// `until`'s short time of day. No `until` means a minute from now.
QString slowDown(const std::optional<QDateTime> &until, const QDateTime &now, const QLocale &locale = QLocale());
const QString &nothingSaidSentence();
const QString &notConnectedSentence();

} // namespace CallQuestionPrompt
