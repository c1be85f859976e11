#pragma once

#include "App/Feedback/FeedbackOutbox.h"

#include <QString>

#include <functional>
#include <variant>

// Where one crash report or feedback stands, as its sheet shows it.
// Thread: any (a value). Failure: none.
struct ReportSendState {
    // Nothing sent yet.
    struct Editing {
        bool operator==(const Editing &) const = default;
    };
    struct Sending {
        bool operator==(const Sending &) const = default;
    };
    struct Sent {
        bool operator==(const Sent &) const = default;
    };
    // Not sent now; it waits in the outbox, which tries again by itself.
    struct Kept {
        bool operator==(const Kept &) const = default;
    };
    // Refused by the service, or neither sent nor kept: the sentence the sheet shows, beside the e-mail way.
    struct TurnedDown {
        QString sentence;
        bool operator==(const TurnedDown &) const = default;
    };
    std::variant<Editing, Sending, Sent, Kept, TurnedDown> value;
    bool operator==(const ReportSendState &) const = default;

    // What a sheet says when a body was neither sent nor kept: only the e-mail way is left.
    static QString notKeptSentence();
    // The state `deliver`'s outcome leads to; `refusal` words the service's refusal (its error code given).
    static ReportSendState after(const FeedbackOutbox::Outcome &outcome,
                                 const std::function<QString(const QString &error)> &refusal);

    template <typename Case>
    bool is() const
    {
        return std::holds_alternative<Case>(value);
    }
};
