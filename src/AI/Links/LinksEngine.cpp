/*
 * Finds, keeps and hands out the web links for the people, companies and press topics of a page. A
 * refresh reads the keys on the pool, chooses one search route and then looks up the entities one
 * after another, putting the record in memory after each lookup and in the page's file at the end.
 * A page has one refresh running at a time; a request that comes meanwhile waits and starts when
 * that one ends. Clearing a page, quitting or marking the page private makes a running refresh
 * stop at its next check. Listeners learn of changes through linksChanged and then ask for the
 * groups and the notice.
 */
#include "AI/Links/LinksEngine.h"

#include "AI/AILog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIConnection.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Backends/WebSearchKeys.h"
#include "AI/FollowThrough/CallQuestionPrompt.h"
#include "AI/Links/LinkMatch.h"
#include "AI/Links/LinkWriting.h"
#include "AI/Links/LinksFile.h"
#include "AI/Links/PageDate.h"
#include "AI/Links/TypedPeople.h"
#include "AI/Panel/CallQuestions.h"
#include "AI/Panel/SafeLinks.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Recording/RecordingFutures.h"
#include "AI/Research/ResearchMethod.h"
#include "AI/Research/ResearchPromises.h"
#include "AI/Research/ResearchRequests.h"
#include "AI/Research/WebSearch.h"
#include "AI/Service/ClaudeService.h"
#include "App/Core/AppServices.h"
#include "App/Core/FriendlyError.h"
#include "App/Core/Lifecycle.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/PageActions.h"
#include "App/Shell/AppModel.h"
#include "Platform/Clock.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"

#include <QFileInfo>
#include <QPointer>
#include <QPromise>

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <memory>

using namespace std::chrono_literals;
using RecordingFutures::valueOf;
using RecordingFutures::whenEnded;

namespace {

// The time limit covers both the article fetched by newsLink and the HEAD request sent by
// resolved; the byte limit concerns the article alone.
constexpr auto kArticleLimit = 10s;
constexpr qsizetype kArticleBytes = 600000;
// Consulted only while Ollama is the provider; a preference that was never set counts as off.
const QString kOllamaLinks = QStringLiteral("research.ollamaWebSearch");
const QString kLinkedInDomain = QStringLiteral("linkedin.com");
// The model's reply text is not used: search takes only the sources of the answer, which is why a
// single word is enough.
const QString kSearchSystem = QStringLiteral("You look things up on the web. Search for exactly what's asked, then reply "
                                             "with the single word DONE. Never write links or facts yourself.");

// A date in the user's language, ICU's medium style, in the local zone.
QString mediumDate(const QDateTime &when)
{
    // ICU may fail to give a formatter; the date is then written in ISO form instead of being
    // dropped.
    const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium));
    if (!format)
        return when.toLocalTime().date().toString(Qt::ISODate);
    icu::UnicodeString out;
    format->format(UDate(when.toMSecsSinceEpoch()), out);
    // ICU and Qt both hold UTF-16, so the units are copied as they are. The length is passed along
    // because the buffer need not end in a zero.
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

// Tells whether a lookup uses up one of the limited places. A person without a company, or without
// a usable search, is answered by person() without going to the web and costs nothing. A company
// counts even without a search, because its filings are still requested.
bool countsTowardSix(const LinkEntity &entity, bool available)
{
    if (entity.kind == QLatin1String("person"))
        return available && entity.company.has_value();
    return true;
}

} // namespace

// The state of one refresh, shared by the callbacks of its lookups, which keep it alive until the
// last of them has run. The record is a working copy: it reaches m_saved after a lookup or through
// store, so a refresh that is stopped early leaves the file as it was.
struct LinksEngine::Refresh {
    QString pageID;
    QList<LinkEntity> entities;
    Links::Saved record;
    Route route;
    // The page's clear count when the refresh began; a different count later means that the page
    // was cleared in between.
    qint64 generation = 0;
    int counted = 0;
    // Index of the entity being looked up; it moves on only after that lookup has ended or the
    // entity was skipped.
    qsizetype next = 0;
    // Set once, by end(), so that a late callback cannot end the same refresh twice.
    bool stopped = false;
    // Finished by end(), and if another request was waiting, only after that one has ended too.
    QPromise<void> promise;
};

// The requests are built from m_peers, because the parameter has been moved from by then; m_peers
// must therefore be declared before m_requests. The listing cache is shared with each Edgar client
// that edgar() makes, as those clients are short-lived values.
LinksEngine::LinksEngine(Peers peers, QObject *parent)
    : QObject(parent), m_peers(std::move(peers)), m_requests(new ResearchRequests(m_peers.http, m_peers.clock, this)),
      m_companies(std::make_shared<Edgar::ListCache>())
{
}

LinksEngine::~LinksEngine() = default;

