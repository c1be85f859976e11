/*
 * Turns a failure into the sentence the user reads, and a back end's raw error text into a
 * failure. The two halves meet in the case: classify picks it from the words in the text, and
 * sentence later visits it to choose the wording. Neither keeps any state, so the result depends
 * only on the arguments and the local time zone.
 */
#include "AI/Backends/ClaudeFailure.h"

#include "Platform/KeyFormats.h"
#include "Platform/Overloaded.h"

#include <cmath>

namespace {

// The patterns must be written in lower case, because callers pass text that is already lowered.
bool containsAny(const QString &lower, std::initializer_list<const char *> patterns)
{
    for (const char *pattern : patterns)
        if (lower.contains(QLatin1String(pattern)))
            return true;
    return false;
}

} // namespace

QString ClaudeFailure::sentence(const std::optional<QString> &statusName, const QLocale &locale) const
{
    // Used by the passing troubles; a stop without a name reads "Velt's AI" instead, and a missing
    // or signed-out tool is named Claude whatever the name.
    const QString yourAI = statusName.value_or(QStringLiteral("Your AI"));
    return std::visit(
        Overloaded{
            [&](const UsageLimit &limit) -> QString {
                QString text = statusName ? *statusName + QStringLiteral("'s usage limit is")
                                          : QStringLiteral("Your AI's usage limit is");
                if (!limit.resetsAt)
                    return text + QStringLiteral(" reached.");
                // Only the time of day is shown, converted from UTC to the user's zone.
                return text + QStringLiteral(" reached — it resets ") +
                       locale.toString(limit.resetsAt->toLocalTime().time(), QLocale::ShortFormat) + u'.';
            },
            [&](const Stopped &stopped) -> QString {
                return statusName.value_or(QStringLiteral("Velt's AI")) + QStringLiteral(" stopped unexpectedly: ") +
                       stopped.text;
            },
            [](const Other &other) -> QString { return other.text; },
            [](const NotInstalled &) -> QString {
                return QStringLiteral("Claude isn't installed on this device. Choose Connect Another AI… (Settings ▸ AI) "
                                      "to connect an AI.");
            },
            [](const NotLoggedIn &) -> QString {
                return QStringLiteral("Claude isn't signed in. Choose Connect Another AI… (Settings ▸ AI) to connect an AI.");
            },
            [&](const RateLimited &) -> QString { return yourAI + QStringLiteral(" is busy. Try again in a moment."); },
            [&](const Unavailable &) -> QString {
                return yourAI + QStringLiteral(" is down for a moment. Try again in a few minutes.");
            },
            [](const Cancelled &) -> QString { return QStringLiteral("Stopped."); },
            [&](const Stalled &) -> QString { return yourAI + QStringLiteral(" stopped answering partway through."); },
        },
        value);
}

ClaudeFailure ClaudeFailure::classify(const QString &text)
{
    // The first matching group wins, so the order of the tests matters. The original text is kept
    // for the last case, which shows it with its capitals.
    const QString lower = text.toLower();
    if (containsAny(lower, {"usage limit", "limit reached"})) {
        UsageLimit limit;
        const qsizetype bar = text.lastIndexOf(u'|');
        if (bar >= 0) {
            bool ok = false;
            // "usage limit reached|3600" gives 3600 seconds, so one hour after the epoch in UTC.
            // Without a readable number the limit has no reset time.
            const double seconds = text.mid(bar + 1).trimmed().toDouble(&ok);
            if (ok && std::isfinite(seconds))
                limit.resetsAt = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC);
        }
        return limit;
    }
    if (containsAny(lower, {"rate limit", "rate_limit", "429", "overloaded", "529"}))
        return RateLimited{};
    if (containsAny(lower, {"/login", "invalid api key", "not logged in", "authentication", "oauth"}))
        return NotLoggedIn{};
    // A tool may echo its key in an error; the sentence is shown and may be reported.
    return Other{KeyFormats::redactKeys(text.trimmed())};
}
