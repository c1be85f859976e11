#pragma once

#include "Import/GraphAuth.h"
#include "Import/StopSignal.h"
#include "Net/HTTPTransport.h"
#include "Platform/Error.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// One OneNote notebook, section group, section or page as Graph lists it.
struct ONItem {
    QString id;
    QString name;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    int level = 0;             // a page's depth: 0 top level, 1 a subpage, …
    std::optional<int> order;  // a page's position as Graph reports it
    bool operator==(const ONItem &) const = default;
};

// A reply Graph refused, or an address it gave that leads nowhere: the sentence is the description.
class GraphError : public VeltError {
public:
    // Status 0: no reply was refused, the trouble is in what Graph sent (its next link, its address).
    GraphError(int status, QString code, QString message);
    int status() const { return m_status; }
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    // The message, then " (HTTP <status>, <code>)" for a refused reply.
    QString description() const { return sentence(); }
    bool looksPasswordProtected() const;

private:
    int m_status;
    QString m_code;
    QString m_message;
};

// Reads OneNote through Microsoft Graph at a measured pace: requests start at least `minimumInterval` apart,
// server errors are retried with growing waits, throttling is answered by waiting as "Retry-After" says,
// one 401 forces one token refresh, and a collection's next links are followed to its end. The bearer
// token goes only to the configured Graph base's scheme, host and port.
// Thread: any thread; each call blocks until its reply. A lock guards the pacing and the records and is never
// held across a request or a wait. Failure: `GraphError` for a refused reply or an unusable address, the
// transport's failure, `GraphAuth::AuthError`, and `StopSignal::Stopped` once the stop signal is given.
class GraphClient {
public:
    static QUrl defaultBase();

    GraphClient(GraphAuth &auth, HTTPTransport &transport, QUrl base = defaultBase(), StopSignal stop = {});

    double minimumInterval = 0.35;
    int maxAttempts = 6;
    int maxThrottleRetries = 40;
    double maxThrottleWait = 120;
    // Every wait, pacing and back-off, goes through it; by default it waits on the stop signal.
    std::function<void(double seconds)> sleeper;
    std::function<QDateTime()> now;

    // What happened, for inspection: every back-off wait in order, and the requests sent.
    QList<double> waits() const;
    int requestCount() const;

    struct Content {
        QByteArray data;
        QString contentType;
    };

    // A path below the base ("/me/…") or a whole address ("http…", a next link or a resource).
    HTTPResponse get(const QString &path, const std::optional<QByteArray> &accept = std::nullopt);
    QList<QJsonObject> list(const QString &path);
    QList<ONItem> notebooks();
    QList<ONItem> sectionsInNotebook(const QString &id);
    QList<ONItem> sectionGroupsInNotebook(const QString &id);
    QList<ONItem> sectionsInGroup(const QString &id);
    QList<ONItem> sectionGroupsInGroup(const QString &id);
    QList<ONItem> pages(const QString &sectionID);
    Content content(const QString &pageID);

    static ONItem item(const QJsonObject &object, const QString &nameKey);
    static std::optional<double> retryAfter(const HTTPResponse &reply, const QDateTime &now);
    static GraphError error(const HTTPResponse &reply);

    const StopSignal &stopSignal() const { return m_stop; }
    // The sign-in's tokens and code, for keeping them out of what people read.
    QStringList secrets() const { return m_auth.secrets(); }

private:
    void pace();
    void backOff(double seconds);
    QUrl address(const QString &path) const;
    bool carriesToken(const QUrl &url) const;
    QList<ONItem> items(const QString &path, const QString &nameKey);

    GraphAuth &m_auth;
    HTTPTransport &m_transport;
    QUrl m_base;
    StopSignal m_stop;
    mutable QMutex m_lock;
    std::optional<QDateTime> m_lastRequest;
    QList<double> m_waits;
    int m_requestCount = 0;
};
