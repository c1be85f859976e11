/*
 * Carries a research from the command to a finished or failed card. research() adds a card and its
 * Run, whenStatusKnown() requires a ready AI and reads the keys, and route() picks one of three
 * ways: the provider's own search API, a command-line AI session that searches by itself, or
 * search results gathered first and handed to the AI to write from. All three end in fail() or
 * finish(), which settle the run's future. The card in m_cards leads and the Run holds a copy;
 * while a run lasts, both change through update().
 */
#include "AI/Research/ResearchEngine.h"

#include "AI/AILog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIConnection.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Backends/StreamSink.h"
#include "AI/Backends/WebSearchKeys.h"
#include "AI/Panel/CallQuestions.h"
#include "AI/Recording/RecordingFutures.h"
#include "AI/Research/ResearchKindRules.h"
#include "AI/Research/ResearchPromises.h"
#include "AI/Research/ResearchReport.h"
#include "AI/Research/ResearchRequests.h"
#include "AI/Research/WebSearch.h"
#include "AI/Service/ClaudeService.h"
#include "App/Core/AppServices.h"
#include "App/Core/FriendlyError.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/Messages.h"
#include "App/Editing/EditorSession.h"
#include "App/Operations/PageActions.h"
#include "App/Shell/AppModel.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"

#include <QPointer>
#include <QPromise>
#include <QUuid>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;
using RecordingFutures::valueOf;
using RecordingFutures::whenEnded;

namespace {

// The pump copies the whole streamed text each time, so this interval also limits how often a
// streaming session announces changed cards: at most about twelve times a second.
constexpr auto kPumpEvery = 80ms;
constexpr int kResultsPerSearch = 6;
const QString kStartResearch = QStringLiteral("start.research");
const QString kOllamaWebSearch = QStringLiteral("research.ollamaWebSearch");

// Ollama gets the extra sentence because its notes stay on the device while search words do not,
// which the user must know before connecting a key.
QString connectSearchSentence(const QString &name, bool ollama)
{
    QString text = QStringLiteral("To research with ") + name + QStringLiteral(", connect a free web search key. Takes one minute.");
    if (ollama)
        text += QStringLiteral(" Your notes stay on this device; only what you research, and names and companies from "
                               "your notes for the Advice panel's Links, go to the web.");
    return text;
}

// Callers append their own advice after this sentence, starting with a space, so it has to end as
// a complete sentence.
QString noWebSentence(const QString &name)
{
    return name + QStringLiteral(" couldn't search the web just now, so Velt didn't research this rather than answer "
                                 "from memory.");
}

} // namespace

// Both keys are read in one trip off the main thread and passed on together. An empty optional
// means there is no such key: without `preset` the native route fails, without `search` the
// results route does.
struct ResearchEngine::Keys {
    std::optional<QString> preset;
    std::optional<QString> search;
};

// The working state of one research, shared by the callbacks of its route. Its presence in m_runs
// means the promise is still open; fail() and finish() remove it there and only then fulfil the
// promise, so a second ending cannot fulfil it again.
struct ResearchEngine::Run {
    Card card;
    QPromise<Card> promise;
    QString name;
    QString searchKey;
    std::shared_ptr<StreamSink> sink;
    ScheduledCall pump;
    // Replies the AI gave that lacked what the kind needs, and what the last one lacked.
    int unusableReplies = 0;
    // Goes to the log only; the card shows unusableReplySentence() instead.
    QString lastProblem;
};

ResearchEngine::ResearchEngine(Peers peers, QObject *parent)
    : QObject(parent), m_peers(std::move(peers)), m_requests(new ResearchRequests(m_peers.http, m_peers.clock, this))
{
    connect(&m_peers.claude, &ClaudeService::statusChanged, this, &ResearchEngine::followStatus);
}

