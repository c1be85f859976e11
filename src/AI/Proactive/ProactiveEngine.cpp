/*
 * Decides when a page gets an AI pass and keeps the in-memory copy of its results in step with the
 * side files. Editor signals arrive at the triggers: typing and paragraph ends arm timers, while
 * leaving a page, the manual command and a granted consent lead straight to pass(). Requests that
 * have to wait sit in m_rerun until a scheduled call takes them out. Results change through
 * setters that compare first, so listeners hear about real changes only, and m_saving marks the
 * engine's own file work so that it is not mistaken for a change made elsewhere. The callbacks in
 * m_neighbours and m_results are tested when used, so they can be set after construction or left
 * out.
 */
#include "AI/Proactive/ProactiveEngine.h"

#include "AI/AILog.h"
#include "AI/Backends/AICatalog.h"
#include "AI/Backends/AISession.h"
#include "AI/Backends/ClaudeTiming.h"
#include "AI/Backends/HTTPChatSession.h"
#include "AI/Backends/PassSchemas.h"
#include "AI/Proactive/PassRun.h"
#include "AI/Proactive/PassPrompts.h"
#include "AI/Proactive/PassText.h"
#include "AI/Proactive/SideFiles.h"
#include "AI/Service/AIConsent.h"
#include "AI/Service/ClaudeService.h"
#include "Advice/AdviceRules.h"
#include "Advice/ModeTemplates.h"
#include "Advice/NoteTypeRules.h"
#include "App/Core/CommandRegistry.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Shell/AppModel.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"
#include "Storage/LibraryStore.h"
#include "Storage/SafeWrite.h"
#include "Storage/YAMLMap.h"

#include <QFile>
#include <QScopedValueRollback>
#include <QRegularExpression>

namespace {

// Adds half a millisecond before the cast cuts the fraction off, which rounds a positive delay to
// the nearest millisecond: 1.0006 s becomes 1001.1 and then 1001 ms.
std::chrono::milliseconds millis(double seconds)
{
    return std::chrono::milliseconds(qint64(seconds * 1000.0 + 0.5));
}

// Returns a copy, so the caller can keep the value while the map changes underneath.
template <typename T>
std::optional<T> entry(const QHash<QString, T> &map, const QString &pageID)
{
    const auto at = map.constFind(pageID);
    return at == map.cend() ? std::nullopt : std::optional<T>(*at);
}

// Whether the page's entry changed.
template <typename T>
bool replaceEntry(QHash<QString, T> &map, const QString &pageID, const std::optional<T> &value)
{
    // Two absent values count as equal too, so clearing an entry that does not exist returns false
    // and the setters emit nothing.
    if (entry(map, pageID) == value)
        return false;
    if (value)
        map.insert(pageID, *value);
    else
        map.remove(pageID);
    return true;
}

} // namespace

// The words of every note type's template and the clean-up instructions: what a clean section made only of
// the instructions is written in.
QSet<QString> ProactiveEngine::vocabularyOf(const QHash<NoteMode, QString> &templates)
{
    QStringList texts;
    for (NoteMode mode : allNoteModes())
        texts.append(templates.value(mode));
    // The prompt joins the templates in one text; the line break between the pieces keeps the last
    // word of one from running into the first word of the next.
    texts.append(PassPrompts::cleanUpSystemPrompt());
    return AdviceRules::words(texts.join(u'\n'));
}

QHash<NoteMode, QString> ProactiveEngine::templatesIn(const QString &dataFolder)
{
    QHash<NoteMode, QString> templates;
    for (NoteMode mode : allNoteModes())
        templates.insert(mode, ModeTemplates::modeTemplate(mode, dataFolder));
    return templates;
}

