#include "AI/Service/AIMigration.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIConnection.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/YourAIs.h"
#include "Platform/BuildFlavor.h"
#include "Platform/KeychainNames.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"
#include "Platform/Setting.h"
#include "Platform/SupportFolder.h"

#include <QLocale>
#include <QPromise>

#include <algorithm>
#include <memory>

namespace {

const Setting<bool> migrated{"ai.yours.migrated.1", false};
const Setting<bool> notified{"ai.removedProviders.notified.1", false};
const Setting<QStringList> yours{"ai.yours", {}};
const Setting<bool> aiEverConnected{"aiSetup.everConnected", false};

const QStringList presetOrder{"gemini", "claude", "openai", "xai", "openrouter", "custom"};

// The presets whose key the keyring holds. Asked on the pool: a keyring answers over the session bus, and a
// locked one waits for the user.
QStringList presetsWithKeys(const KeychainStore &aiKeys)
{
    const AIKeys keys(aiKeys);
    QStringList ids;
    for (const QString &id : presetOrder)
        if (keys.key(OpenAIPreset::named(id)))
            ids.append(id);
    return ids;
}

void finishFill(Prefs &prefs, const KeychainStore &aiKeys, QList<AIConnection> found, bool chatGPTReady,
                const QStringList &withKeys)
{
    if (chatGPTReady)
        found.append(AIConnection::chatGPT());
    // Ollama's settings tell of an AI in use only when an AI was ever chosen or connected: an address written
    // before the first start connects nothing, and listing it would call it connected while no AI is.
    const bool everUsed = prefs.contains(QStringLiteral("ai.provider")) || aiEverConnected.read(prefs);
    for (const char *key : {"ai.ollama.fast", "ai.ollama.deep", "ai.ollama.host"})
        if (everUsed && prefs.contains(QLatin1String(key))) {
            found.append(AIConnection::ollama());
            break;
        }
    for (const QString &id : withKeys)
        found.append(AIConnection::key(id));
    const YourAIs list(prefs, aiKeys);
    for (const AIConnection &connection : std::as_const(found))
        list.add(connection);
    migrated.write(prefs, true);
}

} // namespace

namespace AIMigration {

QString withdrawnName(const QString &presetID)
{
    static const QHash<QString, QString> names{{"deepseek", "DeepSeek"}, {"kimi", "Kimi"},   {"mistral", "Mistral"},
                                               {"qwen", "Qwen"},         {"nvidia", "NVIDIA"}, {"groq", "Groq"}};
    return names.value(presetID, presetID);
}

QFuture<void> fillYourAIs(QObject *owner, Prefs &prefs, const KeychainStore &aiKeys, Probes probes)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    if (migrated.read(prefs)) {
        promise->finish();
        return future;
    }
    const AIConnection active = AIConnection::active(AIConfig(prefs));
    auto ended = std::make_shared<bool>(false);
    const auto done = [owner, promise, ended, &prefs, aiKeys, active](bool chatGPTReady) {
        if (std::exchange(*ended, true))
            return;
        // Whether the active AI is set up may take its key from the keyring too.
        OffThread::run(
            owner,
            [&prefs, aiKeys, active] {
                QList<AIConnection> found;
                if (YourAIs(prefs, aiKeys).isSetUp(active))
                    found.append(active);
                return std::pair{found, presetsWithKeys(aiKeys)};
            },
            [promise, &prefs, aiKeys, chatGPTReady](std::pair<QList<AIConnection>, QStringList> read) {
                finishFill(prefs, aiKeys, read.first, chatGPTReady, read.second);
                promise->finish();
            })
            .onCanceled([promise] { promise->finish(); });
    };
    OffThread::run(
        owner, [locate = probes.locate] { return locate ? locate(AIProviderKind::codex) : std::nullopt; },
        [done, check = probes.check](std::optional<QString> located) {
            if (!located || !check)
                return done(false);
            // A probe that fails or is cancelled only leaves ChatGPT out.
            check(AIProviderKind::codex)
                .then([done](QFuture<ClaudeCLI::Status> probed) {
                    bool ready = false;
                    try {
                        ready = probed.resultCount() > 0 && std::holds_alternative<ClaudeCLI::Ready>(probed.result());
                    } catch (...) {
                    }
                    done(ready);
                })
                .onCanceled([done] { done(false); });
        });
    return future;
}

