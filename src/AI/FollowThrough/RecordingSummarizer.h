#pragma once

#include "AI/FollowThrough/RecordingSummary.h"
#include "AI/Recording/RecordingResults.h"
#include "Advice/Methodology.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppModel;
class ClaudeService;
class ProactiveEngine;
class RecorderFacts;
class RecordingController;

// The AI's summary of a finished recording: what the recorder's summarize seam runs. It checks, in order, that
// the page may be sent, that something was transcribed and that an AI is connected, reads the note, then asks
// the whole transcript, or its pieces and their digests, and hands the outcome to the recorder's results.
// Thread: main thread; every wait (a status check, a request) is a future continued there, the page is read
// and each reply parsed on the pool, and summaries, with every request of each, run strictly one at a time.
// Failure: none thrown; every outcome is a result of the page (no AI, failed, done), and a page that can't be
// read is an empty note, logged in "velt.ai".
class RecordingSummarizer : public QObject {
    Q_OBJECT
public:
    struct Peers {
        AppModel &model;
        ClaudeService &claude;
        RecorderFacts &recorder;
        // The methodology of the page's notebook, or none.
        std::function<std::optional<Methodology>(const QString &pageID)> methodology;
        // The characters one prompt may hold with the AI chosen now; empty takes the chosen AI's own.
        std::function<qsizetype()> budget;
    };

    explicit RecordingSummarizer(Peers peers, QObject *parent = nullptr);
    ~RecordingSummarizer() override;

    // The summarizer as the application has it: the recorder's summarize seam, reading the engine's methodology.
    static RecordingSummarizer *build(AppModel &model, ClaudeService &claude, ProactiveEngine &engine,
                                      RecordingController &recorder, QObject *parent);

    // The page's summary after every one asked before it; the future ends once it has an outcome (or the page
    // left the library).
    QFuture<void> summarize(const QString &pageID, const QString &transcript);

    // The budget of the AI chosen now: Ollama's by its deep model and this machine's memory, else 80,000.
    static qsizetype chosenBudget(AppModel &model, const ClaudeService &claude);

    static QString privateSentence();
    static QString nothingTranscribedSentence();
    static QString connectSentence();
    // `name` is the connected AI's; "The AI" without one.
    static QString returnedNothingSentence(const std::optional<QString> &name);

private:
    struct Run;
    void summarizeNow(const std::shared_ptr<Run> &run);
    void begin(const std::shared_ptr<Run> &run);
    void askNext(const std::shared_ptr<Run> &run);
    void answered(const std::shared_ptr<Run> &run, const RecordingSummary::Road::Request &request,
                  std::optional<RecordingResults> results, std::exception_ptr error);
    // One request, in a conversation of its own, and what its reply yields.
    QFuture<std::optional<RecordingResults>> ask(const QString &prompt, const std::optional<Methodology> &methodology);
    // Whether the page may not go to an AI now; if so, says so as its outcome and ends the run.
    bool endedPrivate(const std::shared_ptr<Run> &run);
    void end(const std::shared_ptr<Run> &run, const std::optional<RecordingResults> &results);

    Peers m_peers;
    // The last summary asked for: the next one begins once it ended.
    std::optional<QFuture<void>> m_chain;
};
