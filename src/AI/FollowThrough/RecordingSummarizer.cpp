/*
 * Takes a finished recording's transcript to the AI and hands what comes of it to the recorder.
 * Each summary is a Run, shared by the callbacks that carry it through summarizeNow and begin,
 * then round askNext, ask and answered until end. Building the road, stepping it and parsing
 * replies happen on the pool, while the checks and the recorder's results stay on the main thread.
 * Runs are linked through m_chain, so a path that never reached end would hold up every later
 * summary. Privacy is asked again after each wait that comes before a request.
 */
#include "AI/FollowThrough/RecordingSummarizer.h"

#include "AI/AILog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/OllamaUpgrade.h"
#include "AI/FollowThrough/CallQuestionPrompt.h"
#include "AI/FollowThrough/RecorderFacts.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Recording/RecordingController.h"
#include "AI/Recording/RecordingFutures.h"
#include "AI/Service/ClaudeService.h"
#include "App/Core/FriendlyError.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "Platform/OffThread.h"
#include "Storage/LibraryStore.h"

#include <QMetaObject>
#include <QPromise>

using RecordingFutures::whenEnded;

namespace {

bool ready(const ClaudeService &claude) { return std::holds_alternative<ClaudeCLI::Ready>(claude.status()); }

RecordingResults withState(RecordingResults::State state)
{
    RecordingResults results;
    results.state = std::move(state);
    return results;
}

// Rethrows the error to get its type back: a std::exception is worded by FriendlyError, anything
// else gets the fixed sentence. The pointer must not be null, which answered checks before it
// calls this.
QString failureSentence(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failed) {
        return FriendlyError::message(failed);
    } catch (...) {
        return QStringLiteral("The AI's answer couldn't be used. The transcript is in the note.");
    }
}

} // namespace

// What one summary carries from step to step. The callbacks hold it by shared pointer, so it lives
// as long as one of them is still to come.
struct RecordingSummarizer::Run {
    QString pageID;
    QString transcript;
    // Finished in end alone; the caller's future and the next summary's wait both hang on it.
    std::shared_ptr<QPromise<void>> done;
    std::optional<Methodology> methodology;
    // Empty until begin's pool job has delivered it. askNext and answered use it unchecked, so
    // neither may run earlier.
    std::optional<RecordingSummary::Road> road;
};

RecordingSummarizer::RecordingSummarizer(Peers peers, QObject *parent) : QObject(parent), m_peers(std::move(peers))
{
    // The default keeps pointers to the model and the service, which must outlive this object. It
    // is called anew for each summary, so a change of AI counts from the next one on.
    if (!m_peers.budget)
        m_peers.budget = [model = &m_peers.model, claude = &m_peers.claude] { return chosenBudget(*model, *claude); };
    if (!m_peers.methodology)
        m_peers.methodology = [](const QString &) { return std::optional<Methodology>(); };
}

RecordingSummarizer::~RecordingSummarizer() = default;

RecordingSummarizer *RecordingSummarizer::build(AppModel &model, ClaudeService &claude, ProactiveEngine &engine,
                                                RecordingController &recorder, QObject *parent)
{
    // The empty last member makes the constructor fill in chosenBudget. The engine is held by
    // reference and has to outlive the summarizer.
    auto *summarizer = new RecordingSummarizer(
        {model, claude, recorder, [&engine](const QString &pageID) { return engine.methodology(pageID); }, {}},
        parent);
    // The recorder gets a plain pointer in this function, so it must not call it once the parent
    // has deleted the summarizer.
    recorder.setSummarize([summarizer](const QString &pageID, const QString &transcript) {
        return summarizer->summarize(pageID, transcript);
    });
    return summarizer;
}

qsizetype RecordingSummarizer::chosenBudget(AppModel &model, const ClaudeService &claude)
{
    // Looks up the deep tier's model just as ask does; if the two differed, prompts would be sized
    // for a model that doesn't read them.
    const AIProviderKind provider = claude.provider();
    return RecordingSummary::budget(provider, AIConfig(model.prefs()).model(provider, AITier::deep),
                                    OllamaUpgrade::physicalMemory());
}

QString RecordingSummarizer::privateSentence()
{
    return QStringLiteral("This notebook is private, so the transcript isn't sent to an AI. It's in the note.");
}

