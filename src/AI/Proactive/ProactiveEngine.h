#pragma once

#include "AI/Backends/AIConnection.h"
#include "AI/Proactive/EngineState.h"
#include "Advice/PageAdvice.h"
#include "Advice/PolishedLayer.h"
#include "Platform/Clock.h"
#include "Storage/LibraryModel.h"
#include "Storage/PageDocument.h"
#include "Storage/Proactivity.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class AISession;
class AppModel;
class ClaudeService;
class SideFiles;
struct ConsentParty;
struct ClaudeTurn;

// Reads along: shortly after the user stops typing, at a paragraph end, on leaving a page or on request, it
// sends the page (or what changed since the AI last saw it) to the AI service, streams the answers into the
// page's clean version and advice as they arrive, and keeps what it learnt beside the page. One pass runs per
// page at a time; requests that come too soon or while one runs are queued and run later.
// Thread: main thread only; the exchanges' text handlers run on the service's delivery thread and touch nothing
// but their splitter. Failure: nothing throws; a pass ends as a state (`failed` or `paused` with its sentence),
// refusals leave everything as it was, and side-file writes that fail are logged in "velt.ai" and let pass.
class ProactiveEngine : public QObject {
    Q_OBJECT
public:
    // Call transcript a pass may take along, and how far it reaches.
    struct Heard {
        QString text;
        QDateTime upTo;
    };
    using PageEntities =
        std::function<std::optional<QList<LinkEntity>>(std::optional<QList<LinkEntity>> entities, const QString &body)>;
    // The neighbours a pass asks that are not part of this build yet; each does nothing until it is given.
    struct Neighbours {
        std::function<bool(const QString &pageID)> isRecording;
        std::function<std::optional<Heard>(const QString &pageID)> heardForPass;
        std::function<QString(const QString &pageID)> heardText;
        std::function<void(const QString &pageID, const QDateTime &upTo)> markHeard;
        std::function<void(const QString &pageID, const QList<LinkEntity> &entities)> refreshLinks;
        // The page's results were cleared: its links go too.
        std::function<void(const QString &pageID)> clearLinks;
        // Asked on the main thread for the page: what keeps the entities its body really names and adds the
        // people typed in it (with the company its section or notebook stands for), run on the pool.
        std::function<PageEntities(const QString &pageID)> typedPeople;
    };
    // What is done with a finished answer: completed by the rules (`finish` runs on the pool, over copies),
    // saved beside the page, mirrored into the to-dos. The defaults keep the advice as the AI gave it.
    struct Results {
        std::function<PageAdvice(const PageAdvice &advice, const PassContext &context)> finish;
        std::function<void(const QString &pageID, const QList<ActionItem> &items)> writeActionItems;
        // After the index was reconciled or rebuilt (which empties its to-dos): every page's action items again.
        std::function<void()> syncActionItems;
    };

    // `files` keeps what the engine learns beside each page; the engine shows what it holds and takes its
    // changes made elsewhere (an accept, a ticked action item).
    ProactiveEngine(AppModel &model, ClaudeService &claude, SideFiles &files, QObject *parent = nullptr);
    ~ProactiveEngine() override;

    const Neighbours &neighbours() const { return m_neighbours; }
    void setNeighbours(Neighbours neighbours) { m_neighbours = std::move(neighbours); }
    void setResults(Results results) { m_results = std::move(results); }

    // The observable state.
    const EngineState &state() const { return m_state; }
    const std::optional<QString> &statePage() const { return m_statePage; }
    const std::optional<QString> &phase() const { return m_phase; }
    std::optional<PageAdvice> advice(const QString &pageID) const;
    std::optional<PolishedLayer> polished(const QString &pageID) const;
    const QSet<QString> &longNotes() const { return m_longNotes; }
    const QHash<QString, QDateTime> &highlights() const { return m_highlights; }
    // Stamps `key` (AdviceRowRules::highlightKey) fresh now, for a row another feature just brought.
    void markFresh(const QString &key);
    const QHash<QString, QString> &adviceNotes() const { return m_adviceNote; }
    // Queued reruns and the pages waiting for consent.
    const QHash<QString, PassTrigger> &reruns() const { return m_rerun; }
    const QSet<QString> &awaitingConsent() const { return m_awaitingConsent; }
    bool isInFlight(const QString &pageID) const { return m_inFlight.contains(pageID); }

