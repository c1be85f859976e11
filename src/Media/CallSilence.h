#pragma once

#include "Platform/Clock.h"

#include <QDateTime>

#include <functional>
#include <optional>

// When the call side has given nothing but digital silence for 20 s while another program plays sound, the
// call stream is rebuilt once; when that brings nothing back within 30 s while the user spoke for 15 s, the
// recorder is told, and told again as soon as call sound returns or nothing else plays.
// Thread: a plain value, used on one thread. Failure: none.
struct CallSilence {
    static constexpr double rebuildAfterSeconds = 20;
    static constexpr double noticeAfterSeconds = 30;
    static constexpr double speechForNoticeSeconds = 15;

    std::optional<QDateTime> rebuiltAt; // the last rebuild, while one is pending
    double speechAtRebuild = 0;
    bool noticeShown = false;

    struct Heard {
        QDateTime now;
        QDateTime lastSound;  // the call side's last non-zero buffer
        double speech = 0;    // the microphone's loud seconds so far
        bool otherAppPlaying = false;
    };
    struct Verdict {
        bool rebuild = false;
        std::optional<bool> notice; // the change to tell the recorder, if any

        bool operator==(const Verdict &) const = default;
    };

    Verdict check(const Heard &heard);
};

// Runs the silence check every 5 s on the given clock while recording.
// Thread: the context's thread. Failure: none.
class CallSilenceWatch {
public:
    static constexpr std::chrono::milliseconds every{5000};

    struct Hooks {
        std::function<CallSilence::Heard()> listen;
        std::function<void()> rebuild;
        std::function<void(bool)> notice;
    };

    CallSilenceWatch(Clock &clock, QObject *context, Hooks hooks);
    void start();
    void stop();

private:
    void schedule();

    Clock &m_clock;
    QObject *m_context;
    Hooks m_hooks;
    CallSilence m_silence;
    ScheduledCall m_next;
};
