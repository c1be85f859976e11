#pragma once

// The feedback service as the outbox sees it, without a network: answers from a script, every body it was
// given, and a gate that holds each post (on the pool) until the test opens it.

#include "App/Feedback/FeedbackOutbox.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

inline const FeedbackSender::Result kSent{FeedbackSender::Result::Sent{}};
inline const FeedbackSender::Result kNotSent{FeedbackSender::Result::NotSent{QStringLiteral("no connection")}};

// The last answer of the script repeats.
class ScriptedService {
public:
    explicit ScriptedService(QList<FeedbackSender::Result> script) : m_script(std::move(script)) {}
    // A post still held is let go and waited for: it uses the service.
    ~ScriptedService()
    {
        openGate(1000);
        while (m_inFlight.load() > 0)
            QThread::yieldCurrentThread();
    }

    FeedbackOutbox::Post post()
    {
        return [this](const QByteArray &body, const QUrl &) {
            ++m_inFlight;
            const auto done = qScopeGuard([this] { --m_inFlight; });
            if (m_gated)
                m_gate.acquire();
            QMutexLocker locker(&m_mutex);
            m_posted.append(body);
            return m_script.size() > 1 ? m_script.takeFirst() : m_script.first();
        };
    }
    void setScript(QList<FeedbackSender::Result> script)
    {
        QMutexLocker locker(&m_mutex);
        m_script = std::move(script);
    }
    QList<QByteArray> posted() const
    {
        QMutexLocker locker(&m_mutex);
        return m_posted;
    }
    void closeGate() { m_gated = true; }
    void openGate(int posts = 1) { m_gate.release(posts); }

private:
    mutable QMutex m_mutex;
    QList<FeedbackSender::Result> m_script;
    QList<QByteArray> m_posted;
    std::atomic<bool> m_gated = false;
    std::atomic<int> m_inFlight = 0;
    QSemaphore m_gate;
};


// An outbox in a folder of its own ("Velt/Outbox", made on the first keep) over a scripted service, on a
// manual clock.
struct OutboxRig {
    explicit OutboxRig(QList<FeedbackSender::Result> script = {kSent}) : service(std::move(script)) {}

    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Velt/Outbox"));
    ManualClock clock;
    ScriptedService service;
    FeedbackOutbox outbox{folder, QUrl(QStringLiteral("http://127.0.0.1:1/webhook")), clock, service.post()};
};
