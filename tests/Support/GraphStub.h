#pragma once

// A web server on 127.0.0.1 standing in for the identity platform and Graph: it answers on a thread of its own
// (the clients under test block theirs while they wait), replies from scripts kept per request target or from
// a handler, and records every request exactly as it arrived.

#include "Support/StubServer.h"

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

    using Request = StubRequest;

    struct Reply {
        int status = 200; // 0: no answer at all; below 0: the connection is closed unanswered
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

    GraphStub() : m_listener([this](QTcpSocket *socket) { serve(socket); }, [this](QTcpSocket *socket) { m_buffers.remove(socket); }) {}

    GraphStub(const GraphStub &) = delete;
    GraphStub &operator=(const GraphStub &) = delete;

    quint16 port() const { return m_listener.port(); }
    QUrl base() const { return m_listener.base(); }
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
    QByteArray everythingReceived() const { return StubRequest::everything(requests()); }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            std::optional<Request> taken = StubRequest::take(buffer);
            if (!taken)
                return;
            Request request = std::move(*taken);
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
            if (reply.status < 0) {
                socket->disconnectFromHost();
                return;
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Stub\r\n";
            for (const auto &h : reply.headers)
                out += h.first + ": " + h.second + "\r\n";
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
            socket->write(out);
        }
    }

    mutable QMutex m_mutex;
    QHash<QByteArray, QList<Reply>> m_scripts;
    Handler m_handler;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers; // the stub's thread only
    // Last, so that its thread ends before what it serves from goes.
    StubListener m_listener;
};
