#include "AI/Service/ProviderProbe.h"

#include "AI/AILog.h"
#include "AI/Backends/AICLI.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Backends/BuiltInAI.h"
#include "Platform/LinuxWordings.h"
#include "AI/Service/MainThreadOutcome.h"
#include "Net/HTTPTransport.h"
#include "Platform/Clock.h"
#include "Platform/KeyFormats.h"
#include "Platform/Prefs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QUrl>

#include <memory>

namespace {

QFuture<ProbeResult> finished(ProbeResult result)
{
    QPromise<ProbeResult> promise;
    promise.start();
    promise.addResult(std::move(result));
    promise.finish();
    return promise.future();
}

ProbeResult failed(const QString &sentence) { return {ClaudeCLI::Failed{sentence}, {}, false}; }

// The server's address with "api/tags" appended as a path component, or none when it isn't an address.
std::optional<QUrl> tagsURL(const QString &host)
{
    QUrl url(host, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("api/tags"));
    return url;
}

// The "models" array of a tags reply, or none when the body is not a JSON object holding one.
std::optional<QJsonArray> modelsOf(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject() || !document.object().value(QLatin1String("models")).isArray())
        return std::nullopt;
    return document.object().value(QLatin1String("models")).toArray();
}

// The "name" texts of a tags reply's models, in order, objects without one passed over; none when the body
// is not such a reply or a model is not an object.
std::optional<QStringList> namesOf(const QByteArray &body)
{
    const std::optional<QJsonArray> models = modelsOf(body);
    if (!models)
        return std::nullopt;
    QStringList installed;
    for (const QJsonValue &model : *models) {
        if (!model.isObject())
            return std::nullopt;
        if (model[QLatin1String("name")].isString())
            installed.append(model[QLatin1String("name")].toString());
    }
    return installed;
}

QString countSentence(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" model") + (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" installed");
}

} // namespace

ProviderProbe::ProviderProbe(Prefs &prefs, Clock &clock, HTTPTransport &transport, KeychainStore aiKeys, CLIHost host,
                             QObject *parent)
    : QObject(parent), m_prefs(prefs), m_clock(clock), m_transport(transport), m_aiKeys(std::move(aiKeys)),
      m_host(std::move(host))
{
}

QString ProviderProbe::ollamaNotRunning(const QString &host)
{
    return QStringLiteral("Ollama isn't running at ") + host + QStringLiteral(". ") + LinuxWordings::startOllama() +
           QStringLiteral(", or choose Connect Another AI… (Settings ▸ AI) to install it.");
}

ProviderProbe::~ProviderProbe() { m_keyring.waitForDone(); }

QFuture<ProbeResult> ProviderProbe::check(AIProviderKind kind)
{
    const AIConfig config(m_prefs);
    switch (kind) {
    case AIProviderKind::claudeCode:
        return OffThread::run(
            this,
            [override = config.cliPath(kind), host = m_host] { return ClaudeCLI::check(override, host); },
            [](std::pair<ClaudeCLI::Status, ClaudeCLI::Capabilities> found) {
                return ProbeResult{found.first, found.second, true};
            });
    case AIProviderKind::codex:
    case AIProviderKind::gemini:
        return OffThread::run(
            this, [kind, override = config.cliPath(kind), host = m_host] { return AICLI::check(kind, override, host); },
            [](std::pair<ClaudeCLI::Status, bool> found) { return ProbeResult{found.first, {}, found.second}; });
    case AIProviderKind::ollama:
        return checkOllama();
    case AIProviderKind::openAICompatible:
        return checkEndpoint();
    case AIProviderKind::builtIn:
        break;
    }
    const BuiltInAI::Availability availability = BuiltInAI::availability();
    if (BuiltInAI::isAvailable(availability))
        return finished({ClaudeCLI::Ready{QStringLiteral("on-device"), QStringLiteral("on this device")}, {}, false});
    return finished(failed(std::get<BuiltInAI::Unavailable>(availability).reason));
}