    // One pass over the page: true when both exchanges ran and neither failed.
    QFuture<bool> pass(const QString &pageID, PassTrigger trigger);
    // A manual pass over the open page.
    void runNow();

    // The triggers.
    void typed();
    void paragraphFinished();
    void leftPage(const QString &pageID);
    void pageOpened(const QString &pageID);
    void allowed(const ConsentParty &party);
    void prewarm(bool edited);
    // A progress text of the running pass's part ("clean_up" or "advice").
    void partProgress(const QString &pageID, const QString &kind, const QString &text);

    // Whether the connection answers in steps: it is not rated "best" by the AI catalog.
    static bool stepwise(const AIConnection &connection);
    void scheduleRerun(const QString &pageID, double seconds);
    void rerunAfterPause(const QString &pageID, PassTrigger trigger);

    // Lookups on the state.
    Proactivity proactivity(const QString &pageID) const;
    std::optional<NoteMode> notebookMode(const QString &pageID) const;
    bool unchangedSinceLastPass(const QString &pageID, const QString &body) const;
    void queueRerun(const QString &pageID, PassTrigger trigger);
    std::optional<QString> progressLine(const QString &pageID) const;
    QString changesBlock(PassRole role, const QString &body) const;
    QString modeTemplate(NoteMode mode) const;
    std::optional<Methodology> methodology(const QString &pageID) const;
    // The words of every note type's template and the clean-up instructions.
    QSet<QString> instructionWords() const;

    // The page's results, from memory or from its side files.
    std::optional<PolishedLayer> loadPolished(const QString &pageID);
    std::optional<PageAdvice> loadAdvice(const QString &pageID);
    void clearPolished(const QString &pageID);
    void clearResults(const QString &pageID);

    // The delays of the typing-pause timer by the page's proactivity and the "typingPause" setting.
    double typingDelay(Proactivity proactivity) const;

    static constexpr double minimumInterval = 20.0;
    static constexpr std::chrono::milliseconds paragraphDelay{1500};
    static constexpr int recycleAfterTurns = 12;

Q_SIGNALS:
    void stateChanged();
    void phaseChanged();
    void adviceChanged(const QString &pageID);
    void polishedChanged(const QString &pageID);
    void longNotesChanged();
    void highlightsChanged();
    void partsChanged(const QString &pageID);
    void adviceNoteChanged(const QString &pageID);

private:
    // The note types' templates in the data folder, and the words they and the clean-up instructions are written in.
    static QHash<NoteMode, QString> templatesIn(const QString &dataFolder);
    static QSet<QString> vocabularyOf(const QHash<NoteMode, QString> &templates);
    struct Run;
    struct PolishExchange;
    struct AdviceExchange;
    using Outcome = std::optional<QString>;

    void setState(const EngineState &state, const std::optional<QString> &page);
    void setStateOnly(const EngineState &state);
    void setPhase(const std::optional<QString> &phase);
    void setAdvice(const QString &pageID, const std::optional<PageAdvice> &advice);
    void setPolished(const QString &pageID, const std::optional<PolishedLayer> &layer);
    void stamp(const QString &marker, QSet<QString> &seen);

    bool isAutomaticRefused(const QString &pageID, PassTrigger trigger) const;
    void afterFlush(const std::shared_ptr<Run> &run);
    void afterRead(const std::shared_ptr<Run> &run, std::optional<PageDocument> doc);
    void afterPreparing(const std::shared_ptr<Run> &run);
    void startExchanges(const std::shared_ptr<Run> &run);
    void sendExchanges(const std::shared_ptr<Run> &run);
    void record(const std::shared_ptr<Run> &run, const Outcome &advice, const Outcome &polish);
    void exit(const std::shared_ptr<Run> &run, bool result);
    std::shared_ptr<AISession> roleSession(PassRole role, const QString &pageID) const;
    QString roleModel(PassRole role) const;
    // Whether the role's message must carry the whole page: its session has forgotten the earlier ones.
    bool goesWhole(const std::shared_ptr<Run> &run, PassRole role) const;
    void sendable(const std::shared_ptr<Run> &run, PassRole role);
    void runLater(const QString &pageID, PassTrigger trigger);
    void cancelTimerPass();

