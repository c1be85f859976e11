/*
 * Runs the installer, the browser sign-in and a test question as asynchronous steps that report
 * back to the setup controller. Each step notes the controller's `m_generation` when it starts and
 * drops an answer that arrives under another number, so an abandoned step can't move the setup on.
 * The sign-in is a loop: `startSignIn` launches the child, `watch` reads its output and asks for
 * the connector's status, and `watched` finishes, fails or schedules the next `watch`.
 * `checkSignInNow` can finish the same sign-in between passes. Progress, the sign-in page and the
 * code request are kept here, and their setters signal changes.
 */
#include "AI/Setup/ChatGPTRoute.h"

#include "AI/Service/ClaudeService.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"

#include <QPointer>
#include <algorithm>

namespace {

// How much of the end of the sign-in's output goes into a failure's details.
constexpr qsizetype kDetailCharacters = 400;
const QString kWorkAccount = QStringLiteral(
    "ChatGPT work and school accounts can't connect yet. Use a personal ChatGPT account or an API key.");

bool connectorReady(const ClaudeCLI::Status &status) { return std::holds_alternative<ClaudeCLI::Ready>(status); }

// What the sign-in printed since the last code was sent: a request for a code read before it was answered.
QString sinceCode(const QString &output, const QString &atCode)
{
    // No code has gone out yet, so the whole output may hold a request.
    if (atCode.isEmpty())
        return output;
    // The usual case, where the output has only grown: with "abc" at the code and "abcdef" now,
    // "def" is new.
    if (output.startsWith(atCode))
        return output.mid(atCode.size());
    // The tail has moved on: find where the output stood when the code went.
    const QString mark = atCode.right(200);
    // The last occurrence is taken, so a repeated passage counts from its newest copy. If even the
    // mark is gone, the whole output is treated as new.
    const qsizetype at = output.lastIndexOf(mark);
    return at < 0 ? output : output.mid(at + mark.size());
}

} // namespace

ChatGPTRoute::ChatGPTRoute(AISetupController &setup) : QObject(&setup), m_setup(setup) {}

// Empty when the controller has no catalog entry for the current option; callers then use the
// sentences written in this file.
std::optional<ConnectHelp::Messages> ChatGPTRoute::messages() const
{
    const std::optional<ConnectHelp::Provider> entry = m_setup.provider();
    return entry ? std::optional(entry->messages) : std::nullopt;
}

void ChatGPTRoute::reset()
{
    // Cancelled first, because a pass still to come would read the child's output and could set
    // the page and the code request again.
    m_nextPass.cancel();
    m_outputAtCode.clear();
    setSignInURL(std::nullopt);
    setWantsCode(false);
}

void ChatGPTRoute::stopped()
{
    m_nextPass.cancel();
    setTransfer(std::nullopt);
}

// ---- Install ----

void ChatGPTRoute::runInstall()
{
    auto *installer = new CLIInstaller(m_setup.m_services, m_hosts, this);
    m_setup.setBusy(true);
    setTransfer(AISetupController::Transfer{0, 0, 0, std::nullopt, QStringLiteral("Downloading…")});
    const int generation = m_setup.m_generation;
    m_installStarted.start();
    QPointer<ChatGPTRoute> self(this);
    // The checks sit inside the posted body because they must hold when it runs, not when it is
    // posted. The busy check drops a report that arrives after the install has ended, which would
    // otherwise bring the progress display back.
    auto progress = [self, generation, lifeline = OffThread::Lifeline(this)](double fraction, qint64 done,
                                                                              qint64 total) {
        lifeline.post([self, generation, fraction, done, total] {
            if (!self || self->m_setup.m_generation != generation || !self->m_setup.m_busy)
                return;
            const double elapsed = double(self->m_installStarted.elapsed()) / 1000.0;
            std::optional<double> remaining;
            // Remaining time is what is left divided by the average speed so far: 10 MB of 50 MB
            // after 2 seconds is 5 MB a second, so 8 seconds remain. There is no estimate in the
            // first second or before a byte has arrived, which also avoids dividing by zero. A
            // total smaller than `done` gives 0 instead of a negative time.
            if (elapsed > 1 && done >= 1)
                remaining = double(qMax<qint64>(0, total - done)) / (double(done) / elapsed);
            self->setTransfer(AISetupController::Transfer{
                fraction, done, total, remaining,
                fraction < 1 ? QStringLiteral("Downloading…") : QStringLiteral("Checking and installing…")});
        });
    };
    QFuture<QString> installed = installer->installCodex(progress);
    // A future takes one continuation: this one also lets the installer go.
    installed.then(QtFuture::Launch::Sync, [self, generation, installer = QPointer<CLIInstaller>(installer)](
                                               QFuture<QString> done) {
        // Comes before the generation check, so the installer is released even when its result is
        // no longer wanted.
        if (installer)
            installer->deleteLater();
        if (!self || self->m_setup.m_generation != generation)
            return;
        self->m_setup.setBusy(false);
        self->setTransfer(std::nullopt);
        try {
            // `result()` rethrows what made the install fail, so it has to stay inside the `try`.
            const QString path = done.result();
            self->m_setup.note(QStringLiteral("installed Codex at ") + path);
            self->m_setup.advance();
            // Read after `advance`, since the sign-in may start by itself only if that is the step
            // the setup has now reached.
            const std::optional<ConnectHelp::Step> now = self->m_setup.step();
            if (self->m_signInAfterInstall && now && now->id == QLatin1String("signin"))
                self->startSignIn();
        } catch (const VeltError &error) {
            // The current exception is passed on whole, so `installWords` can sort it by its real
            // type; the error's own sentence goes along as the details.
            self->m_setup.fail(installWords(std::current_exception(), self->m_networkWords),
                               error.details().isEmpty() ? error.sentence()
                                                         : error.sentence() + QStringLiteral(" — ") + error.details());
        } catch (const std::exception &error) {
            self->m_setup.fail(installWords(std::current_exception(), self->m_networkWords),
                               QString::fromUtf8(error.what()));
        }
    });
}

