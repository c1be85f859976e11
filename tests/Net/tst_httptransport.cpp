/*
 * Runs NetworkTransport against small servers on the loopback address and checks what comes back
 * through its futures and stream handlers. An HTTP answer of whatever status is a result, while a
 * missing or broken answer is thrown as an HTTPTransport::Failure when the result is taken.
 * StubServer lives on the test's own thread, so it accepts and answers only while that thread runs
 * its event loop. The tests therefore wait with a QTRY macro before they call result(), which
 * would otherwise block the thread the answer has to come from. Streamed records what the handlers
 * were given, which happens on another thread.
 */
#include "Net/HTTPTransport.h"
#include "Support/AIStub.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <thread>

namespace {

// A web server on 127.0.0.1 that answers by path: "/status/<n>" with that status and a body naming it,
// "/echo" with the request it received, "/garbage" with text that isn't HTTP, "/silent" never.
class StubServer : public QObject {
public:
    StubServer()
    {
        // Port 0 lets the system pick a free port, which url() and port() read back, so that tests
        // running side by side don't collide.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                // The count tells a test that the client let go of the connection. The socket is
                // deleted later because this runs inside one of its own signals.
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    ++closed;
                    socket->deleteLater();
                });
            }
        });
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    quint16 port() const { return m_server.serverPort(); }

    int connections = 0;
    int closed = 0;

private:
    // Runs on each readyRead, which may bring only part of a request. The bytes gather per socket,
    // and nothing is answered until the header and the announced body are complete.
    void serve(QTcpSocket *socket)
    {
        QByteArray &request = m_received[socket];
        request += socket->readAll();
        const qsizetype headerEnd = request.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QByteArray head = request.left(headerEnd);
        const QRegularExpressionMatch length =
            QRegularExpression("(?i)\r\ncontent-length: *(\\d+)").match(QString::fromLatin1(head));
        // The 4 is the length of the blank line's "\r\n\r\n". A 17-byte body such as
        // {"model":"small"} is complete once headerEnd + 21 bytes are there. Without this wait
        // "/echo" could send back a request whose body is cut off.
        if (length.hasMatch() && request.size() < headerEnd + 4 + length.captured(1).toLongLong())
            return;
        // The second word of the request line: "GET /status/404 HTTP/1.1" gives "/status/404".
        const QByteArray path = head.split(' ').value(1);
        // Returning without closing leaves the client connected and waiting, so only its timeout,
        // a cancel or the transport's end can finish the request.
        if (path == "/silent")
            return;
        if (path == "/garbage") {
            // What a server of another protocol (mail, SSH) greets with, staying connected.
            socket->write("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
            return;
        }
        int status = 200;
        QByteArray body = request;
        if (path.startsWith("/status/")) {
            // "/status/" is eight characters long, so "/status/404" leaves "404".
            status = path.mid(8).toInt();
            body = status == 204 ? QByteArray() : QByteArray("status " + path.mid(8));
        }
        // A 204 answer has no body by the rules of HTTP, so it gets no Content-Length either. For
        // the others the length tells the client where the body ends while the connection stays
        // open.
        const QByteArray contentLength =
            status == 204 ? QByteArray() : QByteArray("Content-Length: " + QByteArray::number(body.size()) + "\r\n");
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " Whatever\r\nContent-Type: text/plain\r\nX-Stub: yes\r\n" +
                      contentLength + "\r\n" + body);
        // Empties the buffer through the reference, so that a further request on the same
        // connection is parsed from its own first byte.
        request.clear();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_received;
};

// The default of thirty seconds is longer than the five a QTRY macro waits, so a transport timeout
// doesn't pass for the outcome a test is waiting for.
HTTPRequest get(const QUrl &url, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    HTTPRequest r;
    r.url = url;
    r.timeout = timeout;
    return r;
}

// Taking the result rethrows the failure kept in the future. A future that holds a response gives
// `other`, which no test here expects, so an unexpected success fails the comparison. Call it on
// finished futures, since result() blocks.
HTTPTransport::Failure::Kind failureOf(const QFuture<HTTPResponse> &future)
{
    try {
        future.result();
    } catch (const HTTPTransport::Failure &failure) {
        return failure.kind();
    }
    return HTTPTransport::Failure::Kind::other;
}

// What a stream handed over, in the order it came, and on which threads.
struct Streamed {
    // Both handlers take it before they touch the fields below, because they run on the
    // transport's thread and not on the test's.
    QMutex lock;
    QList<QByteArray> events; // "head <status>", then each chunk
    QByteArray body;
    QSet<QThread *> threads;
    // A negative value means never stop.
    qsizetype stopAfter = -1; // stop reading once this many bytes came

