/*
 * Sends bodies and keeps those that did not get through as files, in a folder that serves as the
 * queue. `deliver` posts a body off the main thread; on `NotSent` it stores the body with `keep`,
 * and on `Sent` it flushes what waited. `flush` lists the files once and passes them to `walk`,
 * which posts one, waits for its result and then calls itself with the rest. `m_flushing` holds
 * from the start of a flush to the end of its walk, so two walks never post the same file.
 */
#include "App/Feedback/FeedbackOutbox.h"

#include "App/Core/AppLog.h"
#include "Platform/FileOps.h"
#include "Platform/OffThread.h"
#include "Platform/SupportFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole body through the file calls in force, or the error number of the call that failed.
int writeWhole(int fd, const QByteArray &bytes)
{
    // A write may take only part of the bytes: if 600 of 1000 go through, the next call starts at
    // 600 and asks for 400. An interrupted call is repeated from the same place.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = FileOps::calls().write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += wrote;
    }
    return FileOps::calls().fsync(fd) == 0 ? 0 : errno;
}

// Callers must deal with `NotSent` first, because whatever is not `Rejected` becomes `Sent` here.
FeedbackOutbox::Outcome outcomeOf(const FeedbackSender::Result &result)
{
    using Outcome = FeedbackOutbox::Outcome;
    if (const auto *rejected = std::get_if<FeedbackSender::Result::Rejected>(&result.value))
        return {Outcome::Rejected{rejected->error, rejected->field}};
    return {Outcome::Sent{}};
}

} // namespace

FeedbackOutbox::FeedbackOutbox(QString folder, QUrl endpoint, Clock &clock, Post post, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_endpoint(std::move(endpoint)), m_clock(clock),
      m_post(post ? std::move(post) : Post([](const QByteArray &body, const QUrl &to) {
          // The lambda lets the sender's default limit and transport apply, as `Post` takes only
          // the body and the address.
          return FeedbackSender::post(body, to);
      }))
{
}

FeedbackOutbox::~FeedbackOutbox() = default;

QString FeedbackOutbox::defaultDirectory()
{
    return SupportFolder::url(SupportFolder::bundleID()) + QStringLiteral("/Outbox");
}

QStringList FeedbackOutbox::queued() const
{
    QDir folder(m_folder);
    QStringList names = folder.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::NoSort);
    // The names start with a zero-padded time, so plain string order is order of age.
    std::stable_sort(names.begin(), names.end());
    QStringList paths;
    paths.reserve(names.size());
    for (const QString &name : std::as_const(names))
        paths.append(folder.filePath(name));
    return paths;
}

bool FeedbackOutbox::keep(const QByteArray &body)
{
    if (!QFileInfo::exists(m_folder)) {
        // Only the parents are made here; the folder itself is left to `mkdir`, so that it starts
        // with mode 0700. If that fails, the open below fails as well and the caller gets false.
        FileOps::makePath(QFileInfo(m_folder).absolutePath());
        if (::mkdir(QFile::encodeName(m_folder).constData(), 0700) != 0 && errno != EEXIST)
            qCWarning(lcApp) << "The outbox folder could not be made:" << m_folder << FileOps::errorText(errno);
    }
    // Padding to 15 digits keeps string order equal to time order: 1700000000000 becomes
    // 001700000000000. The UUID keeps two bodies of the same millisecond apart.
    const QString name = QStringLiteral("%1-%2.json")
                             .arg(m_clock.now().toMSecsSinceEpoch(), 15, 10, QLatin1Char('0'))
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString path = QDir(m_folder).filePath(name);
    const QByteArray encodedPath = QFile::encodeName(path);
    const int fd = FileOps::calls().open(encodedPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcApp) << "A body could not be kept in the outbox:" << path << FileOps::errorText(errno);
        return false;
    }
    // The error number comes back as a value, so `close` and `unlink` cannot overwrite it before
    // it is logged. A partly written file is removed, or a later flush would post a cut body.
    const int error = writeWhole(fd, body);
    ::close(fd);
    if (error != 0) {
        ::unlink(encodedPath.constData());
        qCWarning(lcApp) << "A body could not be kept in the outbox:" << path << FileOps::errorText(error);
        return false;
    }
    // The new file is already counted: with 51 files the loop removes index 0, the oldest, and
    // with 50 or fewer the bound is zero or negative and nothing goes.
    const QStringList files = queued();
    for (qsizetype i = 0; i < files.size() - kMostQueued; ++i)
        QFile::remove(files[i]);
    return true;
}