ProactiveEngine::ProactiveEngine(AppModel &model, ClaudeService &claude, SideFiles &files, QObject *parent)
    : QObject(parent), m_model(model), m_claude(claude), m_files(files), m_clock(model.clock())
{
    // The flag tells sideFileChanged which of the two results to reload: true for the clean
    // version, false for the advice.
    connect(&files, &SideFiles::polishedChanged, this, [this](const QString &pageID) { sideFileChanged(pageID, true); });
    connect(&files, &SideFiles::adviceChanged, this, [this](const QString &pageID) { sideFileChanged(pageID, false); });
    EditorSession &editor = model.editor();
    // Without an editor bridge the typing and paragraph triggers stay unconnected; leaving a page,
    // opening one and the manual command still work.
    if (EditorBridge *bridge = editor.editor()) {
        connect(bridge, &EditorBridge::typing, this, &ProactiveEngine::typed);
        connect(bridge, &EditorBridge::paragraphEnded, this, &ProactiveEngine::paragraphFinished);
    }
    connect(&editor, &EditorSession::leavingPage, this, &ProactiveEngine::leftPage);
    connect(&editor, &EditorSession::pageOpened, this, &ProactiveEngine::pageOpened);
    // The callback is looked up when the signal arrives, so results set after construction are
    // honoured.
    connect(&model.searchIndex(), &SearchIndexSession::indexReconciled, this, [this] {
        if (m_results.syncActionItems)
            m_results.syncActionItems();
    });
    // The consent prompt keeps a plain callback that Qt does not disconnect when this object dies,
    // so the guarded pointer is checked before use.
    QPointer<ProactiveEngine> self(this);
    claude.consentPrompt().onAllow([self](const ConsentParty &party) {
        if (self)
            self->allowed(party);
    });
    m_model.commands().add({.id = QStringLiteral("ai.runPass"), .run = [this] { runNow(); }});
}

ProactiveEngine::~ProactiveEngine() = default;

// ---- Observable state ----