// A QPromise destroyed unfinished cancels its future. Giving each open run its card as it stands
// lets those who wait get a result instead, though that card may still be marked as streaming.
ResearchEngine::~ResearchEngine()
{
    for (const RunPtr &run : std::as_const(m_runs)) {
        run->promise.addResult(run->card);
        run->promise.finish();
    }
}

ResearchEngine *ResearchEngine::build(AppModel &model, AppServices &services, ClaudeService &claude, KeychainStore aiKeys,
                                      CallQuestions &callQuestions,
                                      std::function<QFuture<bool>(const QString &, const QString &)> appendSection,
                                      ResearchHosts hosts, QObject *parent)
{
    auto *engine = new ResearchEngine({model, claude, services.prefs, services.clock, services.transport, std::move(aiKeys),
                                       callQuestions, std::move(appendSection), std::move(hosts)},
                                      parent);
    // Research started from a page's advice enters here. The future is dropped because the card
    // itself carries the outcome.
    connect(&model.pageActions(), &PageActions::researchStarted, engine, [engine](const PageActions::ResearchRequest &r) {
        engine->research(r.request, r.subject, r.pageID, Card::Origin::advice, r.kind);
    });
    services.lifecycle.addQuitStep(QStringLiteral("research"), [engine] { engine->quit(); });
    return engine;
}

QString ResearchEngine::privateSentence()
{
    return ResearchPromises::neverSendSentence();
}

// This text is also a marker: followStatus() finds the cards to retry by comparing their failure
// with it. A card that failed for want of an AI but was given other words would not be picked up
// again.
QString ResearchEngine::notConnectedSentence()
{
    return QStringLiteral("Your AI isn't connected, so Velt can't research this yet.");
}

QString ResearchEngine::unusableReplySentence(const QString &name)
{
    return name + QStringLiteral(" answered, but not in the form a research card needs, even after Velt asked again. "
                                 "Try again, or right-click the selection and choose Research As to say whether it's "
                                 "a company, a person or a topic.");
}

// The card and its run are in place before anything can fail, so a refusal too appears as a card.
// The returned future may therefore be finished already, as it is for a private page. A failure is
// delivered as a card with `failure` set, not as an exception.
QFuture<ResearchEngine::Card> ResearchEngine::research(const QString &request, const QString &subject,
                                                       const std::optional<QString> &pageID, Card::Origin origin,
                                                       ResearchKind kind)
{
    auto run = std::make_shared<Run>();
    run->card = {.id = QUuid::createUuid().toString(QUuid::WithoutBraces),
                 .subject = subject,
                 .request = request,
                 .kind = kind,
                 .pageID = pageID,
                 .origin = origin,
                 .date = m_peers.clock.now()};
    run->promise.start();
    QFuture<Card> done = run->promise.future();
    m_cards.append(run->card);
    m_runs.insert(run->card.id, run);
    Q_EMIT cardsChanged();
    // Asked before the AI's status, so a private page gets this answer whether or not an AI is
    // connected, and no key is read for it.
    if (pageID && m_peers.claude.isPrivate(*pageID)) {
        fail(run, privateSentence());
        // A never-send page's panel shows its notice in place of the cards, so the card's sentence would go
        // unseen: the status line answers the command instead.
        m_peers.model.messages().setStatusMessage(privateSentence());
        return done;
    }
    // Right after launch the AI is still being checked: that is not the same as no AI at all.
    if (std::holds_alternative<ClaudeCLI::Checking>(m_peers.claude.status()))
        whenEnded(this, m_peers.claude.checkStatusNow(), [this, run](const QFuture<void> &) { whenStatusKnown(run); });
    else
        whenStatusKnown(run);
    return done;
}

