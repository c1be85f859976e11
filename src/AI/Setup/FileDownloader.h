#pragma once

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

// Downloads a file from an allowed host into a temporary file beside the target, which replaces the target
// only when the server answered 200, so a failed or refused download never leaves half a file in its place.
// Addresses, the first and every redirect, must be https on one of the allowed hosts; plain http is let
// through only for 127.0.0.1 and ::1, and only when they are among the allowed hosts (tests put them there;
// the shipped defaults never do). At most 5 redirects are followed.
// Thread: made and called on the main thread; the future is fulfilled there; progress (received, expected,
// expected 0 or less when unknown) may be called from any thread. Failure: the future fails with a `VeltError`
// whose sentence the user can read ("The server answered HTTP 404.") and whose details name the address.
class FileDownloader : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(qint64 received, qint64 expected)>;

    // The release download hosts.
    static QStringList defaultHosts();

    explicit FileDownloader(QStringList allowedHosts = defaultHosts(), QObject *parent = nullptr);
    ~FileDownloader() override;

    QFuture<void> download(const QUrl &url, const QString &target, Progress progress);
    bool allows(const QUrl &url) const;

private:
    struct Fetch;
    void get(const std::shared_ptr<Fetch> &fetch, const QUrl &from);

    QStringList m_hosts;
    QNetworkAccessManager *m_network;
};
