#pragma once

#include "AI/Backends/AIProvider.h"
#include "AI/Backends/PassSchemas.h"
#include "Advice/Methodology.h"
#include "Advice/PageAdvice.h"
#include "Storage/LibraryModel.h"

#include <QFuture>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AppModel;
class ClaudeService;
class CommandRegistry;
class ProactiveEngine;

// Sums up the notes the user selected in the page list: it leaves out those of never-send notebooks, reads
// the rest and asks the AI for one structured summary (key points, open action items, open questions, people),
// every item tied to its note; in one request when all fit the chosen AI's budget, else note by note and then
// combined (in groups while the digests overflow the budget). It publishes its state for the summary sheet,
// judges the notes against their deal's methodology, and saves the summary as a new page.
// Thread: main thread; page bodies are read and measured on the pool, each request is a future continued
// here, and a run's requests go one at a time. Only the latest run writes the published fields.
// Failure: nothing is thrown; a run ends in `state` (failed with its sentence), `save` in none.
class NotesSummarizer : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { idle, working, done, failed };
        Kind kind = Kind::idle;
        // The failure's sentence; empty otherwise.
        QString message;

        static State idle() { return {}; }
        static State working() { return {Kind::working, {}}; }
        static State done() { return {Kind::done, {}}; }
        static State failed(const QString &sentence) { return {Kind::failed, sentence}; }
        bool operator==(const State &) const = default;
    };

    struct Item {
        QUuid id;
        // As shown: trimmed, never empty.
        QString text;
        QString pageID;
        // The page's title at the time of the run.
        QString pageTitle;
        bool operator==(const Item &) const = default;
    };

    struct Result {
        QString summary;
        QList<Item> keyPoints;
        QList<Item> actions;
        QList<Item> questions;
        QList<Item> people;
        bool isEmpty() const;
        bool operator==(const Result &) const = default;
    };

    struct Scorecard {
        // "MEDDPICC", "BANT" or "SPICED".
        QString methodology;
        // One per element of the methodology, in its order.
        QList<ElementStatus> entries;
        // At most two: an element, ": " and the question to ask about it.
        QStringList gaps;
        int known() const;
        // "MEDDPICC · 3 of 8".
        QString summary() const;
        bool operator==(const Scorecard &) const = default;
    };

    // One note of a request: its reference ("n1", "n2", …), its page and the text sent for it.
    struct Note {
        QString ref;
        PageInfo page;
        QString text;
    };
    // A request's references and their pages.
    using Refs = QMap<QString, PageInfo>;
    // A summarized page and its whole Markdown body.
    using PageBody = std::pair<PageInfo, QString>;

    // What the scorecard reads of the proactive engine, as functions so that tests give their own.
    struct Advisor {
        std::function<std::optional<Methodology>(const QString &pageID)> methodology;
        std::function<std::optional<PageAdvice>(const QString &pageID)> advice;
    };

    struct Peers {
        AppModel &model;
        ClaudeService &claude;
        Advisor advisor;
        // The characters one request may hold with the AI chosen now; empty takes the chosen AI's own.
        std::function<qsizetype()> budget;
    };

    explicit NotesSummarizer(Peers peers, QObject *parent = nullptr);
    ~NotesSummarizer() override;

    // Made as the application makes it: reading the engine's advice, with "notes.summarize" registered.
    static NotesSummarizer *build(AppModel &model, ClaudeService &claude, ProactiveEngine &engine, QObject *parent);
    // "notes.summarize": the selected pages, in the order the user selected them.
    void registerWith(CommandRegistry &commands);

    const State &state() const { return m_state; }
    bool showing() const { return m_showing; }
    // The sheet hides itself with false; a run goes on.
    void setShowing(bool showing);
    const std::optional<QString> &progress() const { return m_progress; }
    const std::optional<Result> &result() const { return m_result; }
    const std::optional<Scorecard> &scorecard() const { return m_scorecard; }
    // The pages being summarized (found and allowed), in selection order.
    const QStringList &pageIDs() const { return m_pageIDs; }
    // Titles of the selected pages left out because their notebook is never sent, in selection order.
    const QStringList &excluded() const { return m_excluded; }
    // The ids passed to the last `start`, found or not.
    int selectedCount() const { return m_selectedCount; }

    // Shows the sheet and begins a run with the ids; returns at once. A run still going is outdone: it writes
    // nothing more and asks nothing more.
    void start(const QStringList &pageIDs);
    // One whole run; the future ends once it has (however it ended, or outdone).
    QFuture<void> run(const QStringList &pageIDs);

    // The page for the current result and scorecard; empty without a result.
    QString markdown() const;
    // The heading of `pageIDs`, " · " and today's date.
    QString title() const;
    // The sections holding the summarized pages, each once, in the order of their first page.
    QList<SectionInfo> sections() const;
    // Saves the page as one undo step into the section (none: the first of `sections`), not opened. The new
    // page, or none (no result, no section, or the library's failure, which the library reports).
    std::optional<PageInfo> save(const std::optional<QString> &sectionID = std::nullopt);

    // "Summary of 1 note", "Summary of 3 notes".
    static QString heading(int count);
    static const QString &systemPrompt();
    static const PassSchema &schema();
    // The user prompt of a request's notes; the dates are the locale's medium date in `zone`.
    static QString prompt(const QList<Note> &notes, const QLocale &locale = QLocale(),
                          const QTimeZone &zone = QTimeZone::systemTimeZone());
    static Result parse(const QString &reply, const Refs &refs);
    // The plain text that stands for one note's summary in a combining request.
    static QString digest(const Result &result);
    // The budget of a back end: Ollama's window for the deep model on this much memory × 3 / 2, else 80,000.
    static qsizetype budget(AIProviderKind provider, const QString &deepModel, quint64 memoryBytes);
    // What a request of these notes measures against the budget: each note's text and title and 40, and the
    // system prompt.
    static qsizetype measure(const QList<Note> &notes);
    // The characters one note keeps in a request of its own.
    static qsizetype noteKeep(qsizetype budget);
    // The methodology gaps of the notes, judged by the first one's methodology; none when no note has one.
    static std::optional<Scorecard> scorecard(const QList<PageBody> &notes, const Advisor &advisor);
    static QString noneAllowedSentence();
    // `name` is the connected AI's; "The AI" without one.
    static QString returnedNothingSentence(const std::optional<QString> &name);

