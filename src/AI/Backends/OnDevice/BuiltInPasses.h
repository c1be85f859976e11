#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>

class ClaudeTiming;

// The clean-up and advice passes as the on-device model answers them. Its window is far smaller than a pass's
// instructions and page, so a pass gets a short system prompt of its own, the page is cut into parts that
// fit, each part is asked with a schema whose lists are capped, a part that fails is asked again in halves,
// and the parts' replies are checked and joined into the one reply a single answer would have given.
// Thread: any; a run asks its parts one after another on its caller's thread. Failure: `run` throws the
// failure of the part that ended it (a ClaudeFailureError) or OnDeviceModel::Cancelled; the reply functions
// never fail: what can't be read is passed through or skipped.
namespace BuiltInPasses {

// What a reply's lines are trimmed of at either end (line breaks stay).
inline const QString spacesAndTabs = QStringLiteral(" \t");

enum class Kind { cleanUp, advice };

// The pass a schema name stands for: "clean_up" or "advice", exactly.
std::optional<Kind> kind(const std::optional<QString> &schemaName);
QString systemPrompt(Kind kind);
// The schema the model is held to: the clean-up sections lose their "source" (the lines are matched
// afterwards), and every capped list gets its maximum length.
QJsonObject capped(const QJsonObject &schema);

struct Split {
    // Up to and including "<page>\n"; the page; from "\n</page>" to the end.
    QString before;
    QString page;
    QString after;
};
std::optional<Split> split(const QString &prompt);
// The text cut at headings and blank lines into parts of at most `limit` characters; a longer line is cut at
// a space where it has one, never inside a character.
QStringList parts(const QString &text, int limit);
// The model's own count where it has one, else an estimate of three characters a token.
using TokenCount = std::function<std::optional<int>(const QString &text, bool asInstructions)>;
int countTokens(const QString &instructions, const QString &text, const TokenCount &platform);
// A smaller part might succeed: not when the run was stopped or the model refused for good reasons of its own.
bool retryable(const std::exception_ptr &error, const std::stop_token &stop);
QString progressText(Kind kind, int done, int total);

struct Operations {
    std::function<int(const QString &system, const QString &text)> count;
    // Absent when nobody shows progress.
    std::function<void(int done, int total)> progress;
    std::function<QString(const QString &system, const QString &prompt, int maxTokens)> ask;
};
// The pass's whole reply to `prompt`.
QString run(Kind kind, const QString &prompt, const Operations &operations, const std::stop_token &stop,
            ClaudeTiming &timing);

// The replies.
// The JSON object in a reply, read from its first "{" to its last "}".
std::optional<QJsonObject> object(const QString &reply);
// Compact, with the keys sorted.
QString json(const QJsonObject &object);
// A small model's HTML lists, paragraphs and emphasis as Markdown; other text unchanged.
QString markdown(const QString &text);
// The section mostly repeats the wording around the page and carries no word of the page that the wording
// does not also have.
bool copiesFrame(const QString &section, const QString &frame, const QString &part);
// One clean-up reply checked against the part it was asked about: Markdown for HTML, every page line given
// to the section that rewrites it, and sections that only copy the guidance dropped.
QString sourced(const QString &reply, const QString &part, const QString &frame, ClaudeTiming &timing);
QString mergeClean(const QStringList &replies);
QString mergeAdvice(const QStringList &replies);

} // namespace BuiltInPasses