// Creates the engine under the given parent and ties it to its surroundings. The callbacks hold a
// plain engine pointer and a reference to the model, so both must live as long as the proactive
// engine or the quit step may call them.
LinksEngine *LinksEngine::build(AppModel &model, AppServices &services, ClaudeService &claude, ProactiveEngine &proactive,
                                KeychainStore aiKeys, CallQuestions &callQuestions, ResearchHosts hosts, QObject *parent)
{
    auto *engine = new LinksEngine({model, claude, proactive, services.prefs, services.clock, services.transport,
                                    std::move(aiKeys), callQuestions, std::move(hosts)},
                                   parent);
    // The present neighbours are fetched, three of them replaced and the set handed back, so that
    // the others stay as they were.
    ProactiveEngine::Neighbours neighbours = proactive.neighbours();
    neighbours.refreshLinks = [engine](const QString &pageID, const QList<LinkEntity> &entities) {
        engine->refresh(pageID, entities);
    };
    neighbours.clearLinks = [engine](const QString &pageID) { engine->clear(pageID); };
    // Works in two stages. The outer call reads the library and works out the company from the
    // section and notebook titles; the function it returns holds just a copy of that text and
    // needs neither the library nor the engine when it runs.
    neighbours.typedPeople = [&model](const QString &pageID) -> ProactiveEngine::PageEntities {
        const LibrarySnapshot &snapshot = model.library().snapshot();
        std::optional<QString> company;
        const auto page = snapshot.pagesByID.constFind(pageID);
        if (page != snapshot.pagesByID.constEnd()) {
            const auto section = snapshot.sectionsByID.constFind(page->sectionID);
            const std::optional<NotebookInfo> notebook = snapshot.notebook(page->sectionID);
            company = TypedPeople::containerCompany(
                section != snapshot.sectionsByID.constEnd() ? std::optional(section->title) : std::nullopt,
                notebook ? std::optional(notebook->title) : std::nullopt);
        }
        return [company](std::optional<QList<LinkEntity>> entities, const QString &body) {
            return LinksEngine::pageEntities(std::move(entities), body, company);
        };
    };
    proactive.setNeighbours(std::move(neighbours));
    services.lifecycle.addQuitStep(QStringLiteral("links"), [engine] { engine->quit(); });
    return engine;
}

// Merges the reported entities with the people found in the typed text. Reported entities that do
// not occur in the note are dropped first; then each typed person is added, or completes a person
// already there.
std::optional<QList<LinkEntity>> LinksEngine::pageEntities(std::optional<QList<LinkEntity>> entities, const QString &body,
                                                            const std::optional<QString> &company)
{
    QList<LinkEntity> kept;
    for (const LinkEntity &entity : entities.value_or(QList<LinkEntity>()))
        if (LinkMatch::inNote(entity, body))
            kept.append(entity);
    // The transcript is cut off first, so that only names outside it count as typed.
    for (const LinkEntity &typed : TypedPeople::find(CallQuestionPrompt::withoutTranscript(body), company)) {
        // Names match on their first and last words, so "A B C" and "A C" are one person, and the
        // typed form is not added a second time.
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const LinkEntity &e) {
            return e.kind == QLatin1String("person") &&
                   LinkMatch::sameName(e.name.value_or(QString()), typed.name.value_or(QString()));
        });
        if (same == kept.end()) {
            kept.append(typed);
        } else if (!same->company) {
            // Only a missing company is filled in; one that was reported stays.
            same->company = typed.company;
        }
    }
    // None and an empty list differ: none means that nothing was reported and nobody was typed,
    // while an empty list means that entities were reported but none of them was kept.
    if (!entities && kept.isEmpty())
        return std::nullopt;
    return kept;
}

QString LinksEngine::localNotice()
{
    return QStringLiteral("Links search the web for names in this note. To find them with Ollama, turn on "
                          "\u201CLet Velt search the web for Research and Links\u201D in Settings \u25B8 AI.");
}

QString LinksEngine::connectKeyNotice()
{
    return QStringLiteral("To find these links, connect a free web search key in Settings \u25B8 AI. Takes one minute.");
}

// Chooses how searches are made; the order of the tests matters. Ollama without the user's
// permission is refused even when a search key is there. After that a search key wins over the
// provider's own search, which needs both a provider that has one and a key for the chosen preset.
// What is left gets the notice about connecting a key.
LinksEngine::Route LinksEngine::route(const std::optional<QString> &presetKey, const std::optional<QString> &searchKey) const
{
    const AIProviderKind provider = m_peers.claude.provider();
    if (provider == AIProviderKind::ollama && m_peers.prefs.boolean(kOllamaLinks) != true)
        return Unavailable{localNotice()};
    if (searchKey)
        return Tavily{*searchKey};
    const AIConfig config(m_peers.prefs);
    const ResearchMethod method = ResearchMethod::choose(provider, config.openAIPreset());
    if (const auto *native = std::get_if<ResearchMethod::Native>(&method.route); native && presetKey)
        return Native{native->api, *presetKey, config.model(provider, AITier::fast), config.openAIBaseURL(),
                      m_peers.claude.providerName()};
    return Unavailable{connectKeyNotice()};
}

