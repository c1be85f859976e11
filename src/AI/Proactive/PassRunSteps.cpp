// A pass's run from its start to its end: the editor flushed, the page and its notebook's rules read and
// prepared off the main thread, the sessions chosen and the exchanges sent, and what came back recorded.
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

constexpr std::chrono::milliseconds kFlushWithin{2000};

} // namespace

// The future answers true when both exchanges succeed. A refused trigger gets a future that is
// already finished with false, even where the trigger is kept for a later run, so false does not
// mean that the page will go unprocessed.
QFuture<bool> ProactiveEngine::pass(const QString &pageID, PassTrigger trigger)
{
    auto run = std::make_shared<Run>();
    run->pageID = pageID;
    run->trigger = trigger;
    run->promise.start();
    QFuture<bool> result = run->promise.future();
    // Finishes the promise without going through exit(). No page has been entered in m_inFlight at
    // this point, and exit() would take out the entry of another pass that is still running on the
    // same page.
    const auto refuse = [&] {
        run->promise.addResult(false);
        run->promise.finish();
        return result;
    };
    const bool automatic = !isManual(trigger);
    if (m_claude.isPrivate(pageID))
        return refuse();
    if (automatic && proactivity(pageID) == Proactivity::off)
        return refuse();
    if (!std::holds_alternative<ClaudeCLI::Ready>(m_claude.status()))
        return refuse();
    // Comes before isBlocked() is asked, so a pass the user started is judged on the state after
    // the lifting, while an automatic one meets the pause as it stands.
    if (!automatic)
        m_claude.liftBusyPause();
    if (m_claude.isBlocked()) {
        // With neither a block reason nor a status name the text falls back to "Velt is paused."
        const QString name = m_claude.statusName().value_or(QStringLiteral("Velt"));
        setState(EngineState::paused(m_claude.blockReason().value_or(name + QStringLiteral(" is paused."))),
                 std::nullopt);
        rerunAfterPause(pageID, trigger);
        return refuse();
    }
    const ConsentParty party = m_claude.currentParty();
    // A party without a key needs no consent. A preference that was never set counts as a no, so
    // nothing is sent before the user has answered.
    if (const std::optional<QString> key = AIConsent::key(party);
        key && !m_model.prefs().boolean(*key).value_or(false)) {
        m_awaitingConsent.insert(pageID);
        m_claude.consentPrompt().ask(party, !automatic);
        setState(EngineState::paused(QStringLiteral("Velt sends nothing to ") +
                                     AIConsent::inSentence(party, m_model.prefs()) +
                                     QStringLiteral(" until you allow it.")),
                 std::nullopt);
        return refuse();
    }
    // One pass per page at a time: the trigger is queued, and exit() of the running pass looks for
    // it in m_rerun.
    if (m_inFlight.contains(pageID)) {
        queueRerun(pageID, trigger);
        return refuse();
    }
    // From here on the run has to end in exit(), which takes the page out again. A page left in
    // this set would have its later triggers queued instead of run.
    m_inFlight.insert(pageID);
    run->armed = true;
    if (trigger == PassTrigger::typingPause || trigger == PassTrigger::paragraphEnd)
        m_timerPass = run;

    EditorSession &editor = m_model.editor();
    if (editor.openPage() && editor.openPage()->id == pageID) {
        // The editor hands over its latest text and it is written before the page is read from disk; a silent
        // editor holds the pass back at most this long.
        QPointer<ProactiveEngine> self(this);
        editor.flushEditor(kFlushWithin).then(this, [self, run] {
            self->m_model.editor().flushPendingSave();
            self->afterFlush(run);
        });
    } else {
        // Runs within this call, so exit() may already have finished the promise when pass()
        // returns. That is fine, because the future was taken from the promise beforehand.
        afterFlush(run);
    }
    return result;
}

// The page is looked up after the flush, since it may have left the library during the wait. Its
// info is copied into the run, because the steps that follow run later, when the snapshot may be
// another one.
void ProactiveEngine::afterFlush(const std::shared_ptr<Run> &run)
{
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    if (!snapshot.pagesByID.contains(run->pageID))
        return exit(run, false);
    run->info = snapshot.pagesByID.value(run->pageID);
    // A long page takes more than a frame to read and parse: it is read on the pool.
    OffThread::run(
        this,
        [url = run->info.url, root = m_model.library().store().root()] { return readPage(root, url); },
        [this, run](std::optional<PageDocument> doc) { afterRead(run, std::move(doc)); });
}