void ProactiveEngine::setStateOnly(const EngineState &state)
{
    // Leaves m_statePage as it was; use setState when the page changes along with the state.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void ProactiveEngine::setState(const EngineState &state, const std::optional<QString> &page)
{
    // The same state on another page counts as a change. Both members are assigned before the
    // signal goes out, so a listener never reads the new state with the old page.
    const bool changed = !(m_state == state) || m_statePage != page;
    m_state = state;
    m_statePage = page;
    if (changed)
        Q_EMIT stateChanged();
}

void ProactiveEngine::setPhase(const std::optional<QString> &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void ProactiveEngine::setAdvice(const QString &pageID, const std::optional<PageAdvice> &advice)
{
    if (replaceEntry(m_advice, pageID, advice))
        Q_EMIT adviceChanged(pageID);
}

void ProactiveEngine::setPolished(const QString &pageID, const std::optional<PolishedLayer> &layer)
{
    if (replaceEntry(m_polished, pageID, layer))
        Q_EMIT polishedChanged(pageID);
}

// Stamps a marker once per `seen` set, which the caller owns: the first call records the time, and
// a repeat with the same set leaves that time alone, so a row that comes by again does not look
// new again.
void ProactiveEngine::stamp(const QString &marker, QSet<QString> &seen)
{
    if (seen.contains(marker))
        return;
    seen.insert(marker);
    m_highlights.insert(marker, m_clock.now());
    Q_EMIT highlightsChanged();
}

// Unlike stamp, this has no memory of earlier calls: each one renews the time.
void ProactiveEngine::markFresh(const QString &key)
{
    m_highlights.insert(key, m_clock.now());
    Q_EMIT highlightsChanged();
}

std::optional<PageAdvice> ProactiveEngine::advice(const QString &pageID) const
{
    return entry(m_advice, pageID);
}

std::optional<PolishedLayer> ProactiveEngine::polished(const QString &pageID) const
{
    return entry(m_polished, pageID);
}

// ---- Lookups ----

std::optional<NotebookInfo> ProactiveEngine::notebookOf(const QString &pageID) const
{
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    if (!snapshot.pagesByID.contains(pageID))
        return std::nullopt;
    return snapshot.notebook(snapshot.pagesByID.value(pageID).sectionID);
}

// The first source that gives an answer wins: a page without a notebook or in a private one is
// off, then comes the notebook's own setting, then the global preference, then quiet. A notebook
// value that is unreadable or `inherit` falls through, so `inherit` with no global preference
// gives quiet.
Proactivity ProactiveEngine::proactivity(const QString &pageID) const
{
    const std::optional<NotebookInfo> notebook = notebookOf(pageID);
    if (!notebook || notebook->meta.aiPrivate())
        return Proactivity::off;
    if (const std::optional<QString> raw = notebook->meta.map.value(u"proactivity")) {
        const std::optional<Proactivity> own = proactivityFromRaw(*raw);
        if (own && *own != Proactivity::inherit)
            return *own;
    }
    const std::optional<Proactivity> global =
        proactivityFromRaw(m_model.prefs().string(QStringLiteral("proactivity")).value_or(QString()));
    return global && *global != Proactivity::inherit ? *global : Proactivity::quiet;
}

std::optional<NoteMode> ProactiveEngine::notebookMode(const QString &pageID) const
{
    const std::optional<NotebookInfo> notebook = notebookOf(pageID);
    if (!notebook)
        return std::nullopt;
    const std::optional<NoteMode> mode = PassPrompts::pageNoteMode(notebook->meta.map.raw(u"mode"));
    // A methodology is stored under the same key but is not a note type, so it yields none here;
    // methodology() reads the notebook for that.
    return mode && !isMethodology(*mode) ? mode : std::nullopt;
}

bool ProactiveEngine::unchangedSinceLastPass(const QString &pageID, const QString &body) const
{
    const auto last = m_lastPassBody.constFind(pageID);
    const auto opened = m_openedBody.constFind(pageID);
    // The body of the last pass takes precedence over the body at opening. With neither there is
    // nothing to compare, and the page counts as changed.
    const QString *reference = last != m_lastPassBody.cend() ? &*last : opened != m_openedBody.cend() ? &*opened : nullptr;
    // Two changed words still count as unchanged, three do not. The equality test comes first and
    // spares the word comparison for identical text.
    return reference && (*reference == body || PassText::changedWords(*reference, body) < 3);
}

void ProactiveEngine::queueRerun(const QString &pageID, PassTrigger trigger)
{
    // A queued manual request is never downgraded by an automatic one. Otherwise the latest
    // trigger replaces the earlier: a typing pause followed by leaving the page is queued as
    // leaving the page.
    const auto at = m_rerun.constFind(pageID);
    if (at != m_rerun.cend() && isManual(*at))
        return;
    m_rerun.insert(pageID, trigger);
}

std::optional<QString> ProactiveEngine::progressLine(const QString &pageID) const
{
    const auto at = m_parts.constFind(pageID);
    // partProgress can leave a page with an empty map after removing its last part, so that case
    // is treated like no entry.
    if (at == m_parts.cend() || at->isEmpty())
        return std::nullopt;
    QStringList texts;
    // The order is spelled out because a QHash has none; the clean-up text comes before the advice
    // text whichever arrived first.
    for (const char *part : {"clean_up", "advice"}) {
        const auto text = at->constFind(QString::fromLatin1(part));
        if (text != at->cend())
            texts.append(*text);
    }
    return texts.join(QStringLiteral(" · "));
}

QString ProactiveEngine::changesBlock(PassRole role, const QString &body) const
{
    // A role that has sent nothing yet passes an empty string as the earlier body.
    return PassPrompts::changesBlock(m_sentBody.value(role), body);
}

QString ProactiveEngine::modeTemplate(NoteMode mode) const
{
    return ModeTemplates::modeTemplate(mode, m_model.library().store().dataDirectory());
}

std::optional<Methodology> ProactiveEngine::methodology(const QString &pageID) const
{
    const std::optional<NotebookInfo> notebook = notebookOf(pageID);
    if (!notebook)
        return std::nullopt;
    return Methodology::forNotebook(notebook->meta.map, m_model.library().store().dataDirectory());
}

QSet<QString> ProactiveEngine::instructionWords() const
{
    return vocabularyOf(templatesIn(m_model.library().store().dataDirectory()));
}

double ProactiveEngine::typingDelay(Proactivity proactivity) const
{
    // Zero, negative and unset all mean that there is no user value, and the defaults of 2.5 s for
    // active and 5 s for the other levels apply. Active halves a user value but keeps at least one
    // second: 4 gives 2 s, 1.5 gives 1 s instead of 0.75.
    const double v = m_model.prefs().number(QStringLiteral("typingPause")).value_or(0.0);
    if (proactivity == Proactivity::active)
        return v > 0 ? std::max(v * 0.5, 1.0) : 2.5;
    return v > 0 ? v : 5.0;
}

bool ProactiveEngine::stepwise(const AIConnection &connection)
{
    QString provider;
    // The two command-line connections and the built-in one are decided here without the catalog;
    // the others only pick the provider name to look up.
    switch (connection.kind()) {
    case AIConnection::Case::claudeCode:
    case AIConnection::Case::geminiCLI:
        return false;
    case AIConnection::Case::builtIn:
        return true;
    case AIConnection::Case::chatGPT:
        provider = QStringLiteral("chatgpt");
        break;
    case AIConnection::Case::ollama:
        provider = QStringLiteral("ollama");
        break;
    case AIConnection::Case::key:
        provider = connection.presetID();
        break;
    }
    const std::optional<ConnectHelp::Provider> entry = AICatalog::current().provider(provider);
    // A provider that is not in the catalog, or has no quality rating, is not treated as stepwise.
    return entry && entry->quality && *entry->quality != QLatin1String("best");
}

AIConnection ProactiveEngine::connection() const
{
    return m_claude.currentConnection();
}

// ---- Side files ----

std::optional<QString> ProactiveEngine::currentFile(const QString &pageID) const
{
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    if (!snapshot.pagesByID.contains(pageID))
        return std::nullopt;
    return snapshot.pagesByID.value(pageID).url;
}

QFuture<void> ProactiveEngine::savePolishedFiles(const QString &pageID, const PolishedLayer &layer)
{
    // The flag is up only while this call runs and returns to its former value before the caller
    // gets the future. It therefore covers signals sent from inside the call, not those sent
    // later.
    const QScopedValueRollback saving(m_saving, true);
    return m_files.savePolishedSoon(pageID, layer);
}

QFuture<void> ProactiveEngine::saveAdviceFile(const QString &pageID, const PageAdvice &advice)
{
    const QScopedValueRollback saving(m_saving, true);
    return m_files.saveAdviceSoon(pageID, advice);
}

void ProactiveEngine::sideFileChanged(const QString &pageID, bool polished)
{
    // A pass running over the page shows its own answer as it streams and merges with the stored copy at
    // its end; what it shows until then is not the stored copy's.
    if (m_saving || m_inFlight.contains(pageID))
        return;
    if (polished) {
        // Only a page already held in memory is refreshed; others are read from their files when
        // asked for. If the file no longer holds a result, the load gives none and the setter
        // drops the entry and tells listeners.
        if (m_polished.contains(pageID))
            setPolished(pageID, m_files.loadPolished(pageID));
    } else if (m_advice.contains(pageID)) {
        setAdvice(pageID, m_files.loadAdvice(pageID));
    }
}

// Shared by both kinds of result: `load` is the SideFiles member function that reads the matching
// file. Memory is asked first, so the file is read only when no copy is held.
template <typename T, typename Load>
std::optional<T> ProactiveEngine::loaded(QHash<QString, T> &memory, const QString &pageID, Load load)
{
    if (std::optional<T> held = entry(memory, pageID))
        return held;
    const QScopedValueRollback saving(m_saving, true);
    const std::optional<T> stored = (m_files.*load)(pageID);
    // Inserted directly rather than through the setter, so a load emits no change signal. A miss
    // is not remembered, and the next call looks at the file again.
    if (stored)
        memory.insert(pageID, *stored);
    return stored;
}

std::optional<PolishedLayer> ProactiveEngine::loadPolished(const QString &pageID)
{
    return loaded(m_polished, pageID, &SideFiles::loadPolished);
}

std::optional<PageAdvice> ProactiveEngine::loadAdvice(const QString &pageID)
{
    return loaded(m_advice, pageID, &SideFiles::loadAdvice);
}

void ProactiveEngine::clearPolished(const QString &pageID)
{
    setPolished(pageID, std::nullopt);
    const QScopedValueRollback saving(m_saving, true);
    m_files.clearPolished(pageID);
}

void ProactiveEngine::clearResults(const QString &pageID)
{
    setPolished(pageID, std::nullopt);
    setAdvice(pageID, std::nullopt);
    // With this body gone, unchangedSinceLastPass falls back to the body at opening, or reports a
    // change when there is none.
    m_lastPassBody.remove(pageID);
    const QScopedValueRollback saving(m_saving, true);
    m_files.clearResults(pageID);
    if (m_neighbours.clearLinks)
        m_neighbours.clearLinks(pageID);
}

// Opens its own store on `root` and touches no member of the engine, which is what lets it run off
// the main thread. A read error is logged and becomes none, so callers need no handler.
std::optional<PageDocument> ProactiveEngine::readPage(const QString &root, const QString &url)
{
    try {
        return LibraryStore(root).readPage(url);
    } catch (const std::exception &failed) {
        qCInfo(lcAI) << "A pass leaves a page it cannot read:" << failed.what();
        return std::nullopt;
    }
}

// ---- Triggers ----

void ProactiveEngine::typed()
{
    const std::optional<OpenPage> &open = m_model.editor().openPage();
    if (!open)
        return;
    const QString page = open->id;
    const Proactivity level = proactivity(page);
    // With no isRecording callback set, the page counts as not recording.
    if (level == Proactivity::off || (m_neighbours.isRecording && m_neighbours.isRecording(page)))
        return;
    cancelTimerPass();
    prewarm(true);
    setState(EngineState::waiting(PassTrigger::typingPause), page);
    // The page is captured by its id, so the pass goes to the page that was typed on. Recording is
    // asked again when the timer fires, because it may have started during the delay.
    m_typingTask = m_clock.schedule(millis(typingDelay(level)), this, [this, page] {
        if (m_neighbours.isRecording && m_neighbours.isRecording(page))
            return;
        pass(page, PassTrigger::typingPause);
    });
}

void ProactiveEngine::paragraphFinished()
{
    const std::optional<OpenPage> &open = m_model.editor().openPage();
    if (!open)
        return;
    const QString page = open->id;
    if (proactivity(page) == Proactivity::off || (m_neighbours.isRecording && m_neighbours.isRecording(page)))
        return;
    // Typing that goes on does not cancel this timer, as typed() leaves m_paragraphTask alone; the
    // pass starts 1.5 s after the paragraph end even if the next one is under way.
    m_paragraphTask = m_clock.schedule(paragraphDelay, this, [this, page] {
        if (m_neighbours.isRecording && m_neighbours.isRecording(page))
            return;
        // Drops a pending typing pause so that the same text does not get a second pass shortly
        // after. With a short delay, such as 1 s, that pass may already be running, and the next
        // line cancels it.
        m_typingTask.cancel();
        cancelTimerPass();
        pass(page, PassTrigger::paragraphEnd);
    });
}

void ProactiveEngine::leftPage(const QString &pageID)
{
    // The timers are stopped before the proactivity check, so nothing armed earlier fires for a
    // page whose level has since become off.
    m_typingTask.cancel();
    m_paragraphTask.cancel();
    cancelTimerPass();
    if (proactivity(pageID) == Proactivity::off)
        return;
    pass(pageID, PassTrigger::leftPage);
}

void ProactiveEngine::pageOpened(const QString &pageID)
{
    const std::optional<OpenPage> &open = m_model.editor().openPage();
    // Keeps the body as the baseline for unchangedSinceLastPass until a pass has recorded its own.
    // The id is compared because the body is taken from whatever page is open now.
    if (open && open->id == pageID)
        m_openedBody.insert(pageID, open->doc.body);
}

// Checks no proactivity level here, unlike the automatic triggers.
void ProactiveEngine::runNow()
{
    if (const std::optional<OpenPage> &open = m_model.editor().openPage())
        pass(open->id, PassTrigger::manual);
}

void ProactiveEngine::allowed(const ConsentParty &party)
{
    if (party.kind == ConsentParty::Kind::privateCloud) {
        runNow();
        return;
    }
    // Consent for a connection other than the current one releases nothing; the waiting pages stay
    // in the set.
    if (party.kind != ConsentParty::Kind::ai || !party.connection || !(*party.connection == connection()))
        return;
    // The set is emptied before the passes start, so a page that has to wait for consent again can
    // be added without disturbing this loop or being wiped afterwards.
    const QSet<QString> waiting = std::exchange(m_awaitingConsent, {});
    for (const QString &page : waiting)
        pass(page, PassTrigger::manual);
}

// Warms the sessions of both roles ahead of a likely pass, but only where one could go out: the
// service is ready and not blocked, consent is given, and the page is neither private nor off.
// `edited` skips the comparison with the last body, since the caller already knows that the text
// changed.
void ProactiveEngine::prewarm(bool edited)
{
    const std::optional<OpenPage> &open = m_model.editor().openPage();
    if (!open || !std::holds_alternative<ClaudeCLI::Ready>(m_claude.status()) || m_claude.isBlocked())
        return;
    // A party without a key needs no stored consent; one with a key needs it set to true, and an
    // unset preference counts as refused.
    if (const std::optional<QString> key = AIConsent::key(m_claude.currentParty());
        key && !m_model.prefs().boolean(*key).value_or(false))
        return;
    if (m_claude.isPrivate(open->id) || proactivity(open->id) == Proactivity::off)
        return;
    if (!edited && unchangedSinceLastPass(open->id, open->doc.body))
        return;
    for (PassRole role : {PassRole::advice, PassRole::polish}) {
        if (const std::shared_ptr<AISession> session = roleSession(role, open->id))
            session->prewarm(PassPrompts::warmUp());
    }
}

void ProactiveEngine::partProgress(const QString &pageID, const QString &kind, const QString &text)
{
    // Progress that arrives after the state has moved on, or for another page, is dropped so that
    // it cannot bring back a finished line.
    if (!(m_state == EngineState::working(pageID)))
        return;
    QHash<QString, QString> &parts = m_parts[pageID];
    // An empty text takes the part off the progress line.
    if (text.isEmpty())
        parts.remove(kind);
    else
        parts.insert(kind, text);
    Q_EMIT partsChanged(pageID);
}

void ProactiveEngine::cancelTimerPass()
{
    // Typing that resumes makes the running answer moot: its conversation is shut down, the exchanges put the
    // previous results back, and the pass ends as cancelled rather than failed.
    const std::shared_ptr<Run> run = m_timerPass.lock();
    // The run is held weakly, so one that has already ended needs no cleaning up here; the flag
    // makes repeated keystrokes harmless.
    if (!run || run->cancelled)
        return;
    // Set before the shutdowns, so that whatever reacts to a closing session already finds the run
    // marked as cancelled.
    run->cancelled = true;
    for (const std::shared_ptr<AISession> &session : {run->adviceSession, run->polishSession, run->subjectSession}) {
        if (session)
            session->shutdown();
    }
}

// Posts the pass to the event loop, so it starts after the current call has unwound rather than
// inside it.
void ProactiveEngine::runLater(const QString &pageID, PassTrigger trigger)
{
    QPointer<ProactiveEngine> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, pageID, trigger] {
            if (self)
                self->pass(pageID, trigger);
        },
        Qt::QueuedConnection);
}

