#include "Platform/Job.h"

#include <QLocale>
#include <QMutex>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <utility>

// Between the work's thread and the job: the reports not yet taken, and whether the job still listens.
// One queued call at a time carries whatever has gathered, so a loop reporting every file costs the job's
// thread one event per turn of its loop, not one per report.
struct Job::Channel {
    Channel(Job *job, const QString &title) : lifeline(job), job(job), title(title) {}
    const OffThread::Lifeline lifeline;
    Job *const job; // only touched in calls posted through the lifeline
    const QString title;
    std::atomic<bool> cancelled{false};
    QMutex lock;
    bool ended = false;
    bool posted = false;
    std::optional<Progress> progress;
    QVariantList partials;

    // With the lock held: whether this report must post the call that takes it. The post itself is made
    // after the lock is let go, so that the job's thread never waits for it.
    bool mustPost() { return !std::exchange(posted, true); }
    void post() const { lifeline.post([job = job] { job->takeReports(false); }); }
};

Job::Job(JobRegistry &registry, const QString &title, QObject *owner)
    : QObject(owner), m_registry(&registry), m_title(title), m_channel(std::make_shared<Channel>(this, title))
{
    registry.add(this);
}

Job::~Job()
{
    m_destroying = true;
    end(Outcome::cancelled);
}

QString Job::statusText() const
{
    if (m_progress && !m_progress->sentence.isEmpty())
        return m_progress->sentence;
    if (m_progress && m_progress->fraction)
        return QStringLiteral("%1 (%2)").arg(m_title, QLocale().toString(qRound(*m_progress->fraction * 100)) + u'%');
    return m_title;
}

std::optional<VeltError> Job::perform(const std::shared_ptr<Channel> &channel, const std::function<void(Work &)> &work)
{
    if (channel->cancelled)
        return std::nullopt; // cancelled before the pool came to it; its end was told then
    Work handle(channel);
    try {
        work(handle);
    } catch (const VeltError &error) {
        return error;
    } catch (const std::exception &error) {
        return VeltError(channel->title + QStringLiteral(" stopped unexpectedly."), QString::fromLocal8Bit(error.what()));
    } catch (...) {
        return VeltError(channel->title + QStringLiteral(" stopped unexpectedly."), QStringLiteral("an unknown exception"));
    }
    return std::nullopt;
}

JobRegistry::RunningWork Job::workStarted()
{
    return m_registry ? m_registry->workStarted() : JobRegistry::RunningWork();
}

void Job::workReturned(const std::optional<VeltError> &error)
{
    // Reports still gathering came before the return.
    takeReports(true);
    if (error)
        end(Outcome::failed, error);
    else
        end(Outcome::done);
}

void Job::takeReports(bool mayWait)
{
    std::optional<Progress> progress;
    QVariantList partials;
    {
        std::unique_lock<QMutex> locker(m_channel->lock, std::defer_lock);
        if (mayWait) {
            locker.lock();
        } else if (!locker.try_lock()) {
            QTimer::singleShot(1, this, [this] { takeReports(false); });
            return;
        }
        m_channel->posted = false;
        progress = std::exchange(m_channel->progress, std::nullopt);
        partials = std::exchange(m_channel->partials, {});
    }
    emitPartials(partials);
    if (progress)
        setProgress(*progress);
}

void Job::setProgress(const Progress &progress)
{
    if (hasEnded() || m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
    if (m_registry)
        m_registry->jobChanged();
}

void Job::emitPartials(const QVariantList &values)
{
    for (const QVariant &value : values) {
        // A receiver may cancel the job on a partial result; the rest then go unheard.
        if (hasEnded())
            return;
        Q_EMIT partial(value);
    }
}

void Job::succeed() { end(Outcome::done); }

void Job::fail(const VeltError &error) { end(Outcome::failed, error); }

void Job::cancel() { end(Outcome::cancelled); }

void Job::end(Outcome outcome, const std::optional<VeltError> &error)
{
    if (m_outcome)
        return;
    m_outcome = outcome;
    m_error = error;
    if (outcome == Outcome::cancelled)
        m_channel->cancelled = true;
    {
        QMutexLocker locker(&m_channel->lock);
        m_channel->ended = true;
        m_channel->progress.reset();
        m_channel->partials.clear();
    }
    if (m_registry)
        m_registry->remove(this);
    Q_EMIT finished(outcome);
    if (!m_destroying)
        deleteLater();
}

bool Job::Work::isCancelled() const { return m_channel->cancelled; }

void Job::Work::setProgress(const Job::Progress &progress)
{
    QMutexLocker locker(&m_channel->lock);
    if (m_channel->ended)
        return;
    m_channel->progress = progress;
    if (!m_channel->mustPost())
        return;
    locker.unlock();
    m_channel->post();
}

void Job::Work::add(QVariant value)
{
    QMutexLocker locker(&m_channel->lock);
    if (m_channel->ended)
        return;
    m_channel->partials.append(std::move(value));
    if (!m_channel->mustPost())
        return;
    locker.unlock();
    m_channel->post();
}
