/*
 * Tries a pending Tavily key with one real search and keeps it when the service accepts it.
 * `runSearchKeyTest` sends the request and reduces the reply to an `Outcome`; `answered` turns
 * that into a failure message, or saves the key and passes on to `connectedWith`. The controller's
 * generation number travels with the request, and a reply whose number is no longer current is
 * dropped. The busy state and the notice are set before sending and cleared in `answered`, so each
 * reply has to end there.
 */
#include "AI/Setup/WebSearchKeyStep.h"

#include "AI/Backends/WebSearchKeys.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Setup/AISetupController.h"
#include "AI/Setup/KeyRoute.h"
#include "AI/Setup/SetupHosts.h"
#include "AI/Setup/SetupReply.h"
#include "Net/HTTPTransport.h"
#include "Platform/LinuxWordings.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr std::chrono::milliseconds kSearchTimeout{60000};

QByteArray testSearch()
{
    const QJsonObject body{{"query", "Velt connection test"}, {"max_results", 1},        {"search_depth", "basic"},
                           {"include_raw_content", true},      {"include_answer", false}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// No connection could be made at all (no network, no such host, refused); a time-out is not counted here.
bool unreachable(const std::exception_ptr &error)
{
    // Rethrowing is the way to look inside an `exception_ptr`. A null pointer throws nothing and
    // reaches the final false, as does a transport failure of another kind through its own return.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const HTTPTransport::Failure &failure) {
        return failure.kind() == HTTPTransport::Failure::Kind::cannotConnect;
    } catch (...) {
        return false;
    }
    return false;
}

} // namespace

// The condition is evaluated before either branch, so the address is checked before it is moved
// from.
WebSearchKeyStep::WebSearchKeyStep(AISetupController &setup, KeyRoute &keys, QUrl tavily)
    : m_setup(setup), m_keys(keys), m_tavily(SetupHosts::allowed(tavily) ? std::move(tavily) : SetupHosts().tavily),
      m_store(std::make_unique<WebSearchKeys>(setup.m_aiKeys))
{
}

// Defined here because `unique_ptr` needs the complete `WebSearchKeys` to delete it, and the
// header only declares that class.
WebSearchKeyStep::~WebSearchKeyStep() = default;

void WebSearchKeyStep::runSearchKeyTest()
{
    // Without a pending key nothing is sent and the controller is not made busy; the key route
    // asks for one instead.
    if (!m_setup.m_pendingKey)
        return m_keys.askForKey();
    if (!m_setup.m_services.http)
        return;
    // A copy, which the handler captures: the key that gets saved is the one that was tested, even
    // if the pending key changes during the search.
    const QString key = *m_setup.m_pendingKey;
    HTTPRequest request;
    request.url = SetupHosts::under(m_tavily.toString(), QStringLiteral("search"));
    request.method = "POST";
    request.timeout = kSearchTimeout;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key.toUtf8()}};
    request.body = testSearch();
    m_setup.setBusy(true);
    m_setup.setNotice(QStringLiteral("Checking your key with Tavily…"));
    const int generation = m_setup.generation();
    // The handler uses this object as well as the controller, so both must still exist when it
    // runs.
    OffThread::then(&m_setup, SetupReply::of(m_setup.m_services.http->send(request)),
                    [this, generation, key](SetupReply reply) {
                        // No response at all is split in two: a failed connection counts as
                        // offline, while a time-out or another error counts as `other`.
                        if (!reply.response)
                            return answered(generation, key, unreachable(reply.error) ? Outcome::offline : Outcome::other);
                        switch (reply.response->status) {
                        case 200:
                            return answered(generation, key, Outcome::found);
                        case 401:
                        case 403:
                            return answered(generation, key, Outcome::rejected);
                        // These four count as an accepted key with its allowance used up, so
                        // `answered` saves the key and adds a warning instead of failing.
                        case 402:
                        case 429:
                        case 432:
                        case 433:
                            return answered(generation, key, Outcome::limit);
                        default:
                            return answered(generation, key, Outcome::other);
                        }
                    });
}

void WebSearchKeyStep::answered(int generation, const QString &key, Outcome outcome)
{
    // Returns before touching the busy state or the notice, since by now they may belong to a
    // later run.
    if (generation != m_setup.generation())
        return;
    m_setup.setBusy(false);
    m_setup.setNotice(std::nullopt);
    switch (outcome) {
    case Outcome::rejected:
        return m_setup.fail(
            QStringLiteral("Tavily didn't accept that key. Copy the whole key again with its Copy button, then paste it."));
    case Outcome::offline:
        return m_setup.fail(QStringLiteral("You seem to be offline. Connect to the internet and try again."));
    case Outcome::other:
        return m_setup.fail(QStringLiteral("Tavily couldn't check the key just now. Try again in a minute."));
    case Outcome::found:
    case Outcome::limit:
        break;
    }
    // Only `found` and `limit` get this far. If the key can't be saved, the research setting stays
    // as it was and the connected screen is not reached.
    if (!m_store->setKey(key))
        return m_setup.fail(LinuxWordings::keyNotSaved());
    // A local model can't search the web itself; research then searches with this key for it.
    if (m_setup.m_claude && m_setup.m_claude->provider() == AIProviderKind::ollama)
        m_setup.m_prefs.set(QStringLiteral("research.ollamaWebSearch"), true);
    const std::optional<QString> warning = outcome == Outcome::limit
        ? std::optional(QStringLiteral("Tavily accepted your key, but this month's free searches are used up. They "
                                       "reset next month."))
        : std::nullopt;
    m_keys.connectedWith(QStringLiteral("Web search connected — you're ready."),
                         QStringLiteral("Research and the Advice panel's Links can now search the web with Tavily. "
                                        "Only what you research, and names and companies from your notes, are sent; "
                                        "your key is kept in ") +
                             LinuxWordings::keyring() + QLatin1Char('.'),
                         warning, QStringLiteral("web search"));
}
