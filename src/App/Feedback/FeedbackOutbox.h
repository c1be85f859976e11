#pragma once

#include "App/Feedback/FeedbackSender.h"
#include "Platform/Clock.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// The one outbox of the process: every crash report and feedback goes out through `deliver`, and a body that
// could not go now waits as a file in the support folder's "Outbox" (0600 files in a 0700 folder, named by
// the time they were kept so that their names sort oldest first, at most 50) until a later flush gets it
// through. After `start` a flush runs at once and then every 900 seconds on the clock.
// Thread: main thread only; each post waits off it, so the window never waits. Failure: none reported; the
// file system's refusals are logged once each in "velt.app" and a body that could not be kept is said so
// by `deliver`'s outcome.
class FeedbackOutbox : public QObject {
    Q_OBJECT
public:
    // Posts one body and says what became of it; runs off the main thread.
    using Post = std::function<FeedbackSender::Result(const QByteArray &body, const QUrl &to)>;

    // What `deliver` made of a body.
    struct Outcome {
        struct Sent {
            bool operator==(const Sent &) const = default;
        };
        struct Rejected {
            QString error;
            std::optional<QString> field;
            bool operator==(const Rejected &) const = default;
        };
        // Not sent; kept in the outbox for the next flush.
        struct Kept {
            QString reason;
            bool operator==(const Kept &) const = default;
        };
        // Neither sent nor kept (a full disk, a folder that cannot be written): only the user has it now.
        struct NotKept {
            QString reason;
            bool operator==(const NotKept &) const = default;
        };
        std::variant<Sent, Rejected, Kept, NotKept> value;
        bool operator==(const Outcome &) const = default;
    };

    static constexpr std::chrono::seconds kRetryEvery{900};
    static constexpr int kMostQueued = 50;

    // `folder` is where the queue lives (`defaultDirectory()` in the application), `endpoint` where bodies
    // go; `post` defaults to `FeedbackSender::post`.
    FeedbackOutbox(QString folder, QUrl endpoint, Clock &clock, Post post = {}, QObject *parent = nullptr);
    ~FeedbackOutbox() override;

    // The support folder's "Outbox".
    static QString defaultDirectory();
    const QString &directory() const { return m_folder; }
    const QUrl &endpoint() const { return m_endpoint; }

    // The queued files' paths, oldest first; empty when the folder cannot be listed.
    QStringList queued() const;
    // Posts the queued files, oldest first, up to the first that does not get through; gives how many went.
    // 0 at once while another flush walks the queue.
    QFuture<int> flush();
    bool isFlushing() const { return m_flushing; }
    // Flushes now and then every `kRetryEvery`; later calls do nothing.
    void start();
    // Posts the body; after a success flushes what waited, after a failure keeps the body.
    QFuture<Outcome> deliver(const QByteArray &body);
    // Deletes every queued file holding exactly these bytes: the user sends them by e-mail instead.
    void withdraw(const QByteArray &body);

private:
    // Stores the body as a new queued file; false when it could not be written whole.
    bool keep(const QByteArray &body);
    // Posts off the main thread; `done` runs on it, only while the outbox lives.
    void postOffThread(const QByteArray &body, std::function<void(FeedbackSender::Result)> done);
    void walk(QStringList files, int sent, std::shared_ptr<QPromise<int>> done);
    void retryLater();

    QString m_folder;
    QUrl m_endpoint;
    Clock &m_clock;
    Post m_post;
    bool m_flushing = false;
    bool m_started = false;
    ScheduledCall m_retrying;
};