// Called once the status check has ended, and again by followStatus() for a retry. Anything but
// Ready ends the run with the sentence that makes it eligible for that retry.
void ResearchEngine::whenStatusKnown(const RunPtr &run)
{
    if (!std::holds_alternative<ClaudeCLI::Ready>(m_peers.claude.status()))
        return fail(run, notConnectedSentence(), false, ResearchFix::changeAI);
    // Read here and captured by value, so the pool work touches neither the preferences nor this
    // object.
    const OpenAIPreset preset = AIConfig(m_peers.prefs).openAIPreset();
    // The keyring may keep the window waiting, so both keys are read on the pool before the route is chosen.
    OffThread::run(
        this,
        [store = m_peers.aiKeys, preset] {
            return Keys{AIKeys(store).key(preset), AIKeys::text(store, WebSearchKeys::account)};
        },
        [this, run](Keys keys) { route(run, keys); });
}

// Runs on each status change but acts only when the AI is Ready. Cards that failed for want of an
// AI are started again under their old id, so they keep their place in the list.
void ResearchEngine::followStatus()
{
    if (!std::holds_alternative<ClaudeCLI::Ready>(m_peers.claude.status()))
        return;
    // "Can't research this yet" promised the research for when an AI is there.
    const QList<Card> waiting = m_cards;
    // The loop walks a copy because update() and fail() change m_cards and emit signals while it
    // runs.
    for (const Card &card : waiting) {
        // The second test keeps a card that already has an open run from getting another.
        if (card.failure != notConnectedSentence() || m_runs.contains(card.id))
            continue;
        // The first run's promise was fulfilled with the failure, so a retry needs a new one.
        // Whoever holds the future from research() has already had the failed card; the retry's
        // outcome shows in the card list.
        auto run = std::make_shared<Run>();
        run->card = card;
        run->promise.start();
        m_runs.insert(card.id, run);
        // Everything the failed attempt left behind is cleared, the method included, since a
        // different AI may now be chosen and route() will set it anew.
        update(run, [](Card &again) {
            again.streaming = true;
            again.failure.reset();
            again.noWebAccess = false;
            again.fix.reset();
            again.method.reset();
        });
        // The page may have been made private since the first attempt, so the question is put
        // again before the retry goes further.
        if (card.pageID && m_peers.claude.isPrivate(*card.pageID)) {
            fail(run, privateSentence());
            continue;
        }
        whenStatusKnown(run);
    }
}

// Wraps a reply check so that the run counts its misses while the caller still gets the check's
// own answer. The run is held weakly, so a validator that outlives it neither keeps it alive nor
// touches it.
std::function<std::optional<QString>(const QString &)>
ResearchEngine::replyCheck(const RunPtr &run, std::function<std::optional<QString>(const QString &)> check)
{
    return [weak = std::weak_ptr<Run>(run), check = std::move(check)](const QString &reply) {
        std::optional<QString> problem = check(reply);
        if (const RunPtr run = weak.lock(); run && problem) {
            ++run->unusableReplies;
            run->lastProblem = *problem;
        }
        return problem;
    };
}

// With two unusable replies the first answer and its repair both missed the form, and the card
// says so in plain words. With one miss followed by, say, a lost connection, the count is 1 and
// the error's own sentence is shown.
QString ResearchEngine::turnFailure(const RunPtr &run, const std::exception_ptr &error) const
{
    // The service words a reply it gave up on with the check's own findings, which only a developer can use.
    if (run->unusableReplies >= 2) {
        qCInfo(lcAI) << "research reply could not be used:" << run->lastProblem;
        return unusableReplySentence(run->name);
    }
    return sentenceOf(error);
}