void FeedbackOutbox::postOffThread(const QByteArray &body, std::function<void(FeedbackSender::Result)> done)
{
    // The post function and the address are copied into the task, so the worker thread does not
    // touch the outbox's members.
    OffThread::run(this, [post = m_post, body, to = m_endpoint] { return post(body, to); },
                   [done = std::move(done)](FeedbackSender::Result result) { done(std::move(result)); });
}

QFuture<int> FeedbackOutbox::flush()
{
    if (m_flushing)
        return QtFuture::makeReadyFuture(0);
    m_flushing = true;
    auto done = std::make_shared<QPromise<int>>();
    done->start();
    QFuture<int> future = done->future();
    walk(queued(), 0, done);
    return future;
}

void FeedbackOutbox::walk(QStringList files, int sent, std::shared_ptr<QPromise<int>> done)
{
    // The loop repeats only past files that cannot be opened; a posted file leaves it and its
    // callback goes on. A file that `withdraw` or `keep` deleted after the list was taken is
    // passed over here too.
    while (!files.isEmpty()) {
        QFile file(files.first());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray body = file.readAll();
            const QString path = files.takeFirst();
            postOffThread(body, [this, path, files, sent, done](FeedbackSender::Result result) mutable {
                                // One failed post ends the walk and leaves this file and the later
                                // ones queued. With the results `Sent`, `Rejected` and `NotSent`
                                // for three files, the first two files are deleted, the third
                                // stays and the flush gives 1. The empty list leads straight to
                                // the code that finishes the promise.
                                if (std::holds_alternative<FeedbackSender::Result::NotSent>(result.value)) {
                                    walk({}, sent, done);
                                    return;
                                }
                                if (!QFile::remove(path))
                                    qCWarning(lcApp) << "A posted outbox file could not be deleted:" << path;
                                if (std::holds_alternative<FeedbackSender::Result::Sent>(result.value))
                                    ++sent;
                                walk(files, sent, done);
                            });
            return;
        }
        qCWarning(lcApp) << "An unreadable outbox file is deleted:" << files.first() << file.errorString();
        QFile::remove(files.takeFirst());
    }
    // Cleared before the promise finishes, because a continuation may run inside `finish` and must
    // be able to start a new flush.
    m_flushing = false;
    done->addResult(sent);
    done->finish();
}

void FeedbackOutbox::start()
{
    if (m_started)
        return;
    m_started = true;
    retryLater();
    flush();
}

void FeedbackOutbox::retryLater()
{
    // The next run is booked before the flush, so a slow walk does not delay it. A run that comes
    // while a walk is still going gets 0 and posts nothing.
    m_retrying = m_clock.schedule(kRetryEvery, this, [this] {
        retryLater();
        flush();
    });
}

QFuture<FeedbackOutbox::Outcome> FeedbackOutbox::deliver(const QByteArray &body)
{
    auto done = std::make_shared<QPromise<Outcome>>();
    done->start();
    QFuture<Outcome> future = done->future();
    postOffThread(body, [this, body, done](FeedbackSender::Result result) {
        const auto finish = [done](const Outcome &outcome) {
            done->addResult(outcome);
            done->finish();
        };
        // `Kept` and `NotKept` carry the same reason; only the result of `keep` tells them apart.
        if (const auto *notSent = std::get_if<FeedbackSender::Result::NotSent>(&result.value)) {
            finish(keep(body) ? Outcome{Outcome::Kept{notSent->reason}} : Outcome{Outcome::NotKept{notSent->reason}});
            return;
        }
        if (std::holds_alternative<FeedbackSender::Result::Rejected>(result.value)) {
            finish(outcomeOf(result));
            return;
        }
        // The outcome waits for the queue's walk, so `Sent` arrives after the older bodies were
        // tried. If another flush is already running, `flush` is ready at once and so is the
        // outcome.
        flush().then(QtFuture::Launch::Sync, [finish, result](int) { finish(outcomeOf(result)); });
    });
    return future;
}

void FeedbackOutbox::withdraw(const QByteArray &body)
{
    // The loop does not stop at the first match, since the same body may have been kept more than
    // once.
    for (const QString &path : queued()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != body)
            continue;
        file.close();
        if (!QFile::remove(path))
            qCWarning(lcApp) << "A withdrawn outbox file could not be deleted:" << path;
    }
}