// Decides whether the pass is worth sending: a page that is gone, empty, unchanged or too recently
// done ends here. Until `started` is set, exit() leaves the page's parts and a queued automatic
// trigger alone.
void ProactiveEngine::afterRead(const std::shared_ptr<Run> &run, std::optional<PageDocument> doc)
{
    const QString &pageID = run->pageID;
    const bool automatic = !isManual(run->trigger);
    if (!doc)
        return exit(run, false);
    // Asked a second time, because the page can disappear while its file is being read on the
    // pool.
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    if (!snapshot.pagesByID.contains(pageID))
        return exit(run, false);
    run->doc = std::move(*doc);
    run->body = run->doc.body;
    // White space alone counts as empty. A waiting state is put back to idle here, since no
    // exchange will follow to move it on.
    if (run->body.trimmed().isEmpty()) {
        clearResults(pageID);
        if (m_state.kind == EngineState::Kind::waiting)
            setStateOnly(EngineState::idle());
        return exit(run, false);
    }
    // Newly heard speech leaves the page's text as it was, so it has to be fetched before the
    // unchanged check, which it overrides.
    if (run->trigger == PassTrigger::recording && m_neighbours.heardForPass)
        run->heard = m_neighbours.heardForPass(pageID);
    if (automatic && !run->heard && unchangedSinceLastPass(pageID, run->body)) {
        if (m_state.kind == EngineState::Kind::waiting) {
            const auto last = m_lastPassAt.constFind(pageID);
            setStateOnly(last != m_lastPassAt.cend() ? EngineState::updated(*last) : EngineState::idle());
        }
        return exit(run, false);
    }
    // Measured in seconds: 12500 ms since the last pass make 12.5, and the rerun is scheduled for
    // minimumInterval less 12.5. The trigger is queued before exit(), which leaves an automatic
    // trigger in the queue because this run has not started. Manual passes skip the wait.
    if (automatic && m_lastPassAt.contains(pageID)) {
        const double elapsed = double(m_lastPassAt.value(pageID).msecsTo(m_clock.now())) / 1000.0;
        if (elapsed < minimumInterval) {
            queueRerun(pageID, run->trigger);
            scheduleRerun(pageID, minimumInterval - elapsed);
            return exit(run, false);
        }
    }

    run->started = true;
    // What an earlier pass left is dropped before new parts arrive, and the signal goes out when
    // there was something to drop.
    if (m_parts.remove(pageID))
        Q_EMIT partsChanged(pageID);
    run->passStart = m_clock.now();
    ClaudeTiming::process().log([&]() -> QString { return QStringLiteral("pass start: ") + toRaw(run->trigger) + QStringLiteral(" on ") + run->info.title; });
    setState(EngineState::working(pageID), pageID);

    // Remembered so that record() can tell whether the advice model was switched while the pass
    // ran.
    run->adviceModel = m_claude.adviceModel();
    run->polishModel = m_claude.passModel();
    run->adviceSession = roleSession(PassRole::advice, pageID);
    // The state already says working at this point; exit() puts it back to updated or idle when no
    // session is to be had.
    if (!run->adviceSession)
        return exit(run, false);
    run->polishSession = roleSession(PassRole::polish, pageID);
    if (!run->polishSession)
        return exit(run, false);
    run->connection = connection();
    run->stepwise = stepwise(run->connection);
    m_passCutOff.insert(pageID, false);
    // Sending changes needs a session that still knows this page's earlier text. After passes on
    // page A, then B, then A again, m_sentPage names B, so A goes whole. A manual pass, a fresh
    // session or a missing sent body also forces the whole page.
    run->adviceFull = !automatic || run->adviceSession->isFresh() || m_sentPage.value(PassRole::advice) != pageID ||
                      !m_sentBody.contains(PassRole::advice);

    // A note type set on the page or its notebook wins over detection, which is then skipped,
    // leaving run->type empty.
    run->chosen = PassPrompts::pageNoteMode(run->doc.mode()).has_value() || notebookMode(pageID).has_value();
    const std::optional<NotebookInfo> notebook = snapshot.notebook(run->info.sectionID);
    // The rules read the whole page and the templates are files: on a long page that is more than a frame, so
    // it runs on the pool over copies and the pass goes on when it is done.
    struct Prepared {
        Methodology::Stage stage = Methodology::Stage::intro;
        std::optional<NoteMode> detected;
        std::optional<Methodology> methodology;
        QString hints;
        QHash<NoteMode, QString> templates;
        QSet<QString> vocabulary;
        QSet<QString> pageWords;
        QSet<QString> pageCheckWords;
        std::optional<AdviceRules::OwnPlaceholders> placeholders;
    };
    // The work gets its own copies of the title, body and notebook map, so the pool does not read
    // state that the main thread may be changing. The results are moved into the run back on the
    // main thread.
    OffThread::run(
        this,
        [title = run->info.title, body = run->body, chosen = run->chosen,
         meta = notebook ? std::optional<YAMLMap>(notebook->meta.map) : std::nullopt,
         dataFolder = m_model.library().store().dataDirectory()] {
            Prepared p;
            p.stage = Methodology::stage({title, body});
            if (!chosen)
                p.detected = NoteTypeRules::detect(title, body);
            if (meta)
                p.methodology = Methodology::forNotebook(*meta, dataFolder);
            p.hints = AdviceRules::hintsBlock(title, body);
            p.templates = templatesIn(dataFolder);
            // Built from the templates just read, so it has to follow them.
            p.vocabulary = vocabularyOf(p.templates);
            p.pageWords = AdviceRules::words(body);
            p.pageCheckWords = PassText::checkWords(body);
            p.placeholders.emplace(body);
            // Answered here, off the main thread, before the clean-up's sections stream in.
            p.placeholders->marksInferences();
            return p;
        },
        [this, run](Prepared p) {
            run->stage = p.stage;
            run->type = p.detected;
            run->methodology = p.methodology;
            run->hints = std::move(p.hints);
            run->templates = std::move(p.templates);
            run->vocabulary = std::move(p.vocabulary);
            run->pageWords = std::move(p.pageWords);
            run->pageCheckWords = std::move(p.pageCheckWords);
            run->placeholders = std::move(p.placeholders);
            afterPreparing(run);
        });
}