// The method goes onto the card before a route starts, because the waiting line is worded from it.
// The name is set here too, as the failure sentences of all three routes are built with it.
void ResearchEngine::route(const RunPtr &run, const Keys &keys)
{
    const AIProviderKind provider = m_peers.claude.provider();
    const OpenAIPreset preset = AIConfig(m_peers.prefs).openAIPreset();
    const ResearchMethod method = ResearchMethod::forResearch(provider, preset, keys.search.has_value());
    update(run, [&](Card &card) { card.method = method; });
    run->name = m_peers.claude.providerName();
    if (std::holds_alternative<ResearchMethod::VeltSearch>(method.route))
        return webResultsRoute(run, keys);
    // Session means the AI searches by itself, which only a command-line provider can do here. For
    // others the run ends rather than let the model answer from memory.
    if (std::holds_alternative<ResearchMethod::Session>(method.route)) {
        if (AIProvider::isCLI(provider))
            return sessionRoute(run);
        return fail(run,
                    run->name + QStringLiteral(" can't search the web here, so Velt won't research this — it would only be "
                                               "answering from memory. Change AI to research."),
                    true, ResearchFix::changeAI);
    }
    // std::get throws if the route holds another alternative, so a new kind of route needs its own
    // branch above this line.
    nativeRoute(run, std::get<ResearchMethod::Native>(method.route).api, keys);
}

void ResearchEngine::nativeRoute(const RunPtr &run, NativeSearchAPI api, const Keys &keys)
{
    if (!keys.preset)
        return fail(run, QStringLiteral("Your ") + run->name + QStringLiteral(" key is missing, so Velt can't research this."),
                    false, ResearchFix::changeAI);
    const AIConfig config(m_peers.prefs);
    const OpenAIPreset preset = config.openAIPreset();
    const QString costNote = QStringLiteral("research.costNote.") + preset.id;
    // The preference is kept per preset and is optional, so comparing with true makes "never set"
    // count as not yet told. The first research with a preset carries the note, later ones do not;
    // Gemini gets none.
    if (api != NativeSearchAPI::gemini && m_peers.prefs.boolean(costNote) != true) {
        m_peers.prefs.set(costNote, true);
        update(run, [&](Card &card) {
            card.note = QStringLiteral("Research searches the web through ") + run->name +
                        QStringLiteral(", which may add a small cost to your ") + run->name + QStringLiteral(" account.");
        });
    }
    const NativeResearch call{.api = api,
                              .key = *keys.preset,
                              .model = config.model(m_peers.claude.provider(), AITier::deep),
                              .requests = *m_requests,
                              .baseURL = config.openAIBaseURL(),
                              .hosts = m_peers.hosts,
                              .party = ConsentParty::of(AIConnection::active(config), m_peers.prefs),
                              .consent = consent(),
                              .gate = gateOf(run)};
    // A reference into the Run, used only to build the prompts before this method returns; the
    // callback reads run->card again.
    const Card &card = run->card;
    whenEnded(this,
              call.run(ResearchKindRules::systemPrompt(card.kind, false),
                       ResearchReport::prompt(card.request, card.subject, card.kind, m_peers.clock.now()), true),
              [this, run](const QFuture<NativeResearch::Answer> &ended) {
                  std::exception_ptr error;
                  if (const std::optional<NativeResearch::Answer> answer = valueOf(ended, error)) {
                      // A reply can succeed and still hold no research: the model may return the
                      // agreed no-web marker or only blank space. Both count as no web access, so
                      // the text is not stored as a report.
                      if (answer->text.contains(ResearchReport::noWebAccess) || answer->text.trimmed().isEmpty())
                          return fail(run, noWebSentence(run->name) + QStringLiteral(" Try again in a minute."), true);
                      return finish(run, ResearchReport::finished(answer->text, answer->sources, run->card.subject,
                                                                  run->card.date, answer->footer));
                  }
                  // The error is rethrown only to sort it by type. A NativeResearchError words
                  // itself and may offer a change of AI; anything else passes through the empty
                  // handler to sentenceOf() below.
                  try {
                      if (error)
                          std::rethrow_exception(error);
                  } catch (const NativeResearchError &failed) {
                      using Kind = NativeResearchError::Kind;
                      // These three kinds are tied to the chosen AI or its key, so the card offers
                      // to change it. A limit, a billing problem or being offline gets the
                      // sentence without a button.
                      const bool changeAI = failed.kind() == Kind::unsupported || failed.kind() == Kind::rejected ||
                                            failed.kind() == Kind::noFreeSearch;
                      qCInfo(lcAI) << "native research failed:" << failed.details();
                      return fail(run, failed.plain(run->name), false,
                                  changeAI ? std::optional(ResearchFix::changeAI) : std::nullopt);
                  } catch (...) {
                  }
                  fail(run, sentenceOf(error));
              });
}

