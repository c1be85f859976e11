#pragma once

#include "AI/Backends/AIConnection.h"
#include "Platform/KeychainStore.h"

#include <QFuture>
#include <QList>
#include <QStringList>

#include <optional>

class Prefs;
class ProviderProbe;
class YourAIs;

// Finds AIs that are already usable here and not yet among the user's: a local Ollama server that holds
// models, and API keys already in the keyring. Command-line tools are left to the AI list's own clean-ups.
// Thread: made and called on the probe's thread (the main thread), where every future is fulfilled; the
// keyring is read on the pool. Failure: nothing throws; a server that can't be asked and a keyring that can't
// be read find nothing.
class AIDetector {
public:
    AIDetector(ProviderProbe &probe, Prefs &prefs, KeychainStore aiKeys);

    // The local Ollama server's models; none, without asking, when the saved host is another machine.
    QFuture<std::optional<QStringList>> ollamaModels() const;
    // Ollama when its server holds models, then the presets with a stored key, in a fixed order.
    QFuture<QList<AIConnection>> detect() const;
    // What `detect` finds that the user's list does not hold yet.
    QFuture<QList<AIConnection>> suggestions(const YourAIs &yourAIs) const;

    // The idle time the local server is given: detection must not hold up the setup.
    static constexpr std::chrono::milliseconds ollamaLimit{2000};

private:
    ProviderProbe &m_probe;
    Prefs &m_prefs;
    KeychainStore m_aiKeys;
};
