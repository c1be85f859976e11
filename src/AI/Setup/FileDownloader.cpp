/*
 * Fetches one URL into a QSaveFile and reports the outcome through a QFuture. download() creates a
 * shared Fetch and get() sends one request for it; a redirect answer calls get() again with the
 * same Fetch, so the promise, the target and the redirect count carry over from hop to hop. Body
 * bytes are written as they arrive, and the finished handler then chooses between another hop, a
 * failure and the commit. The promise is completed once: the handlers that write or decide check
 * it first and leave a settled outcome alone.
 */
#include "AI/Setup/FileDownloader.h"

#include "Platform/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QSaveFile>

namespace {

constexpr int kMostRedirects = 5;

// Compares the host's text without any name lookup, so "localhost" doesn't pass. QUrl::host()
// gives an IPv6 address without its brackets, hence the bare second literal.
bool isLoopbackLiteral(const QString &host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

// Gives 0 while no HTTP status has arrived, because the attribute is unset; the finished handler
// takes that 0 for a server that wasn't reached.
int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

// One download as it goes: the file being written beside the target, and the redirects taken so far.
struct FileDownloader::Fetch {
    QPromise<void> promise;
    QString target;
    std::unique_ptr<QSaveFile> file;
    Progress progress;
    int redirects = 0;

    // The file beside the target, opened on the first bytes of a 200; false (and failed) when it can't be.
    bool opened()
    {
        if (file)
            return true;
        QDir().mkpath(QFileInfo(target).absolutePath());
        file = std::make_unique<QSaveFile>(target);
        if (file->open(QIODevice::WriteOnly))
            return true;
        // The error text is read while the arguments are built, before fail() destroys the file it
        // comes from.
        fail(QStringLiteral("Velt couldn't write the download to disk."), target + QStringLiteral(": ") + file->errorString());
        return false;
    }
    void fail(const QString &sentence, const QString &details)
    {
        if (file)
            file->cancelWriting();
        file.reset();
        // A promise can finish only once, so the first failure is the one the caller sees.
        if (promise.future().isFinished())
            return;
        promise.setException(std::make_exception_ptr(VeltError(sentence, details)));
        promise.finish();
    }
};

QStringList FileDownloader::defaultHosts()
{
    return {QStringLiteral("github.com"), QStringLiteral("objects.githubusercontent.com"),
            QStringLiteral("release-assets.githubusercontent.com")};
}

FileDownloader::FileDownloader(QStringList allowedHosts, QObject *parent)
    : QObject(parent), m_hosts(std::move(allowedHosts)), m_network(new QNetworkAccessManager(this))
{
    // Every hop is checked against the allowed hosts here, so the network library follows none by itself.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

FileDownloader::~FileDownloader() = default;

bool FileDownloader::allows(const QUrl &url) const
{
    // The whole host must match an entry: with "github.com" listed, "api.github.com" is refused.
    if (!url.isValid() || !m_hosts.contains(url.host()))
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackLiteral(url.host());
}

QFuture<void> FileDownloader::download(const QUrl &url, const QString &target, Progress progress)
{
    auto fetch = std::make_shared<Fetch>();
    // Started before get(), which may fail the promise at once for a refused address; the caller
    // then receives a future that has already failed.
    fetch->promise.start();
    fetch->target = target;
    fetch->progress = std::move(progress);
    get(fetch, url);
    return fetch->promise.future();
}

void FileDownloader::get(const std::shared_ptr<Fetch> &fetch, const QUrl &from)
{
    if (!allows(from))
        return fetch->fail(QStringLiteral("The download would come from an address Velt doesn't allow."),
                           from.toDisplayString());
    QNetworkRequest request(from);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [fetch, reply](qint64 received, qint64 expected) {
        if (statusOf(reply) == 200 && fetch->progress)
            fetch->progress(received, expected);
    });
    connect(reply, &QNetworkReply::readyRead, reply, [fetch, reply] {
        if (statusOf(reply) != 200 || fetch->promise.future().isFinished())
            return;
        if (!fetch->opened() || fetch->file->write(reply->readAll()) < 0) {
            // When opened() failed it has already reported the error and reset the file, so only a
            // failed write is left to report here.
            if (fetch->file)
                fetch->fail(QStringLiteral("Velt couldn't write the download to disk."),
                            fetch->target + QStringLiteral(": ") + fetch->file->errorString());
            // Aborting makes the reply emit finished; that handler finds the promise settled and
            // only disposes of the reply.
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, fetch, reply, from] {
        reply->deleteLater();
        if (fetch->promise.future().isFinished())
            return;
        const int status = statusOf(reply);
        if (status >= 300 && status < 400) {
            // Location may be relative, so it is resolved against the address that sent it; get()
            // then checks the result like a first address.
            const QUrl next = from.resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
            // Counted before the comparison: the fifth redirect is still followed, the sixth
            // fails.
            if (++fetch->redirects > kMostRedirects)
                return fetch->fail(QStringLiteral("The download was sent on too many times."), next.toDisplayString());
            return get(fetch, next);
        }
        if (status == 0)
            return fetch->fail(QStringLiteral("Velt couldn't reach the download server."),
                               from.toDisplayString() + QStringLiteral(": ") + reply->errorString());
        if (status != 200)
            return fetch->fail(QStringLiteral("The server answered HTTP %1.").arg(status), from.toDisplayString());
        // Checked after the status, so a 404 is reported by its number, and this sentence is left
        // for a 200 whose body was cut short.
        if (reply->error() != QNetworkReply::NoError)
            return fetch->fail(QStringLiteral("The download broke off before its end."),
                               from.toDisplayString() + QStringLiteral(": ") + reply->errorString());
        // A 200 with an empty body never opened the file while reading; opening it here still
        // produces an empty target.
        if (!fetch->opened())
            return;
        // The result isn't tested here because QSaveFile remembers a write error and makes
        // commit() return false.
        fetch->file->write(reply->readAll());
        if (!fetch->file->commit())
            return fetch->fail(QStringLiteral("Velt couldn't write the download to disk."),
                               fetch->target + QStringLiteral(": ") + fetch->file->errorString());
        fetch->file.reset();
        fetch->promise.finish();
    });
}