// Stores what is known of the page in m_contexts before any exchange begins, replacing the entry
// of an earlier pass. A stepwise connection is then asked for the subject first, and its messages
// are made after that answer.
void ProactiveEngine::afterPreparing(const std::shared_ptr<Run> &run)
{
    const QString &pageID = run->pageID;
    PassContext context;
    context.title = run->info.title;
    context.body = run->body;
    context.methodology = run->methodology;
    context.stage = run->stage;
    context.pageID = pageID;
    // The neighbours' callbacks may be unset, so each is tested before it is called. Without a
    // recording on this page, context.heard is not filled.
    if (m_neighbours.isRecording && m_neighbours.isRecording(pageID) && m_neighbours.heardText)
        context.heard = m_neighbours.heardText(pageID);
    context.chosen = run->chosen;
    context.dataFolder = m_model.library().store().dataDirectory();
    m_contexts.insert(pageID, context);

    if (!run->stepwise)
        return startExchanges(run);
    // The answer replaces the detected type even when it brings none; startExchanges() then has a
    // fallback for the built-in connection.
    askSubject(run).then(this, [this, run](const std::pair<std::optional<QString>, std::optional<NoteMode>> &subject) {
        run->read = subject.first;
        run->type = subject.second;
        startExchanges(run);
    });
}

// Asks roleSession() again instead of using the session kept in the run, so the answer holds for
// the session in force now. No session counts as not fresh.
bool ProactiveEngine::goesWhole(const std::shared_ptr<Run> &run, PassRole role) const
{
    const std::shared_ptr<AISession> session = roleSession(role, run->pageID);
    return session && session->isFresh();
}

// The last check before a message leaves. If it was made as changes only and the session has
// become fresh since, it is made again with the whole page, because a fresh session has nothing to
// apply changes to. This happens on the calling thread, unlike the first making.
void ProactiveEngine::sendable(const std::shared_ptr<Run> &run, PassRole role)
{
    bool &full = role == PassRole::advice ? run->adviceFull : run->polishFull;
    if (full || !goesWhole(run, role))
        return;
    full = true;
    if (role == PassRole::advice)
        run->adviceMessage = run->buildAdvice(*this, true);
    else
        run->polishMessage = run->buildPolish(*this, true);
}

