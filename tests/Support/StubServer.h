#pragma once

// What the web servers of tests/Support (stand-ins on 127.0.0.1 for the services under test) share: the
// listening socket on a thread of its own, and a request as it arrived.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <functional>
#include <optional>

struct StubRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }

    // The first whole request in `buffer`, taken out of it; none while its head or body is still arriving.
    static std::optional<StubRequest> take(QByteArray &buffer)
    {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return std::nullopt;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        StubRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        if (buffer.size() < headerEnd + 4 + length)
            return std::nullopt;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        return request;
    }

    // Everything the requests carried, for searching secrets in.
    static QByteArray everything(const QList<StubRequest> &requests)
    {
        QByteArray all;
        for (const StubRequest &r : requests) {
            all += r.method + ' ' + r.target + '\n';
            for (const auto &h : r.headers)
                all += h.first + ": " + h.second + '\n';
            all += r.body + '\n';
        }
        return all;
    }
};

// A QTcpServer on 127.0.0.1 on a thread of its own (the clients under test may block theirs while they
// wait): `serve` runs there whenever a connection has something to read, `closed` as one ends.
class StubListener {
public:
    using OnSocket = std::function<void(QTcpSocket *)>;

    explicit StubListener(OnSocket serve, OnSocket closed = {}) : m_server(new QTcpServer)
    {
        m_server->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_server,
            [this, serve = std::move(serve), closed = std::move(closed)] {
                m_server->listen(QHostAddress::LocalHost, 0);
                QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this, serve, closed] {
                    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                        QObject::connect(socket, &QTcpSocket::readyRead, socket, [serve, socket] { serve(socket); });
                        QObject::connect(socket, &QTcpSocket::disconnected, socket, [closed, socket] {
                            if (closed)
                                closed(socket);
                            socket->deleteLater();
                        });
                    }
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~StubListener()
    {
        QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    StubListener(const StubListener &) = delete;
    StubListener &operator=(const StubListener &) = delete;

    quint16 port() const { return m_server->serverPort(); }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }

private:
    QThread m_thread;
    QTcpServer *m_server;
};