// Starts a refresh for the page, or puts it off while another is running. The future is ready at
// once when nothing is started, which includes the request that was put off; otherwise it finishes
// when the refresh has ended.
QFuture<void> LinksEngine::refresh(const QString &pageID, const QList<LinkEntity> &entities)
{
    if (m_running.contains(pageID)) {
        // Only the newest waiting request is kept, since a later list of entities replaces the
        // earlier one.
        m_waiting.insert(pageID, entities);
        return QtFuture::makeReadyFuture();
    }
    if (m_peers.claude.isPrivate(pageID) || m_peers.proactive.proactivity(pageID) == Proactivity::off)
        return QtFuture::makeReadyFuture();
    auto run = std::make_shared<Refresh>();
    run->pageID = pageID;
    run->entities = entities;
    // A page that was never cleared counts as 0, here as in stillWanted.
    run->generation = m_cleared.value(pageID, 0);
    run->promise.start();
    QFuture<void> done = run->promise.future();
    m_running.insert(pageID);
    Links::Saved fresh;
    // A new record takes its time from the injected clock, in whole seconds, in place of the
    // system time that the record's default uses.
    fresh.updated = QDateTime::fromSecsSinceEpoch(m_peers.clock.now().toSecsSinceEpoch(), Qt::UTC);
    run->record = load(pageID).value_or(fresh);
    // Only the order is rebuilt from the new entities. The groups stay, so an entity that comes
    // back is shown again without another lookup.
    run->record.order.clear();
    for (const LinkEntity &entity : entities)
        run->record.order.append(entity.key());
    // The keyring may keep the window waiting, so both keys are read on the pool before the route is chosen.
    OffThread::run(
        this,
        [store = m_peers.aiKeys, preset = AIConfig(m_peers.prefs).openAIPreset()] {
            return std::pair(AIKeys(store).key(preset), AIKeys::text(store, WebSearchKeys::account));
        },
        [this, run](std::pair<std::optional<QString>, std::optional<QString>> keys) {
            start(run, route(keys.first, keys.second));
        });
    return done;
}

void LinksEngine::start(const RefreshPtr &run, const Route &route)
{
    run->route = route;
    // The page may have been cleared or made private while the keys were being read.
    if (!stillWanted(run))
        return end(run);
    const auto *unavailable = std::get_if<Unavailable>(&route);
    // With Ollama and no route nothing goes out at all, not even a request for filings. People
    // with a company get a placeholder that links to a LinkedIn search, unless they already have a
    // group. With another provider the refresh goes on, because filings need no search key.
    if (unavailable && m_peers.claude.provider() == AIProviderKind::ollama) {
        for (const LinkEntity &entity : std::as_const(run->entities))
            if (!run->record.groups.contains(entity.key()) && entity.kind == QLatin1String("person") && entity.company)
                run->record.groups.insert(entity.key(), LinkWriting::searchOnly(entity));
        setNotice(run->pageID, unavailable->message);
        store(run->record, run->pageID);
        return end(run);
    }
    // Marked only once lookups begin, so the placeholder path above never shows the page as
    // searching; end() takes the mark away.
    m_searching.insert(run->pageID);
    Q_EMIT linksChanged(run->pageID);
    lookUpNext(run);
}

// Asked again after each wait, because the answer can change while a request is under way: the
// refresh has ended, the app is quitting, the page was cleared since the start, or the page is now
// private.
bool LinksEngine::stillWanted(const RefreshPtr &run) const
{
    return !run->stopped && !m_quitting && m_cleared.value(run->pageID, 0) == run->generation && !m_peers.claude.isPrivate(run->pageID);
}

// An asynchronous loop: each call passes over the entities that need nothing, starts at most one
// lookup and returns. The callback then moves the index on and calls again, so lookups run one by
// one in the order of the entities.
void LinksEngine::lookUpNext(const RefreshPtr &run)
{
    const bool available = !std::holds_alternative<Unavailable>(run->route);
    for (; run->next < run->entities.size(); ++run->next) {
        const LinkEntity &entity = run->entities.at(run->next);
        const auto group = run->record.groups.constFind(entity.key());
        // An entity with a group is not looked up again, except for a placeholder once a search is
        // available.
        if (group != run->record.groups.constEnd() && (!available || group->provisional != true))
            continue;
        // Tested before the entity's own cost is known, so once the places are used up, entities
        // that would cost nothing are left for a later refresh as well.
        if (run->counted > countedLookups - 1)
            break;
        // A press topic has no source besides the search, so without one it gets no group and is
        // tried again next time.
        if (!available && entity.kind == QLatin1String("press"))
            continue;
        // A never-send mark or a clear since the last lookup stops the refresh before anything else goes out.
        if (!stillWanted(run))
            return end(run);
        run->counted += countsTowardSix(entity, available) ? 1 : 0;
        ++m_lookups;
        // The key is copied into the callback, where it names the group even though the entity
        // itself is held only by reference here.
        whenEnded(this, lookUp(entity, run->route, run->pageID), [this, run, key = entity.key()](const GroupFuture &ended) {
            std::exception_ptr error;
            // A lookup that failed and one that gave nothing look the same here. Neither stores a
            // group, so the next refresh looks that entity up again.
            const std::optional<Links::Group> group = valueOf(ended, error).value_or(std::nullopt);
            // A result that arrives after a clear or a private mark is thrown away.
            if (!stillWanted(run))
                return end(run);
            if (group)
                run->record.groups.insert(key, *group);
            // This updates memory alone; the file is written once, in finish().
            m_saved.insert(run->pageID, run->record);
            Q_EMIT linksChanged(run->pageID);
            ++run->next;
            lookUpNext(run);
        });
        return;
    }
    finish(run);
}