// Rethrows the stored exception to find its type again. A null pointer, another kind of
// `SetupError`, a network failure without `networkWords` and any unknown exception all reach the
// general sentence at the end.
QString ChatGPTRoute::installWords(const std::exception_ptr &error, const NetworkWords &networkWords)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SetupError &setup) {
        if (setup.kind() == SetupError::Kind::http)
            return QStringLiteral("Velt couldn't download ChatGPT's connector right now. Try again in a few minutes.");
        if (setup.kind() == SetupError::Kind::checksumMismatch || setup.kind() == SetupError::Kind::notGenuine)
            return QStringLiteral("The download didn't pass Velt's safety check, so nothing was installed. Try again "
                                  "later; if it keeps happening, click Get help.");
    } catch (const HTTPTransport::Failure &failure) {
        if (networkWords)
            return networkWords(failure, QStringLiteral("the download server"));
    } catch (...) {
    }
    return QStringLiteral("Installing didn't work. Try again, or click Get help.");
}

// ---- Sign-in ----

void ChatGPTRoute::startSignIn()
{
    // A sign-in is already running, so a second click checks on it instead of launching another
    // child.
    if (m_setup.m_signIn) {
        checkSignInNow();
        return;
    }
    const SetupServices &services = m_setup.m_services;
    // A missing `locate` service counts as no connector found, which leads back to the install
    // step.
    const std::optional<QString> codex = services.locate ? services.locate(AIProviderKind::codex) : std::nullopt;
    if (!codex) {
        m_setup.go(QStringLiteral("install"));
        return;
    }
    std::shared_ptr<SetupProcess> child =
        services.launch ? services.launch(*codex, {QStringLiteral("login")}) : nullptr;
    if (!child) {
        m_setup.fail(QStringLiteral("Velt couldn't start the sign-in. Try again, or click Get help."),
                     QStringLiteral("“") + *codex + QStringLiteral("” didn't start"));
        return;
    }
    m_setup.m_signIn = std::move(child);
    // The new child starts its own output, so a mark from an earlier one must not be compared with
    // it.
    m_outputAtCode.clear();
    m_setup.note(QStringLiteral("sign-in started"));
    m_setup.setNotice(QStringLiteral("Sign in in your browser and click Approve, then come back — Velt notices by itself."));
    Q_EMIT m_setup.stepChanged(); // the main button now checks again
    // The deadline is fixed once, 900 seconds from now, and handed from pass to pass, so polling
    // never extends it. The catalog's messages are taken once in the same way.
    watch(m_setup.m_generation, m_clock->now().addSecs(signInLimit.count()), messages());
}

