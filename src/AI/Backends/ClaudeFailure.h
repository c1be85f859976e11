#pragma once

#include "Platform/Error.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>
#include <type_traits>
#include <variant>

// How an AI request failed, whichever back end answered it; the AI service pauses, retries and reports by
// its case. Each case reads as one sentence for the user, which names the chosen AI when there is a name.
// Thread: any (a value). Failure: none.
class ClaudeFailure {
public:
    struct UsageLimit {
        std::optional<QDateTime> resetsAt;
        bool operator==(const UsageLimit &) const = default;
    };
    // The back end stopped unexpectedly; the text says how (an exit status, a time limit, a start failure).
    struct Stopped {
        QString text;
        bool operator==(const Stopped &) const = default;
    };
    // Shown as it is.
    struct Other {
        QString text;
        bool operator==(const Other &) const = default;
    };
    struct NotInstalled {
        bool operator==(const NotInstalled &) const = default;
    };
    struct NotLoggedIn {
        bool operator==(const NotLoggedIn &) const = default;
    };
    struct RateLimited {
        bool operator==(const RateLimited &) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable &) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled &) const = default;
    };
    struct Stalled {
        bool operator==(const Stalled &) const = default;
    };
    using Case = std::variant<UsageLimit, Stopped, Other, NotInstalled, NotLoggedIn, RateLimited, Unavailable,
                              Cancelled, Stalled>;

    // A case is a failure: `ClaudeFailure f = ClaudeFailure::Cancelled{};`.
    template <typename C>
        requires std::is_constructible_v<Case, C>
    ClaudeFailure(C value) : value(std::move(value)) // NOLINT(google-explicit-constructor)
    {
    }
    Case value;
    bool operator==(const ClaudeFailure &) const = default;

    template <typename T>
    bool is() const
    {
        return std::holds_alternative<T>(value);
    }

    // The user's sentence. `statusName` is the chosen AI's name ("Claude", "Codex", a preset's name), none
    // for the custom endpoint; a reset time reads as a time of day in `locale`'s short style.
    QString sentence(const std::optional<QString> &statusName, const QLocale &locale = QLocale()) const;

    // The case a back end's error text stands for: a usage limit (with the reset time after its last "|"),
    // a rate limit or overload, a refused sign-in, else `other` with the text trimmed, keys removed.
    static ClaudeFailure classify(const QString &text);
};

// A failed AI turn as thrown: the failure of the future `AISession::ask` returned, with its sentence for the
// AI that failed and the details where there are any.
class ClaudeFailureError : public VeltError {
public:
    ClaudeFailureError(ClaudeFailure failure, const std::optional<QString> &statusName, QString details = {})
        : VeltError(failure.sentence(statusName), std::move(details)), m_failure(std::move(failure))
    {
    }
    const ClaudeFailure &failure() const { return m_failure; }

private:
    ClaudeFailure m_failure;
};