// The one route that shows text while it is being written. Pieces go from the AI into the sink,
// the pump copies the sink into the card, and the finished turn replaces that text at the end.
void ResearchEngine::sessionRoute(const RunPtr &run)
{
    run->sink = std::make_shared<StreamSink>();
    schedulePump(run);
    const Card &card = run->card;
    AIRequest request;
    request.prompt = ResearchReport::prompt(card.request, card.subject, card.kind, m_peers.clock.now());
    request.model = AIConfig(m_peers.prefs).model(m_peers.claude.provider(), AITier::deep);
    request.systemPrompt = ResearchKindRules::systemPrompt(card.kind, false);
    request.profile = SessionProfile::research;
    request.owner = QStringLiteral("research-") + card.id;
    request.validate = replyCheck(run, [kind = card.kind](const QString &reply) { return ResearchReport::problem(reply, kind); });
    // A repair makes the AI answer afresh. Without clearing the sink, the second answer would be
    // appended to the rejected one on the card.
    request.onRepair = [sink = run->sink] { sink->clear(); };
    request.onDelta = [sink = run->sink](const QString &piece) { sink->append(piece); };
    // Reading the status and the keys took time, in which the page may have become private, so the
    // gate is asked once more right before the prompt is handed over.
    try {
        gateOf(run)();
    } catch (...) {
        return fail(run, sentenceOf(std::current_exception()));
    }
    whenEnded(this, m_peers.claude.run(std::move(request)), [this, run](const QFuture<ClaudeTurn> &ended) {
        run->pump = ScheduledCall();
        std::exception_ptr error;
        const std::optional<ClaudeTurn> turn = valueOf(ended, error);
        if (!turn)
            return fail(run, turnFailure(run, error));
        if (turn->text.contains(ResearchReport::noWebAccess)) {
            // The pump may have copied earlier text before the marker arrived. It is removed so
            // that no answer written without the web stays on the card.
            update(run, [](Card &card) { card.markdown.clear(); });
            return fail(run,
                        noWebSentence(run->name) + QStringLiteral(" Try again later, or check that web search is enabled for ") +
                            run->name + QLatin1Char('.'),
                        true);
        }
        finish(run, ResearchReport::dated(turn->text, run->card.date));
    });
}

// Schedules one copy and, when that has run, the next. The callback holds the run weakly because
// the run owns the pump: a strong pointer would make the two keep each other alive.
void ResearchEngine::schedulePump(const RunPtr &run)
{
    run->pump = m_peers.clock.schedule(kPumpEvery, this, [this, weak = std::weak_ptr<Run>(run)] {
        const RunPtr run = weak.lock();
        if (!run)
            return;
        const QString text = run->sink->text();
        // Empty text is skipped so the card keeps its waiting line, and text with the no-web
        // marker is held back because that turn will end as a failure. A card no longer streaming
        // keeps its final text.
        if (!text.isEmpty() && !text.contains(ResearchReport::noWebAccess) && run->card.streaming)
            update(run, [&](Card &card) { card.markdown = text; });
        schedulePump(run);
    });
}

void ResearchEngine::webResultsRoute(const RunPtr &run, const Keys &keys)
{
    const bool ollama = m_peers.claude.provider() == AIProviderKind::ollama;
    // Ollama needs both a key and the user's explicit yes to web search; an unset preference
    // counts as no. With a key but no yes, an Ollama run stops here while another AI would go on.
    if (!keys.search || (ollama && m_peers.prefs.boolean(kOllamaWebSearch) != true))
        return fail(run, connectSearchSentence(run->name, ollama), true, ResearchFix::connectSearch);
    run->searchKey = *keys.search;
    searchNext(run, WebSearch::queries(run->card.kind, run->card.subject), 0, {});
}