void ProactiveEngine::startExchanges(const std::shared_ptr<Run> &run)
{
    const QString &pageID = run->pageID;
    // With no type chosen, detected or answered, the built-in connection works with the general
    // one.
    if (run->connection.kind() == AIConnection::Case::builtIn && !run->type && !run->chosen)
        run->type = NoteMode::general;
    // The clean-up follows the same rules as the advice, with one more: it also goes whole when no
    // polished version of the page is stored.
    run->polishFull = isManual(run->trigger) || run->polishSession->isFresh() ||
                      m_sentPage.value(PassRole::polish) != pageID || !m_sentBody.contains(PassRole::polish) ||
                      !loadPolished(pageID);
    // A message that goes whole to a fresh session is made whole at once rather than made twice. A local
    // model's advice waits for the clean-up, and whether its session is fresh then is asked then.
    const bool oneAtATime = run->stepwise && run->connection.kind() == AIConnection::Case::ollama;
    run->polishFull = run->polishFull || goesWhole(run, PassRole::polish);
    if (!oneAtATime)
        run->adviceFull = run->adviceFull || goesWhole(run, PassRole::advice);
    // Both messages carry the whole page or its changes since the last pass (a diff of every section): on a
    // long page making them is more than a frame, so it runs on the pool over copies.
    OffThread::run(
        this,
        [advice = run->adviceInput(*this, run->adviceFull), polish = run->polishInput(*this, run->polishFull)] {
            return std::pair(PassPrompts::adviceMessage(advice), PassPrompts::polishMessage(polish));
        },
        [this, run](std::pair<QString, QString> messages) {
            run->adviceMessage = std::move(messages.first);
            run->polishMessage = std::move(messages.second);
            sendExchanges(run);
        });
}

void ProactiveEngine::sendExchanges(const std::shared_ptr<Run> &run)
{
    ClaudeTiming::process().log([&]() -> QString {
        const auto how = [](bool full) { return full ? QStringLiteral("full page") : QStringLiteral("changes only"); };
        return QStringLiteral("prompts built in ") + QString::number(run->passStart.msecsTo(m_clock.now())) +
               QStringLiteral(" ms: advice ") + how(run->adviceFull) + u' ' + QString::number(run->adviceMessage.size()) +
               QStringLiteral(" chars, clean-up ") + how(run->polishFull) + u' ' +
               QString::number(run->polishMessage.size()) + QStringLiteral(" chars");
    });
    setPhase(QStringLiteral("Reading your notes…"));
    run->phaseSet = true;
    if (!run->stepwise)
        run->read.reset();

    if (run->stepwise && run->connection.kind() == AIConnection::Case::ollama) {
        // A local model answers one request at a time: the clean-up first, then the advice.
        sendable(run, PassRole::polish);
        // The advice's session is checked after the clean-up has ended, not before, because it may
        // have become fresh during that time. The clean-up's outcome is carried along until both
        // can be recorded.
        streamPolish(run).then(this, [this, run](const Outcome &polish) {
            sendable(run, PassRole::advice);
            streamAdvice(run).then(this, [this, run, polish](const Outcome &advice) { record(run, advice, polish); });
        });
        return;
    }
    // Both messages are settled before either exchange starts.
    sendable(run, PassRole::advice);
    sendable(run, PassRole::polish);
    QFuture<Outcome> advice;
    QFuture<Outcome> polish;
    if (run->stepwise) {
        polish = streamPolish(run);
        advice = streamAdvice(run);
    } else {
        advice = streamAdvice(run);
        polish = streamPolish(run);
    }
    // Waits for the advice and then for the clean-up, so record() runs once, after both, whichever
    // finishes first. The lambda is mutable because then() changes the captured future.
    advice.then(this, [this, run, polish](const Outcome &adviceResult) mutable {
        polish.then(this, [this, run, adviceResult](const Outcome &polishResult) { record(run, adviceResult, polishResult); });
    });
}