// Runs when the entities are through or the places are used up: settles the notice, stamps the
// time, writes the file and ends the refresh.
void LinksEngine::finish(const RefreshPtr &run)
{
    const QString &pageID = run->pageID;
    const auto *unavailable = std::get_if<Unavailable>(&run->route);
    // A page that names only companies needs no notice about a missing search, since filings are
    // found without one.
    const bool named = std::any_of(run->entities.cbegin(), run->entities.cend(),
                                   [](const LinkEntity &e) { return e.kind != QLatin1String("company"); });
    setNotice(pageID, unavailable && named ? std::optional(unavailable->message) : std::nullopt);
    // The cost note is shown once for each preset, and only if at least one counted lookup was
    // made through the provider's own search. It is remembered before it is shown and takes the
    // place of the empty notice set just above.
    if (const auto *native = std::get_if<Native>(&run->route);
        native && native->api != NativeSearchAPI::gemini && run->counted > 0) {
        const QString seen = QStringLiteral("research.costNote.links.") + AIConfig(m_peers.prefs).openAIPreset().id;
        if (m_peers.prefs.boolean(seen) != true) {
            m_peers.prefs.set(seen, true);
            setNotice(pageID, QStringLiteral("Links search the web through ") + native->name +
                                  QStringLiteral(", which may add a small cost to your ") + native->name +
                                  QStringLiteral(" account."));
        }
    }
    run->record.updated = QDateTime::fromSecsSinceEpoch(m_peers.clock.now().toSecsSinceEpoch(), Qt::UTC);
    store(run->record, pageID);
    end(run);
}

// The single way out of a refresh, whether it finished or was stopped; a second call does nothing.
void LinksEngine::end(const RefreshPtr &run)
{
    if (run->stopped)
        return;
    run->stopped = true;
    // The page must leave m_running before the waiting request starts, or refresh() would just put
    // that request back among the waiting ones.
    m_running.remove(run->pageID);
    if (m_searching.remove(run->pageID))
        Q_EMIT linksChanged(run->pageID);
    if (!m_waiting.contains(run->pageID)) {
        run->promise.finish();
        return;
    }
    // The first caller's future stays open until the follow-up refresh has ended as well.
    whenEnded(this, refresh(run->pageID, m_waiting.take(run->pageID)), [run](const QFuture<void> &) { run->promise.finish(); });
}

void LinksEngine::clear(const QString &pageID)
{
    // Raising the count is what stops a running refresh: it compares the count with the one from
    // its start and gives up before it stores anything more.
    m_cleared[pageID] += 1;
    m_saved.remove(pageID);
    m_notice.remove(pageID);
    m_waiting.remove(pageID);
    Q_EMIT linksChanged(pageID);
    const LibrarySnapshot &snapshot = m_peers.model.library().snapshot();
    const auto page = snapshot.pagesByID.constFind(pageID);
    if (page != snapshot.pagesByID.constEnd())
        LinksFile::remove(page->url, snapshot.root);
}

// Not const, because the first call for a page may read its file and keep the record in memory. A
// page without a record gives an empty list.
QList<Links::Group> LinksEngine::groups(const QString &pageID)
{
    const std::optional<Links::Saved> saved = load(pageID);
    return saved ? saved->shown() : QList<Links::Group>();
}

std::optional<QString> LinksEngine::notice(const QString &pageID) const
{
    const auto found = m_notice.constFind(pageID);
    return found == m_notice.constEnd() ? std::nullopt : std::optional(*found);
}

void LinksEngine::setNotice(const QString &pageID, const std::optional<QString> &text)
{
    // An unchanged notice sends no signal, so listeners are not woken for nothing.
    if (notice(pageID) == text)
        return;
    if (text)
        m_notice.insert(pageID, *text);
    else
        m_notice.remove(pageID);
    Q_EMIT linksChanged(pageID);
}

// Takes the record from memory if it is there, otherwise from the page's file. A file that gives
// no record is not remembered as such, so the next call looks for it again.
std::optional<Links::Saved> LinksEngine::load(const QString &pageID)
{
    const auto kept = m_saved.constFind(pageID);
    if (kept != m_saved.constEnd())
        return *kept;
    const LibrarySnapshot &snapshot = m_peers.model.library().snapshot();
    const auto page = snapshot.pagesByID.constFind(pageID);
    if (page == snapshot.pagesByID.constEnd())
        return std::nullopt;
    std::optional<Links::Saved> read = LinksFile::load(page->url, snapshot.root);
    if (read) {
        // The record is kept before the signal goes out; a listener that asks for the groups at
        // once then finds it in memory instead of starting another load.
        m_saved.insert(pageID, *read);
        Q_EMIT linksChanged(pageID);
    }
    return read;
}

// Memory and listeners come first, so the links show even when the page is no longer in the
// library or has no path for its file; in both cases nothing is written.
void LinksEngine::store(const Links::Saved &saved, const QString &pageID)
{
    m_saved.insert(pageID, saved);
    Q_EMIT linksChanged(pageID);
    const LibrarySnapshot &snapshot = m_peers.model.library().snapshot();
    const auto page = snapshot.pagesByID.constFind(pageID);
    if (page == snapshot.pagesByID.constEnd())
        return;
    const std::optional<QString> file = LinksFile::path(page->url, snapshot.root);
    if (!file)
        return;
    // The folder is recorded along with the file, and both before the write, so that the records
    // are in place by the time either one changes.
    m_peers.model.library().recordOwnWrite(QFileInfo(*file).path());
    m_peers.model.library().recordOwnWrite(*file);
    LinksFile::store(saved, page->url, snapshot.root);
}