// Makes one search at a time and calls itself with `at` + 1 until the queries are used up. Three
// queries of six results give at most 18 results, fewer when pages repeat. One failed search ends
// the run, even if earlier ones found something.
void ResearchEngine::searchNext(const RunPtr &run, const QStringList &queries, qsizetype at, QList<WebResult> gathered)
{
    if (at == queries.size()) {
        // Nothing is asked of the AI without results, since it would have only its memory to write
        // from.
        if (gathered.isEmpty())
            return fail(run, QStringLiteral("The web search found nothing about \u201C") + run->card.subject +
                                 QStringLiteral("\u201D. Try different words."));
        return writeFromResults(run, gathered);
    }
    const WebSearch search{.key = run->searchKey,
                           .requests = *m_requests,
                           .host = m_peers.hosts.tavily,
                           .consent = consent(),
                           .gate = gateOf(run)};
    const WebSearch::Query query{.text = queries.at(at), .count = kResultsPerSearch};
    // The lambda is mutable so that it can add to its own copy of the results and move that copy
    // on to the next search.
    whenEnded(this, search.search(query, false, true),
              [this, run, queries, at, gathered = std::move(gathered)](const QFuture<QList<WebResult>> &ended) mutable {
                  std::exception_ptr error;
                  if (const std::optional<QList<WebResult>> results = valueOf(ended, error)) {
                      // A page found by several queries is kept once, as first seen. Addresses are
                      // compared exactly, so two spellings of the same page count as two results.
                      for (const WebResult &result : *results)
                          if (std::none_of(gathered.cbegin(), gathered.cend(),
                                           [&](const WebResult &kept) { return kept.url == result.url; }))
                              gathered.append(result);
                      return searchNext(run, queries, at + 1, std::move(gathered));
                  }
                  const QString again = QStringLiteral("The web search didn't answer just now. Try again in a minute.");
                  try {
                      if (error)
                          std::rethrow_exception(error);
                  } catch (const WebSearchError &failed) {
                      switch (failed.kind()) {
                      case WebSearchError::Kind::noKey:
                          return fail(run, connectSearchSentence(run->name, false), true, ResearchFix::connectSearch);
                      case WebSearchError::Kind::rejected:
                          return fail(run, QStringLiteral("Your web search key didn't work. Connect it again."), false,
                                      ResearchFix::connectSearch);
                      case WebSearchError::Kind::limit:
                          return fail(run,
                                      QStringLiteral("Your free web search allowance is used up for now. It resets each "
                                                     "month; or connect a different search key."),
                                      false, ResearchFix::connectSearch);
                      case WebSearchError::Kind::offline:
                          return fail(run, QStringLiteral("You seem to be offline, so Velt can't search the web. Connect "
                                                          "to the internet and try again."));
                      // The details go to the log, while the card gets the general sentence about
                      // trying again.
                      case WebSearchError::Kind::other:
                          qCInfo(lcAI) << "a research search failed:" << failed.details();
                          return fail(run, again);
                      }
                  } catch (const ResearchPromises::NeverSend &refused) {
                      return fail(run, refused.sentence());
                  } catch (const ClaudeFailureError &refused) {
                      return fail(run, refused.sentence());
                  } catch (...) {
                  }
                  fail(run, again);
              });
}

