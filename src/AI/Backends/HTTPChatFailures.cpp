// The HTTP chat session's reading of answers that are not a reply: statuses, error bodies, waits and the
// billing and quota texts of the endpoints.
#include "AI/Backends/HTTPChatSession.h"

#include "Platform/KeyFormats.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// Counted in bytes of the body, not in characters.
constexpr qsizetype detailPrefix = 300;
// In seconds. A longer wait is told to the user as a failure instead of being sat out.
constexpr double longestHonouredWait = 30;
// In seconds. A wait beyond one hour is read as a day's allowance that has run out, not as a brief
// rate limit.
constexpr double usedUpThreshold = 3600;

// Written in lower case because `noCredit` searches the lowered text; a phrase with a capital
// would never match.
const char *const noCreditPhrases[] = {"insufficient_quota", "insufficient balance", "insufficient_balance",
                                       "credit balance",     "billing",              "payment required",
                                       "no credit",          "out of credit",        "exceeded your current quota",
                                       "purchase credits",   "add credits"};
const char *const structuredRejections[] = {"response_format", "json_schema", "format", "schema", "json mode", "structured"};

// A wait a clock can count and a sentence can name in whole hours; anything else is no wait at all.
std::optional<double> countable(double seconds)
{
    // The bound on hours keeps the cast to `qint64` in `usedUpForToday` in range. Negative seconds
    // pass here; `busyOutcome` raises them to zero.
    if (!std::isfinite(seconds) || std::ceil(seconds / 3600) >= double(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return seconds;
}

// A run of digits and dots need not be a number: "1.2.3" fails to parse and counts as 0.
double numberOr0(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

// The first `bytes` of a body as text, never cutting a character in two.
QString prefixText(const QByteArray &body, qsizetype bytes)
{
    // A UTF-8 continuation byte has the form 10xxxxxx. If the cut at 300 falls inside a three-byte
    // character that starts at 299, byte 300 is a continuation, so the end moves back to 299 and
    // the whole character is dropped.
    qsizetype end = std::min(bytes, body.size());
    while (end > 0 && end < body.size() && (uchar(body[end]) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(body.left(end));
}

// Understands {"error": {"message": "..."}} and {"error": "..."}. Any other body, JSON or not, is
// given as its first bytes, trimmed; an empty body gives an empty detail, which the callers leave
// out of their sentence.
QString detailOf(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonValue error = document.object().value(QLatin1String("error"));
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        if (error.isObject() && message.isString())
            return message.toString();
        if (error.isString())
            return error.toString();
    }
    return prefixText(body, detailPrefix).trimmed();
}

// Replaces each "{name}", as the no-credit sentence holds it twice.
QString withName(QString sentence, const QString &name) { return sentence.replace(QStringLiteral("{name}"), name); }

} // namespace

ClaudeFailure HTTPChatSession::httpFailure(int status, const QByteArray &body, const QString &name,
                                           const QStringList &secrets)
{
    // Keys are removed before the detail goes anywhere, since an endpoint may quote the key it was
    // sent.
    const QString detail = KeyFormats::redactKeys(detailOf(body), secrets);
    // Comes before the status is looked at, because a refusal for credit can arrive under various
    // statuses; a 403 that speaks of billing should not be blamed on the key.
    if (const auto sentence = noCredit(status, detail))
        return ClaudeFailure::Other{withName(*sentence, name)};
    switch (status) {
    case 401:
    case 403:
        return ClaudeFailure::Other{name + QStringLiteral(" didn't accept the API key. Check it in Settings ▸ AI.")};
    case 404:
        return ClaudeFailure::Other{name + QStringLiteral(" doesn't know that model or address (HTTP 404)") +
                                    (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail) + u'.'};
    case 429:
        return ClaudeFailure::RateLimited{};
    case 503:
        return ClaudeFailure::Unavailable{};
    default:
        return ClaudeFailure::Other{name + QStringLiteral(" returned HTTP ") + QString::number(status) +
                                    (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail)};
    }
}

ClaudeFailure HTTPChatSession::connectionFailure(const HTTPTransport::Failure &error, const API &api,
                                                 const QString &name, const QStringList &secrets)
{
    // A cancelled request is the caller's own doing and gets no sentence about the connection.
    if (error.kind() == HTTPTransport::Failure::Kind::cancelled)
        return ClaudeFailure::Cancelled{};
    // A local server has one likely cause, so the advice replaces the transport's sentence. The
    // address is shown without its password, and the finished sentence is redacted as a whole
    // because the address could hold a key elsewhere.
    if (const auto *ollama = std::get_if<Ollama>(&api))
        return ClaudeFailure::Other{KeyFormats::redactKeys(
            QStringLiteral("Couldn't reach Ollama at ") + ollama->host.toString(QUrl::RemovePassword) +
                QStringLiteral(". Is it running? Open the Ollama app from your Applications folder."),
            secrets)};
    return ClaudeFailure::Other{KeyFormats::redactKeys(QStringLiteral("Couldn't reach ") + name + QStringLiteral(" at ") +
                                                           std::get<OpenAI>(api).base.toString(QUrl::RemovePassword) +
                                                           QStringLiteral(": ") + error.sentence(),
                                                       secrets)};
}

// The wait in seconds that the server asks for, looked up in order: the Retry-After header, a
// "retry in 1h2m3.5s" phrase, then a "retryDelay" member. None means that the caller picks its own
// delay.
std::optional<double> HTTPChatSession::retryAfter(const HTTPResponse *response, const QByteArray &body)
{
    if (response) {
        bool ok = false;
        const double seconds = QString::fromLatin1(response->header("Retry-After")).trimmed().toDouble(&ok);
        // Retry-After may also be an HTTP date, which doesn't parse as a number; the body is then
        // searched instead.
        if (ok) {
            if (const auto wait = countable(seconds))
                return wait;
        }
    }
    const QString text = QString::fromUtf8(body);
    // Each unit is optional, so the expression also matches a bare "retry in " with no time after
    // it; the sum is then 0 and the search goes on below.
    static const QRegularExpression retryIn(QStringLiteral(R"(retry in (?:(\d+)h)?(?:(\d+)m)?(?:([0-9.]+)s)?)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch in = retryIn.match(text);
    if (in.hasMatch()) {
        const QString matched = in.captured(0);
        // Finds the number that stands directly before the unit, or 0 if the unit is absent. For
        // "retry in 1h2m3.5s" the parts are 1, 2 and 3.5, which add up to 3600 + 120 + 3.5 =
        // 3723.5 seconds.
        const auto part = [&matched](QChar unit) {
            static const QRegularExpression run(QStringLiteral("[0-9.]+"));
            for (auto it = run.globalMatch(matched); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                if (matched.mid(m.capturedEnd(), 1) == unit)
                    return numberOr0(m.captured(0));
            }
            return 0.0;
        };
        const double seconds = part(u'h') * 3600 + part(u'm') * 60 + part(u's');
        if (seconds > 0) {
            if (const auto wait = countable(seconds))
                return wait;
        }
    }
    static const QRegularExpression retryDelay(QStringLiteral(R"("retryDelay"\s*:\s*"([0-9.]+)s")"));
    const QRegularExpressionMatch delay = retryDelay.match(text);
    if (delay.hasMatch()) {
        // Splitting "retryDelay": "34s" at its quotes leaves the value second from the end, as an
        // empty piece follows the closing quote; without its last letter it is 34.
        const QStringList pieces = delay.captured(0).split(u'"');
        if (pieces.size() < 2)
            return std::nullopt;
        bool ok = false;
        const double seconds = pieces[pieces.size() - 2].chopped(1).toDouble(&ok);
        if (ok)
            return countable(seconds);
    }
    return std::nullopt;
}

// Returns the sentence with "{name}" still in it; callers fill it in with `withName`. None means
// that the text doesn't point to missing credit.
std::optional<QString> HTTPChatSession::noCredit(int status, const QString &text)
{
    static const QString sentence = QStringLiteral(
        "{name} says your account has no credit yet. Add credit or a payment method on {name}'s website, then try "
        "again — or choose Connect Another AI… (Settings ▸ AI) to pick a free option.");
    const QString lower = text.toLower();
    // 402 is Payment Required, so the text needn't confirm it.
    if (status == 402)
        return sentence;
    // A used-up free quota can mention billing or "exceeded your current quota" as well, and would
    // match the phrases below. These markers make it a rate limit to wait for, unless the text
    // also says "insufficient".
    if (status == 429 && (lower.contains(QLatin1String("resource_exhausted")) || lower.contains(QLatin1String("free_tier"))) &&
        !lower.contains(QLatin1String("insufficient")))
        return std::nullopt;
    for (const char *phrase : noCreditPhrases)
        if (lower.contains(QLatin1String(phrase)))
            return sentence;
    return std::nullopt;
}

std::optional<QString> HTTPChatSession::noFreeAllowance(const QString &name, const QString &model, const QByteArray &body)
{
    // A limit of zero means that the model isn't in the free tier at all, so no wait would help.
    // Both the prose form "limit: 0" and the JSON member "quotaValue": "0" count; the \b keeps
    // "limit: 05" and the like from matching.
    static const QRegularExpression zero(QStringLiteral(R"(limit:\s*0\b|"quotaValue"\s*:\s*"0")"));
    if (!zero.match(QString::fromUtf8(body)).hasMatch())
        return std::nullopt;
    return name + QStringLiteral(" offers no free allowance for ") + model + QStringLiteral(". Turn on billing on ") + name +
           QStringLiteral("'s website, or choose another model in Settings ▸ AI.");
}

QString HTTPChatSession::usedUpForToday(const QString &name, const QString &model, double wait)
{
    // Rounds up, so the user isn't told to return too early: 5400 seconds is 1.5 hours and reads
    // "2 hours". A wait that can't be counted becomes 0 and reads "1 hour".
    const auto hours = qint64(std::ceil(countable(wait).value_or(0) / 3600));
    return name + QStringLiteral("'s free allowance for ") + model +
           QStringLiteral(" is used up for today. It resets in about ") + QString::number(hours < 2 ? 1 : hours) +
           QStringLiteral(" hour") + (hours >= 2 ? QStringLiteral("s") : QString()) + u'.';
}

// Reads the hours back out of a sentence made by `usedUpForToday`, so the wording of the two must
// change together. None for any other text, or for a number too large for `qint64`.
std::optional<qint64> HTTPChatSession::usedUpForTodayHours(const QString &text)
{
    static const QRegularExpression resets(QStringLiteral(R"(resets in about (\d+) hour)"));
    if (!text.contains(QLatin1String("is used up for today")))
        return std::nullopt;
    const QRegularExpressionMatch match = resets.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QString digits;
    // The number is the only place in the matched text where digits can stand.
    for (const QChar c : match.captured(0))
        if (c.isDigit())
            digits += c;
    bool ok = false;
    const qint64 hours = digits.toLongLong(&ok);
    return ok ? std::optional(hours) : std::nullopt;
}

// A broad test: any mention of a format or schema counts, in any letter case. The session asks it
// only about a 400 to a request that has a plain version to fall back on.
bool HTTPChatSession::rejectsStructuredOutput(const QByteArray &body)
{
    const QString lower = QString::fromUtf8(body).toLower();
    for (const char *word : structuredRejections)
        if (lower.contains(QLatin1String(word)))
            return true;
    return false;
}

// Decides what follows a 429 or 503: a failure to end the turn with, or the time to wait before
// sending again. Causes that waiting can't cure are tested first.
std::variant<ClaudeFailure, std::chrono::milliseconds>
HTTPChatSession::busyOutcome(int status, const HTTPResponse &response, const QByteArray &body, int resends,
                             const QString &name, const QString &model)
{
    if (const auto sentence = noCredit(status, QString::fromUtf8(body)))
        return ClaudeFailure::Other{withName(*sentence, name)};
    const std::optional<double> wait = retryAfter(&response, body);
    // Tested before the 30-second limit, which would otherwise hide the hours behind a plain
    // rate-limit failure.
    if (wait && *wait > usedUpThreshold)
        return ClaudeFailure::Other{usedUpForToday(name, model, *wait)};
    if (status == 429) {
        if (const auto sentence = noFreeAllowance(name, model, body))
            return ClaudeFailure::Other{*sentence};
    }
    // With no wait named by the server, the delay comes from the table by the number of resends so
    // far. The clamp needs `busyRetryDelays` to have at least three entries.
    if (!wait)
        return std::chrono::duration_cast<std::chrono::milliseconds>(busyRetryDelays[std::clamp(resends, 0, 2)]);
    // For example, 1800 seconds is too long to sit out but too short for "used up for today", so
    // the status alone picks the failure.
    if (*wait > longestHonouredWait) {
        if (status == 503)
            return ClaudeFailure::Unavailable{};
        return ClaudeFailure::RateLimited{};
    }
    // 0.25 seconds becomes 250 ms; a negative Retry-After becomes 0 and asks again at once.
    return std::chrono::milliseconds(std::max<qint64>(0, std::llround(*wait * 1000)));
}
