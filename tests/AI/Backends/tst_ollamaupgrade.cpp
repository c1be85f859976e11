/*
 * Checks the download of a better Ollama model, from the request sent through the progress lines
 * to the saved settings and the sentence shown. Most tests hand the upgrade object a fake pull in
 * place of the network, start a download, feed it lines and an end status, and let the event loop
 * deliver them before looking at the state. A pull counts as finished only with its success line
 * and a good status; then the model is saved for both tiers, otherwise the settings stay as they
 * were. One last pull runs over the real transport against a local stub server.
 */
#include "AI/Backends/AICatalog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/OllamaUpgrade.h"
#include "Platform/Prefs.h"

#include "AI/Backends/CatalogFixture.h"
#include "AI/Backends/FakePull.h"
#include "Support/AIStub.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using State = OllamaUpgrade::State;
Q_DECLARE_METATYPE(State)

static const ConnectHelp::MemoryTier kTier{16, "gemma4:12b", "Clear notes.", "7.6 GB"};

class TestOllamaUpgrade : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<Prefs> m_prefs;
    std::unique_ptr<FakePull> m_pull;
    // Declared after the preferences and the fake pull that it is built from, so it is destroyed
    // before them.
    std::unique_ptr<OllamaUpgrade> m_upgrade;
    int m_n = 0;

    // Waits for the pull to settle and returns the state then reached. The check before the wait
    // matters: if the pull has already ended, no further signal comes and the wait would use up
    // its five seconds. After a timeout the state is still downloading, so the caller's comparison
    // fails.
    State endOfPull()
    {
        QSignalSpy changed(m_upgrade.get(), &OllamaUpgrade::stateChanged);
        if (m_upgrade->state().kind == State::Case::downloading)
            changed.wait(5000);
        return m_upgrade->state();
    }

