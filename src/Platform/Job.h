#pragma once

#include "Platform/Error.h"
#include "Platform/JobRegistry.h"
#include "Platform/OffThread.h"
#include "Platform/PlatformLog.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// Work the user may watch and stop, or that must end at quit: an export writing files, an import staging
// notes, the assistant streaming a reply. Its feature makes it as its owner (the QObject parent), so that
// destroying the owner cancels it. It reports progress (a fraction, a sentence) and partial results of a
// type the feature chooses, and tells `finished` exactly once: done, failed (with the VeltError) or
// cancelled; then it deletes itself. Cancelling ends it at once: work still running sees isCancelled(),
// whatever it reports afterwards is dropped, and the registry counts it until it returns.
// Thread: made, driven and ended on its owner's thread; run() takes work to a pool. Failure: a VeltError
// from the work ends the job failed; any other exception becomes one saying the work stopped unexpectedly.
class Job : public QObject {
    Q_OBJECT
public:
    enum class Outcome { done, failed, cancelled };
    Q_ENUM(Outcome)
    struct Progress {
        std::optional<double> fraction; // 0 to 1; none when only the sentence tells
        QString sentence;               // "Exporting 3 of 40 pages…"; empty: the title stands for it
        bool operator==(const Progress &) const = default;
    };
    class Work;

    // `title` names the work on its own ("Exporting “Travel”").
    Job(JobRegistry &registry, const QString &title, QObject *owner);
    ~Job() override;

    const QString &title() const { return m_title; }
    // None until the job first reports some.
    const std::optional<Progress> &progress() const { return m_progress; }
    // What the status line shows: the progress sentence, else the title with the share done.
    QString statusText() const;
    bool hasEnded() const { return m_outcome.has_value(); }
    const std::optional<Outcome> &outcome() const { return m_outcome; }
    // Set when it failed.
    const std::optional<VeltError> &error() const { return m_error; }

    // Runs `work(Job::Work &)` on `pool`: the job ends done when it returns, failed when it throws. Work of a
    // job cancelled before the pool starts it never runs; nothing, once the job has ended.
    template <typename F>
    void run(F work, QThreadPool &pool = workPool());

    // For work driven from this thread (replies arriving one by one); nothing once the job has ended.
    void setProgress(const Progress &progress);
    template <typename T>
    void addPartial(T value)
    {
        emitPartials({QVariant::fromValue(std::move(value))});
    }
    void succeed();
    void fail(const VeltError &error);
    // Ends the job cancelled unless it has ended; calling it again does nothing.
    void cancel();

    // Hands each partial result to `receive(const T &)` while `context` lives.
    template <typename T, typename F>
    QMetaObject::Connection onPartial(QObject *context, F receive)
    {
        return connect(this, &Job::partial, context, [receive = std::move(receive)](const QVariant &value) {
            if (value.metaType() == QMetaType::fromType<T>())
                receive(value.value<T>());
            else
                qCWarning(lcPlatform) << "A job's partial result of another type was dropped:" << value.metaType().name();
        });
    }

Q_SIGNALS:
    void progressChanged();
    void partial(const QVariant &value);
    void finished(Job::Outcome outcome);

private:
    struct Channel;
    static std::optional<VeltError> perform(const std::shared_ptr<Channel> &channel,
                                            const std::function<void(Work &)> &work);
    JobRegistry::RunningWork workStarted();
    void workReturned(const std::optional<VeltError> &error);
    // `mayWait` false (a call the work posted): never waits for the work's thread, which a busy machine can
    // stop while it holds the lock to leave a report; the reports are taken a turn later instead.
    void takeReports(bool mayWait);
    void emitPartials(const QVariantList &values);
    void end(Outcome outcome, const std::optional<VeltError> &error = std::nullopt);

    QPointer<JobRegistry> m_registry;
    QString m_title;
    std::optional<Progress> m_progress;
    std::optional<Outcome> m_outcome;
    std::optional<VeltError> m_error;
    bool m_destroying = false;
    std::shared_ptr<Channel> m_channel;
};

// What the work sees of its job, on the work's thread: whether to stop, and its reports. They reach the job
// in the order made (progress only as the latest at the time) while it runs, and are dropped once it ended.
class Job::Work {
public:
    bool isCancelled() const;
    void setProgress(const Job::Progress &progress);
    template <typename T>
    void addPartial(T value)
    {
        add(QVariant::fromValue(std::move(value)));
    }

private:
    friend class Job;
    explicit Work(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    void add(QVariant value);
    std::shared_ptr<Channel> m_channel;
};

template <typename F>
void Job::run(F work, QThreadPool &pool)
{
    if (hasEnded())
        return;
    OffThread::run(
        this,
        [channel = m_channel, running = workStarted(), work = std::move(work)]() mutable {
            return perform(channel, [&work](Work &handle) { work(handle); });
        },
        [this](const std::optional<VeltError> &error) { workReturned(error); }, pool);
}
