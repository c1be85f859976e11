/*
 * Keeps the list of jobs that have not ended and, apart from it, a count of work handed to pools,
 * since a cancelled job leaves the list at once while its work may still be running. The registry
 * is idle only when both are empty. Job::end() through remove(), and the last RunningWork to be
 * destroyed, each lead to checkEnded(), which finishes the futures given out by whenAllEnded().
 */
#include "Platform/JobRegistry.h"

#include "Platform/Job.h"
#include "Platform/OffThread.h"
#include "Platform/PlatformLog.h"

#include <QMutex>

struct JobRegistry::RunningWork::InFlight {
    explicit InFlight(JobRegistry *registry) : lifeline(registry), registry(registry) {}
    const OffThread::Lifeline lifeline;
    JobRegistry *const registry; // only touched in calls posted through the lifeline
    QMutex lock;
    int count = 0;
};

JobRegistry::RunningWork::~RunningWork()
{
    if (!m_inFlight)
        return;
    bool last;
    {
        QMutexLocker locker(&m_inFlight->lock);
        last = --m_inFlight->count == 0;
    }
    // Posted because the work may end on a pool thread. New work may start before the call
    // arrives, so checkEnded() asks isIdle() afresh.
    if (last)
        m_inFlight->lifeline.post([registry = m_inFlight->registry] { registry->checkEnded(); });
}

JobRegistry::JobRegistry(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_inFlight(std::make_shared<RunningWork::InFlight>(this))
{
}

JobRegistry::~JobRegistry() = default;

Job *JobRegistry::foremost() const
{
    // Newest first: of A, B and C added in that order, with progress on A and B only, B is shown.
    for (auto it = m_jobs.crbegin(); it != m_jobs.crend(); ++it)
        if ((*it)->progress())
            return *it;
    return nullptr;
}

void JobRegistry::cancelAll()
{
    // A job's end may end or make others (its owner hears of it): each is asked only while it lives.
    QList<QPointer<Job>> jobs;
    // Copied because cancel() reaches remove() through Job::end(), which would change m_jobs
    // during the loop.
    for (Job *job : std::as_const(m_jobs))
        jobs << job;
    for (const QPointer<Job> &job : std::as_const(jobs))
        if (job)
            job->cancel();
}

QFuture<void> JobRegistry::whenAllEnded(std::chrono::milliseconds bound)
{
    if (isIdle())
        return QtFuture::makeReadyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_waiters.push_back({promise, m_clock.schedule(bound, this, [this, promise, bound] { giveUp(promise, bound); })});
    return promise->future();
}

void JobRegistry::giveUp(const std::shared_ptr<QPromise<void>> &promise, std::chrono::milliseconds bound)
{
    qCWarning(lcPlatform).noquote()
        << QStringLiteral("Background jobs were still running after %1 ms (%2 not ended, %3 still working); going on "
                          "without them.")
               .arg(bound.count())
               .arg(m_jobs.size())
               .arg(workRunning());
    // Taken out before finishing, so that checkEnded() can't finish the same promise again. The
    // future doesn't tell its holder that the bound ran out.
    std::erase_if(m_waiters, [&](const Waiter &waiter) { return waiter.promise == promise; });
    promise->finish();
}

void JobRegistry::add(Job *job)
{
    m_jobs.append(job);
    jobChanged();
}

void JobRegistry::remove(Job *job)
{
    m_jobs.removeOne(job);
    jobChanged();
    checkEnded();
}

void JobRegistry::jobChanged()
{
    Job *now = foremost();
    const QString text = now ? now->statusText() : QString();
    // Progress of a job behind the foremost one stops here, without a signal.
    if (now == m_shown && text == m_shownText)
        return;
    m_shown = now;
    m_shownText = text;
    Q_EMIT foremostChanged();
}

JobRegistry::RunningWork JobRegistry::workStarted()
{
    QMutexLocker locker(&m_inFlight->lock);
    // Job::run() calls this while queuing, so work still waiting for a pool thread counts too.
    ++m_inFlight->count;
    return RunningWork(m_inFlight);
}

int JobRegistry::workRunning() const
{
    QMutexLocker locker(&m_inFlight->lock);
    return m_inFlight->count;
}

bool JobRegistry::isIdle() const { return m_jobs.isEmpty() && workRunning() == 0; }

void JobRegistry::checkEnded()
{
    if (m_waiters.empty() || !isIdle())
        return;
    // Emptied first, so a waiter added while these finish joins a fresh list.
    for (Waiter &waiter : std::exchange(m_waiters, {}))
        waiter.promise->finish();
}