void LinksEngine::add(const Links::Link &link, const QString &pageID)
{
    // A link whose address is no web address gives no line, and nothing is added.
    if (const std::optional<QString> line = LinkWriting::markdownLine(link))
        m_peers.callQuestions.add(*line, pageID);
}

void LinksEngine::open(const Links::Link &link)
{
    // Both tests must pass; the engine then only asks for the link to be opened, through the page
    // actions' signal.
    if (LinkWriting::isWebAddress(link.url) && SafeLinks::opens(link.url))
        Q_EMIT m_peers.model.pageActions().webLinkOpenRequested(link.url);
}

void LinksEngine::quit()
{
    // The flag is set before the requests are stopped, so callbacks that run because of the stop
    // already find the refresh unwanted and start no new lookup.
    m_quitting = true;
    m_requests->stopAll();
}

// Gives a check that throws when nothing may be sent for the page. It looks at the state at the
// moment it is called, so a private mark set after the client was built still counts, and an
// engine that no longer exists counts as a refusal.
ResearchGate LinksEngine::gateOf(const QString &pageID) const
{
    return [engine = QPointer<const LinksEngine>(this), pageID] {
        if (!engine || engine->m_quitting || engine->m_peers.claude.isPrivate(pageID))
            throw ResearchPromises::NeverSend();
    };
}

ResearchConsent LinksEngine::consent() const
{
    // The service is held by a guarded pointer and may be gone by the time consent is asked, in
    // which case there is no prompt to pass. The preferences are held by reference and must
    // outlive the returned function.
    return [claude = QPointer<ClaudeService>(&m_peers.claude), &prefs = m_peers.prefs](const ConsentParty &party, bool again) {
        AIConsent::require(party, again, prefs, claude ? &claude->consentPrompt() : nullptr);
    };
}

Edgar LinksEngine::edgar(const QString &pageID) const
{
    // Each client is a fresh value carrying the gate of this page, while the listing cache is
    // common to them all. The cast is needed because this method is const and the client takes a
    // plain pointer.
    return Edgar{*m_requests, m_peers.hosts, m_peers.clock, m_companies, const_cast<LinksEngine *>(this), gateOf(pageID)};
}

// --- Lookups.

LinksEngine::Searched LinksEngine::searchedOf(const QFuture<Searched> &ended)
{
    // A search that ended in an error or was cancelled becomes an empty value, with neither
    // results nor a failure sentence.
    std::exception_ptr error;
    return valueOf(ended, error).value_or(Searched{});
}

// Turns a search without results into a group that carries the failure sentence as its note.
// Without a sentence it gives none, which leaves the entity open for the next refresh.
std::optional<Links::Group> LinksEngine::failedSearch(const Searched &searched, const QString &key, const QString &heading)
{
    // Only the failure of this very search is noted: an earlier provider search's sentence is not this one's.
    if (!searched.failure)
        return std::nullopt;
    return Links::Group{key, heading, {}, searched.failure, std::nullopt};
}

LinksEngine::GroupFuture LinksEngine::lookUp(const LinkEntity &entity, const Route &route, const QString &pageID)
{
    if (entity.kind == QLatin1String("person"))
        return person(entity, route, pageID);
    if (entity.kind == QLatin1String("company"))
        return company(entity, route, pageID);
    // Any kind other than "person" and "company" is treated as press.
    return press(entity, route, pageID);
}

LinksEngine::GroupFuture LinksEngine::person(const LinkEntity &entity, const Route &route, const QString &pageID)
{
    const QString name = entity.name.value_or(QString());
    // A name alone is too little to tell people apart, so no search is made and the note asks for
    // the company.
    if (!entity.company)
        return QtFuture::makeReadyFuture(std::optional(
            Links::Group{entity.key(), name, {}, QStringLiteral("Add their company to find a link"), std::nullopt}));
    if (std::holds_alternative<Unavailable>(route))
        return QtFuture::makeReadyFuture(std::optional(LinkWriting::searchOnly(entity)));
    const QString company = *entity.company;
    const QString heading = name + QStringLiteral(" \u00B7 ") + company;
    // Name and company are each put in quotes, so that the search looks for them as whole phrases.
    const QString query = u'"' + name + QStringLiteral("\" \"") + company + QStringLiteral("\" LinkedIn");
    auto promise = ResearchPromises::started<std::optional<Links::Group>>();
    whenEnded(this, search(query, route, false, QStringList{kLinkedInDomain}, pageID),
              [promise, key = entity.key(), name, company, heading](const QFuture<Searched> &ended) {
                  const Searched searched = searchedOf(ended);
                  if (!searched.results)
                      return ResearchPromises::settle(promise, failedSearch(searched, key, heading));
                  // When no profile fits, or several do, the link falls back to a LinkedIn people
                  // search. The group thus holds exactly one link whenever the search gave
                  // results, even an empty list of them.
                  const std::optional<WebResult> profile = LinkMatch::linkedIn(*searched.results, name, company);
                  const Links::Link link = profile && LinkWriting::isWebAddress(profile->url)
                                               ? Links::Link{QStringLiteral("LinkedIn"), profile->title, profile->url, std::nullopt}
                                               : LinkWriting::searchLink(name, company);
                  ResearchPromises::settle(promise, std::optional(Links::Group{key, heading, {link}, std::nullopt, std::nullopt}));
              });
    return promise->future();
}

