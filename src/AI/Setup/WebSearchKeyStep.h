#pragma once

#include <QUrl>
#include <memory>

class AISetupController;
class KeyRoute;
class WebSearchKeys;

// The web search option's test: one real search with the pending key, then the key to the keyring and the
// connected screen. It connects research's way to the web, not an AI, so the AI back end stays as it was.
// Thread: main thread only; the search's reply is taken on the main thread. Failure: every failure is a plain
// sentence through the controller's `fail`, without details; a failed test keeps the key pending.
class WebSearchKeyStep {
public:
    // `tavily`: the search service's address (https, or http to 127.0.0.1 or ::1; anything else gives the real one).
    WebSearchKeyStep(AISetupController &setup, KeyRoute &keys, QUrl tavily);
    ~WebSearchKeyStep();

    void runSearchKeyTest();

private:
    enum class Outcome { found, limit, rejected, offline, other };
    void answered(int generation, const QString &key, Outcome outcome);

    AISetupController &m_setup;
    KeyRoute &m_keys;
    QUrl m_tavily;
    std::unique_ptr<WebSearchKeys> m_store;
};
