#pragma once

#include "AI/Backends/AIProvider.h"
#include "AI/Backends/CLIHost.h"
#include "AI/Backends/ClaudeCLI.h"
#include "Platform/KeychainStore.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <chrono>
#include <optional>

class Clock;
class HTTPTransport;
class Prefs;

// What a probe found out about one back-end kind, without asking a model anything.
struct ProbeResult {
    ClaudeCLI::Status status;
    ClaudeCLI::Capabilities caps;
    // The command-line tool writes JSON events.
    bool jsonEvents = false;
    // The names of the models a running Ollama server listed, in its order; none for other back ends.
    std::optional<QStringList> ollamaModels;
    bool operator==(const ProbeResult &) const = default;
};

// Finds out whether a back-end kind can be used now: a command-line tool's place and sign-in, the models a
// local Ollama server holds, an endpoint's address and key, the on-device model. The tools' probes and the
// keyring run on the pool and the server is asked through the transport, so the caller's thread never waits.
// Thread: made and called on one thread (the main thread), where every future is fulfilled. Failure: nothing
// throws; every trouble is a `failed` status whose sentence says what to do.
class ProviderProbe : public QObject {
    Q_OBJECT
public:
    ProviderProbe(Prefs &prefs, Clock &clock, HTTPTransport &transport, KeychainStore aiKeys, CLIHost host,
                  QObject *parent = nullptr);
    // Waits for a check still reading the settings and the keyring, which may go right after the probe.
    ~ProviderProbe() override;

    // Never `checking`.
    QFuture<ProbeResult> check(AIProviderKind kind);
    // The wanted models the Ollama server at `host` lacks, in the order given; none when it couldn't be asked.
    QFuture<std::optional<QStringList>> missingOllamaModels(const QStringList &wanted, const QString &host);
    // The names of the models the Ollama server at `host` holds, in its order; none when it couldn't be asked
    // or its answer is not a list of models. `idle`: how long the server may stay silent; zero waits for ever.
    QFuture<std::optional<QStringList>> ollamaModels(const QString &host, std::chrono::milliseconds idle);

    // Whether the server's list holds the model: by its name, or by its name and a tag (":latest" or another).
    static bool hasModel(const QStringList &installed, const QString &name);

    // The whole time an Ollama probe may take, however the server trickles.
    static constexpr std::chrono::milliseconds ollamaLimit{4000};
    static QString ollamaNotRunning(const QString &host);

private:
    QFuture<ProbeResult> checkOllama();
    QFuture<ProbeResult> checkEndpoint();

    Prefs &m_prefs;
    Clock &m_clock;
    HTTPTransport &m_transport;
    KeychainStore m_aiKeys;
    CLIHost m_host;
    // The endpoint's check reads the settings and the keyring: it runs here, so that it ends with the probe.
    QThreadPool m_keyring;
};
