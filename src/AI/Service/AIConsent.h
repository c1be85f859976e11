#pragma once

#include "AI/Backends/AIConnection.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class Prefs;

// One outside party that may receive the user's notes: an AI connection, the web search service or the
// private cloud. A custom endpoint and an Ollama server carry the host they were made for, read once from the
// settings together with the address a request goes to, so a consent always belongs to the host that
// would receive the notes, even when the settings change meanwhile.
struct ConsentParty {
    enum class Kind { ai, webSearch, privateCloud };
    Kind kind = Kind::ai;
    std::optional<AIConnection> connection;
    // The custom endpoint's or the Ollama server's host; empty for other parties.
    QString host;
    bool operator==(const ConsentParty &) const = default;

    static ConsentParty webSearch() { return {Kind::webSearch, std::nullopt, {}}; }
    static ConsentParty privateCloud() { return {Kind::privateCloud, std::nullopt, {}}; }
    // The party a connection stands for under the current settings.
    static ConsentParty of(const AIConnection &connection, const Prefs &prefs);
};

// Consent per party, stored as one boolean per party in the settings: true allows, anything else does not.
// Thread: any (reads the settings; `require` posts its question to the prompt's thread). Failure: only
// `require` throws, a ClaudeFailureError whose sentence says the party gets nothing until the user allows it.
namespace AIConsent {
// The settings key of a party, or none when the party needs no consent (the on-device model, an Ollama
// server on this machine).
std::optional<QString> key(const ConsentParty &party);
// The party's name inside a sentence.
QString inSentence(const ConsentParty &party, const Prefs &prefs);
// The party's name in the settings list.
QString listName(const ConsentParty &party, const Prefs &prefs);
QString title(const ConsentParty &party, const Prefs &prefs);
QString message(const ConsentParty &party, const Prefs &prefs);
bool isAllowed(const ConsentParty &party, const Prefs &prefs);

// One stored consent as the settings list shows it: its key and the name to show.
struct Granted {
    QString key;
    QString name;
    bool operator==(const Granted &) const = default;
};
// Every consent stored as true: the user's AIs in their order, then web search and the private cloud, then
// any other stored consent (an AI no longer listed, an earlier custom host), so each can be seen and stopped.
QList<Granted> grantedParties(const QList<AIConnection> &yourAIs, const Prefs &prefs);
void withdraw(const QString &key, Prefs &prefs);
} // namespace AIConsent

class AIConsentPrompt;

namespace AIConsent {
// Returns when the party may receive notes; otherwise hands the question to `prompt` (on its thread, never
// waiting for it) and throws at once.
void require(const ConsentParty &party, bool again, const Prefs &prefs, AIConsentPrompt *prompt);
} // namespace AIConsent

// The one pending consent question and the user's answers. "Not Now" is kept in memory for this launch only.
// Thread: main thread only. Failure: none.
class AIConsentPrompt : public QObject {
    Q_OBJECT
public:
    explicit AIConsentPrompt(Prefs &prefs, QObject *parent = nullptr);

    std::optional<ConsentParty> pending() const { return m_pending; }
    // Puts a question up unless one is up, the party needs none or is allowed, or (`again` false) the user
    // said "Not Now" to it in this launch.
    void ask(const ConsentParty &party, bool again);
    void allow();
    void notNow();
    // Called with the party each time the user allows one; never removed.
    void onAllow(std::function<void(const ConsentParty &)> handler) { m_onAllow.append(std::move(handler)); }

Q_SIGNALS:
    void pendingChanged();

private:
    void setPending(const std::optional<ConsentParty> &party);

    Prefs &m_prefs;
    std::optional<ConsentParty> m_pending;
    QSet<QString> m_notNowThisLaunch;
    QList<std::function<void(const ConsentParty &)>> m_onAllow;
};