Q_SIGNALS:
    void stateChanged();
    void showingChanged();
    void progressChanged();
    void resultChanged();
    void scorecardChanged();
    void pageIDsChanged();
    void excludedChanged();
    void selectedCountChanged();

private:
    struct Run;
    bool outdone(const std::shared_ptr<Run> &run) const;
    void begin(const std::shared_ptr<Run> &run);
    void read(const std::shared_ptr<Run> &run);
    void askNext(const std::shared_ptr<Run> &run);
    void answered(const std::shared_ptr<Run> &run, const Result &result);
    // The reply's result, or none with the request's failure (none either when it was cancelled).
    using Answered = std::function<void(std::optional<Result>, const std::exception_ptr &)>;
    void ask(const QList<Note> &notes, const Answered &then);
    // The notes whose pages may still be sent; the others move to `excluded`.
    QList<Note> stillAllowed(const std::shared_ptr<Run> &run, const QList<Note> &notes);
    void fail(const std::shared_ptr<Run> &run, const QString &sentence);
    void finish(const std::shared_ptr<Run> &run, const Result &result);
    void end(const std::shared_ptr<Run> &run);

    void setState(const State &state);
    void setProgress(const std::optional<QString> &progress);
    void setResult(const std::optional<Result> &result);
    void setScorecard(const std::optional<Scorecard> &scorecard);
    void setPageIDs(const QStringList &ids);
    void setExcluded(const QStringList &titles);
    void setSelectedCount(int count);

    Peers m_peers;
    State m_state;
    bool m_showing = false;
    std::optional<QString> m_progress;
    std::optional<Result> m_result;
    std::optional<Scorecard> m_scorecard;
    QStringList m_pageIDs;
    QStringList m_excluded;
    int m_selectedCount = 0;
    // The number of the latest run; a run of another number writes nothing.
    quint64 m_latestRun = 0;
    // Continuations of requests that settled as they were made, run in turn by the outermost of them.
    QList<std::function<void()>> m_settledAtOnce;
    bool m_goingOnAtOnce = false;
};