// The AI gets the results in its prompt and writes from them. No sink is attached, so the card
// stays on its waiting line until the turn ends.
void ResearchEngine::writeFromResults(const RunPtr &run, const QList<WebResult> &results)
{
    // Taken from the results in the same order as they go into the prompt, then used for both the
    // reply check and the finished report.
    QList<ResearchReport::Source> sources;
    for (const WebResult &result : results)
        sources.append({result.title, result.url});
    const Card &card = run->card;
    const bool small = m_peers.claude.provider() == AIProviderKind::builtIn;
    AIRequest request;
    request.prompt = ResearchReport::prompt(card.request, card.subject, card.kind, m_peers.clock.now()) +
                     QLatin1Char('\n') + ResearchReport::resultsBlock(results, small);
    request.model = AIConfig(m_peers.prefs).model(m_peers.claude.provider(), AITier::deep);
    request.systemPrompt = ResearchKindRules::systemPrompt(card.kind, true);
    request.profile = SessionProfile::chat;
    request.owner = QStringLiteral("research-") + card.id;
    // The check looks at the reply as completed with subject and sources, not at the raw text, so
    // that what ResearchReport::finished() supplies is not reported as lacking.
    request.validate = replyCheck(run, [sources, subject = card.subject, kind = card.kind,
                                        &clock = m_peers.clock](const QString &reply) {
        return ResearchReport::problem(ResearchReport::finished(reply, sources, subject, clock.now()), kind);
    });
    try {
        gateOf(run)();
    } catch (...) {
        return fail(run, sentenceOf(std::current_exception()));
    }
    whenEnded(this, m_peers.claude.run(std::move(request)), [this, run, sources](const QFuture<ClaudeTurn> &ended) {
        std::exception_ptr error;
        const std::optional<ClaudeTurn> turn = valueOf(ended, error);
        if (!turn)
            return fail(run, turnFailure(run, error));
        finish(run, ResearchReport::finished(turn->text, sources, run->card.subject, run->card.date));
    });
}

// Changes the card in m_cards, then copies it back to the run, so later steps and the promise see
// the same values. For a dismissed card there is nothing to change: `change` is not called and
// run->card stays as it was.
void ResearchEngine::update(const RunPtr &run, const std::function<void(Card &)> &change)
{
    const auto found = std::find_if(m_cards.begin(), m_cards.end(), [&](const Card &c) { return c.id == run->card.id; });
    if (found == m_cards.end())
        return;
    change(*found);
    run->card = *found;
    // Comes after the change because it looks for a finished card in m_cards.
    noteStarted();
    Q_EMIT cardsChanged();
}

// The card is updated first, so the promise delivers it with its failure. Callers must hold their
// own pointer to the run, because removing it from m_runs drops the engine's.
void ResearchEngine::fail(const RunPtr &run, const QString &text, bool noWeb, std::optional<ResearchFix> fix)
{
    update(run, [&](Card &card) {
        card.streaming = false;
        card.failure = text;
        card.noWebAccess = noWeb;
        card.fix = fix;
    });
    run->pump = ScheduledCall();
    if (m_runs.remove(run->card.id) > 0) {
        run->promise.addResult(run->card);
        run->promise.finish();
    }
}

void ResearchEngine::finish(const RunPtr &run, const QString &markdown)
{
    update(run, [&](Card &card) {
        card.markdown = markdown;
        card.streaming = false;
        // A set finishedAt without a failure is what noteStarted() recognises as a completed
        // research.
        card.finishedAt = m_peers.clock.now();
    });
    run->pump = ScheduledCall();
    if (m_runs.remove(run->card.id) > 0) {
        run->promise.addResult(run->card);
        run->promise.finish();
    }
}

// Words an exception for the card. A null pointer, or something thrown that is not a
// std::exception, falls through to the last sentence.
QString ResearchEngine::sentenceOf(const std::exception_ptr &error) const
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &failed) {
        return FriendlyError::message(failed);
    } catch (...) {
    }
    // A request stopped at quit: no one reads this card again.
    return QStringLiteral("The research was stopped.");
}

// Builds a check that asks about privacy each time it is called, so a page made private midway is
// caught at the next request. Without a page it lets everything pass; with a page but no service
// left to ask, it refuses.
ResearchGate ResearchEngine::gateOf(const RunPtr &run) const
{
    return [claude = QPointer<ClaudeService>(&m_peers.claude), pageID = run->card.pageID] {
        if (pageID && (!claude || claude->isPrivate(*pageID)))
            throw ResearchPromises::NeverSend();
    };
}

