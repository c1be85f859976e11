/*
 * Takes the setup from a server that may not be running yet to a tested local model. Waiting or a
 * manual check leads to found(), which settles the recommendation and moves the controller to its
 * test or model step; the download and the test question then run as asynchronous requests.
 * Replies come back on the owner's thread and are dropped when the controller's generation has
 * moved on, with a round number also guarding the waiting loop and a serial the downloads.
 * Provider and model settings are written only after the test question got an answer.
 */
#include "AI/Setup/OllamaRoute.h"
#include "AI/Setup/SetupReply.h"

#include "AI/AILog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Service/ClaudeService.h"
#include "Net/HTTPTransport.h"
#include "Platform/KeyFormats.h"
#include "Platform/LinuxWordings.h"
#include "Platform/Prefs.h"

#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::chrono::seconds kPullTimeout{3600};
// The notice shown during the test speaks of up to a minute for a first answer; 180 seconds leaves
// three times that.
constexpr std::chrono::seconds kTestTimeout{180};

const QString kNotAWebAddress =
    QStringLiteral("The Ollama address in Settings ▸ AI isn't a web address. Fix it, then click Check again.");
const QString kNoRoom = QStringLiteral("There isn't enough space for a model.");
const QString kWaiting = QStringLiteral("Waiting for Ollama to start…");
const QString kOutOfSpace =
    QStringLiteral("This device ran out of space while downloading. Free up some space, or choose the smaller model.");
const QString kPullFailed = QStringLiteral("Ollama couldn't download the model. Click Resume to try again.");
const QString kConnectedHere = QStringLiteral("Connected — private, nothing leaves this device.");

// Only a check the user asked for ends in this sentence; the waiting loop keeps quiet and tries
// again.
QString cantFindOllama()
{
    return QStringLiteral("Velt can't find Ollama yet. ") + LinuxWordings::startOllama() +
        QStringLiteral(", then click Check again.");
}

QString noTestAnswer() { return QStringLiteral("Ollama didn't answer the test. ") + LinuxWordings::ollamaNotRunningFix(); }

// A choice without a ready size text gets one worked out from its download bytes.
QString sizeOf(const OllamaModelChoice &model)
{
    return model.sizeText.isEmpty() ? OllamaSetup::gb(model.downloadBytes) : model.sizeText;
}

HTTPRequest posted(const QUrl &url, const QJsonObject &body, std::chrono::milliseconds timeout)
{
    HTTPRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = timeout;
    return request;
}

// Calls `done` on the owner's thread once `future` has finished, failed or been cancelled.
template <typename T, typename Done>
void whenFinished(QObject *owner, const QFuture<T> &future, Done done)
{
    // Being a child of the owner, the watcher dies with it, so `done` is not called on a destroyed
    // owner.
    auto *watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, owner, [watcher, done = std::move(done)] {
        // The watcher is still emitting its own signal here, so it may only be deleted later, not
        // on the spot.
        watcher->deleteLater();
        done(watcher->future());
    });
    // Set after the connection, so that a future that is already finished still reaches `done`.
    watcher->setFuture(future);
}