private Q_SLOTS:
    void init()
    {
        m_prefs = std::make_unique<Prefs>(m_dir.filePath(QStringLiteral("settings-%1.json").arg(++m_n)));
        m_pull = std::make_unique<FakePull>();
        // The memory size is passed in as a function, so the results do not depend on the machine.
        // It gives 16 GiB, 17179869184 bytes, which is why the shift is done in quint64: the
        // number does not fit in an int.
        m_upgrade = std::make_unique<OllamaUpgrade>(*m_prefs, m_pull->streamer(), [] { return quint64(16) << 30; });
    }
    void cleanup()
    {
        // Ends the upgrade while the fake pull and the preferences still exist, as init replaces
        // both before it makes the next one.
        m_upgrade.reset();
        AICatalog::setCurrent(ConnectHelp::bundled());
    }

    void aFinishedPullMakesTheModelTheOllamaModelOfBothTiers()
    {
        // The host has a path of its own, and the request below must keep it: "/api/pull" is added
        // after "/ollama", not put in its place.
        m_prefs->set("ai.ollama.host", "http://10.0.0.7:11434/ollama");
        // Set to true so that the last check means something: a finished upgrade hands the
        // connection back to the catalog's care.
        m_prefs->set("ai.model.chosen.ollama", true);
        QSignalSpy status(m_upgrade.get(), &OllamaUpgrade::statusMessage);
        QSignalSpy settings(m_upgrade.get(), &OllamaUpgrade::providerSettingsChanged);
        QSignalSpy fraction(m_upgrade.get(), &OllamaUpgrade::fractionChanged);

        m_upgrade->download(kTier);
        QCOMPARE(m_upgrade->state().kind, State::Case::downloading);
        QCOMPARE(m_pull->requests.size(), 1);
        const HTTPRequest &request = m_pull->requests.first();
        QCOMPARE(request.url, QUrl("http://10.0.0.7:11434/ollama/api/pull"));
        QCOMPARE(request.method, "POST");
        QCOMPARE(request.headers, (QList<QPair<QByteArray, QByteArray>>{{"Content-Type", "application/json"}}));
        // One hour, since a model of several gigabytes can take far longer than an ordinary
        // request.
        QCOMPARE(request.timeout, std::chrono::milliseconds(3600 * 1000));
        QCOMPARE(QJsonDocument::fromJson(request.body).object(),
                 QJsonObject({{"model", "gemma4:12b"}, {"stream", true}}));

        // The first layer alone is a quarter of the catalog's size, not the whole download.
        m_pull->linesFromAnotherThread({R"({"status":"pulling manifest"})",
                                        R"({"status":"pulling","digest":"sha256:1","total":3800000000,"completed":1900000000})"});
        // The lines come in from another thread, so the new fraction shows only after the event
        // loop has run. Reading it straight away could still find the old value.
        QVERIFY(fraction.wait(5000));
        // 1900000000 completed bytes over the tier's 7.6 GB give 0.25. Measured against the
        // layer's own total of 3800000000 it would be 0.5, and the bar would jump back when the
        // next layer began.
        QCOMPARE(m_upgrade->fraction(), 0.25);

        m_pull->lines({R"({"status":"pulling","digest":"sha256:1","total":3800000000,"completed":3800000000})",
                       R"({"status":"verifying sha256 digest"})", R"({"status":"success"})"});
        m_pull->end(200);
        QCOMPARE(endOfPull(), (State{State::Case::done, "Now using gemma4:12b, which gives better notes on this device."}));
        // The one layer reported is complete, 3.8 of 7.6 GB, and success does not lift the
        // fraction to 1. The end of a pull is read from the state, not from the fraction.
        QCOMPARE(m_upgrade->fraction(), 0.5);
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().first().toString(), "Now using gemma4:12b.");
        QCOMPARE(settings.size(), 1);
        const AIConfig config(*m_prefs, false);
        QCOMPARE(config.model(AIProviderKind::ollama, AITier::fast), "gemma4:12b");
        QCOMPARE(config.model(AIProviderKind::ollama, AITier::deep), "gemma4:12b");
        QCOMPARE(m_prefs->boolean("ai.model.chosen.ollama"), false);
    }

    // Each row is a way to end without a valid success. If the server sent an error line, its own
    // words go into the sentence, whether the status is 200 or 404; otherwise the general sentence
    // about a stopped download is used. A status of -1 is no HTTP status but tells the test to
    // drop the connection.
    void aPullWithoutItsSuccessMarkFailsWithTheRightSentence_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sentence");
        const QString stopped = QStringLiteral("The download stopped. Try again — it carries on where it stopped.");
        const QByteArray progress = R"({"status":"pulling","digest":"sha256:1","total":100,"completed":50})";
        QTest::newRow("the last line is an error")
            << QList<QByteArray>{progress, R"({"error":"max retries exceeded: connection reset"})"} << 200
            << "Ollama couldn't download it: max retries exceeded: connection reset";
        QTest::newRow("an error answer") << QList<QByteArray>{R"({"error":"pull model manifest: file does not exist"})"}
                                         << 404 << "Ollama couldn't download it: pull model manifest: file does not exist";
        QTest::newRow("the stream ends early") << QList<QByteArray>{progress} << 200 << stopped;
        // The success line alone is not enough: under status 500 the pull still fails.
        QTest::newRow("success under another status") << QList<QByteArray>{R"({"status":"success"})"} << 500 << stopped;
        QTest::newRow("lines that are not JSON") << QList<QByteArray>{"<html>", "Bad Gateway"} << 502 << stopped;
        QTest::newRow("the connection drops") << QList<QByteArray>{progress} << -1 << stopped;
    }

    void aPullWithoutItsSuccessMarkFailsWithTheRightSentence()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(int, status);
        QFETCH(QString, sentence);
        QSignalSpy settings(m_upgrade.get(), &OllamaUpgrade::providerSettingsChanged);
        m_upgrade->download(kTier);
        m_pull->lines(lines);
        if (status < 0)
            m_pull->drop();
        else
            m_pull->end(status);
        QCOMPARE(endOfPull(), (State{State::Case::failed, sentence}));
        // No settings signal and no saved fast model: a failed pull must leave the user on the
        // model that was in use before.
        QVERIFY(settings.isEmpty());
        QVERIFY(!m_prefs->contains("ai.ollama.fast"));
    }

    void onlyOnePullRunsAndABadTagOrServerSendsNothing()
    {
        m_upgrade->download(kTier);
        // Asks for a different model while the first is still loading. The call is ignored rather
        // than queued, so the request count stays at one even after the first pull is done.
        m_upgrade->download({32, "gemma4:26b-a4b-it-qat", "", "16 GB"});
        QCOMPARE(m_pull->requests.size(), 1);
        m_pull->lines({R"({"status":"success"})"});
        m_pull->end(200);
        QCOMPARE(endOfPull().kind, State::Case::done);

        const State done = m_upgrade->state();
        m_upgrade->download({16, "Bad Tag; rm -rf", "", "1 GB"});
        // None of these is a usable HTTP address: the first has no scheme, QUrl reads "localhost"
        // in the second as the scheme, and the third has no host.
        for (const char *host : {"not a url", "localhost:11434", "http://"}) {
            m_prefs->set("ai.ollama.host", host);
            m_upgrade->download(kTier);
        }
        QCOMPARE(m_pull->requests.size(), 1);
        // The refused calls do not even touch the state, so the message of the finished pull stays
        // visible.
        QCOMPARE(m_upgrade->state(), done);

        // A finished pull may be followed by another.
        m_prefs->remove("ai.ollama.host");
        m_upgrade->download(kTier);
        QCOMPARE(m_pull->requests.size(), 2);
        QCOMPARE(m_pull->requests.last().url, QUrl("http://localhost:11434/api/pull"));
    }

    void aCancelledPullIsIdleAndItsLateLinesChangeNothing()
    {
        m_upgrade->download(kTier);
        m_upgrade->cancel();
        // Checked before any event is processed, so cancelling has to reset the state at once,
        // within the call.
        QCOMPARE(m_upgrade->state(), State{});
        m_pull->lines({R"({"digest":"sha256:1","total":100,"completed":100})", R"({"status":"success"})"});
        m_pull->end(200);
        // Gives the late lines their chance to arrive. Without running the event loop the checks
        // below would pass simply because nothing had been delivered yet.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(m_upgrade->state(), State{});
        QCOMPARE(m_upgrade->fraction(), 0.0);
        QVERIFY(!m_prefs->contains("ai.ollama.deep"));
    }

    void aPullThatOutlivesItsUpgradeReachesNothing()
    {
        m_upgrade->download(kTier);
        // Destroys the upgrade in the middle of its pull. The lines that follow come from another
        // thread and must neither reach the dead object nor save a model.
        m_upgrade.reset();
        m_pull->linesFromAnotherThread({R"({"digest":"sha256:1","total":100,"completed":100})", R"({"status":"success"})"});
        m_pull->end(200);
        QCoreApplication::processEvents();
        QVERIFY(!m_prefs->contains("ai.ollama.deep"));
    }

    void theUpgradeIsOfferedForATooWeakMainModel()
    {
        AICatalog::setCurrent(fixtureCatalog());
        m_prefs->set("ai.ollama.deep", "old:1b:latest");
        QCOMPARE(m_upgrade->suggestion()->model, "mid:12b");
        // Once the saved model is the suggested one, the offer ends.
        m_prefs->set("ai.ollama.deep", "mid:12b");
        QCOMPARE(m_upgrade->suggestion(), std::nullopt);
        // An empty catalog has no tier to offer, so even old:1b, a weak model under the fixture,
        // brings no suggestion.
        AICatalog::setCurrent(ConnectHelp::Catalog{});
        m_prefs->set("ai.ollama.deep", "old:1b");
        QCOMPARE(m_upgrade->suggestion(), std::nullopt);
    }

    // The real road: the application's transport streaming the server's pull, cut into lines as it comes.
    void aPullOverTheTransportFromTheServerFinishes()
    {
        AIStub stub;
        stub.script("/api/pull", {AIStub::ollamaPull(4, 4000000)});
        NetworkTransport transport;
        m_prefs->set("ai.ollama.host", stub.base().toString());
        // A separate object is needed because the one from init is tied to the fake pull. It is
        // declared after the transport, so it goes away first.
        OllamaUpgrade upgrade(*m_prefs, OllamaUpgrade::linesOver(transport), [] { return quint64(16) << 30; });
        QSignalSpy changed(&upgrade, &OllamaUpgrade::stateChanged);
        upgrade.download(kTier);
        QTRY_VERIFY_WITH_TIMEOUT(upgrade.state().kind != State::Case::downloading, 20000);
        QCOMPARE(upgrade.state().kind, State::Case::done);
        QCOMPARE(stub.requestsTo("/api/pull").size(), 1);
        QCOMPARE(AIConfig(*m_prefs, false).model(AIProviderKind::ollama, AITier::fast), "gemma4:12b");

        // A pull cut off before its "success" fails with its sentence, whatever the lines before said.
        AIStub::Reply cut = AIStub::ollamaPull(2, 4000000);
        // Takes off the piece with the success line, so the stream ends in the ordinary way but
        // without its mark.
        cut.pieces.removeLast();
        stub.script("/api/pull", {cut});
        OllamaUpgrade again(*m_prefs, OllamaUpgrade::linesOver(transport), [] { return quint64(16) << 30; });
        again.download(kTier);
        QTRY_VERIFY_WITH_TIMEOUT(again.state().kind != State::Case::downloading, 20000);
        QCOMPARE(again.state().kind, State::Case::failed);
    }

    // Asks the real system rather than the fixed 16 GiB. The bound of 64 MiB is low enough for any
    // machine that runs the tests, and a reading of 0 fails it.
    void thisMachinesMemoryIsKnown() { QVERIFY(OllamaUpgrade::physicalMemory() > (quint64(64) << 20)); }
};

QTEST_GUILESS_MAIN(TestOllamaUpgrade)
#include "tst_ollamaupgrade.moc"