// The preferences are captured by reference and so must outlive the returned function. The service
// is guarded by QPointer, and consent is asked for without a prompt when it is gone.
ResearchConsent ResearchEngine::consent() const
{
    return [claude = QPointer<ClaudeService>(&m_peers.claude), &prefs = m_peers.prefs](const ConsentParty &party, bool again) {
        AIConsent::require(party, again, prefs, claude ? &claude->consentPrompt() : nullptr);
    };
}

// Records once, for good, that a research has succeeded. Every update() comes through here, so the
// stored flag is tested first to spare the walk over the cards.
void ResearchEngine::noteStarted()
{
    if (m_peers.prefs.boolean(kStartResearch) == true)
        return;
    if (std::any_of(m_cards.cbegin(), m_cards.cend(), [](const Card &c) { return c.finishedAt && !c.failure; }))
        m_peers.prefs.set(kStartResearch, true);
}

// Writes a finished card into its own page or, if it has none, into the open one. A card that is
// streaming, failed or gone is ignored and a ready future returned; that future does not tell
// whether anything was written.
QFuture<void> ResearchEngine::accept(const QString &id)
{
    const auto found = std::find_if(m_cards.cbegin(), m_cards.cend(), [&](const Card &c) { return c.id == id; });
    if (found == m_cards.cend() || found->streaming || found->failure || !m_peers.appendSection)
        return QtFuture::makeReadyFuture();
    const std::optional<OpenPage> &open = m_peers.model.editor().openPage();
    const std::optional<QString> target = found->pageID ? found->pageID : open ? std::optional(open->id) : std::nullopt;
    if (!target)
        return QtFuture::makeReadyFuture();
    return OffThread::then(this, m_peers.appendSection(found->markdown, *target), [this, id, target](bool written) {
        if (!written)
            return;
        // Looked up again because the list may have changed during the write, which would leave
        // the earlier iterator invalid. A card dismissed meanwhile is left alone, though its text
        // is in the page.
        const auto card = std::find_if(m_cards.begin(), m_cards.end(), [&](const Card &c) { return c.id == id; });
        if (card == m_cards.end())
            return;
        card->accepted = true;
        // Ties a card that had no page to the one it was written into.
        card->pageID = target;
        Q_EMIT cardsChanged();
    });
}

// Unlike accept(), this uses the open page even when the card belongs to another one, and it does
// not mark the card as accepted.
void ResearchEngine::addToPage(const QString &id)
{
    const std::optional<OpenPage> &open = m_peers.model.editor().openPage();
    const auto found = std::find_if(m_cards.cbegin(), m_cards.cend(), [&](const Card &c) { return c.id == id; });
    if (!open || found == m_cards.cend() || found->streaming || found->failure)
        return;
    m_peers.callQuestions.add(QLatin1Char('\n') + found->markdown + QLatin1Char('\n'), open->id);
}

// Takes only the card away. An open run goes on and its future is still fulfilled, but update()
// finds no card to change any more.
void ResearchEngine::dismiss(const QString &id)
{
    if (m_cards.removeIf([&](const Card &c) { return c.id == id; }) > 0)
        Q_EMIT cardsChanged();
}

void ResearchEngine::setExpanded(const QString &id, bool expanded)
{
    // Worked out before the set is touched, so repeating the present state emits no signal.
    const bool changed = expanded ? !m_expanded.contains(id) : m_expanded.contains(id);
    if (expanded)
        m_expanded.insert(id);
    else
        m_expanded.remove(id);
    if (changed)
        Q_EMIT expandedChanged();
}

// Reaches the requests made through m_requests, which are those of the native and search routes;
// turns run by ClaudeService are not among them. Runs that are still open at the end are settled
// by the destructor.
void ResearchEngine::quit()
{
    m_requests->stopAll();
}
