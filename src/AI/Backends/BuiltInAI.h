#pragma once

#include "AI/Backends/ClaudeFailure.h"
#include "AI/Backends/OnDevice/OnDeviceModel.h"

#include <QDateTime>
#include <QMutex>
#include <QString>

#include <exception>
#include <optional>
#include <variant>

class Clock;
class ClaudeTiming;

// The operating system's own language model: whether it can run (with the user's sentence when not), whether
// the private cloud may take over what is too long for it, and the sentences of its failures.
// Thread: any; one lock guards the readiness answers and is never held while the model is asked.
// Failure: none thrown.
namespace BuiltInAI {

struct Available {
    bool operator==(const Available &) const = default;
};
struct Unavailable {
    QString reason;
    bool operator==(const Unavailable &) const = default;
};
using Availability = std::variant<Available, Unavailable>;
inline bool isAvailable(const Availability &a) { return std::holds_alternative<Available>(a); }

// Sentences that other code recognises, not only shows.
inline const QString tooLong = QStringLiteral(
    "This is too long for the built-in AI on this device. Connect your own AI for long notes and recordings.");
inline const QString notFinished = QStringLiteral("The built-in AI couldn't finish just now. Try again in a minute.");
inline const QString intelligenceOff = QStringLiteral(
    "To use the built-in AI, turn on Apple Intelligence in System Settings ▸ Apple Intelligence & Siri.");

// The model's own state in the user's words.
Availability systemAvailability(OnDeviceModel::State state);

// The readiness answers of one model, each reused for 5 seconds, since many views and every request ask.
class Readiness {
public:
    Readiness(OnDeviceModel &model, Clock &clock);
    Readiness(const Readiness &) = delete;
    Readiness &operator=(const Readiness &) = delete;

    Availability availability();
    // Only the store build with the private-cloud entitlement may use the cloud; those two are asked every
    // time, the cloud's own answer is reused. The user's consent is asked only when a request would go there.
    bool cloudReady();

    OnDeviceModel &model() const { return m_model; }
    Clock &clock() const { return m_clock; }

    // The platform's model on the wall clock.
    static Readiness &process();

private:
    bool fresh(const QDateTime &taken) const;

    OnDeviceModel &m_model;
    Clock &m_clock;
    QMutex m_cacheLock;
    std::optional<std::pair<Availability, QDateTime>> m_cached;
    std::optional<std::pair<bool, QDateTime>> m_cachedCloud;
};

// This system's answers (on Linux: unavailable, and never the cloud).
Availability availability();
bool cloudReady();

// The sentence already offers connecting another AI, so no offer need be added under it.
bool offersOwnAI(const QString &message);

// The failure to report for an error of the model or of a turn: a failure stays itself, a cancellation is
// `cancelled`, and a platform error is worded by the case its description names. An error it does not know
// is written to the timing log.
ClaudeFailure failure(const std::exception_ptr &error, ClaudeTiming &timing);

} // namespace BuiltInAI
