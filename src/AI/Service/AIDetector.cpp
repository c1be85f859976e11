#include "AI/Service/AIDetector.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Service/ProviderProbe.h"
#include "AI/Service/YourAIs.h"
#include "Platform/OffThread.h"

#include <QPromise>
#include <QUrl>

#include <memory>

AIDetector::AIDetector(ProviderProbe &probe, Prefs &prefs, KeychainStore aiKeys)
    : m_probe(probe), m_prefs(prefs), m_aiKeys(std::move(aiKeys))
{
}

QFuture<std::optional<QStringList>> AIDetector::ollamaModels() const
{
    const QUrl url(AIConfig(m_prefs).ollamaHost());
    const QString host = url.host();
    if (!url.isValid() || (host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1") &&
                           host != QLatin1String("::1")))
        return QtFuture::makeReadyFuture(std::optional<QStringList>());
    return m_probe.ollamaModels(url.toString(), ollamaLimit);
}

QFuture<QList<AIConnection>> AIDetector::detect() const
{
    auto promise = std::make_shared<QPromise<QList<AIConnection>>>();
    promise->start();
    ollamaModels().then([promise, keys = m_aiKeys, owner = &m_probe](const std::optional<QStringList> &models) {
        const bool ollama = models && !models->isEmpty();
        OffThread::run(
            owner,
            [keys] {
                QList<AIConnection> keyed;
                const AIKeys aiKeys(keys);
                for (const char *id : {"gemini", "claude", "openai", "xai", "openrouter", "custom"}) {
                    const std::optional<QString> key = aiKeys.key(OpenAIPreset::named(QLatin1String(id)));
                    if (key && !key->isEmpty())
                        keyed.append(AIConnection::key(QLatin1String(id)));
                }
                return keyed;
            },
            [promise, ollama](QList<AIConnection> keyed) {
                if (ollama)
                    keyed.prepend(AIConnection::ollama());
                promise->addResult(keyed);
                promise->finish();
            });
    });
    return promise->future();
}

QFuture<QList<AIConnection>> AIDetector::suggestions(const YourAIs &yourAIs) const
{
    const QList<AIConnection> listed = yourAIs.list();
    return detect().then([listed](const QList<AIConnection> &found) {
        QList<AIConnection> fresh;
        for (const AIConnection &connection : found)
            if (!listed.contains(connection))
                fresh.append(connection);
        return fresh;
    });
}