// Works in four steps, each started by the end of the one before: the registrants' listing, the
// match of the name, the filings, and the investor-relations page. If the listing or the filings
// cannot be had, the result is none and the company is tried again later.
LinksEngine::GroupFuture LinksEngine::company(const LinkEntity &entity, const Route &route, const QString &pageID)
{
    const QString name = entity.name.value_or(QString());
    auto promise = ResearchPromises::started<std::optional<Links::Group>>();
    const Edgar client = edgar(pageID);
    // The answer for a company that matches no registrant or has no filings. With neither links
    // nor a note it is not shown, but once stored it keeps later refreshes from repeating the
    // lookup.
    const Links::Group started{entity.key(), name, {}, std::nullopt, std::nullopt};
    whenEnded(this, client.companies(), [this, promise, client, started, name, route, pageID](const QFuture<std::optional<Edgar::Listing>> &ended) {
        std::exception_ptr error;
        const std::optional<Edgar::Listing> listing = valueOf(ended, error).value_or(std::nullopt);
        if (!listing)
            return ResearchPromises::settle(promise, std::optional<Links::Group>());
        OffThread::run(this, [listing, name] { return Edgar::match(name, *listing); },
                       [this, promise, client, started, name, route, pageID](std::optional<Edgar::Company> matched) {
            if (!matched)
                return ResearchPromises::settle(promise, std::optional(started));
            whenEnded(this, client.filings(*matched),
                      [this, promise, started, matched, name, route, pageID](const QFuture<std::optional<QList<Links::Link>>> &got) {
                std::exception_ptr none;
                const std::optional<QList<Links::Link>> filings = valueOf(got, none).value_or(std::nullopt);
                if (!filings)
                    return ResearchPromises::settle(promise, std::optional<Links::Group>());
                if (filings->isEmpty())
                    return ResearchPromises::settle(promise, std::optional(started));
                Links::Group group = started;
                // From here on the heading carries the registrant's name and ticker instead of the
                // name used in the note.
                group.heading = LinkMatch::displayName(matched->name) + QStringLiteral(" (") + matched->ticker + u')';
                group.links = *filings;
                // Filings need no search, so without a route the group is complete at this point.
                if (std::holds_alternative<Unavailable>(route))
                    return ResearchPromises::settle(promise, std::optional(group));
                whenEnded(this, investorRelations(name, route, pageID),
                          [promise, group](const QFuture<std::optional<Links::Link>> &ir) mutable {
                              std::exception_ptr skipped;
                              // The investor-relations link is an extra: if its search fails the
                              // filings are still delivered, and if it is found it goes in front
                              // of them.
                              if (const std::optional<Links::Link> link = valueOf(ir, skipped).value_or(std::nullopt))
                                  group.links.prepend(*link);
                              ResearchPromises::settle(promise, std::optional(group));
                          });
            });
        });
    });
    return promise->future();
}

LinksEngine::GroupFuture LinksEngine::press(const LinkEntity &entity, const Route &route, const QString &pageID)
{
    const QString company = entity.company.value_or(QString());
    const QString topic = entity.topic.value_or(QString());
    const QString heading = company + QStringLiteral(": ") + topic;
    auto promise = ResearchPromises::started<std::optional<Links::Group>>();
    // Only the company is quoted; the words of the topic may appear apart from one another in an
    // article.
    whenEnded(this, search(u'"' + company + QStringLiteral("\" ") + topic, route, true, std::nullopt, pageID),
              [this, promise, key = entity.key(), company, topic, heading, pageID](const QFuture<Searched> &ended) {
                  const Searched searched = searchedOf(ended);
                  if (!searched.results)
                      return ResearchPromises::settle(promise, failedSearch(searched, key, heading));
                  // Legal forms are left out, so an article need not write a company's "Inc." to
                  // count.
                  const QStringList wanted = LinkMatch::companyWords(company);
                  for (const WebResult &result : *searched.results) {
                      const QStringList words = LinkMatch::words(result.title + u' ' + result.snippet);
                      // The test for no words is needed because all_of holds for an empty list,
                      // which would let each result through. Otherwise every company word must
                      // occur as a whole word in the title or snippet, in any order.
                      if (wanted.isEmpty() ||
                          !std::all_of(wanted.cbegin(), wanted.cend(), [&](const QString &w) { return words.contains(w); }) ||
                          !LinkMatch::about(result, topic) || !LinkWriting::isWebAddress(result.url))
                          continue;
                      // The first result that fits is used, in the order of the search; the rest
                      // are not looked at and only this one article is fetched.
                      whenEnded(this, newsLink(result, pageID), [promise, key, heading](const QFuture<Links::Link> &made) {
                          std::exception_ptr none;
                          const std::optional<Links::Link> link = valueOf(made, none);
                          ResearchPromises::settle(promise, std::optional(Links::Group{key, heading, link ? QList{*link} : QList<Links::Link>(),
                                                                          std::nullopt, std::nullopt}));
                      });
                      return;
                  }
                  // Unlike an empty group, this one has a note and is therefore shown.
                  ResearchPromises::settle(promise, std::optional(Links::Group{key, heading, {}, QStringLiteral("No confident match"), std::nullopt}));
              });
    return promise->future();
}

