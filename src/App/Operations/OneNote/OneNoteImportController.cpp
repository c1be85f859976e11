#include "App/Operations/OneNote/OneNoteImportController.h"

#include "App/Core/AppLog.h"
#include "App/Core/AppServices.h"
#include "App/Core/FriendlyError.h"
#include "App/Core/Observed.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "Import/GraphAuth.h"
#include "Import/Redaction.h"
#include "Platform/KeychainStore.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"
#include "Storage/LibraryStore.h"

namespace {

const QString kMicrosoft = QStringLiteral("Microsoft");

void tune(GraphClient &client, const OneNoteConnection &connection)
{
    client.minimumInterval = connection.minimumInterval;
    if (connection.sleeper)
        client.sleeper = connection.sleeper;
    if (connection.now)
        client.now = connection.now;
}

QUrl graphBase(const OneNoteConnection &connection)
{
    return connection.graphBase.isEmpty() ? GraphClient::defaultBase() : connection.graphBase;
}

bool isStop(const std::exception &error) { return dynamic_cast<const StopSignal::Stopped *>(&error) != nullptr; }

} // namespace

OneNoteImportController::OneNoteImportController(LibrarySession &library, EditorSession &editor,
                                                 AppServices &services, QString keychainService,
                                                 OneNoteConnection connection, QObject *parent)
    : QObject(parent),
      m_library(library),
      m_editor(editor),
      m_services(services),
      m_keychainService(std::move(keychainService)),
      m_connection(std::move(connection)),
      m_importEnded(QtFuture::makeReadyFuture())
{
    // Sign-in, listing and the run each block a thread on the network; none may hold up the work pool.
    m_taskPool.setMaxThreadCount(2);
    m_importPool.setMaxThreadCount(1);
}

OneNoteImportController::~OneNoteImportController()
{
    m_taskStop.stop();
    m_importStop.stop();
    m_importPool.waitForDone();
    m_taskPool.waitForDone();
}

// ---------------------------------------------------------------- Observed fields

void OneNoteImportController::setPhase(const Phase &phase)
{
    if (assignChanged(m_phase, phase))
        Q_EMIT phaseChanged();
}

void OneNoteImportController::setFailureDetails(const std::optional<QString> &details)
{
    if (assignChanged(m_failureDetails, details))
        Q_EMIT failureDetailsChanged();
}

void OneNoteImportController::setNotebooks(const QList<ONItem> &notebooks)
{
    if (assignChanged(m_notebooks, notebooks))
        Q_EMIT notebooksChanged();
}

void OneNoteImportController::setSelected(const QSet<QString> &ids)
{
    if (assignChanged(m_selected, ids))
        Q_EMIT selectedChanged();
}

void OneNoteImportController::setNotebookSelected(const QString &id, bool on)
{
    QSet<QString> ids = m_selected;
    if (on)
        ids.insert(id);
    else
        ids.remove(id);
    setSelected(ids);
}

void OneNoteImportController::setProgress(const OneNoteImporter::Progress &progress)
{
    if (assignChanged(m_progress, progress))
        Q_EMIT progressChanged();
}

void OneNoteImportController::setReport(const std::optional<OneNoteImportReport> &report)
{
    m_report = report;
    Q_EMIT reportChanged();
}

void OneNoteImportController::setAccount(const std::optional<QString> &account)
{
    if (assignChanged(m_account, account))
        Q_EMIT accountChanged();
}

void OneNoteImportController::setSignedIn(bool signedIn)
{
    m_signInLook.invalidate();
    if (assignChanged(m_signedIn, signedIn))
        Q_EMIT signedInChanged();
}

// ---------------------------------------------------------------- Reading the data folder

QSet<QString> OneNoteImportController::previouslyImported() const
{
    QSet<QString> ids;
    if (const std::optional<OneNoteImportState> state = OneNoteImporter::readState(m_library.store().dataDirectory()))
        for (auto it = state->notebooks.constBegin(); it != state->notebooks.constEnd(); ++it)
            ids.insert(it.key());
    return ids;
}

std::optional<QDateTime> OneNoteImportController::lastRunFinished() const
{
    const std::optional<OneNoteImportState> state = OneNoteImporter::readState(m_library.store().dataDirectory());
    return state ? state->lastRunFinished : std::nullopt;
}

QString OneNoteImportController::reportFile() const
{
    return m_library.store().dataDirectory() + u'/' + OneNoteImportReport::fileName();
}

// ---------------------------------------------------------------- Sign-in and listing

std::shared_ptr<GraphAuth> OneNoteImportController::makeAuth() const
{
    const QString clientID = OneNoteSettings::clientID.read(m_services.prefs).trimmed();
    if (clientID.isEmpty())
        return nullptr;
    const QString tenant = OneNoteSettings::tenant.read(m_services.prefs).trimmed();
    return std::make_shared<GraphAuth>(
        clientID, tenant, m_services.transport, KeychainStore(m_keychainService, m_services.secrets),
        m_connection.loginBase.isEmpty() ? GraphAuth::defaultLoginBase() : m_connection.loginBase, m_connection.now);
}

