#pragma once

#include "AI/Backends/AIProvider.h"
#include "AI/Backends/ClaudeCLI.h"
#include "Platform/KeychainStore.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <optional>

class ClaudeService;
class Prefs;
class SecretStore;

// The start's clean-ups of stored AI state from earlier versions: the list of the user's AIs filled once
// from the settings that came before it, withdrawn presets taken out of the list, the keyring and the model
// settings (with one notice), and the keyring items of task-app integrations that no longer exist.
// Thread: main thread; the tool's probe and the keyring's reads run on the pool, `removeTaskAppKeys` on any
// thread. Failure: nothing throws; a keyring that fails counts as holding nothing, and a failed probe only
// leaves ChatGPT out.
namespace AIMigration {

struct Probes {
    // Where a command-line tool is, or none; called on the pool (it may ask the login shell).
    std::function<std::optional<QString>(AIProviderKind)> locate;
    // The tool's status; its future is fulfilled on the caller's thread.
    std::function<QFuture<ClaudeCLI::Status>(AIProviderKind)> check;
};

// Fills "ai.yours" once; the future ends when the flag is set. `owner` receives the pool's answer.
QFuture<void> fillYourAIs(QObject *owner, Prefs &prefs, const KeychainStore &aiKeys, Probes probes);
// Returns the notice it set on the service, or none.
std::optional<QString> removeWithdrawnPresets(ClaudeService &claude, Prefs &prefs, const KeychainStore &aiKeys);
void removeTaskAppKeys(SecretStore &secrets);

// The name of a withdrawn preset in the notice.
QString withdrawnName(const QString &presetID);

} // namespace AIMigration