// Runs one query over the chosen route and reduces the outcome to one shape: results, or a failure
// sentence, or neither. The callers treat an empty list of results as an answer and missing
// results as a failure.
QFuture<LinksEngine::Searched> LinksEngine::search(const QString &query, const Route &route, bool news,
                                                   const std::optional<QStringList> &domains, const QString &pageID)
{
    auto promise = ResearchPromises::started<Searched>();
    if (const auto *tavily = std::get_if<Tavily>(&route)) {
        const WebSearch client{.key = tavily->key, .requests = *m_requests, .host = m_peers.hosts.tavily,
                               .consent = consent(), .gate = gateOf(pageID)};
        whenEnded(this, client.search({.text = query, .count = 6, .news = news, .domains = domains}, false, false),
                  [promise](const QFuture<QList<WebResult>> &ended) {
                      std::exception_ptr error;
                      // The error is dropped here, so a failed search on this route gives no
                      // sentence; failedSearch then returns none and the entity stays open.
                      ResearchPromises::settle(promise, Searched{valueOf(ended, error), std::nullopt});
                  });
        return promise->future();
    }
    const auto *native = std::get_if<Native>(&route);
    if (!native) {
        // Without a route the value is empty, just as after a failure without a sentence.
        ResearchPromises::settle(promise, Searched{});
        return promise->future();
    }
    const AIConfig config(m_peers.prefs);
    const NativeResearch client{.api = native->api, .key = native->key, .model = native->model, .requests = *m_requests,
                                .baseURL = native->baseURL, .hosts = m_peers.hosts,
                                .party = ConsentParty::of(AIConnection::active(config), m_peers.prefs),
                                .consent = consent(), .gate = gateOf(pageID)};
    QString prompt = QStringLiteral("Search the web for: ") + query;
    // The provider's search takes its query as a prompt, so the domains are written into the text:
    // one gives " site:linkedin.com", and two would be joined as " site:a OR site:b".
    if (domains && !domains->isEmpty())
        prompt += QStringLiteral(" site:") + domains->join(QStringLiteral(" OR site:"));
    whenEnded(this, client.run(kSearchSystem, prompt, false),
              [this, promise, name = native->name, pageID](const QFuture<NativeResearch::Answer> &ended) {
                  std::exception_ptr error;
                  if (const std::optional<NativeResearch::Answer> answer = valueOf(ended, error)) {
                      // The sources may be redirect addresses, so they are resolved before anyone
                      // judges their hosts. An answer without sources becomes an empty list of
                      // results, not a failure.
                      whenEnded(this, resolvedAll(answer->sources, pageID), [promise](const QFuture<QList<WebResult>> &all) {
                          std::exception_ptr none;
                          ResearchPromises::settle(promise, Searched{valueOf(all, none).value_or(QList<WebResult>()), std::nullopt});
                      });
                      return;
                  }
                  QString sentence;
                  try {
                      // Rethrowing lets the catch clauses sort the error by its type. No error and
                      // no answer together mean that the run was cancelled.
                      if (error)
                          std::rethrow_exception(error);
                      sentence = QStringLiteral("The search was stopped.");
                  } catch (const NativeResearchError &failed) {
                      // The details go to the log, while the reader gets the plain sentence with
                      // the provider's name.
                      qCInfo(lcAI) << "A links search failed:" << failed.details();
                      sentence = failed.plain(name);
                  } catch (const std::exception &failed) {
                      sentence = FriendlyError::message(failed);
                  }
                  ResearchPromises::settle(promise, Searched{std::nullopt, sentence});
              });
    return promise->future();
}

// Works through the list by recursion: it resolves the first source, then calls itself for the
// rest and puts the first in front. For a, b, c that is a, then b, then c, so one request is out
// at a time and the order is kept.
QFuture<QList<WebResult>> LinksEngine::resolvedAll(QList<NativeResearch::Source> sources, const QString &pageID)
{
    if (sources.isEmpty())
        return QtFuture::makeReadyFuture(QList<WebResult>());
    const NativeResearch::Source first = sources.takeFirst();
    auto promise = ResearchPromises::started<QList<WebResult>>();
    // One after another, in the reply's order.
    whenEnded(this, resolved(first.url, pageID), [this, promise, first, sources, pageID](const QFuture<QString> &ended) {
        std::exception_ptr error;
        // A source whose address cannot be resolved keeps its own. There is no snippet, so press()
        // judges these results by their titles alone.
        const WebResult result{first.title, valueOf(ended, error).value_or(first.url), QString(), std::nullopt, std::nullopt};
        whenEnded(this, resolvedAll(sources, pageID), [promise, result](const QFuture<QList<WebResult>> &rest) {
            std::exception_ptr none;
            QList<WebResult> all{result};
            all += valueOf(rest, none).value_or(QList<WebResult>());
            ResearchPromises::settle(promise, all);
        });
    });
    return promise->future();
}