QString RecordingSummarizer::nothingTranscribedSentence()
{
    return QStringLiteral("Nothing was transcribed, so there's nothing for the AI to read.");
}

QString RecordingSummarizer::connectSentence()
{
    return QStringLiteral(
        "Connect an AI to get an overview, next steps and gaps from the recording. The transcript is in the note.");
}

QString RecordingSummarizer::returnedNothingSentence(const std::optional<QString> &name)
{
    return name.value_or(QStringLiteral("The AI")) +
           QStringLiteral(" returned nothing to show. The transcript is in the note.");
}

QFuture<void> RecordingSummarizer::summarize(const QString &pageID, const QString &transcript)
{
    auto run = std::make_shared<Run>();
    run->pageID = pageID;
    run->transcript = transcript;
    run->done = std::make_shared<QPromise<void>>();
    run->done->start();
    // The chain takes this run's future before anything starts, so of three quick calls the third
    // waits for the second, not for the first. It stays set after a run ends, so only the first
    // call ever takes the branch without a wait.
    const std::optional<QFuture<void>> previous = std::exchange(m_chain, run->done->future());
    // Its own turn of the main thread even when nothing runs before it, as the finishing road expects.
    const auto start = [this, run] { summarizeNow(run); };
    if (previous)
        whenEnded(this, *previous, [this, start](const QFuture<void> &) {
            QMetaObject::invokeMethod(this, start, Qt::QueuedConnection);
        });
    else
        QMetaObject::invokeMethod(this, start, Qt::QueuedConnection);
    return run->done->future();
}

// The page may have left the library while the summary waited its turn; then the run ends without
// a result. Privacy comes before the empty transcript, so a private page gets the private sentence
// in both cases.
void RecordingSummarizer::summarizeNow(const std::shared_ptr<Run> &run)
{
    if (!m_peers.model.library().snapshot().pagesByID.contains(run->pageID))
        return end(run, std::nullopt);
    if (endedPrivate(run))
        return;
    if (run->transcript.isEmpty())
        return end(run, withState(RecordingResults::NoAI{nothingTranscribedSentence()}));
    if (ready(m_peers.claude))
        return begin(run);
    // The main thread goes on during the status check, so page and privacy are looked at again
    // afterwards. The transcript is the run's own copy and needs no second look.
    whenEnded(this, m_peers.claude.checkStatusNow(), [this, run](const QFuture<void> &) {
        if (!m_peers.model.library().snapshot().pagesByID.contains(run->pageID))
            return end(run, std::nullopt);
        if (endedPrivate(run))
            return;
        if (!ready(m_peers.claude))
            return end(run, withState(RecordingResults::NoAI{connectSentence()}));
        begin(run);
    });
}

void RecordingSummarizer::begin(const std::shared_ptr<Run> &run)
{
    m_peers.recorder.setResult(run->pageID, withState(RecordingResults::Working{}));
    // Kept in the run so that the prompts and the parsing of their replies go by the same
    // methodology, even if the notebook's changes meanwhile.
    run->methodology = m_peers.methodology(run->pageID);
    const PageInfo page = m_peers.model.library().snapshot().pagesByID.value(run->pageID);
    // Page, root and budget are all fetched here on the main thread, the budget as the job's
    // capture is made; the job itself touches neither the model nor this object.
    const QString root = m_peers.model.library().store().root();
    // The road finds the characters of the whole transcript, tens of milliseconds for a long call: it is made
    // beside the note's reading, off the window's thread.
    OffThread::run(
        this,
        [root, page, methodology = run->methodology, transcript = run->transcript, budget = m_peers.budget()] {
            RecordingSummary::Road::Page about;
            about.title = page.title;
            about.created = page.created;
            about.methodology = methodology;
            // The prompt carries the transcript apart from the note, so it is taken out of the
            // note here. When reading fails, the note stays empty and the road is built all the
            // same.
            try {
                about.note = CallQuestionPrompt::withoutTranscript(LibraryStore(root).readPage(page.url).body);
            } catch (const std::exception &failed) {
                qCInfo(lcAI) << "A recording's summary goes on without its note, which can't be read:" << failed.what();
            }
            return RecordingSummary::Road(std::move(about), transcript, budget);
        },
        [this, run](RecordingSummary::Road road) {
            run->road.emplace(std::move(road));
            askNext(run);
        });
}

