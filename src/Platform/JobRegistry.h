#pragma once

#include "Platform/Clock.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class Job;

// Every live Job of the application: the one the status line follows, and the end of them all at quit.
// The foremost job is the most recently made live job that has reported progress: the work the user most
// likely started last and is waiting for. Jobs join when they are made and leave when they end; work they
// run on other threads is counted until it returns, also after its job ended (cancelled, or its owner gone).
// Thread: main thread; jobs' work ends on any. Failure: none; a wait that runs out logs one line.
class JobRegistry : public QObject {
    Q_OBJECT
public:
    explicit JobRegistry(Clock &clock, QObject *parent = nullptr);
    ~JobRegistry() override;

    Job *foremost() const;
    // Ends every live job cancelled; their work winds down on its own threads.
    void cancelAll();
    // Finishes once no job is live and no job's work runs any longer, or once `bound` has passed: a quit
    // goes on without work that ignores its cancellation.
    QFuture<void> whenAllEnded(std::chrono::milliseconds bound);

    // Held by a job's work for as long as it runs, on whatever thread; letting it go counts the work ended.
    class RunningWork {
    public:
        RunningWork() = default;
        RunningWork(RunningWork &&) noexcept = default;
        RunningWork &operator=(RunningWork &&) = delete;
        ~RunningWork();

    private:
        friend class JobRegistry;
        struct InFlight;
        explicit RunningWork(std::shared_ptr<InFlight> inFlight) : m_inFlight(std::move(inFlight)) {}
        std::shared_ptr<InFlight> m_inFlight;
    };

Q_SIGNALS:
    // The foremost job changed, or what it shows did.
    void foremostChanged();

private:
    friend class Job;
    void add(Job *job);
    void remove(Job *job);
    void jobChanged();
    RunningWork workStarted();
    int workRunning() const;
    bool isIdle() const;
    void checkEnded();
    void giveUp(const std::shared_ptr<QPromise<void>> &promise, std::chrono::milliseconds bound);

    Clock &m_clock;
    QList<Job *> m_jobs; // in the order they were made
    std::shared_ptr<RunningWork::InFlight> m_inFlight;
    QPointer<Job> m_shown;
    QString m_shownText;
    struct Waiter {
        std::shared_ptr<QPromise<void>> promise;
        ScheduledCall bound;
    };
    std::vector<Waiter> m_waiters;
};
