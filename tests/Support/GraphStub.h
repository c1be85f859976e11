#pragma once

// A web server on 127.0.0.1 standing in for the identity platform and Graph: it answers on a thread of its own
// (the clients under test block theirs while they wait), replies from scripts kept per request target or from
// a handler, and records every request exactly as it arrived.

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QPair>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>

class GraphStub {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        Headers headers;
        QByteArray body;

        QByteArray header(const QByteArray &name) const
        {
            for (const auto &h : headers)
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            return {};
        }
    };

    struct Reply {
        int status = 200; // 0: no answer at all
        Headers headers;
        QByteArray body;

        static Reply json(const QByteArray &body, int status = 200)
        {
            return {status, {{"Content-Type", "application/json"}}, body};
        }
        static Reply json(const QJsonObject &object, int status = 200)
        {
            return json(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
        }
        Reply &with(const QByteArray &name, const QByteArray &value)
        {
            headers.append({name, value});
            return *this;
        }
    };

    using Handler = std::function<Reply(const Request &)>;

    GraphStub()
    {
        m_server = new QTcpServer;
        m_server->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_server,
            [this] {
                m_server->listen(QHostAddress::LocalHost, 0);
                QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
                    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    }
                });
            },
            Qt::BlockingQueuedConnection);
    }

    ~GraphStub()
    {
        QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    GraphStub(const GraphStub &) = delete;
    GraphStub &operator=(const GraphStub &) = delete;

    quint16 port() const { return m_server->serverPort(); }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }
    QString address(const QString &target) const { return base().toString() + target; }

    // Replies for one target, in order; the last one repeats.
    void script(const QByteArray &target, QList<Reply> replies)
    {
        QMutexLocker locker(&m_mutex);
        m_scripts[target] = std::move(replies);
    }
    // For every target without a script; runs on the stub's thread.
    void setHandler(Handler handler)
    {
        QMutexLocker locker(&m_mutex);
        m_handler = std::move(handler);
    }

    QList<Request> requests() const
    {
        QMutexLocker locker(&m_mutex);
        return m_requests;
    }
    QList<QByteArray> targets() const
    {
        QList<QByteArray> list;
        for (const Request &r : requests())
            list.append(r.target);
        return list;
    }
    // Everything any request carried, for searching secrets in.
    QByteArray everythingReceived() const
    {
        QByteArray all;
        for (const Request &r : requests()) {
            all += r.method + ' ' + r.target + '\n';
            for (const auto &h : r.headers)
                all += h.first + ": " + h.second + '\n';
            all += r.body + '\n';
        }
        return all;
    }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            const QByteArray head = buffer.left(headerEnd);
            const QList<QByteArray> lines = head.split('\n');
            Request request;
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
                return;
            request.body = buffer.mid(headerEnd + 4, length);
            buffer.remove(0, headerEnd + 4 + length);
            Reply reply;
            Handler handler;
            bool scripted = false;
            {
                QMutexLocker locker(&m_mutex);
                m_requests.append(request);
                auto found = m_scripts.find(request.target);
                if (found != m_scripts.end() && !found->isEmpty()) {
                    reply = found->size() > 1 ? found->takeFirst() : found->first();
                    scripted = true;
                } else {
                    handler = m_handler;
                }
            }
            if (!scripted)
                reply = handler ? handler(request) : Reply{404, {}, QByteArray()};
            if (reply.status == 0)
                continue; // never answered: the client has to give up or be stopped
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Stub\r\n";
            for (const auto &h : reply.headers)
                out += h.first + ": " + h.second + "\r\n";
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
            socket->write(out);
        }
    }

    QThread m_thread;
    QTcpServer *m_server = nullptr;
    mutable QMutex m_mutex;
    QHash<QByteArray, QList<Reply>> m_scripts;
    Handler m_handler;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers; // the stub's thread only
};
