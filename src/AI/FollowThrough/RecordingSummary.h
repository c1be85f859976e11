#pragma once

#include "AI/Backends/AIProvider.h"
#include "AI/Backends/PassSchemas.h"
#include "AI/Recording/RecordingResults.h"
#include "Advice/Methodology.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

// How the summary of a finished recording talks to the AI: the prompt, system prompt and schema of a request,
// the reading of a reply, the digest that stands for one piece of a long transcript, the character budget of
// one prompt, the page's Markdown without its transcript section, and the road of requests one summary makes.
// Lengths are user-perceived characters.
// Thread: any (pure; `Road` is a value used by one thread at a time). Failure: none; a reply that can't be
// read gives none.
namespace RecordingSummary {

// What a prompt carries besides the note and the transcript, its margin below the budget, and the farthest a
// piece's end moves back to end at a line break.
inline constexpr qsizetype margin = 2000;

const QString &systemPrompt();
const PassSchema &schema();

// The date as the prompt gives it: the locale's medium date (year, abbreviated month, day), in `zone`.
QString dateText(const QDateTime &date, const QLocale &locale = QLocale(),
                 const QTimeZone &zone = QTimeZone::systemTimeZone());
// `tag` is "transcript" or "transcript-summaries".
QString prompt(const QString &title, const QDateTime &date, const QString &note, const QString &transcript,
               const std::optional<Methodology> &methodology, const QString &tag, const QLocale &locale = QLocale(),
               const QTimeZone &zone = QTimeZone::systemTimeZone());
// A result in the state `done`, or none when the reply holds no JSON object between its outer braces.
std::optional<RecordingResults> parse(const QString &reply, const std::optional<Methodology> &methodology);
QString stepLine(const RecordingResults::Step &step);
QString digest(const RecordingResults &results);

// The characters one prompt may hold: Ollama's window for the deep model on this much memory, times 3 / 2;
// 80,000 for every other back end (this build has no on-device model of its own size).
qsizetype budget(AIProviderKind provider, const QString &deepModel, quint64 memoryBytes);


// The pieces road's sizes: the most a piece holds beside the part of the note every prompt of that road
// carries, so that no prompt exceeds the budget.
qsizetype pieceSize(qsizetype budget, qsizetype noteLength);
// The text in pieces of at most `size` characters, each ended at the last line break within it when that
// shortens it by no more than `margin` characters and half of `size`, else inside the line; the line breaks
// between pieces are dropped.
QStringList pieces(const QString &text, qsizetype size);
// "Part 1:\n" and the first digest, "\n\n", "Part 2:\n" and the second, …
QString joined(const QStringList &digests);

// The requests of one summary in the order they are asked: the note and the whole transcript when they fit
// the budget; else the transcript in pieces, then their digests, themselves summarized in pieces again while
// they and the cut note do not fit, so that no prompt's note and text exceed the budget.
class Road {
public:
    struct Page {
        QString title;
        QDateTime created;
        QString note;
        std::optional<Methodology> methodology;
        QLocale locale;
        QTimeZone zone = QTimeZone::systemTimeZone();
    };
    struct Request {
        QString prompt;
        // The reply to this one is the summary's outcome.
        bool final = false;
        bool operator==(const Request &) const = default;
    };

    Road(Page page, const QString &transcript, qsizetype budget);

    // The next request, or none once the final one was given.
    std::optional<Request> next();
    // What the reply to the last request that was not final yielded: a piece without a result adds no digest.
    void answered(const std::optional<RecordingResults> &results);

private:
    Request ask(const QString &note, const QString &text, const QString &tag, bool final) const;

    Page m_page;
    QString m_date;
    qsizetype m_budget = 0;
    QString m_cutNote;
    qsizetype m_cutNoteLength = 0;
    qsizetype m_pieceSize = 0;
    QString m_tag;
    QStringList m_waiting;
    QStringList m_digests;
    // The length of the text the current round cut into pieces; a round that doesn't shorten it is the last.
    qsizetype m_roundLength = 0;
    std::optional<Request> m_whole;
    bool m_ended = false;
};

} // namespace RecordingSummary