QFuture<ProbeResult> ProviderProbe::checkOllama()
{
    const QString host = AIConfig(m_prefs).ollamaHost();
    const std::optional<QUrl> url = tagsURL(host);
    if (!url)
        return finished(failed(QStringLiteral("“") + host + QStringLiteral("” isn't a valid address.")));

    // The transport's time-out counts idle time; a server that trickles a byte now and then would hold the
    // probe for ever, so the limit is a whole time of our own that cancels the request.
    struct Run {
        QPromise<ProbeResult> promise;
        QFuture<HTTPResponse> request;
        ScheduledCall limit;
        bool done = false;
    };
    auto run = std::make_shared<Run>();
    run->promise.start();
    const QString notRunning = ollamaNotRunning(host);
    const auto finish = [run](ProbeResult result) {
        if (run->done)
            return;
        run->done = true;
        run->limit.cancel();
        // A finished request is left alone: its transport is tearing down the watcher that a cancel would
        // reach from this thread.
        if (!run->request.isFinished())
            run->request.cancel();
        run->promise.addResult(std::move(result));
        run->promise.finish();
    };
    HTTPRequest request;
    request.url = *url;
    request.timeout = ollamaLimit;
    run->request = m_transport.send(request);
    run->limit = m_clock.schedule(ollamaLimit, this, [finish, notRunning] { finish(failed(notRunning)); });
    MainThreadOutcome::onOwnerThread(this, run->request,
                             [finish, notRunning, host](std::optional<HTTPResponse> reply, std::exception_ptr) {
                                 if (!reply || reply->status != 200)
                                     return finish(failed(notRunning));
                                 const qsizetype count = modelsOf(reply->body).value_or(QJsonArray()).size();
                                 finish({ClaudeCLI::Ready{host, countSentence(count)}, {}, false,
                                         namesOf(reply->body).value_or(QStringList())});
                             });
    return run->promise.future();
}

QFuture<ProbeResult> ProviderProbe::checkEndpoint()
{
    // The keyring may take its time (a locked one asks the user), so the whole check runs on the pool.
    return OffThread::run(
        this,
        [prefs = &m_prefs, keys = m_aiKeys] {
            const AIConfig config(*prefs);
            const OpenAIPreset preset = config.openAIPreset();
            const QString base = config.openAIBaseURL();
            const QUrl url(base, QUrl::StrictMode);
            if (base.isEmpty() || !url.isValid() || !url.scheme().startsWith(QLatin1String("http")))
                return failed(QStringLiteral("Set the endpoint's base URL in Settings ▸ AI."));
            const AIKeys aiKeys(keys);
            const QString host = url.host();
            const bool custom = preset.id == QLatin1String("custom");
            if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || aiKeys.key(preset))
                return ProbeResult{ClaudeCLI::Ready{base, custom ? QStringLiteral("custom endpoint") : preset.name},
                                   {},
                                   false};
            if (!prefs->contains(QStringLiteral("ai.provider"))) {
                bool anyKey = false;
                for (const OpenAIPreset &other : OpenAIPreset::all())
                    if (aiKeys.key(other) && !aiKeys.key(other)->isEmpty()) {
                        anyKey = true;
                        break;
                    }
                if (!anyKey)
                    return failed(QStringLiteral("No AI is connected yet. Choose Connect Another AI… (Settings ▸ AI) "
                                                 "to connect one in a few clicks."));
            }
            return failed(QStringLiteral("Add your ") + (custom ? QString() : preset.name + u' ') +
                          QStringLiteral("API key in Settings ▸ AI."));
        },
        [](ProbeResult result) { return result; }, m_keyring);
}

QFuture<std::optional<QStringList>> ProviderProbe::ollamaModels(const QString &host, std::chrono::milliseconds idle)
{
    auto promise = std::make_shared<QPromise<std::optional<QStringList>>>();
    promise->start();
    const auto finish = [promise](std::optional<QStringList> result) {
        promise->addResult(std::move(result));
        promise->finish();
    };
    const std::optional<QUrl> url = tagsURL(host);
    if (!url) {
        finish(std::nullopt);
        return promise->future();
    }
    HTTPRequest request;
    request.url = *url;
    request.timeout = idle;
    MainThreadOutcome::onOwnerThread(this, m_transport.send(request), [finish](std::optional<HTTPResponse> reply, std::exception_ptr) {
        finish(reply && reply->status == 200 ? namesOf(reply->body) : std::nullopt);
    });
    return promise->future();
}

QFuture<std::optional<QStringList>> ProviderProbe::missingOllamaModels(const QStringList &wanted, const QString &host)
{
    return ollamaModels(host, std::chrono::milliseconds(0)).then([wanted](const std::optional<QStringList> &installed) {
        if (!installed)
            return std::optional<QStringList>();
        QStringList missing;
        for (const QString &name : wanted)
            if (!hasModel(*installed, name))
                missing.append(name);
        return std::optional<QStringList>(missing);
    });
}

bool ProviderProbe::hasModel(const QStringList &installed, const QString &name)
{
    return std::any_of(installed.begin(), installed.end(), [&name](const QString &have) {
        return have == name || have.startsWith(name + u':');
    });
}
