/*
 * Checks that the help loader uses a downloaded catalog when it is good and otherwise returns the
 * built-in one with the reason. Catalog bodies start from the built-in catalog in JSON form and
 * have chosen parts changed, so a refused row can be traced to its own change. AIStub serves them
 * over HTTP, while RecordingTransport sits between the loader and the network, keeping requests or
 * answering with a failure. The result pairs a catalog with its source, and the tests look at
 * both, since a fallback must change neither the built-in data nor hide why it happened.
 */
#include "AI/Backends/ConnectHelpLoader.h"
#include "Net/HTTPTransport.h"
#include "Platform/ProductSite.h"
#include "Support/AIStub.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QtTest>

#include <functional>

namespace {

using Edit = std::function<void(QJsonObject &)>;

// Without an edit this is the built-in catalog unchanged. The edit works on the JSON object rather
// than the C++ type, so it can write values that the type could not hold, such as 7.5 in an
// integer field.
QByteArray catalogBytes(const Edit &edit = {})
{
    QJsonObject json = ConnectHelp::toJson(ConnectHelp::bundled());
    if (edit)
        edit(json);
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// The option at `index` of the published document, changed by `edit`.
Edit inOption(int index, const Edit &edit)
{
    // toArray() and toObject() return copies, so the changed option goes back into the array and
    // the array back into the document; leaving out either step would lose the edit. The index
    // must exist in the built-in list, and the rows depend on its order: 1 is gemini and 6 is
    // ollama.
    return [index, edit](QJsonObject &json) {
        QJsonArray providers = json["providers"].toArray();
        QJsonObject option = providers[index].toObject();
        edit(option);
        providers[index] = option;
        json["providers"] = providers;
    };
}

// The real transport, with every request kept and, when asked, a failure in place of the network.
class RecordingTransport : public HTTPTransport {
public:
    NetworkTransport network;
    QList<HTTPRequest> sent;
    // When set, requests are still added to sent but the network member is not used.
    std::optional<HTTPTransport::Failure> failure;

    QFuture<HTTPResponse> send(const HTTPRequest &request) override
    {
        sent.append(request);
        return failure ? failed() : network.send(request);
    }
    QFuture<HTTPResponse> stream(const HTTPRequest &request, HeadHandler onHead, DataHandler onData) override
    {
        sent.append(request);
        return failure ? failed() : network.stream(request, std::move(onHead), std::move(onData));
    }

private:
    QFuture<HTTPResponse> failed() const
    {
        // Builds a future that is already finished, so the caller needs no event loop to see it.
        // The exception has to be stored before finish(), and result() then throws it again in the
        // caller. Both callers check that failure holds a value before it is dereferenced here.
        QPromise<HTTPResponse> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(*failure));
        promise.finish();
        return promise.future();
    }
};

} // namespace