// An Outcome holds the failure's text, and an empty one means success. The bookkeeping comes first
// and applies to each ending; after it the run ends as cancelled, succeeded, paused or failed.
void ProactiveEngine::record(const std::shared_ptr<Run> &run, const Outcome &adviceResult, const Outcome &polishResult)
{
    const QString &pageID = run->pageID;
    // Speech is marked as heard up to the point this pass received, and not at all after failed
    // advice, so it stays available to a later pass.
    if (run->heard && !adviceResult && m_neighbours.markHeard)
        m_neighbours.markHeard(pageID, run->heard->upTo);
    m_sentPage.insert(PassRole::advice, pageID);
    m_sentPage.insert(PassRole::polish, pageID);
    // After a failure it is unclear what the session took in. Without a sent body the next pass
    // finds nothing to compare with and sends the whole page for this role.
    if (adviceResult)
        m_sentBody.remove(PassRole::advice);
    else
        m_sentBody.insert(PassRole::advice, run->body);
    if (polishResult)
        m_sentBody.remove(PassRole::polish);
    else
        m_sentBody.insert(PassRole::polish, run->body);
    // This is the text that was read for the pass, not the page as it is now, so edits made
    // meanwhile still count as changes. The time is kept for failed passes too, which puts them
    // under the same minimum interval.
    m_lastPassBody.insert(pageID, run->body);
    m_lastPassAt.insert(pageID, m_clock.now());
    const bool cut = m_passCutOff.value(pageID);
    // Emits the signal when the page enters or leaves the set, not after each pass.
    if (cut != m_longNotes.contains(pageID)) {
        if (cut)
            m_longNotes.insert(pageID);
        else
            m_longNotes.remove(pageID);
        Q_EMIT longNotesChanged();
    }
    ClaudeTiming::process().log([&]() -> QString {
        return QStringLiteral("pass done: ") + QString::number(run->passStart.msecsTo(m_clock.now())) +
               QStringLiteral(" ms from trigger");
    });

    // Applies when the day's allowance ran out and another advice model has taken over. A closing
    // "It resets in about 5 hours." is cut from the message and the new model's name added. The
    // rerun is manual, so neither the unchanged check nor the minimum interval holds it back.
    if (adviceResult && HTTPChatSession::usedUpForTodayHours(*adviceResult) && m_claude.adviceModel() != run->adviceModel) {
        static const QRegularExpression resets(QStringLiteral("\\s*It resets in about \\d+ hours?\\."));
        m_adviceNote.insert(pageID, QString(*adviceResult).remove(resets) + QStringLiteral(" Until it resets, Advice uses ") +
                                        m_claude.adviceModel() + u'.');
        Q_EMIT adviceNoteChanged(pageID);
        runLater(pageID, PassTrigger::manual);
    }

    // Done after both exchanges have ended, so recycling does not cut off an answer.
    for (const std::shared_ptr<AISession> &session : {run->adviceSession, run->polishSession}) {
        if (session->turnsInProcess() >= recycleAfterTurns)
            session->recycle(PassPrompts::warmUp());
    }

    // Has to come before the failure checks, or an exchange stopped by typing would be shown as
    // failed.
    if (run->cancelled) {
        // Stopped because the user went on typing: nothing failed, and the next pass is already on its way.
        m_lastPassBody.remove(pageID);
        setState(EngineState::waiting(run->trigger), pageID);
        return exit(run, false);
    }
    if (!adviceResult && !polishResult) {
        setStateOnly(EngineState::updated(m_clock.now()));
        return exit(run, true);
    }
    // When both failed, the advice's message is the one shown.
    const QString failure = adviceResult ? *adviceResult : *polishResult;
    m_lastPassBody.remove(pageID);
    // A block that came up during the pass shows as paused, and the same trigger is kept for when
    // it lifts.
    if (m_claude.isBlocked()) {
        setState(EngineState::paused(m_claude.blockReason().value_or(failure)), std::nullopt);
        rerunAfterPause(pageID, run->trigger);
    } else {
        setState(EngineState::failed(failure), pageID);
    }
    exit(run, false);
}

// The common end of a run that got past the opening checks of pass(). The page leaves m_inFlight
// before a queued trigger is passed on, so that the new pass is not queued behind this one. The
// promise is finished after the state has settled, so whoever waits on it sees the final state.
void ProactiveEngine::exit(const std::shared_ptr<Run> &run, bool result)
{
    const QString &pageID = run->pageID;
    if (run->phaseSet)
        setPhase(std::nullopt);
    if (run->started && m_parts.remove(pageID))
        Q_EMIT partsChanged(pageID);
    m_inFlight.remove(pageID);
    const auto queued = m_rerun.constFind(pageID);
    // A run that stopped before it started passes on a manual trigger but leaves an automatic one
    // queued, such as the one afterRead() has just scheduled. The trigger is copied before
    // remove() makes the iterator invalid.
    if (queued != m_rerun.cend() && (run->started || isManual(*queued))) {
        const PassTrigger trigger = *queued;
        m_rerun.remove(pageID);
        runLater(pageID, trigger);
    }
    // Matches when nothing else has replaced the working state, so an outcome set by record() is
    // not overwritten.
    if (m_state == EngineState::working(pageID)) {
        const auto last = m_lastPassAt.constFind(pageID);
        setStateOnly(last != m_lastPassAt.cend() ? EngineState::updated(*last) : EngineState::idle());
    }
    run->promise.addResult(result);
    run->promise.finish();
    // A long page's word sets and templates are thousands of small allocations: let go on the pool.
    releaseOffThread(std::make_tuple(std::exchange(run->pageWords, {}), std::exchange(run->pageCheckWords, {}),
                                     std::exchange(run->vocabulary, {}), std::exchange(run->templates, {}),
                                     std::exchange(run->placeholders, std::nullopt), std::exchange(run->doc, {}),
                                     std::exchange(run->body, {})));
}