void RecordingSummarizer::askNext(const std::shared_ptr<Run> &run)
{
    // A request cuts its piece of the transcript or joins the digests, long texts both: made on the pool. The
    // road is the run's alone and goes there and back with it, one step at a time.
    OffThread::run(
        this, [run] { return run->road->next(); },
        [this, run](std::optional<RecordingSummary::Road::Request> request) {
            // answered ends the run after the final request, so this is only a guard that still
            // finishes the future.
            if (!request)
                return end(run, std::nullopt);
            // The notebook may have been marked never-send while an earlier wait ran.
            if (endedPrivate(run))
                return;
            whenEnded(this, ask(request->prompt, run->methodology),
                      [this, run, request = *request](const QFuture<std::optional<RecordingResults>> &asked) {
                          std::exception_ptr error;
                          // The outer optional tells whether the future gave a value, the inner
                          // one whether the reply could be used. Without a value and without an
                          // error the run goes on as after an unusable reply.
                          const std::optional<std::optional<RecordingResults>> results =
                              RecordingFutures::valueOf(asked, error);
                          answered(run, request, results.value_or(std::nullopt), results ? nullptr : error);
                      });
        });
}

// An error ends the run at once, even on a piece, and the digests gathered so far are dropped. A
// piece whose reply can't be used only adds no digest: with one such among four, three go on. The
// final request has no such leeway.
void RecordingSummarizer::answered(const std::shared_ptr<Run> &run, const RecordingSummary::Road::Request &request,
                                   std::optional<RecordingResults> results, std::exception_ptr error)
{
    if (error)
        return end(run, withState(RecordingResults::Failed{failureSentence(error)}));
    if (!request.final) {
        run->road->answered(results);
        return askNext(run);
    }
    if (!results)
        return end(run, withState(RecordingResults::Failed{returnedNothingSentence(m_peers.claude.statusName())}));
    end(run, results);
}

QFuture<std::optional<RecordingResults>> RecordingSummarizer::ask(const QString &prompt,
                                                                 const std::optional<Methodology> &methodology)
{
    ClaudeService &claude = m_peers.claude;
    AIRequest request;
    request.prompt = prompt;
    request.model = AIConfig(m_peers.model.prefs()).model(claude.provider(), AITier::deep);
    request.systemPrompt = RecordingSummary::systemPrompt();
    request.profile = SessionProfile::pass;
    request.schema = RecordingSummary::schema();
    // Partial text is ignored, as only the whole reply is parsed.
    request.onDelta = [](const QString &) {};
    // Every request, each piece's too, starts a conversation that remembers no earlier one.
    claude.forgetSession(request.model, request.systemPrompt, request.profile, request.schema);
    auto promise = std::make_shared<QPromise<std::optional<RecordingResults>>>();
    promise->start();
    whenEnded(this, claude.run(std::move(request)), [this, promise, methodology](const QFuture<ClaudeTurn> &turn) {
        std::exception_ptr error;
        const std::optional<ClaudeTurn> reply = RecordingFutures::valueOf(turn, error);
        if (!reply) {
            // A turn may end with neither a reply nor an error; the promise then finishes without
            // a result, which askNext allows for.
            if (error)
                promise->setException(error);
            promise->finish();
            return;
        }
        // A reply of many megabytes is read on the pool, so the window never waits for it.
        OffThread::run(
            this, [text = reply->text, methodology] { return RecordingSummary::parse(text, methodology); },
            [promise](std::optional<RecordingResults> results) {
                promise->addResult(std::move(results));
                promise->finish();
            });
    });
    return promise->future();
}

// On true the run has already ended, so the caller must return without touching it again.
bool RecordingSummarizer::endedPrivate(const std::shared_ptr<Run> &run)
{
    if (!m_peers.claude.isPrivate(run->pageID))
        return false;
    end(run, withState(RecordingResults::NoAI{privateSentence()}));
    return true;
}

// The result is set before the future finishes, so whoever waits on it finds the outcome in place.
// Call it once for each run; without results the recorder keeps what it shows.
void RecordingSummarizer::end(const std::shared_ptr<Run> &run, const std::optional<RecordingResults> &results)
{
    if (results)
        m_peers.recorder.setResult(run->pageID, *results);
    run->done->finish();
}