void ProactiveEngine::scheduleRerun(const QString &pageID, double seconds)
{
    // Handles of calls that have fired are cleared here; otherwise the list would grow with every
    // rerun.
    std::erase_if(m_laterCalls, [](const ScheduledCall &call) { return !call.isPending(); });
    // Waits at least one second: 0.2 s, or a time already past, becomes 1000 ms.
    m_laterCalls.push_back(m_clock.schedule(millis(std::max(seconds, 1.0)), this, [this, pageID] {
        // The trigger is read when the timer fires, so a manual request queued in the meantime is
        // the one that runs. If the entry is already gone, there is nothing left to do.
        const auto queued = m_rerun.constFind(pageID);
        if (queued == m_rerun.cend())
            return;
        const PassTrigger trigger = *queued;
        // Removed before the pass starts, so that a request the pass queues for the same page is
        // not erased.
        m_rerun.remove(pageID);
        pass(pageID, trigger);
    }));
}

void ProactiveEngine::rerunAfterPause(const QString &pageID, PassTrigger trigger)
{
    const std::optional<QDateTime> until = m_claude.blockedUntil();
    // Without a block end there is no time to aim for, and nothing is queued.
    if (!until)
        return;
    queueRerun(pageID, trigger);
    // The extra tenth of a second puts the rerun just past the end of the block: 30000 ms left
    // gives 30.1 s. An end already past gives a negative number, which scheduleRerun raises to one
    // second.
    scheduleRerun(pageID, double(m_clock.now().msecsTo(*until)) / 1000.0 + 0.1);
}

// ---- The pass ----

std::shared_ptr<AISession> ProactiveEngine::roleSession(PassRole role, const QString &pageID) const
{
    // Model, system prompt and schema are all chosen by the same role and have to stay matched,
    // since the schema describes the answer that the prompt asks for.
    const PassSchema &schema = role == PassRole::advice ? PassSchema::advice() : PassSchema::cleanUp();
    return m_claude.session(roleModel(role),
                            role == PassRole::advice ? PassPrompts::adviceSystemPrompt() : PassPrompts::cleanUpSystemPrompt(),
                            SessionProfile::pass, schema, pageID);
}

QString ProactiveEngine::roleModel(PassRole role) const
{
    return role == PassRole::advice ? m_claude.adviceModel() : m_claude.passModel();
}