class TestConnectHelpLoader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theAddressIsTheProductSitesOwn()
    {
        QCOMPARE(ConnectHelpLoader::remoteURL().toString(), "https://" + ProductSite::host() + "/help/connect-ai.json");
    }

    void anythingButAGoodCatalogLeavesTheBuiltInOneSayingWhy_data()
    {
        QTest::addColumn<AIStub::Reply>("reply");
        QTest::addColumn<QString>("reason");
        // A reply that can't be read or decoded gets the first prefix, and a decoded catalog that
        // breaks a rule gets the second. The 404 row has neither: its reason is the bare status.
        const QString couldNot = "couldn't load the published help: ";
        const QString failedChecks = "the published help failed its checks: ";
        QTest::newRow("404") << AIStub::Reply::body(404, "text/html", "gone") << "HTTP 404";
        QTest::newRow("not JSON") << AIStub::Reply::body(200, "text/html", "<html>offline portal</html>")
                                  << couldNot + "the file isn't valid JSON (illegal value at byte 1)";
        QTest::newRow("another schema") << AIStub::Reply::body(200, "application/json", catalogBytes([](QJsonObject &j) {
            j["schema"] = 2;
        })) << failedChecks + "schema 2 isn't 3";
        QTest::newRow("a fraction in a whole-number field")
            << AIStub::Reply::body(200, "application/json", catalogBytes(inOption(6, [](QJsonObject &o) {
                   QJsonArray tiers = o["memory_tiers"].toArray();
                   QJsonObject tier = tiers[0].toObject();
                   tier["min_memory_gb"] = 7.5;
                   tiers[0] = tier;
                   o["memory_tiers"] = tiers;
               })))
            << couldNot + "“providers[6].memory_tiers[0].min_memory_gb” isn't a whole number";
        // The link uses https and is well formed, so it is the host that gets it refused. The
        // reason names the option, the step and the link.
        QTest::newRow("a link to a site not allowed")
            << AIStub::Reply::body(200, "application/json", catalogBytes(inOption(6, [](QJsonObject &o) {
                   QJsonArray steps = o["steps"].toArray();
                   QJsonObject download = steps[0].toObject();
                   download["link"] = "https://ollama.example/download";
                   steps[0] = download;
                   o["steps"] = steps;
               })))
            << failedChecks + "ollama ▸ download links to a site Velt doesn't open (https://ollama.example/download)";
        // The padding alone is 2 * 1024 * 1024 = 2,097,152 one-byte letters, so the catalog around
        // it takes the body past the limit.
        QTest::newRow("over 2 MB") << AIStub::Reply::body(200, "application/json", catalogBytes([](QJsonObject &j) {
            j["padding"] = QString(2 * 1024 * 1024, u'x');
        })) << couldNot + "the reply is larger than 2 MB";
    }

    void anythingButAGoodCatalogLeavesTheBuiltInOneSayingWhy()
    {
        QFETCH(AIStub::Reply, reply);
        QFETCH(QString, reason);
        AIStub stub;
        stub.script("/help/connect-ai.json", {reply});
        RecordingTransport transport;
        // The expectation has to be set before load() runs, and the test fails if the message
        // never comes. This checks that the reason in the log is the same one the source carries.
        QTest::ignoreMessage(QtInfoMsg, qPrintable("The built-in connect help is in use: " + reason));
        const auto [catalog, source] =
            ConnectHelpLoader::load(transport, stub.url("/help/connect-ai.json")).result();
        QCOMPARE(source, ConnectHelpSource::bundled(reason));
        QCOMPARE(catalog, ConnectHelp::bundled());
        // One request in both the transport and the stub shows that a bad answer is not asked for
        // again.
        QCOMPARE(transport.sent.size(), 1);
        QCOMPARE(transport.sent[0].method, QByteArray("GET"));
        QCOMPARE(transport.sent[0].timeout, std::chrono::milliseconds(6000));
        QCOMPARE(transport.sent[0].cache, QNetworkRequest::AlwaysNetwork);
        QCOMPARE(stub.requestsTo("/help/connect-ai.json").size(), 1);
    }

    void noAnswerLeavesTheBuiltInOneWithTheTransportsSentence_data()
    {
        QTest::addColumn<bool>("timedOut");
        QTest::newRow("time limit") << true;
        QTest::newRow("nothing listening") << false;
    }

    void noAnswerLeavesTheBuiltInOneWithTheTransportsSentence()
    {
        QFETCH(bool, timedOut);
        // Listening for a moment gets a free port from the system; closing it again leaves an
        // address where a connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/help/connect-ai.json").arg(closed.serverPort()));
        closed.close();
        RecordingTransport transport;
        if (timedOut)
            transport.failure = HTTPTransport::Failure(HTTPTransport::Failure::Kind::timedOut,
                                                       "The server didn't answer in time.", "GET …: 6 s");
        // Only the start is matched, because the text for a refused connection comes from the
        // network layer. The time-limit row has a fixed sentence and is compared in full below.
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("^The built-in connect help is in use: couldn't load the published help: "));
        const auto [catalog, source] = ConnectHelpLoader::load(transport, url).result();
        QVERIFY(!source.isPublished());
        QVERIFY2(source.reason().startsWith("couldn't load the published help: "), qPrintable(source.reason()));
        if (timedOut)
            QCOMPARE(source.reason(), "couldn't load the published help: The server didn't answer in time.");
        QCOMPARE(catalog, ConnectHelp::bundled());
    }

    void aGoodCatalogIsUsedLaidOverTheBuiltInOneAndCleaned()
    {
        const QByteArray body = catalogBytes([](QJsonObject &json) {
            json["updated"] = "2027-03-01";
            Edit reword = inOption(1, [](QJsonObject &gemini) {
                gemini["tagline"] = "Free with any Google account";
                gemini["baseURL"] = "https://elsewhere.example/v1";
                gemini["plan_note"] = "Google may train on what you send.";
            });
            reword(json);
            // The array is read after reword has run, as reword replaces it in the document; an
            // earlier copy would undo the new wording. The added option is a full copy of gemini
            // under an id the built-in catalog lacks, so only its id can explain its removal.
            QJsonArray providers = json["providers"].toArray();
            QJsonObject mystery = providers[1].toObject();
            mystery["id"] = "mystery";
            providers.append(mystery);
            json["providers"] = providers;
        });
        AIStub stub;
        stub.script("/help/connect-ai.json", {AIStub::Reply::body(200, "application/json", body)});
        RecordingTransport transport;
        const auto [catalog, source] =
            ConnectHelpLoader::load(transport, stub.url("/help/connect-ai.json")).result();
        QCOMPARE(source, ConnectHelpSource::published());
        QCOMPARE(catalog.updated, "2027-03-01");
        const auto gemini = catalog.provider("gemini");
        // The new tagline is taken, but the published address gives way to the built-in one and
        // the plan note is dropped, although both were in the body.
        QCOMPARE(gemini->tagline, "Free with any Google account");
        QCOMPARE(gemini->baseURL, ConnectHelp::bundled().provider("gemini")->baseURL);
        QCOMPARE(gemini->planNote, std::nullopt);
        QCOMPARE(catalog.provider("mystery"), std::nullopt);
        QCOMPARE(catalog, ConnectHelp::fromJson(body).merged(ConnectHelp::bundled()).sanitized());
    }
};

// The guiless main supplies the QCoreApplication that Qt networking needs. As the Q_OBJECT class
// lives in a .cpp file, its moc output is included below.
QTEST_GUILESS_MAIN(TestConnectHelpLoader)
#include "tst_connecthelploader.moc"