    // The handler keeps a pointer to this object, so the Streamed must live for as long as the
    // transport may still call it. The same goes for onData().
    HTTPTransport::HeadHandler onHead()
    {
        return [this](const HTTPResponse &head) {
            QMutexLocker locker(&lock);
            threads.insert(QThread::currentThread());
            events.append("head " + QByteArray::number(head.status) + ' ' + head.header("X-Stub"));
        };
    }
    HTTPTransport::DataHandler onData()
    {
        return [this](const QByteArray &chunk) {
            QMutexLocker locker(&lock);
            threads.insert(QThread::currentThread());
            events.append(chunk);
            body += chunk;
            // The chunk is recorded before the limit is checked, so the body may pass the limit by
            // part of a chunk. With stopAfter at 20000, a total of 20000 reads on and 20001 stops.
            return stopAfter < 0 || body.size() <= stopAfter;
        };
    }
};

} // namespace

class TestHTTPTransport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyStatusIsAResultWithItsBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("ok") << 200;
        QTest::newRow("no content") << 204;
        QTest::newRow("bad request") << 400;
        QTest::newRow("unauthorised") << 401;
        QTest::newRow("not found") << 404;
        QTest::newRow("too many requests") << 429;
        QTest::newRow("server error") << 500;
        QTest::newRow("unavailable") << 503;
    }
    // Error statuses must arrive through result() without an exception, body included, so that
    // callers can read what the server said. Asking for "x-stub" when "X-Stub" was sent also shows
    // that header names match whatever their case.
    void everyStatusIsAResultWithItsBody()
    {
        QFETCH(int, status);
        StubServer server;
        NetworkTransport transport;
        QFuture<HTTPResponse> reply = transport.send(get(server.url(QStringLiteral("/status/%1").arg(status))));
        QTRY_VERIFY(reply.isFinished());
        const HTTPResponse response = reply.result();
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, status == 204 ? QByteArray() : QByteArray("status " + QByteArray::number(status)));
        QCOMPARE(response.header("x-stub"), QByteArray("yes"));
    }

    // "/echo" answers with the raw bytes it received, so these checks see the method, headers and
    // body as they went over the wire.
    void theRequestGoesOutAsTheCallerMadeIt()
    {
        StubServer server;
        NetworkTransport transport;
        HTTPRequest request = get(server.url("/echo"));
        request.method = "PATCH";
        request.headers = {{"Authorization", "Bearer k-123"}, {"Content-Type", "application/json"}};
        request.body = R"({"model":"small"})";
        QFuture<HTTPResponse> reply = transport.send(request);
        QTRY_VERIFY(reply.isFinished());
        const QByteArray echoed = reply.result().body;
        QVERIFY2(echoed.startsWith("PATCH /echo HTTP/1.1\r\n"), echoed.constData());
        QVERIFY(echoed.contains("\r\nAuthorization: Bearer k-123\r\n"));
        QVERIFY(echoed.contains("\r\nContent-Type: application/json\r\n"));
        QVERIFY(echoed.endsWith("\r\n\r\n{\"model\":\"small\"}"));
    }

    void noHTTPReplyIsAFailureOfItsKind()
    {
        StubServer server;
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 refusedPort = closed.serverPort();
        // Listening and closing again yields a port number nobody answers on, so a connection to
        // it is refused at once.
        closed.close();
        QTemporaryFile file;
        QVERIFY(file.open());
        // The file has content on disk, so a transport that followed file: URLs would have a body
        // to return. It must fail instead, as the answer didn't come from an HTTP server.
        file.write("not from a server");
        file.flush();

        NetworkTransport transport;
        QFuture<HTTPResponse> garbage = transport.send(get(server.url("/garbage")));
        QFuture<HTTPResponse> local = transport.send(get(QUrl::fromLocalFile(file.fileName())));
        QFuture<HTTPResponse> refused =
            transport.send(get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort))));
        // Short enough to run out well within the wait below, which covers all four requests
        // together.
        QFuture<HTTPResponse> silent = transport.send(get(server.url("/silent"), std::chrono::milliseconds(150)));
        QTRY_VERIFY(garbage.isFinished() && local.isFinished() && refused.isFinished() && silent.isFinished());
        QCOMPARE(failureOf(garbage), HTTPTransport::Failure::Kind::badServerResponse);
        QCOMPARE(failureOf(local), HTTPTransport::Failure::Kind::badServerResponse);
        QCOMPARE(failureOf(refused), HTTPTransport::Failure::Kind::cannotConnect);
        QCOMPARE(failureOf(silent), HTTPTransport::Failure::Kind::timedOut);
        try {
            // The future rethrows the same failure each time its result is taken, so it can be
            // read again after failureOf().
            silent.result();
        } catch (const HTTPTransport::Failure &failure) {
            QCOMPARE(failure.sentence(), QString("Velt gave up waiting for 127.0.0.1 to answer. Try again in a moment."));
        }
    }

    // The details name the method, the address and the reason. The query is left out because it
    // can carry a key, as "?key=hidden-value" does here.
    void aFailureSaysInItsDetailsWhichRequestFailedAndWhyButNotItsQuery()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QString address = QStringLiteral("http://127.0.0.1:%1/v1/models").arg(closed.serverPort());
        closed.close();
        NetworkTransport transport;
        HTTPRequest request = get(QUrl(address + QStringLiteral("?key=hidden-value")));
        request.method = "POST";
        QFuture<HTTPResponse> refused = transport.send(request);
        QTRY_VERIFY(refused.isFinished());
        try {
            refused.result();
            // QFAIL records the failure and returns from the test without throwing, so the catch
            // below can't swallow it.
            QFAIL("A refused connection gave a reply.");
        } catch (const VeltError &error) {
            QCOMPARE(error.sentence(),
                     QString("Velt couldn't connect to 127.0.0.1. Check the network connection and try again."));
            QVERIFY2(error.details().startsWith(QStringLiteral("POST ") + address + QStringLiteral(": ")),
                     qPrintable(error.details()));
            QVERIFY2(error.details().contains(QStringLiteral("refused")), qPrintable(error.details()));
            QVERIFY(!error.details().contains(QStringLiteral("hidden-value")));
        }
    }

    void cancellingTheFutureAbortsTheRequestInFlight()
    {
        StubServer server;
        NetworkTransport transport;
        QFuture<HTTPResponse> reply = transport.send(get(server.url("/silent")));
        // Waits until the server has the connection, so that the cancel meets a request in flight
        // and not one still to be started.
        QTRY_COMPARE(server.connections, 1);
        reply.cancel();
        // Only the server can show that the request was really aborted, since the future counts as
        // cancelled as soon as cancel() is called.
        QTRY_COMPARE(server.closed, 1);
        QVERIFY(reply.isCanceled());
    }

    void aTransportThatShutsDownFailsWhatIsStillInFlight()
    {
        StubServer server;
        // Declared outside the block so that it outlives the transport.
        QFuture<HTTPResponse> reply;
        {
            NetworkTransport transport;
            reply = transport.send(get(server.url("/silent")));
            QTRY_COMPARE(server.connections, 1);
        }
        // A plain check without waiting: the transport's destructor must have finished the future
        // before it returns, or a caller could wait for an answer that nobody is left to give.
        QVERIFY(reply.isFinished());
        QCOMPARE(failureOf(reply), HTTPTransport::Failure::Kind::cancelled);
    }

    // The future of a stream finishes with the head alone. Its body stays empty because the bytes
    // have already gone to the data handler.
    void aStreamHandsOverTheHeadThenEachChunkInOrderOnTheTransportsThread()
    {
        AIStub stub;
        AIStub::Reply reply = AIStub::Reply::body(201, "text/plain", "one\n");
        stub.script("/stream", {reply.with("X-Stub", "yes").then("two\n", 30).then("three\n", 30)});
        NetworkTransport transport;
        Streamed streamed;
        QFuture<HTTPResponse> future = transport.stream(get(stub.url("/stream")), streamed.onHead(), streamed.onData());
        QTRY_VERIFY(future.isFinished());
        const HTTPResponse head = future.result();
        QCOMPARE(head.status, 201);
        QCOMPARE(head.header("x-stub"), QByteArray("yes"));
        QVERIFY(head.body.isEmpty());
        QCOMPARE(streamed.events.value(0), QByteArray("head 201 yes"));
        QCOMPARE(streamed.body, QByteArray("one\ntwo\nthree\n"));
        // The gaps make each piece a read of its own.
        QCOMPARE(streamed.events.size(), 4);
        QCOMPARE(streamed.threads.size(), 1);
        QVERIFY(!streamed.threads.contains(QThread::currentThread()));
    }

    void aHandlerThatStopsReadingLeavesTheRestOfAHugeBodyUnread()
    {
        AIStub stub;
        AIStub::Reply page = AIStub::Reply::body(500, "text/html", {});
        page.pieces.append({QByteArray(1024 * 1024, 'x'), 0, 50});
        stub.script("/huge", {page});
        NetworkTransport transport;
        Streamed streamed;
        streamed.stopAfter = 20000;
        QFuture<HTTPResponse> future = transport.stream(get(stub.url("/huge")), streamed.onHead(), streamed.onData());
        // The stub keeps writing its fifty megabytes until the abort reaches it, which on a busy machine takes
        // longer than the default wait; the bound on what was read is what this test holds.
        QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 60000);
        // Stopping on purpose isn't a failure: the future still delivers the head and its status.
        QCOMPARE(future.result().status, 500);
        QVERIFY(streamed.body.size() > 20000);
        // The allowance covers what had been read before the stop took effect: at most 20000 +
        // 131072 = 151072 bytes, a small part of the whole page.
        QVERIFY2(streamed.body.size() < 20000 + 128 * 1024, QByteArray::number(streamed.body.size()).constData());
    }

    // headersCame() tells a connection lost in the middle of an answer from one that never got an
    // answer.
    void aStreamFailureSaysWhetherTheHeadHadCome()
    {
        AIStub stub;
        stub.script("/drop", {AIStub::Reply::body(200, "text/plain", "partial\n").endingWith(AIStub::End::drop)});
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QUrl dead(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
        closed.close();
        NetworkTransport transport;
        // One recorder for each stream, so that events of the first can't hide or stand in for
        // events of the second.
        Streamed dropped, refused;
        QFuture<HTTPResponse> drop = transport.stream(get(stub.url("/drop")), dropped.onHead(), dropped.onData());
        QFuture<HTTPResponse> none = transport.stream(get(dead), refused.onHead(), refused.onData());
        QTRY_VERIFY(drop.isFinished() && none.isFinished());
        try {
            drop.result();
            QFAIL("A body cut short gave a reply.");
        } catch (const HTTPTransport::Failure &failure) {
            QVERIFY(failure.headersCame());
            QCOMPARE(failure.sentence(),
                     QString("Velt lost the connection to 127.0.0.1 while it was answering. Try again in a moment."));
        }
        // What arrived before the connection dropped was still handed over, so a caller may hold
        // part of a body when the failure comes.
        QCOMPARE(dropped.body, QByteArray("partial\n"));
        try {
            none.result();
            QFAIL("A refused connection gave a reply.");
        } catch (const HTTPTransport::Failure &failure) {
            QVERIFY(!failure.headersCame());
            QCOMPARE(failure.kind(), HTTPTransport::Failure::Kind::cannotConnect);
        }
        QVERIFY(refused.events.isEmpty());
    }

    void cancellingAStreamAbortsItAndHandsNothingMore()
    {
        AIStub stub;
        stub.script("/quiet", {AIStub::Reply::body(200, "text/plain", "first\n").endingWith(AIStub::End::silence)});
        NetworkTransport transport;
        Streamed streamed;
        QFuture<HTTPResponse> future = transport.stream(get(stub.url("/quiet")), streamed.onHead(), streamed.onData());
        // The first chunk has to be in before the cancel, so that the stream is stopped halfway
        // and not before its head.
        QTRY_COMPARE(streamed.body, QByteArray("first\n"));
        future.cancel();
        QTRY_COMPARE(stub.closedConnections(), 1);
        QVERIFY(future.isCanceled());
        // The head and "first\n", with nothing added by the cancel.
        QCOMPARE(streamed.events.size(), 2);
    }

    void sendsFromManyThreadsEachGetTheirOwnReply()
    {
        StubServer server;
        NetworkTransport transport;
        // Sized before the threads start. Each thread assigns only its own element and the list
        // never grows, so the elements stay in place.
        QList<QFuture<HTTPResponse>> replies(12);
        std::vector<std::thread> senders;
        for (int i = 0; i < replies.size(); ++i) {
            const QUrl url = server.url(QStringLiteral("/status/%1").arg(500 + i));
            // The index and address are copied into the lambda, since both change or end with the
            // loop while the thread may not have run yet.
            senders.emplace_back([&transport, &replies, i, url] { replies[i] = transport.send(get(url)); });
        }
        // All sends must have stored their futures before the list is read below.
        for (std::thread &t : senders)
            t.join();
        for (int i = 0; i < replies.size(); ++i) {
            QTRY_VERIFY(replies[i].isFinished());
            // The statuses 500 to 511 differ from one another, so a reply delivered to the wrong
            // sender shows up in both status and body.
            QCOMPARE(replies[i].result().status, 500 + i);
            QCOMPARE(replies[i].result().body, QByteArray("status " + QByteArray::number(500 + i)));
        }
    }
};

QTEST_GUILESS_MAIN(TestHTTPTransport)
#include "tst_httptransport.moc"