void ChatGPTRoute::watch(int generation, QDateTime deadline, std::optional<ConnectHelp::Messages> messages)
{
    // Keeps at most one pass scheduled, however this one was reached.
    m_nextPass.cancel();
    if (generation != m_setup.m_generation)
        return;
    const std::shared_ptr<SetupProcess> child = m_setup.m_signIn;
    const QString output = child ? child->output() : QString();
    // Read before the status is asked for. A child that exits while the status is being fetched
    // still counts as running, so it gets another pass instead of an early failure.
    const bool ended = child && !child->isRunning();
    if (child) {
        // The first page address found is kept; later output doesn't replace it.
        if (!m_signInURL)
            setSignInURL(CLIInstaller::signInURL(output));
        setWantsCode(CLIInstaller::wantsCode(sinceCode(output, m_outputAtCode)));
    }
    const SetupServices &services = m_setup.m_services;
    // Without a `check` service the answer is "not installed", which is never ready, so the watch
    // runs on until the child ends or the deadline passes.
    QFuture<ClaudeCLI::Status> status = services.check
        ? services.check(AIProviderKind::codex)
        : QtFuture::makeReadyFuture(ClaudeCLI::Status(ClaudeCLI::NotInstalled{}));
    OffThread::then(this, status, [=, this](ClaudeCLI::Status found) {
        watched(generation, deadline, messages, output, ended, found);
    });
}

void ChatGPTRoute::watched(int generation, QDateTime deadline, std::optional<ConnectHelp::Messages> messages,
                           const QString &output, bool ended, const ClaudeCLI::Status &status)
{
    if (generation != m_setup.m_generation)
        return;
    // Readiness is tested before the child's end and the deadline, so a sign-in that succeeded
    // just as its child exited still counts.
    if (connectorReady(status)) {
        endSignIn();
        setSignInURL(std::nullopt);
        setWantsCode(false);
        m_setup.note(QStringLiteral("signed in"));
        m_setup.advance();
        return;
    }
    // Both conditions are needed to go on: an ended child or a passed deadline leads to the
    // failure below.
    if (!ended && m_clock->now() < deadline) {
        m_nextPass = m_clock->schedule(m_setup.m_services.pollInterval, this,
                                       [=, this] { watch(generation, deadline, messages); });
        return;
    }
    endSignIn();
    m_setup.setNotice(std::nullopt);
    // The newest output is at the end, so the tail is kept; with no output there are no details.
    const std::optional<QString> details =
        output.isEmpty() ? std::nullopt : std::optional(output.right(kDetailCharacters));
    if (CLIInstaller::isWorkAccountRefusal(output))
        m_setup.fail(messages && messages->workAccount ? *messages->workAccount : kWorkAccount, details);
    else
        m_setup.fail(QStringLiteral("The sign-in didn't finish. Click Sign in to try again."), details);
}

// Shared by success and failure. The pending pass is cancelled before the child goes, and without
// a child only the cancelling and the signal remain, so a second call does no harm.
void ChatGPTRoute::endSignIn()
{
    m_nextPass.cancel();
    if (m_setup.m_signIn)
        m_setup.m_signIn->terminate();
    m_setup.m_signIn.reset();
    Q_EMIT m_setup.stepChanged();
}

// Asks for the status once and schedules nothing. The returned future finishes after the answer
// has been handled, or at once when there is no `check` service.
QFuture<void> ChatGPTRoute::checkSignInNow()
{
    const SetupServices &services = m_setup.m_services;
    if (!services.check)
        return QtFuture::makeReadyFuture();
    const int generation = m_setup.m_generation;
    return OffThread::then(this, services.check(AIProviderKind::codex), [this, generation](ClaudeCLI::Status status) {
        if (generation != m_setup.m_generation)
            return;
        // Only a ready status ends the sign-in; other answers just change the notice and leave the
        // child and its watch running. The slow answer is recognised by its exact sentence, so
        // rewording that sentence where it is made would bring up the general notice instead.
        if (connectorReady(status)) {
            endSignIn();
            m_setup.advance();
        } else if (const auto *failed = std::get_if<ClaudeCLI::Failed>(&status);
                   failed && failed->sentence == QLatin1String("Codex took longer than 15 seconds to answer.")) {
            m_setup.setNotice(QStringLiteral("ChatGPT is taking longer than usual to answer. Make sure you finished "
                                             "signing in, then click Check again."));
        } else {
            m_setup.setNotice(QStringLiteral("Velt doesn't see a finished sign-in yet. Finish signing in in your "
                                             "browser; if the page didn't open, click Open sign-in page."));
        }
    });
}