// Follows a redirect address of the search provider to the page behind it; when that does not
// work, the given address is the answer, so a caller still has something to show.
QFuture<QString> LinksEngine::resolved(const QString &url, const QString &pageID)
{
    const QUrl parsed(url);
    const QString redirects = m_peers.hosts.groundingRedirects.host();
    // The test for an empty host matters because each text ends with the empty one, and every
    // address would then be requested.
    if (!LinkWriting::isWebAddress(url) || redirects.isEmpty() || !parsed.host().endsWith(redirects))
        return QtFuture::makeReadyFuture(url);
    try {
        gateOf(pageID)();
    } catch (...) {
        // A closed gate is no error here: the address is returned as it came and nothing is sent.
        return QtFuture::makeReadyFuture(url);
    }
    auto promise = ResearchPromises::started<QString>();
    HTTPRequest head;
    head.url = parsed;
    // Only the address the request ends at is wanted, so the body is not asked for.
    head.method = "HEAD";
    whenEnded(this, m_requests->send(head, kArticleLimit),
              [promise, url](const QFuture<HTTPResponse> &ended) {
                  std::exception_ptr error;
                  const std::optional<HTTPResponse> response = valueOf(ended, error);
                  // The status is not looked at, since a page that answers with an error still
                  // tells where the redirect led.
                  const QString landed = response && response->url.isValid() ? response->url.toString() : url;
                  ResearchPromises::settle(promise, LinkWriting::isWebAddress(landed) ? landed : url);
              });
    return promise->future();
}

QFuture<std::optional<Links::Link>> LinksEngine::investorRelations(const QString &name, const Route &route, const QString &pageID)
{
    auto promise = ResearchPromises::started<std::optional<Links::Link>>();
    whenEnded(this, search(name + QStringLiteral(" investor relations"), route, false, std::nullopt, pageID),
              [promise, name](const QFuture<Searched> &ended) {
                  std::exception_ptr error;
                  const Searched searched = valueOf(ended, error).value_or(Searched{});
                  // The first result that passes both tests is taken. A failed search counts as
                  // one without results, and both give no link.
                  for (const WebResult &result : searched.results.value_or(QList<WebResult>()))
                      if (LinkWriting::isWebAddress(result.url) && LinkMatch::isInvestorRelations(result.url, name))
                          return ResearchPromises::settle(promise, std::optional(Links::Link{QStringLiteral("Investor relations"),
                                                                                result.title, result.url, std::nullopt}));
                  ResearchPromises::settle(promise, std::optional<Links::Link>());
              });
    return promise->future();
}

QFuture<Links::Link> LinksEngine::newsLink(const WebResult &result, const QString &pageID)
{
    // What is known about an article: at first from the search result alone, later completed from
    // the page itself.
    struct Read {
        std::optional<QDateTime> date;
        QString publisher;
    };
    // Holds its own copy of the result, because the callbacks use it after the caller's reference
    // may be gone. The detail line is the date and the publisher with a dot between them, just one
    // of the two, or absent when both are missing.
    const auto linkOf = [result](const Read &read) {
        QStringList parts;
        if (read.date)
            parts.append(mediumDate(*read.date));
        if (!read.publisher.isEmpty())
            parts.append(read.publisher);
        const QString detail = parts.join(QStringLiteral(" \u00B7 "));
        return Links::Link{QStringLiteral("News"), result.title, result.url,
                           detail.isEmpty() ? std::nullopt : std::optional(detail)};
    };
    // The fallback for each failure below: the date the search gave, if it can be parsed, and the
    // host in place of a publisher.
    const Read known{result.published ? PageDate::parse(*result.published) : std::nullopt, LinkMatch::host(result.url)};
    try {
        if (!LinkWriting::isWebAddress(result.url))
            return QtFuture::makeReadyFuture(linkOf(known));
        // The gate throws when the page may no longer send anything; the link is then made from
        // what is known, without fetching the article.
        gateOf(pageID)();
    } catch (...) {
        return QtFuture::makeReadyFuture(linkOf(known));
    }
    auto promise = ResearchPromises::started<Links::Link>();
    HTTPRequest get;
    get.url = QUrl(result.url);
    whenEnded(this, m_requests->sendReadingAtMost(get, kArticleLimit, kArticleBytes),
              [this, promise, known, linkOf, url = result.url](const QFuture<HTTPResponse> &ended) {
                  std::exception_ptr error;
                  const std::optional<HTTPResponse> response = valueOf(ended, error);
                  // Other answers, such as an error page, would give a wrong date or publisher, so
                  // only a 200 is read.
                  if (!response || response->status != 200)
                      return ResearchPromises::settle(promise, linkOf(known));
                  OffThread::run(
                      this,
                      [body = response->body, known, url, now = m_peers.clock.now()] {
                          // A body cut in the middle of a character still decodes; Qt puts a
                          // replacement character there.
                          const QString text = QString::fromUtf8(body);
                          // A date from the search wins over the one in the article, whereas the
                          // publisher read from the article takes the place of the host.
                          return Read{known.date ? known.date : PageDate::published(text, url, now),
                                      PageDate::publisher(text, url)};
                      },
                      [promise, linkOf](Read read) { ResearchPromises::settle(promise, linkOf(read)); });
              });
    return promise->future();
}