    QFuture<std::pair<std::optional<QString>, std::optional<NoteMode>>> askSubject(const std::shared_ptr<Run> &run);
    QFuture<Outcome> streamPolish(const std::shared_ptr<Run> &run);
    QFuture<Outcome> streamAdvice(const std::shared_ptr<Run> &run);
    void takePolish(const std::shared_ptr<PolishExchange> &ex, const QStringList &objects);
    void takeAdvice(const std::shared_ptr<AdviceExchange> &ex, const QStringList &objects);
    // The outcome, and the side files' writes it waits for.
    std::pair<Outcome, QFuture<void>> finishPolish(const std::shared_ptr<PolishExchange> &ex, const ClaudeTurn &turn);
    std::pair<Outcome, QFuture<void>> finishAdvice(const std::shared_ptr<AdviceExchange> &ex, const ClaudeTurn &turn);
    // Shows, saves and mirrors an answer the rules finished; the future ends once it is on disk.
    QFuture<void> adviceFinished(const std::shared_ptr<AdviceExchange> &ex, PageAdvice value);
    PolishedLayer mergedLayer(const std::optional<PolishedLayer> &previous, const PolishedLayer &layer, bool final,
                              const QString &pageID, QSet<QString> &seen);
    PageAdvice mergedAdvice(const std::optional<PageAdvice> &previous, const PageAdvice &streamed, bool final,
                            const QString &pageID, QSet<QString> &seen, bool tooFewWords);
    Connection linked(const Connection &connection) const;

    // The memory copy of the page's results, else what its side file holds (kept in memory from then on).
    template <typename T, typename Load>
    std::optional<T> loaded(QHash<QString, T> &memory, const QString &pageID, Load load);
    // The notebook the page sits in, none when the page or its notebook is not in the library.
    std::optional<NotebookInfo> notebookOf(const QString &pageID) const;
    // The page's file as the library knows it now: where side files go, none once the page is gone.
    std::optional<QString> currentFile(const QString &pageID) const;
    // Written off the main thread, so that a slow disk never holds the window; the future ends once they are
    // on disk.
    QFuture<void> savePolishedFiles(const QString &pageID, const PolishedLayer &layer);
    QFuture<void> saveAdviceFile(const QString &pageID, const PageAdvice &advice);
    // A side file changed by another feature: what the engine shows follows it.
    void sideFileChanged(const QString &pageID, bool polished);
    // The page as its file holds it, none (logged) when it cannot be read. Callable from any thread.
    static std::optional<PageDocument> readPage(const QString &root, const QString &url);
    AIConnection connection() const;
    QString failureSentence(std::exception_ptr error) const;

    AppModel &m_model;
    ClaudeService &m_claude;
    SideFiles &m_files;
    Clock &m_clock;
    // Set while the engine itself saves, so that its own saves are not taken for someone else's.
    bool m_saving = false;
    Neighbours m_neighbours;
    Results m_results;

    EngineState m_state;
    std::optional<QString> m_statePage;
    QHash<QString, PageAdvice> m_advice;
    QHash<QString, PolishedLayer> m_polished;
    QSet<QString> m_longNotes;
    QHash<QString, bool> m_passCutOff;
    QHash<QString, PassContext> m_contexts;
    ScheduledCall m_typingTask;
    ScheduledCall m_paragraphTask;
    QHash<QString, QString> m_lastPassBody;
    QHash<QString, QString> m_openedBody;
    QHash<QString, QDateTime> m_lastPassAt;
    QSet<QString> m_inFlight;
    QHash<QString, PassTrigger> m_rerun;
    QSet<QString> m_awaitingConsent;
    QHash<QString, QHash<QString, QString>> m_parts;
    QHash<QString, QString> m_adviceNote;
    std::optional<QString> m_phase;
    QHash<QString, QDateTime> m_highlights;
    QHash<PassRole, QString> m_sentPage;
    QHash<PassRole, QString> m_sentBody;
    // The pass a typing or paragraph timer started: later typing on its page cancels it.
    std::weak_ptr<Run> m_timerPass;
    // Delayed reruns; each fires once and is forgotten.
    std::vector<ScheduledCall> m_laterCalls;
};