void ChatGPTRoute::submitCode(const QString &code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return;
    if (m_setup.m_signIn) {
        // The line break completes the line for a child that reads its input line by line.
        m_setup.m_signIn->write(trimmed + QLatin1Char('\n'));
        m_outputAtCode = m_setup.m_signIn->output();
    }
    // Cleared at once instead of on the next pass, so the request disappears as soon as the code
    // is submitted.
    setWantsCode(false);
    m_setup.note(QStringLiteral("sign-in code sent"));
}

// ---- Test ----

void ChatGPTRoute::runChatGPTTest()
{
    ClaudeService *claude = m_setup.m_claude;
    if (!claude)
        return;
    // Remembered so that a failed or abandoned test can put the earlier provider back; a
    // successful one leaves the service on Codex.
    const AIProviderKind before = claude->provider();
    claude->setProvider(AIProviderKind::codex);
    m_setup.setBusy(true);
    m_setup.setNotice(QStringLiteral("Asking ChatGPT a test question…"));
    const int generation = m_setup.m_generation;
    const std::optional<ConnectHelp::Messages> known = messages();
    // The service may be destroyed before the answer arrives, so it is reached through a guarded
    // pointer.
    QPointer<ClaudeService> service(claude);
    OffThread::then(this, claude->testConnection(), [=, this](ClaudeService::ConnectionTest test) {
        if (generation != m_setup.m_generation) {
            // The setup has moved on, so the provider is put back only if it is still the one this
            // test set; a choice made in the meantime stays.
            if (service && before != AIProviderKind::codex && service->provider() == AIProviderKind::codex)
                service->setProvider(before);
            return;
        }
        m_setup.setBusy(false);
        m_setup.setNotice(std::nullopt);
        if (!test.ok) {
            if (service && before != AIProviderKind::codex)
                service->setProvider(before);
            m_setup.fail(plainChatGPTFailure(test.message, known), test.message);
            return;
        }
        m_setup.m_prefs.set(QStringLiteral("aiSetup.everConnected"), true);
        // Recorded before the signal, so that whoever reads the steps in response finds the test
        // done.
        m_setup.m_completed.insert(QStringLiteral("test"));
        Q_EMIT m_setup.stepChanged();
        // Set before the stage changes, so the connected stage already has its words when it
        // appears.
        m_setup.setConnected(AISetupController::Connected{
            SetupWords::kConnectedTitle,
            QStringLiteral("Velt uses your ChatGPT account for its AI features. No key to look after."),
            std::nullopt, std::nullopt, false});
        m_setup.setStage(AISetupController::Stage::connected);
        m_setup.note(QStringLiteral("connected: chatgpt"));
    });
}

// The order decides when several patterns fit: the work-account refusal comes first, then limits,
// then sign-in. "Usage Limit reached, log in to upgrade" is lowercased, matches "limit" and gets
// the limit sentence.
QString ChatGPTRoute::plainChatGPTFailure(const QString &message, const std::optional<ConnectHelp::Messages> &messages)
{
    if (CLIInstaller::isWorkAccountRefusal(message))
        return messages && messages->workAccount ? *messages->workAccount : kWorkAccount;
    const QString lower = message.toLower();
    auto has = [&lower](std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(), [&lower](const char *w) { return lower.contains(QLatin1String(w)); });
    };
    if (has({"limit", "quota", "too many requests"}))
        return messages ? messages->limit
                        : QStringLiteral("You've reached your ChatGPT plan's limit for now. It resets soon — or "
                                         "upgrade your ChatGPT plan for more.");
    if (has({"signed in", "log in", "login"}))
        return QStringLiteral("ChatGPT says you're not signed in. Click Back, then Sign in.");
    return QStringLiteral("ChatGPT didn't answer the test. Click Test again; if it keeps failing, click Get help.");
}

// ---- State ----

void ChatGPTRoute::setTransfer(const std::optional<AISetupController::Transfer> &transfer)
{
    // Signals only on a real change, as the two setters below do; the watch sets the same values
    // on every pass and would otherwise refresh the views each time.
    if (m_transfer == transfer)
        return;
    m_transfer = transfer;
    Q_EMIT transferChanged();
}

void ChatGPTRoute::setSignInURL(const std::optional<QUrl> &url)
{
    if (m_signInURL == url)
        return;
    m_signInURL = url;
    Q_EMIT signInChanged();
}

void ChatGPTRoute::setWantsCode(bool wants)
{
    if (m_wantsCode == wants)
        return;
    m_wantsCode = wants;
    Q_EMIT signInChanged();
}
