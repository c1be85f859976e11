#pragma once

// A session that replays canned answers from a thread of its own, in the pieces a test chooses, as a back end
// streams them: each turn takes the next scripted reply (or asks `answer`), every prompt is recorded, a reply
// may fail (stalled, rate limited, a usage limit, anything) or be held until the test lets it go, and shutdown
// fails the held turns as cancelled, as a real session's would. The factory keeps every session it made.

#include "AI/Backends/AISession.h"
#include "AI/Backends/ClaudeFailure.h"
#include "AI/Service/ClaudeService.h"

#include <QMutex>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>
#include <optional>

struct ScriptedReply {
    QStringList pieces;
    bool cutOff = false;
    std::optional<ClaudeFailure> failure;
    // Waits for release() or shutdown().
    bool held = false;
    // Waited before each piece after the first, as a model writes.
    int gapMs = 0;
    // Settled on the asking thread before `ask` returns, as a reply that is already there.
    bool atOnce = false;

    // The text cut into pieces of `size` characters.
    static ScriptedReply of(const QString &text, qsizetype size = 7)
    {
        ScriptedReply r;
        for (qsizetype at = 0; at < text.size(); at += size)
            r.pieces.append(text.mid(at, size));
        return r;
    }
    static ScriptedReply failing(ClaudeFailure failure)
    {
        ScriptedReply r;
        r.failure = std::move(failure);
        return r;
    }
    ScriptedReply cut() &&
    {
        cutOff = true;
        return std::move(*this);
    }
    ScriptedReply holding() &&
    {
        held = true;
        return std::move(*this);
    }
};

class ScriptedSession : public AISession {
public:
    using Answer = std::function<ScriptedReply(const QString &prompt)>;

    ScriptedSession(SessionSpec spec, Answer answer) : spec(std::move(spec)), m_answer(std::move(answer))
    {
        m_pool.setMaxThreadCount(1);
    }
    ~ScriptedSession() override
    {
        shutdown();
        m_pool.waitForDone();
    }

    bool isFresh() const override { return turnsInProcess() == 0; }
    int turnsInProcess() const override
    {
        QMutexLocker lock(&m_lock);
        return m_turns;
    }
    bool hasMemory() const override { return true; }

    QFuture<ClaudeTurn> ask(const QString &prompt, DeltaHandler onDelta) override
    {
        ScriptedReply reply;
        auto promise = std::make_shared<QPromise<ClaudeTurn>>();
        promise->start();
        {
            QMutexLocker lock(&m_lock);
            prompts.append(prompt);
            reply = m_answer ? m_answer(prompt) : ScriptedReply::of(QStringLiteral("ok"));
            if (reply.held) {
                m_held.append({promise, reply, std::move(onDelta)});
                return promise->future();
            }
        }
        play(promise, reply, std::move(onDelta));
        return promise->future();
    }
    void prewarm(const QString &) override { ++prewarms; }
    void recycle(const QString &) override
    {
        QMutexLocker lock(&m_lock);
        ++recycles;
        m_turns = 0;
    }
    void shutdown() override
    {
        QList<Held> held;
        {
            QMutexLocker lock(&m_lock);
            ++shutdowns;
            m_turns = 0;
            held = std::exchange(m_held, {});
        }
        for (Held &h : held) {
            h.promise->setException(std::make_exception_ptr(ClaudeFailureError(ClaudeFailure::Cancelled{}, std::nullopt)));
            h.promise->finish();
        }
    }

    // Lets the oldest held reply stream.
    void release()
    {
        Held h;
        {
            QMutexLocker lock(&m_lock);
            if (m_held.isEmpty())
                return;
            h = m_held.takeFirst();
        }
        play(h.promise, h.reply, std::move(h.onDelta));
    }
    int heldCount() const
    {
        QMutexLocker lock(&m_lock);
        return int(m_held.size());
    }
    QStringList promptsSent() const
    {
        QMutexLocker lock(&m_lock);
        return prompts;
    }

    const SessionSpec spec;
    int prewarms = 0;
    int recycles = 0;
    int shutdowns = 0;

private:
    struct Held {
        std::shared_ptr<QPromise<ClaudeTurn>> promise;
        ScriptedReply reply;
        DeltaHandler onDelta;
    };

    void play(std::shared_ptr<QPromise<ClaudeTurn>> promise, ScriptedReply reply, DeltaHandler onDelta)
    {
        auto settle = [this, promise, reply, onDelta] {
            if (reply.failure) {
                promise->setException(std::make_exception_ptr(ClaudeFailureError(*reply.failure, std::nullopt)));
                promise->finish();
                return;
            }
            for (qsizetype i = 0; i < reply.pieces.size(); ++i) {
                if (i > 0 && reply.gapMs > 0)
                    QThread::msleep(reply.gapMs);
                if (onDelta)
                    onDelta(reply.pieces[i]);
            }
            {
                QMutexLocker lock(&m_lock);
                ++m_turns;
            }
            ClaudeTurn turn;
            turn.text = reply.pieces.join(QString());
            turn.cutOff = reply.cutOff;
            promise->addResult(turn);
            promise->finish();
        };
        if (reply.atOnce)
            settle();
        else
            (void)QtConcurrent::run(&m_pool, std::move(settle));
    }

    QStringList prompts;
    mutable QMutex m_lock;
    Answer m_answer;
    int m_turns = 0;
    QList<Held> m_held;
    QThreadPool m_pool;
};

// Makes a ScriptedSession for every spec and keeps them; `answer` sees the session's system prompt, so one
// script can answer the advice, clean-up and subject conversations apart.
struct ScriptedSessions {
    std::function<ScriptedReply(const SessionSpec &spec, const QString &prompt)> answer;
    QList<std::shared_ptr<ScriptedSession>> made;

    ClaudeService::SessionFactory factory()
    {
        return [this](const SessionSpec &spec) {
            auto session = std::make_shared<ScriptedSession>(spec, [this, spec](const QString &prompt) {
                return answer ? answer(spec, prompt) : ScriptedReply::of(QStringLiteral("ok"));
            });
            made.append(session);
            return session;
        };
    }
    // The sessions whose schema has this name ("advice", "clean_up", "subject").
    QList<std::shared_ptr<ScriptedSession>> named(const QString &schema) const
    {
        QList<std::shared_ptr<ScriptedSession>> out;
        for (const auto &s : made) {
            if (s->spec.schema && s->spec.schema->name == schema)
                out.append(s);
        }
        return out;
    }
    QStringList promptsTo(const QString &schema) const
    {
        QStringList out;
        for (const auto &s : named(schema))
            out += s->promptsSent();
        return out;
    }
};