// What a finished transfer came to: its value, or the description of why it gave none.
template <typename T>
std::pair<std::optional<T>, std::optional<QString>> outcomeOf(QFuture<T> future)
{
    try {
        // Rethrows the transport's failure; a failed future also reads as cancelled, so it is asked first.
        future.waitForFinished();
        // A cancelled transfer can end without an exception and without a value, and result() may
        // not be called then.
        if (future.resultCount() > 0)
            return {future.result(), std::nullopt};
        return {std::nullopt, QStringLiteral("the transfer was stopped")};
    } catch (const VeltError &e) {
        return {std::nullopt, e.details().isEmpty() ? e.sentence() : e.sentence() + QStringLiteral(" ") + e.details()};
    } catch (const std::exception &e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

} // namespace

OllamaRoute::OllamaRoute(AISetupController &setup) : m_setup(setup) {}

// stop() touches only this object's own members, so nothing is reported to the controller during
// destruction.
OllamaRoute::~OllamaRoute() { stop(); }

std::optional<QUrl> OllamaRoute::endpoint(Prefs &prefs, const QString &path)
{
    const QUrl url(AIConfig(prefs).ollamaHost());
    // QUrl also accepts text that is no web address: "localhost:11434" parses as the scheme
    // "localhost" with no host, so validity alone would let it through.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    QString base = url.toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QLatin1Char('/') + path);
}

Clock &OllamaRoute::clock() const { return m_setup.m_services.clock ? *m_setup.m_services.clock : Clock::system(); }

// Raising the round makes a waiting reply still under way count as outdated, which cancelling the
// scheduled call alone would not do. `m_pull` stays set, so a cancelled download still reaches
// endPull once its future finishes, and is ignored there only if the generation has changed.
void OllamaRoute::stop()
{
    ++m_round;
    m_nextRound.cancel();
    m_pullFuture.cancel();
    m_testFuture.cancel();
}

// Forgets figures but cancels nothing; ending requests is the work of stop().
void OllamaRoute::reset()
{
    setPaused(false);
    setTransfer(std::nullopt);
    m_installed.clear();
    m_chosen.reset();
}

std::optional<QString> OllamaRoute::installedOffer() const
{
    // The transfer figures outlive a finished download, so the offer stays hidden until reset() or
    // useSmallerModel() clears them.
    if (m_installed.isEmpty() || m_paused || m_transfer)
        return std::nullopt;
    return m_installed.first();
}

void OllamaRoute::useInstalled()
{
    const std::optional<QString> offered = installedOffer();
    if (!offered)
        return;
    // The name the server listed serves as both id and display name; the figures stay 0 because
    // nothing will be downloaded. runTest prefers this choice to the recommendation.
    m_chosen = OllamaModelChoice{*offered, *offered, 0, 0, QString(), QString()};
    m_setup.note(QStringLiteral("using ") + *offered + QStringLiteral(", already on this device"));
    m_setup.go(QStringLiteral("test"));
}

// ---- Waiting for the server ----

void OllamaRoute::startPolling()
{
    // Dropping the scheduled call and taking a new round leaves one loop running, even if a
    // request of the earlier loop has yet to answer.
    m_nextRound.cancel();
    waitRound(m_setup.m_generation, ++m_round);
}

bool OllamaRoute::stillWaiting(int generation, int round) const
{
    // The wait ends when it was replaced or stopped, when the setup started afresh, or when
    // another option was picked; below, also when the user left the steps that need the server.
    if (round != m_round || generation != m_setup.m_generation || m_setup.m_optionID != SetupOptionID::ollama)
        return false;
    const std::optional<ConnectHelp::Step> current = m_setup.step();
    static const QStringList waitingSteps{QStringLiteral("download"), QStringLiteral("install"), QStringLiteral("detect")};
    return current && waitingSteps.contains(current->id);
}

void OllamaRoute::waitRound(int generation, int round)
{
    if (!stillWaiting(generation, round))
        return;
    whenFinished(this, m_setup.ollamaRunning(), [this, generation, round](const QFuture<bool> &running) {
        if (round != m_round)
            return;
        // A running server ends the loop, whatever step is showing; only the generation must still
        // match.
        if (running.resultCount() > 0 && running.result()) {
            if (generation == m_setup.m_generation)
                found();
            return;
        }
        // The user may have moved on while the request was under way. Passing this check also
        // guarantees that step() holds a value just below.
        if (!stillWaiting(generation, round))
            return;
        if (m_setup.step()->id == QLatin1String("detect"))
            m_setup.setNotice(kWaiting);
        // The next round is scheduled only after this one has its answer, so a slow server delays
        // the rounds instead of piling up requests.
        m_nextRound = clock().schedule(m_setup.m_services.pollInterval, this,
                                       [this, generation, round] { waitRound(generation, round); });
    });
}

// Asks once and, unlike the waiting loop, reports failure. It leaves the round alone, so a loop
// already running carries on.
void OllamaRoute::checkNow()
{
    if (!endpoint(m_setup.m_prefs, QStringLiteral("api/version"))) {
        m_setup.setNotice(std::nullopt);
        return m_setup.fail(kNotAWebAddress);
    }
    const int generation = m_setup.m_generation;
    whenFinished(this, m_setup.ollamaRunning(), [this, generation](const QFuture<bool> &running) {
        if (generation != m_setup.m_generation)
            return;
        if (running.resultCount() > 0 && running.result())
            return found();
        m_setup.setNotice(std::nullopt);
        m_setup.fail(cantFindOllama());
    });
}

void OllamaRoute::found()
{
    m_setup.note(QStringLiteral("Ollama detected"));
    const SetupServices &services = m_setup.m_services;
    // Without a probe the memory or free space counts as 0.
    const quint64 memory = services.memoryBytes ? services.memoryBytes() : 0;
    const qint64 freeBytes = services.freeDiskBytes ? services.freeDiskBytes() : 0;
    // A model the user stepped down to earlier is kept; the default for this memory is chosen afresh.
    std::optional<OllamaModelChoice> prefer;
    const std::optional<OllamaRecommendation> &current = m_setup.m_recommendation;
    if (current && current->model && *current->model != OllamaSetup::byMemory(memory, m_setup.m_help))
        prefer = current->model;
    m_setup.setRecommendation(OllamaSetup::recommend(memory, freeBytes, true, prefer, m_setup.m_help));
    const int generation = m_setup.m_generation;
    whenFinished(this, m_setup.ollamaModels(), [this, generation](const QFuture<std::optional<QStringList>> &listed) {
        if (generation != m_setup.m_generation)
            return;
        // A failed or missing listing counts as no models, which leads to the model step rather
        // than to an error.
        const QStringList models = listed.resultCount() > 0 ? listed.result().value_or(QStringList()) : QStringList();
        m_installed = models;
        const std::optional<OllamaModelChoice> model =
            m_setup.m_recommendation ? m_setup.m_recommendation->model : std::nullopt;
        // If the recommended model is already on the server, the download is skipped and the test
        // comes next.
        m_setup.go(model && SetupWords::hasModel(model->id, models) ? QStringLiteral("test") : QStringLiteral("model"));
    });
}

// ---- The download ----

QString OllamaRoute::downloadingLabel() const
{
    return QStringLiteral("Downloading ") + (m_pull ? m_pull->model.name : QString()) + QStringLiteral("…");
}

void OllamaRoute::startPull()
{
    const std::optional<QUrl> address = endpoint(m_setup.m_prefs, QStringLiteral("api/pull"));
    if (!address)
        return m_setup.fail(kNotAWebAddress);
    const std::optional<OllamaRecommendation> recommendation = m_setup.m_recommendation;
    if (!recommendation || !recommendation->model)
        return m_setup.fail(recommendation ? recommendation->reason : kNoRoom);
    const OllamaModelChoice model = *recommendation->model;
    // A model picked earlier from the installed ones would otherwise win in runTest over the one
    // downloaded now.
    m_chosen.reset();
    const SetupServices &services = m_setup.m_services;
    const qint64 before = m_transfer ? m_transfer->done : 0;
    // The server keeps what it already has, so only the missing bytes need room.
    const qint64 freeBytes = services.freeDiskBytes ? services.freeDiskBytes() : 0;
    // For a 5 GB model with 2 GB already fetched, 3 GB free is enough; one byte less is refused.
    if (freeBytes < model.downloadBytes - before)
        return m_setup.fail(QStringLiteral("There isn't enough free space for ") + model.name + QStringLiteral(" (") +
                            sizeOf(model) + QStringLiteral("). Free up some space, or choose the smaller model."));

    m_setup.setBusy(true);
    setPaused(false);
    // Set before the transfer, whose label reads the model name from it. The fresh box and serial
    // keep late lines of an earlier download out of this one's figures, and the model is copied so
    // that a changed recommendation doesn't alter a running download.
    m_pull = Pull{++m_pullSerial, m_setup.m_generation, std::make_shared<Box>(), clock().now(), model};
    // Resuming starts from the earlier fraction and byte count, so the progress doesn't fall back
    // to zero.
    setTransfer(Transfer{m_transfer ? m_transfer->fraction : 0.0, before, model.downloadBytes, std::nullopt,
                         downloadingLabel()});
    m_setup.note(QStringLiteral("pulling ") + model.id + (before >= 1 ? QStringLiteral(" (resuming)") : QString()));

    const HTTPRequest request = posted(*address, {{"model", model.id}, {"stream", true}}, kPullTimeout);
    const int serial = m_pull->serial;
    // A server at full speed writes lines faster than the window draws: lines that arrive while an update is
    // on its way to the GUI thread are folded into it, so the GUI thread never queues a backlog of them.
    auto onLine = [box = m_pull->box, lifeline = m_lifeline, this, serial](const QByteArray &line) {
        bool post = false;
        {
            QMutexLocker locked(&box->lock);
            box->p.feed(line);
            // A resumed download reports bytes the server already had; the first count becomes the
            // starting point, so they don't inflate the speed.
            if (!box->base && box->p.completedBytes() > 0)
                box->base = box->p.completedBytes();
            // True only if the previous update has been taken; the exchange marks a new one as on
            // its way in the same locked step.
            post = std::exchange(box->shown, false);
        }
        if (post)
            lifeline.post([this, serial] { showProgress(serial); });
    };
    // Without a stream service the status is 0, which endPull handles as an interrupted download.
    m_pullFuture = services.streamLines ? services.streamLines(request, std::move(onLine)) : QtFuture::makeReadyFuture(0);
    whenFinished(this, m_pullFuture, [this, serial](const QFuture<int> &pull) {
        // Progress posted before the end may still be queued behind it: let it land first.
        QMetaObject::invokeMethod(this, [this, serial, pull] { endPull(serial, pull); }, Qt::QueuedConnection);
    });
}

void OllamaRoute::showProgress(int serial)
{
    // The busy check drops updates that arrive after endPull, which would otherwise overwrite the
    // paused or ready label.
    if (!m_pull || m_pull->serial != serial || m_pull->generation != m_setup.m_generation || !m_setup.m_busy)
        return;
    PullProgress progress;
    std::optional<qint64> base;
    {
        QMutexLocker locked(&m_pull->box->lock);
        progress = m_pull->box->p;
        base = m_pull->box->base;
        // Set under the same lock as the copy, so a line that arrives afterwards posts a new
        // update and no progress is missed.
        m_pull->box->shown = true;
    }
    const qint64 done = std::max<qint64>(0, progress.completedBytes());
    const double elapsed = double(m_pull->started.msecsTo(clock().now())) / 1000.0;
    // The server's total may still be below the model's expected size, so the larger one is used.
    const qint64 total = std::max(progress.totalBytes(), m_pull->model.downloadBytes);
    std::optional<double> remaining;
    // No estimate in the first second or before any new bytes, which also keeps the rate above
    // zero. With a base of 2000 MB, 2300 MB done after 30 s and a total of 5000 MB, the rate is 10
    // MB/s and 270 s remain.
    if (elapsed > 1 && base && done - *base >= 1) {
        const double rate = double(done - *base) / elapsed;
        remaining = std::max(0.0, double(total - done) / rate);
    }
    setTransfer(Transfer{progress.fraction(m_pull->model.downloadBytes), done, total, remaining, downloadingLabel()});
}

void OllamaRoute::endPull(int serial, const QFuture<int> &pull)
{
    if (!m_pull || m_pull->serial != serial || m_pull->generation != m_setup.m_generation)
        return;
    const auto [status, broke] = outcomeOf(pull);
    m_setup.setBusy(false);
    PullProgress last;
    {
        QMutexLocker locked(&m_pull->box->lock);
        last = m_pull->box->p;
    }
    const OllamaModelChoice model = m_pull->model;
    const qint64 done = last.completedBytes();
    // The closing figures are stored before pausing because startPull subtracts them when it
    // resumes. If no bytes were reported, the earlier figures stay.
    if (done >= 1)
        setTransfer(Transfer{last.fraction(model.downloadBytes), done, std::max(last.totalBytes(), model.downloadBytes),
                             std::nullopt, downloadingLabel()});
    // Both are needed: a stream can begin with status 200 and break off before the server reports
    // success.
    if (last.succeeded && status == 200) {
        setTransfer(Transfer{1.0, std::max<qint64>(0, done), std::max<qint64>(0, done), 0.0,
                             model.name + QStringLiteral(" is ready")});
        m_setup.note(QStringLiteral("pull finished"));
        return m_setup.advance();
    }
    setPaused(true);
    pauseLabel();
    // An error reported by the server itself is told as a problem; a broken connection, below,
    // only as a notice. Either way the download is already marked as paused.
    if (last.error)
        return m_setup.fail(last.error->toLower().contains(QLatin1String("space")) ? kOutOfSpace : kPullFailed,
                            *last.error);
    // The log cuts the percentage off and the notice rounds it: 41.7 is logged as 41% and shown as
    // 42%.
    const double percent = m_transfer ? m_transfer->fraction * 100 : 0.0;
    m_setup.note(QStringLiteral("pull interrupted at ") + QString::number(qint64(percent)) + QStringLiteral("%"));
    m_setup.setNotice(QStringLiteral("The download paused at ") + QString::number(std::llround(percent)) +
                      QStringLiteral("%. Click Resume download — it carries on where it stopped."));
    if (broke)
        m_setup.m_lastError = QStringLiteral("download interrupted (") + KeyFormats::redact(*broke) + QStringLiteral(")");
}

void OllamaRoute::useSmallerModel()
{
    const std::optional<OllamaRecommendation> &current = m_setup.m_recommendation;
    if (!current || !current->model)
        return;
    const std::optional<OllamaModelChoice> smaller = OllamaSetup::smaller(*current->model, m_setup.m_help);
    if (!smaller)
        return;
    const SetupServices &services = m_setup.m_services;
    m_setup.setRecommendation(OllamaSetup::recommend(services.memoryBytes ? services.memoryBytes() : 0,
                                                     services.freeDiskBytes ? services.freeDiskBytes() : 0, true,
                                                     smaller, m_setup.m_help));
    // The figures belong to the larger model; kept, they would count as bytes already fetched of
    // the smaller one.
    setPaused(false);
    setTransfer(std::nullopt);
    m_setup.setProblem(std::nullopt);
}

// ---- The test question ----

void OllamaRoute::runTest()
{
    const std::optional<QUrl> address = endpoint(m_setup.m_prefs, QStringLiteral("api/chat"));
    if (!address)
        return m_setup.fail(kNotAWebAddress);
    // An installed model the user chose comes before the recommended one.
    const std::optional<OllamaModelChoice> model =
        m_chosen ? m_chosen : m_setup.m_recommendation ? m_setup.m_recommendation->model : std::nullopt;
    if (!model)
        return;
    const QJsonObject question{{"role", "user"}, {"content", "Reply with exactly: OK"}};
    // With streaming off, the whole answer comes as one JSON object, which endTest can parse in
    // one go.
    const HTTPRequest request =
        posted(*address, {{"model", model->id}, {"stream", false}, {"messages", QJsonArray{question}}}, kTestTimeout);
    m_setup.setBusy(true);
    m_setup.setNotice(QStringLiteral("Asking ") + model->name +
                      QStringLiteral(" a test question (the first answer can take up to a minute)…"));
    const int generation = m_setup.m_generation;
    if (m_setup.m_services.http) {
        m_testFuture = m_setup.m_services.http->send(request);
    } else {
        // A future that has already failed sends the lack of a transport through endTest like any
        // other failed request.
        QPromise<HTTPResponse> none;
        none.start();
        none.setException(std::make_exception_ptr(VeltError(QStringLiteral("No network transport was given."))));
        none.finish();
        m_testFuture = none.future();
    }
    whenFinished(this, m_testFuture, [this, generation, model = *model](const QFuture<HTTPResponse> &reply) {
        endTest(generation, model, reply);
    });
}

void OllamaRoute::endTest(int generation, const OllamaModelChoice &model, const QFuture<HTTPResponse> &reply)
{
    if (generation != m_setup.m_generation)
        return;
    const auto [response, broke] = outcomeOf(reply);
    m_setup.setBusy(false);
    m_setup.setNotice(std::nullopt);
    if (!response)
        return m_setup.fail(noTestAnswer(), broke);
    // Each missing or mistyped level reads as empty, so a body that isn't JSON ends as an empty
    // answer and fails the check below.
    const QString answer = QJsonDocument::fromJson(response->body)
                               .object()
                               .value(QStringLiteral("message"))
                               .toObject()
                               .value(QStringLiteral("content"))
                               .toString();
    // Any text that isn't blank passes; the answer is not compared with "OK", so "OK." or a longer
    // sentence will do.
    if (response->status != 200 || answer.trimmed().isEmpty())
        return m_setup.fail(noTestAnswer(), SetupReply::details(response->status, response->body));
    AIConfig config(m_setup.m_prefs);
    // Both tiers get the tested model, and they are written before the service switches provider.
    config.setModel(AIProviderKind::ollama, AITier::fast, model.id);
    config.setModel(AIProviderKind::ollama, AITier::deep, model.id);
    if (m_setup.m_claude)
        m_setup.m_claude->setProvider(AIProviderKind::ollama);
    m_setup.m_prefs.set(QStringLiteral("aiSetup.everConnected"), true);
    m_setup.m_completed.insert(QStringLiteral("test"));
    Q_EMIT m_setup.stepChanged();
    m_setup.setConnected(AISetupController::Connected{
        kConnectedHere, QStringLiteral("Velt uses ") + model.name + QStringLiteral(" through Ollama, entirely on this device."),
        std::nullopt, std::nullopt, false});
    m_setup.setStage(AISetupController::Stage::connected);
    m_setup.note(QStringLiteral("connected: Ollama ") + model.id);
}

// ---- Observed state ----

void OllamaRoute::setTransfer(const std::optional<Transfer> &transfer)
{
    // Equal figures emit no signal, so observers hear only of real changes.
    if (m_transfer == transfer)
        return;
    m_transfer = transfer;
    Q_EMIT m_setup.transferChanged();
}

void OllamaRoute::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    Q_EMIT m_setup.downloadPausedChanged();
}

void OllamaRoute::pauseLabel()
{
    if (!m_transfer)
        return;
    // Only the label changes; the byte count and fraction must survive for the resume.
    Transfer paused = *m_transfer;
    paused.label = QStringLiteral("Paused");
    setTransfer(paused);
}