std::optional<QString> removeWithdrawnPresets(ClaudeService &claude, Prefs &prefs, const KeychainStore &aiKeys)
{
    const QSet<QString> &removedIDs = OpenAIPreset::removedIDs();
    QStringList list = yours.read(prefs);
    QSet<QString> withdrawn;
    for (const QString &entry : std::as_const(list))
        if (entry.startsWith(QLatin1String("key:")) && removedIDs.contains(entry.mid(4)))
            withdrawn.insert(entry.mid(4));
    const std::optional<QString> chosen = prefs.string(QStringLiteral("ai.openai.preset"));
    const bool chosenWithdrawn = chosen && removedIDs.contains(*chosen);
    const bool onEndpoint = claude.provider() == AIProviderKind::openAICompatible;
    if (chosenWithdrawn)
        withdrawn.insert(*chosen);
    if (withdrawn.isEmpty())
        return std::nullopt;
    QStringList sorted(withdrawn.begin(), withdrawn.end());
    sorted.sort();

    list.removeIf([&withdrawn](const QString &entry) {
        return entry.startsWith(QLatin1String("key:")) && withdrawn.contains(entry.mid(4));
    });
    yours.write(prefs, list);
    const AIKeys keys(aiKeys);
    for (const QString &id : std::as_const(sorted)) {
        OpenAIPreset gone = OpenAIPreset::named(QStringLiteral("openrouter"));
        gone.id = id; // the table no longer holds it; its key's account is all that is needed
        keys.setKey(QString(), gone);
        prefs.remove(QStringLiteral("ai.openai.") + id + QStringLiteral(".fast"));
        prefs.remove(QStringLiteral("ai.openai.") + id + QStringLiteral(".deep"));
    }

    std::optional<QString> replacement;
    if (chosenWithdrawn) {
        AIConfig(prefs).setOpenAIPreset(OpenAIPreset::named(QStringLiteral("openrouter")));
        if (onEndpoint) {
            const YourAIs yourAIs(prefs, aiKeys);
            for (const AIConnection &candidate : yourAIs.list()) {
                if (candidate == AIConnection::key(QStringLiteral("openrouter")) || !candidate.allowed() ||
                    !yourAIs.isSetUp(candidate))
                    continue;
                yourAIs.activate(candidate, claude);
                replacement = candidate.shortName(prefs);
                break;
            }
            if (!replacement)
                claude.setProvider(AIProviderKind::openAICompatible);
        }
    }
    if (notified.read(prefs))
        return std::nullopt;
    notified.write(prefs, true);
    QStringList names;
    for (const QString &id : std::as_const(sorted))
        names.append(withdrawnName(id));
    QString notice = QStringLiteral("Velt no longer offers ") + QLocale().createSeparatedList(names) +
                     QStringLiteral(". Your notes are unchanged.");
    if (replacement)
        notice += QStringLiteral(" Velt now uses ") + *replacement + u'.';
    notice += QStringLiteral(" For many of the same models with one key, connect OpenRouter in Settings ▸ AI.");
    claude.setSwitchNotice(notice);
    return notice;
}

void removeTaskAppKeys(SecretStore &secrets)
{
    const KeychainStore integrations(
        KeychainNames::service(QStringLiteral("integrations"), BuildFlavor::appStore(), SupportFolder::bundleID()),
        secrets);
    for (const char *account : {"reminders", "todoist", "asana", "jira"})
        integrations.deleteItem(QLatin1String(account));
}

} // namespace AIMigration
