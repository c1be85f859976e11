#include "AI/Backends/AICatalog.h"
#include "AI/Backends/AIConnection.h"
#include "AI/Backends/ConnectHelpLoader.h"
#include "AI/Backends/ModelChoice.h"
#include "AI/Service/ConnectHelpStart.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/Messages.h"
#include "Net/HTTPTransport.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Answers every request with one reply, without any network.
class CannedTransport : public HTTPTransport {
public:
    HTTPResponse reply;
    QList<QUrl> asked;

    QFuture<HTTPResponse> send(const HTTPRequest &request) override
    {
        asked.append(request.url);
        QPromise<HTTPResponse> promise;
        promise.start();
        promise.addResult(reply);
        promise.finish();
        return promise.future();
    }
};

// The built-in catalog with OpenRouter recommending another model.
QByteArray publishedCatalog()
{
    QJsonObject json = ConnectHelp::toJson(ConnectHelp::bundled());
    QJsonArray providers = json["providers"].toArray();
    QJsonObject openrouter = providers[5].toObject();
    Q_ASSERT(openrouter["id"] == "openrouter");
    openrouter["recommended_model"] = QJsonObject{{"model", "vendor/newer:free"}, {"fallback", "vendor/small:free"}};
    providers[5] = openrouter;
    json["providers"] = providers;
    return QJsonDocument(json).toJson();
}

} // namespace

class TestConnectHelpStart : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void theStartMakesThePublishedHelpTheCatalogInUseAndMovesOffARetiredModel()
    {
        QCOMPARE(AICatalog::source(), ConnectHelpSource::bundled("not loaded yet"));
        Prefs prefs(m_dir.filePath("settings.json"));
        prefs.set("ai.provider", "openAICompatible");
        const AIConnection openrouter = AIConnection::key("openrouter");
        const auto keys = *ModelChoice::keys(openrouter);
        prefs.set(keys.second, "vendor/withdrawn");
        Messages messages;
        ManualClock clock;
        Lifecycle lifecycle(clock);
        CannedTransport transport;
        transport.reply = HTTPResponse{200, {}, publishedCatalog(), {}};
        QObject context;

        ConnectHelpStart::add(lifecycle, transport, prefs, messages, &context);
        QCOMPARE(transport.asked.size(), 0);
        lifecycle.runStartSteps();

        QTRY_COMPARE(AICatalog::source(), ConnectHelpSource::published());
        QCOMPARE(transport.asked, QList<QUrl>{ConnectHelpLoader::remoteURL()});
        QCOMPARE(AICatalog::current().provider("openrouter")->recommendedModel->model, "vendor/newer:free");
        QCOMPARE(messages.statusMessage(),
                 "vendor/withdrawn is no longer offered by OpenRouter, so Velt now uses vendor/newer:free.");
        QCOMPARE(prefs.string(keys.second), "vendor/newer:free");
    }
};

QTEST_GUILESS_MAIN(TestConnectHelpStart)
#include "tst_connecthelpstart.moc"
