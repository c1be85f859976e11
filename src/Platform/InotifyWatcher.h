#pragma once

#include "Platform/Clock.h"
#include "Platform/LatestRequest.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Watches a folder and everything below it with inotify, one watch per folder. start() watches the root only;
// the reader's thread then walks the rest of the tree before it reads events, and reports what changed after
// start() in folders it had not reached yet, nothing older. Folders that appear later are watched as they are
// seen, and whatever they already hold is reported too, since it may have been created before the watch was in
// place. Events are read on a thread of their own; on the watcher's thread they are gathered into
// batches of distinct paths, handed to the handler at most once per latency. The first change after a quiet spell
// goes out at once. A lost queue (the kernel's overflow) is reported as a change of the root, so the handler
// rescans everything.
//
// When the system's watch limit is reached, the watcher keeps the watches it has and reports the fact once as a
// sentence through the problem handler.
// Thread: made, started and stopped on its owner's thread, where both handlers run. Failure: nothing throws;
// every problem is a sentence in problem() and through the problem handler.
class InotifyWatcher final : public QObject {
public:
    using Handler = std::function<void(const QStringList &paths)>;
    using ProblemHandler = std::function<void(const QString &sentence)>;

    InotifyWatcher(QString root, std::chrono::milliseconds latency, Handler handler, Clock &clock = Clock::system());
    ~InotifyWatcher() override;

    InotifyWatcher(const InotifyWatcher &) = delete;
    InotifyWatcher &operator=(const InotifyWatcher &) = delete;

    // Watches the root and starts the walk of the tree. Does nothing while running. Returns false, with a
    // sentence in problem(), when the root can't be watched at all.
    bool start();
    // Stops reading; paths not yet handed over are dropped. Safe to call from inside the handler.
    void stop();
    bool isRunning() const { return m_reader != nullptr; }

    const QString &root() const { return m_root; }
    std::chrono::milliseconds latency() const { return m_latency; }

    // Called on the watcher's thread with each new problem sentence.
    void setProblemHandler(ProblemHandler handler) { m_problemHandler = std::move(handler); }
    const std::optional<QString> &problem() const { return m_problem; }

    // Watch at most this many folders (0: as many as the system allows); takes effect at the next start().
    void setMaxWatches(int count) { m_maxWatches = count; }
    // Folders currently watched.
    int watchCount() const;
    // Whether the walk begun by start() has ended: from then on watchCount() covers the tree, and a limit reached
    // on the way has been reported.
    bool hasWalked() const { return m_walked; }
    // Holds the reader's thread, walk included, leaving events queued in the kernel while paused, so that tests
    // can make the queue overflow or change the tree before the walk reaches it. May be set before start().
    void setReadingPausedForTesting(bool paused);
    // Paths gathered for the next batch.
    QStringList pendingPaths() const { return m_pending; }

private:
    struct Reader;

    void receive(LatestRequest::Ticket generation, QStringList paths);
    void receiveProblem(LatestRequest::Ticket generation, const QString &sentence);
    void receiveWalked(LatestRequest::Ticket generation);
    void deliver();

    QString m_root;
    std::chrono::milliseconds m_latency;
    Handler m_handler;
    Clock &m_clock;
    ProblemHandler m_problemHandler;
    std::optional<QString> m_problem;
    int m_maxWatches = 0;
    bool m_pausedForTesting = false;
    bool m_walked = false;

    std::unique_ptr<Reader> m_reader;
    LatestRequest m_readers;
    QStringList m_pending;
    QSet<QString> m_pendingSet;
    std::optional<QDateTime> m_lastDelivery;
    ScheduledCall m_flush;
};