template <class Work, class Done>
void OneNoteImportController::runTask(Work work, Done done, std::function<void(const std::exception &)> failed)
{
    using T = std::invoke_result_t<Work &>;
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    const LatestRequest::Ticket ticket = m_tasks.issue();
    OffThread::run(
        this,
        [work = std::move(work)]() mutable {
            Outcome outcome;
            try {
                outcome.value.emplace(work());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        },
        [this, ticket, done = std::move(done), failed = std::move(failed)](Outcome outcome) {
            // A task that another replaced, or that a sign-out called off, has no say any more.
            if (!m_tasks.isLatest(ticket))
                return;
            if (!outcome.error) {
                done(std::move(*outcome.value));
                return;
            }
            try {
                std::rethrow_exception(outcome.error);
            } catch (const std::exception &error) {
                failed(error);
            } catch (...) {
                failed(VeltError(QStringLiteral("The sign-in stopped unexpectedly.")));
            }
        },
        m_taskPool);
}

void OneNoteImportController::start()
{
    setReport(std::nullopt);
    std::shared_ptr<GraphAuth> auth = makeAuth();
    if (!auth) {
        setPhase(NeedsClientID{});
        return;
    }
    m_auth = auth;
    const std::optional<GraphAuth::Tokens> tokens = auth->storedTokens();
    setAccount(tokens ? tokens->account : std::nullopt);
    setSignedIn(tokens.has_value());
    if (auth->isSignedIn())
        loadNotebooks();
    else
        signIn();
}

void OneNoteImportController::signIn()
{
    if (!m_auth)
        m_auth = makeAuth();
    if (!m_auth) {
        setPhase(NeedsClientID{});
        return;
    }
    setPhase(RequestingCode{});
    std::shared_ptr<GraphAuth> auth = m_auth;
    // The task before this one is stopped: its outcome would be dropped anyway.
    m_taskStop.stop();
    m_taskStop = StopSignal();
    const StopSignal stop = m_taskStop;
    // A stopped sign-in goes back to the start, so that the next opening begins again.
    auto failed = [this, auth](const std::exception &error) {
        if (isStop(error))
            setPhase(Idle{});
        else
            fail(error, auth->secrets());
    };
    runTask([auth, stop] { return auth->startDeviceCode(stop); },
            [this, auth, stop, failed](const GraphAuth::DeviceCode &code) {
                setPhase(WaitingForSignIn{code.userCode, code.verificationURL});
                runTask([auth, stop, code, sleep = m_connection.pollSleep] { return auth->pollForTokens(code, stop, sleep); },
                        [this](const GraphAuth::Tokens &tokens) {
                            setAccount(tokens.account);
                            setSignedIn(true);
                            loadNotebooks();
                        },
                        failed);
            },
            failed);
}

void OneNoteImportController::loadNotebooks()
{
    if (!m_auth)
        return;
    setPhase(LoadingNotebooks{});
    listNotebooks(m_auth);
}

void OneNoteImportController::listNotebooks(const std::shared_ptr<GraphAuth> &auth)
{
    m_taskStop.stop();
    m_taskStop = StopSignal();
    runTask(
        [auth, stop = m_taskStop, &transport = m_services.transport, connection = m_connection] {
            GraphClient client(*auth, transport, graphBase(connection), stop);
            tune(client, connection);
            return client.notebooks();
        },
        [this](const QList<ONItem> &listed) {
            setNotebooks(listed);
            const QSet<QString> before = previouslyImported();
            QSet<QString> ticked;
            for (const ONItem &notebook : listed)
                if (before.isEmpty() || before.contains(notebook.id))
                    ticked.insert(notebook.id);
            setSelected(ticked);
            setPhase(Choosing{});
        },
        [this, auth](const std::exception &error) {
            // Stopped (Close while loading): the next opening lists again rather than showing a failure.
            if (isStop(error))
                setPhase(Idle{});
            else
                fail(error, auth->secrets());
        });
}

void OneNoteImportController::fail(const std::exception &error, const QStringList &secrets)
{
    QString description;
    if (const auto *ours = dynamic_cast<const VeltError *>(&error))
        description = ours->details().isEmpty() ? ours->sentence() : ours->sentence() + u'\n' + ours->details();
    else
        description = QString::fromUtf8(error.what());
    // A server's message may quote what it was sent: neither line shows a token or the device code.
    const QString details = redactSecrets(description, secrets);
    const QString sentence = redactSecrets(FriendlyError::message(error, kMicrosoft), secrets);
    qCInfo(lcApp).noquote() << "The OneNote sign-in or listing failed:" << details;
    setFailureDetails(details != sentence ? std::optional<QString>(details) : std::nullopt);
    setPhase(Failed{sentence});
}

void OneNoteImportController::copyCodeAndOpenBrowser()
{
    const auto *waiting = std::get_if<WaitingForSignIn>(&m_phase);
    if (!waiting)
        return;
    Q_EMIT codeCopyRequested(waiting->code);
    // Only a web page is opened: the address comes from the network, and anything else (a file, a
    // program's scheme) stays on the screen for the user to judge.
    const QUrl url(waiting->url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() && (scheme == u"https" || scheme == u"http"))
        Q_EMIT browserOpenRequested(url.toString());
}

void OneNoteImportController::signOut()
{
    std::shared_ptr<GraphAuth> auth = m_auth ? m_auth : makeAuth();
    if (auth)
        auth->signOut();
    // A sign-in or listing still under way would bring the signed-out account back.
    m_taskStop.stop();
    m_tasks.invalidate();
    setAccount(std::nullopt);
    setSignedIn(false);
    setPhase(Idle{});
}

void OneNoteImportController::lookForSignIn()
{
    const std::shared_ptr<GraphAuth> auth = makeAuth();
    if (!auth) {
        setSignedIn(false);
        return;
    }
    const LatestRequest::Ticket ticket = m_signInLook.issue();
    // The keyring answers over the session bus, which can take a while.
    OffThread::run(
        this, [auth] { return auth->storedTokens().has_value(); },
        [this, ticket](bool kept) {
            if (m_signInLook.isLatest(ticket))
                setSignedIn(kept);
        },
        m_taskPool)
        .onFailed(this, [](const std::exception &error) {
            qCWarning(lcApp) << "The kept Microsoft sign-in could not be looked for:" << error.what();
        });
}

void OneNoteImportController::stopTask() { m_taskStop.stop(); }

void OneNoteImportController::stopImport() { m_importStop.stop(); }

void OneNoteImportController::useClientID(const QString &clientID)
{
    OneNoteSettings::clientID.write(m_services.prefs, clientID.trimmed());
    start();
}

// ---------------------------------------------------------------- The run

void OneNoteImportController::runImport()
{
    if (!m_auth)
        return;
    QList<ONItem> chosen;
    for (const ONItem &notebook : std::as_const(m_notebooks))
        if (m_selected.contains(notebook.id))
            chosen.append(notebook);
    if (chosen.isEmpty())
        return;
    setPhase(Importing{});
    setProgress({QStringLiteral("Starting\u2026"), 0, 0, QString()});
    const int generation = ++m_imports;
    // The run before this one ends at its next step; the pool's one thread starts this one after it.
    m_importStop.stop();
    m_importStop = StopSignal();
    m_library.stopWatchingDuringBulkWork();

    const OffThread::Lifeline lifeline(this);
    m_importEnded = OffThread::run(
        this,
        [auth = m_auth, stop = m_importStop, &transport = m_services.transport, connection = m_connection,
         root = m_library.store().root(), chosen, lifeline, controller = this, generation]() -> OneNoteImportReport {
            GraphClient client(*auth, transport, graphBase(connection), stop);
            tune(client, connection);
            OneNoteImporter::Options options;
            options.now = connection.now;
            options.describe = [](const std::exception &error) { return FriendlyError::message(error, kMicrosoft); };
            try {
                OneNoteImporter importer(client, root, options);
                // The lifeline posts only while the controller lives; a superseded run's progress is dropped.
                importer.onProgress = [lifeline, controller, generation](const OneNoteImporter::Progress &progress) {
                    lifeline.post([controller, generation, progress] {
                        if (controller->m_imports == generation)
                            controller->setProgress(progress);
                    });
                };
                return importer.run(chosen);
            } catch (const std::exception &error) {
                // The importer records what ends a run itself; this is a failure before it could start.
                OneNoteImportReport report;
                report.cancelled = true;
                report.issues.append({QStringLiteral("Import"), redactSecrets(options.describe(error), client.secrets())});
                return report;
            }
        },
        [this, generation](OneNoteImportReport report) { finishRun(generation, report); }, m_importPool);
}

void OneNoteImportController::finishRun(int generation, const OneNoteImportReport &report)
{
    // Every run gives back the hold it took; watching comes back only once no run holds one.
    m_library.releaseBulkWork();
    if (generation != m_imports)
        return; // the newer run reports, reloads and shows
    OneNoteSettings::imported.write(m_services.prefs, true);
    // Finished once the library holds what the run wrote, so that whoever waits for the end finds the new
    // notebook and pages in the snapshot.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(&m_library, &LibrarySession::reloaded, this, [this, once, generation, report] {
        disconnect(*once);
        // The open page follows its rewritten file as it follows another program's edit, keeping any typing.
        m_editor.openPageChangedOnDisk();
        if (generation != m_imports)
            return; // a newer run started meanwhile: it reports and finishes
        setReport(report);
        setPhase(Finished{});
    });
    m_library.reloadInBackground();
}
