/*
 * Decides whether a party may receive the user's data and records the answer. `key` maps a party
 * to its settings entry, and the permission check, the prompt and the list of consents all work
 * through that entry. `require` is the barrier before sending: it returns when consent is stored,
 * otherwise it queues the question to the prompt and throws, so the caller must try again later.
 * The prompt holds one question at a time, stores a yes, and then tells its handlers. For the
 * settings list the way is reversed, from stored keys back to parties and names.
 */
#include "AI/Service/AIConsent.h"

#include "AI/AILog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/ClaudeFailure.h"
#include "AI/Service/AIMigration.h"
#include "Platform/Prefs.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

namespace {

// The two longer prefixes begin with this one. A scan by kPrefix therefore finds every stored
// consent, but code that tells them apart must test the longer ones first. Changing a prefix would
// cut off the consents already stored under it.
const QString kPrefix = QStringLiteral("ai.consent.");
const QString kCustomPrefix = QStringLiteral("ai.consent.key.custom.");
const QString kOllamaPrefix = QStringLiteral("ai.consent.ollama.");

// Scheme and port are dropped, so two addresses on the same host share one consent.
QString hostOf(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() ? url.host() : QString();
}

bool isLoopback(const QString &host)
{
    // QHostAddress reads numeric addresses and looks up no names, so "localhost" needs its own
    // test. Another name that points to this machine isn't recognised and needs consent.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// As AIConfig reads it, without needing a writable store.
QString ollamaHost(const Prefs &prefs)
{
    const QString stored = prefs.string(QStringLiteral("ai.ollama.host")).value_or(QString());
    // An unset and an empty setting both mean the default address.
    return stored.isEmpty() ? AIConfig::defaultOllamaHost() : stored;
}

} // namespace

ConsentParty ConsentParty::of(const AIConnection &connection, const Prefs &prefs)
{
    ConsentParty party{Kind::ai, connection, {}};
    if (connection.kind() == AIConnection::Case::ollama)
        party.host = hostOf(ollamaHost(prefs));
    else if (connection == AIConnection::key(QStringLiteral("custom")))
        party.host = hostOf(prefs.string(QStringLiteral("ai.openai.customBaseURL")).value_or(QString()));
    return party;
}

namespace AIConsent {

// An empty result counts as permission in isAllowed, so a new connection that sends data elsewhere
// must get a key here. The default case sees to that for cases not named.
std::optional<QString> key(const ConsentParty &party)
{
    switch (party.kind) {
    case ConsentParty::Kind::webSearch:
        return QStringLiteral("ai.consent.websearch");
    case ConsentParty::Kind::privateCloud:
        return QStringLiteral("ai.consent.privateCloud");
    case ConsentParty::Kind::ai:
        break;
    }
    // Every party of kind `ai` must carry a connection, as it is read here unchecked. The two
    // kinds without one have returned above.
    const AIConnection &connection = *party.connection;
    switch (connection.kind()) {
    case AIConnection::Case::builtIn:
        return std::nullopt;
    case AIConnection::Case::ollama:
        // A server on this machine keeps the notes here; one elsewhere is a party like any other.
        if (party.host.isEmpty() || isLoopback(party.host))
            return std::nullopt;
        return kOllamaPrefix + party.host;
    case AIConnection::Case::key:
        // The host is part of the key, so pointing the custom endpoint at another host asks again,
        // and going back finds the earlier answer.
        if (connection.presetID() == QLatin1String("custom"))
            return kCustomPrefix + party.host;
        return kPrefix + connection.id();
    default:
        return kPrefix + connection.id();
    }
}

static QString aiName(const ConsentParty &party, const Prefs &prefs, bool inSentence)
{
    const AIConnection &connection = *party.connection;
    switch (connection.kind()) {
    case AIConnection::Case::claudeCode:
        return QStringLiteral("Claude (Anthropic)");
    case AIConnection::Case::chatGPT:
        return QStringLiteral("ChatGPT (OpenAI)");
    case AIConnection::Case::geminiCLI:
        return QStringLiteral("Gemini (Google)");
    case AIConnection::Case::ollama:
        // A key exists only for a server that needs consent, and that one is named by its host. A
        // local server goes by its short name.
        if (key(party))
            return (inSentence ? QStringLiteral("the Ollama server at ") : QStringLiteral("Ollama at ")) + party.host;
        return connection.shortName(prefs);
    case AIConnection::Case::builtIn:
        return connection.shortName(prefs);
    case AIConnection::Case::key:
        break;
    }
    if (connection.presetID() == QLatin1String("claude"))
        return QStringLiteral("Claude (Anthropic)");
    if (connection.presetID() == QLatin1String("custom")) {
        // The host the party was made for, which may differ from the one saved now.
        const QString shortName = party.host.isEmpty() ? QStringLiteral("Not listed service") : party.host;
        return inSentence ? QStringLiteral("the AI at ") + shortName : shortName;
    }
    return connection.shortName(prefs);
}

QString inSentence(const ConsentParty &party, const Prefs &prefs)
{
    switch (party.kind) {
    case ConsentParty::Kind::webSearch:
        return QStringLiteral("Tavily");
    case ConsentParty::Kind::privateCloud:
        return QStringLiteral("Apple's Private Cloud Compute");
    case ConsentParty::Kind::ai:
        break;
    }
    return aiName(party, prefs, true);
}

QString listName(const ConsentParty &party, const Prefs &prefs)
{
    // The two forms differ only for an AI: "the Ollama server at studio" in a sentence, "Ollama at
    // studio" in the list.
    if (party.kind != ConsentParty::Kind::ai)
        return inSentence(party, prefs);
    return aiName(party, prefs, false);
}

QString title(const ConsentParty &party, const Prefs &prefs)
{
    switch (party.kind) {
    case ConsentParty::Kind::privateCloud:
        return QStringLiteral("Send long notes to Apple's Private Cloud Compute?");
    case ConsentParty::Kind::webSearch:
        return QStringLiteral("Send names and companies to Tavily?");
    case ConsentParty::Kind::ai:
        break;
    }
    return QStringLiteral("Send your notes to ") + inSentence(party, prefs) + u'?';
}

QString message(const ConsentParty &party, const Prefs &prefs)
{
    const QString n = inSentence(party, prefs);
    switch (party.kind) {
    case ConsentParty::Kind::privateCloud:
        return QStringLiteral("Some notes and recordings are too long for the AI on this device, and so are Ask Notes "
                              "and chats across many notes. Velt can send just those to ") +
               n +
               QStringLiteral(", Apple's own servers for Apple Intelligence: Apple says it stores nothing and uses it "
                              "only to answer. Everything else stays on this device. Apple's terms and privacy policy "
                              "apply. You can stop this any time in Settings ▸ AI.");
    case ConsentParty::Kind::webSearch:
        return QStringLiteral("To research a person or company, Velt sends ") + n +
               QStringLiteral(" the names, companies and topics it looks up (not your notes), using your key. ") + n +
               QStringLiteral("'s terms and privacy policy apply. You can stop this any time in Settings ▸ AI.");
    case ConsentParty::Kind::ai:
        break;
    }
    return QStringLiteral("To clean up notes, give advice, answer questions and research, Velt sends ") + n +
           QStringLiteral(" the text of the notes you work on, and transcripts of recordings when you use them. It "
                          "goes from this device to ") +
           n + QStringLiteral(" under your own account or key, and ") + n +
           QStringLiteral("'s terms and privacy policy apply to it. Velt doesn't keep a copy anywhere else. You can "
                          "stop this any time in Settings ▸ AI.");
}

bool isAllowed(const ConsentParty &party, const Prefs &prefs)
{
    const std::optional<QString> k = key(party);
    // No key means there is nothing to ask, so the party is allowed. A missing entry counts as no.
    return !k || prefs.boolean(*k).value_or(false);
}

// The party a stored key was written for, so that a consent for an AI no longer listed still has a name.
static std::optional<ConsentParty> partyOfKey(const QString &stored)
{
    if (stored == QLatin1String("ai.consent.websearch"))
        return ConsentParty::webSearch();
    if (stored == QLatin1String("ai.consent.privateCloud"))
        return ConsentParty::privateCloud();
    // This and the Ollama test must come before the general one, which would take the rest of the
    // key for a connection's id. The host comes from the key, not from the current settings, so a
    // consent for an earlier host is listed under that host.
    if (stored.startsWith(kCustomPrefix))
        return ConsentParty{ConsentParty::Kind::ai, AIConnection::key(QStringLiteral("custom")),
                            stored.mid(kCustomPrefix.size())};
    if (stored.startsWith(kOllamaPrefix))
        return ConsentParty{ConsentParty::Kind::ai, AIConnection::ollama(), stored.mid(kOllamaPrefix.size())};
    if (const auto connection = AIConnection::fromID(stored.mid(kPrefix.size())))
        return ConsentParty{ConsentParty::Kind::ai, connection, {}};
    return std::nullopt;
}

QList<Granted> grantedParties(const QList<AIConnection> &yourAIs, const Prefs &prefs)
{
    QList<ConsentParty> ordered;
    for (const AIConnection &connection : yourAIs)
        ordered.append(ConsentParty::of(connection, prefs));
    ordered << ConsentParty::webSearch() << ConsentParty::privateCloud();
    QList<Granted> granted;
    // Two connections can lead to the same key, and this keeps such a consent to one row. It also
    // marks what the scan of the settings below must leave out.
    QSet<QString> seen;
    for (const ConsentParty &party : std::as_const(ordered)) {
        const std::optional<QString> k = key(party);
        if (k && !seen.contains(*k) && prefs.boolean(*k).value_or(false)) {
            granted.append({*k, listName(party, prefs)});
            seen.insert(*k);
        }
    }
    QStringList others;
    for (const QString &stored : prefs.keys())
        if (stored.startsWith(kPrefix) && !seen.contains(stored) && prefs.boolean(stored).value_or(false))
            others.append(stored);
    // Sorted, so the order of the rows doesn't depend on the order in which the settings return
    // their keys.
    others.sort();
    for (const QString &stored : std::as_const(others)) {
        const std::optional<ConsentParty> party = partyOfKey(stored);
        // From "ai.consent.key:abc" this leaves "key:abc", and the name lookup below gets "abc". A
        // key that fits no known form is shown as this remainder, so it can still be withdrawn.
        const QString rest = stored.mid(kPrefix.size());
        // A preset no longer offered is named as its notice named it.
        const QString fallback = rest.startsWith(QLatin1String("key:")) ? AIMigration::withdrawnName(rest.mid(4)) : rest;
        granted.append({stored, party ? listName(*party, prefs) : fallback});
    }
    return granted;
}

// Removes the entry instead of storing false, as both read as not allowed. Taking the key and not
// a party lets it work for entries whose party can't be rebuilt.
void withdraw(const QString &key, Prefs &prefs) { prefs.remove(key); }

void require(const ConsentParty &party, bool again, const Prefs &prefs, AIConsentPrompt *prompt)
{
    if (isAllowed(party, prefs))
        return;
    if (prompt) {
        // The lambda holds its own copies of the party and the flag, since the caller's are gone
        // by the time it may run. On the prompt's own thread, the queued call runs only after
        // control is back in the event loop, so after the throw below.
        QPointer<AIConsentPrompt> target(prompt);
        QMetaObject::invokeMethod(
            prompt,
            [target, party, again] {
                if (target)
                    target->ask(party, again);
            },
            Qt::QueuedConnection);
    }
    // Thrown with or without a prompt; a null one just means the user isn't asked.
    throw ClaudeFailureError(ClaudeFailure::Other{QStringLiteral("Velt sends nothing to ") + inSentence(party, prefs) +
                                                  QStringLiteral(" until you allow it.")},
                             std::nullopt);
}

} // namespace AIConsent

// Holds a reference to the settings, which must outlive the prompt.
AIConsentPrompt::AIConsentPrompt(Prefs &prefs, QObject *parent) : QObject(parent), m_prefs(prefs) {}

void AIConsentPrompt::ask(const ConsentParty &party, bool again)
{
    // A second question is dropped, not queued. It comes up again when its caller next tries to
    // send.
    if (m_pending)
        return;
    // Checked again here because the call may have waited in the event queue while the user
    // allowed the same party.
    const std::optional<QString> k = AIConsent::key(party);
    if (!k || m_prefs.boolean(*k).value_or(false))
        return;
    // An explicit new try lifts an earlier "Not Now"; without it, the question stays down.
    if (again)
        m_notNowThisLaunch.remove(*k);
    else if (m_notNowThisLaunch.contains(*k))
        return;
    setPending(party);
}

void AIConsentPrompt::allow()
{
    if (!m_pending)
        return;
    // Copied because setPending empties m_pending before the handlers get the party.
    const ConsentParty party = *m_pending;
    if (const std::optional<QString> k = AIConsent::key(party))
        m_prefs.set(*k, true);
    // The consent is stored and the question cleared before the handlers run. A handler that
    // repeats the refused work thus passes `require`, and a question for another party finds the
    // place free.
    setPending(std::nullopt);
    for (const auto &handler : std::as_const(m_onAllow))
        handler(party);
}

void AIConsentPrompt::notNow()
{
    // Remembered by key, so a custom endpoint on another host can still ask. Nothing is written to
    // the settings.
    if (m_pending)
        if (const std::optional<QString> k = AIConsent::key(*m_pending))
            m_notNowThisLaunch.insert(*k);
    setPending(std::nullopt);
}

void AIConsentPrompt::setPending(const std::optional<ConsentParty> &party)
{
    // Clearing when nothing is pending, or setting the same party, sends no signal.
    if (m_pending == party)
        return;
    // Assigned before the signal, so a slot that calls pending() sees the new state.
    m_pending = party;
    Q_EMIT pendingChanged();
}
