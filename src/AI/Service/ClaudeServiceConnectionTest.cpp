/*
 * Runs one short turn per distinct model and turns the outcome into one sentence. testConnection()
 * waits for a status check, gathers the models and, for Ollama, first asks which are missing;
 * testNext() asks one model, and its answer callback calls it again until the list is used up. The
 * first failure ends the run. Success and failure alike end in endTest(), and one shared TestRun
 * carries the state from callback to callback.
 */
#include "AI/Service/ClaudeService.h"

#include "AI/Backends/AICLI.h"
#include "AI/Service/MainThreadOutcome.h"
#include "AI/Service/ProviderProbe.h"
#include "Platform/Clock.h"
#include "Platform/KeyFormats.h"

#include <QPromise>

// The connection test: one short turn with each model the connection uses, from the window's "Test".

struct ClaudeService::TestRun {
    QPromise<ClaudeService::ConnectionTest> promise;
    QString name;
    QStringList models;
    QStringList answered;
    qsizetype next = 0;
    // Set just before the first turn, so the time reported leaves out the status check and the
    // Ollama lookup.
    QDateTime start;
};

void ClaudeService::setConnectionTest(const std::optional<ConnectionTest> &test)
{
    if (m_connectionTest == test)
        return;
    m_connectionTest = test;
    Q_EMIT connectionTestChanged();
}

void ClaudeService::setTesting(bool testing)
{
    if (m_testing == testing)
        return;
    m_testing = testing;
    Q_EMIT testingChanged();
}

std::optional<QString> ClaudeService::emptyProblem(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("it was empty");
    return std::nullopt;
}

QFuture<ClaudeService::ConnectionTest> ClaudeService::testConnection()
{
    auto run = std::make_shared<TestRun>();
    run->promise.start();
    QFuture<ConnectionTest> future = run->promise.future();
    // Testing goes on before the old result is cleared, so a listener to connectionTestChanged
    // finds the run already under way.
    setTesting(true);
    setConnectionTest(std::nullopt);
    checkStatusNow().then(this, [this, run] {
        run->name = providerName();
        if (!statusReady())
            return endTest(run, false, statusMessage());
        // With the same model on both tiers the list holds it once and a single turn is run. An
        // empty name is kept too and is later worded as the default model.
        for (const QString &model : {modelInEffect(AITier::fast), modelInEffect(AITier::deep)})
            if (!run->models.contains(model))
                run->models.append(model);
        if (m_provider != AIProviderKind::ollama) {
            run->start = m_clock.now();
            return testNext(run);
        }
        m_probe->missingOllamaModels(run->models, std::get<ClaudeCLI::Ready>(m_status).path)
            .then(this, [this, run](const std::optional<QStringList> &missing) {
                // No value from the probe does not stop the test: it goes on to the turns, just as
                // with an empty list. One missing name reads “a” isn't, two read “a” and “b”
                // aren't.
                if (missing && !missing->isEmpty()) {
                    QStringList quoted;
                    for (const QString &name : *missing)
                        quoted.append(QStringLiteral("“") + name + QStringLiteral("”"));
                    return endTest(run, false,
                                   QStringLiteral("Ollama is running, but ") + quoted.join(QStringLiteral(" and ")) +
                                       (missing->size() == 1 ? QStringLiteral(" isn't") : QStringLiteral(" aren't")) +
                                       QStringLiteral(" downloaded yet. Choose Connect Another AI… (Settings ▸ AI) and "
                                                      "pick Ollama: Velt downloads it for you."));
                }
                run->start = m_clock.now();
                testNext(run);
            });
    });
    return future;
}

void ClaudeService::testNext(const std::shared_ptr<TestRun> &run)
{
    if (run->next == run->models.size()) {
        QStringList quoted;
        for (const QString &model : std::as_const(run->answered))
            quoted.append(model.isEmpty() ? QStringLiteral("the default model") : QStringLiteral("“") + model + QStringLiteral("”"));
        // One time for all the turns together: 2340 ms over two models is shown as 2.3 s.
        const double seconds = double(run->start.msecsTo(m_clock.now())) / 1000.0;
        return endTest(run, true,
                       QStringLiteral("Connected to ") + run->name + QStringLiteral(": ") +
                           quoted.join(QStringLiteral(" and ")) + QStringLiteral(" answered (") +
                           QString::asprintf("%.1f", seconds) + QStringLiteral(" s)."));
    }
    // The index moves on before the turn starts, so the call from the answer callback finds the
    // next model or the end of the list.
    const QString model = run->models.value(run->next++);
    const std::shared_ptr<AISession> session =
        makeSession(model, QStringLiteral("Reply with exactly: OK"), SessionProfile::chat, std::nullopt, std::nullopt);
    if (!session)
        return endTest(run, false, statusMessage());
    // The session stays registered while its turn runs; both the catch below and the outcome
    // callback take it out and then shut it down.
    m_testSessions.insert(session.get(), session);
    QFuture<ClaudeTurn> turn;
    try {
        turn = session->ask(QStringLiteral("Connection test. Reply with exactly: OK"), [](const QString &) {});
    } catch (...) {
        m_testSessions.remove(session.get());
        session->shutdown();
        return endTest(run, false, run->name + QStringLiteral(" failed: the session couldn't start."));
    }
    MainThreadOutcome::onOwnerThread(
        this, turn, [this, run, session, model](std::optional<ClaudeTurn> answer, std::exception_ptr error) {
            m_testSessions.remove(session.get());
            session->shutdown();
            const QString named = model.isEmpty() ? run->name : QStringLiteral("“") + model + QStringLiteral("”");
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const ClaudeFailureError &failed) {
                    // For kinds other than Claude Code, a missing login is answered with a setup
                    // hint instead of the failure's own sentence.
                    if (failed.failure().is<ClaudeFailure::NotLoggedIn>() && m_provider != AIProviderKind::claudeCode)
                        return endTest(run, false, AICLI::setupHint(m_provider, true));
                    return endTest(run, false, named + QStringLiteral(" failed: ") + failed.sentence());
                } catch (const std::exception &other) {
                    return endTest(run, false, run->name + QStringLiteral(" failed: ") + QString::fromUtf8(other.what()));
                } catch (...) {
                    return endTest(run, false, run->name + QStringLiteral(" failed."));
                }
            }
            // Without an error the answer holds a value, since onOwnerThread() hands over one or
            // the other. A reply of only whitespace fails the test.
            if (answer->text.trimmed().isEmpty())
                return endTest(run, false,
                               run->name + QStringLiteral(" answered with nothing") +
                                   (model.isEmpty() ? QString() : QStringLiteral(" for “") + model + QStringLiteral("”")) +
                                   u'.');
            run->answered.append(model);
            testNext(run);
        });
}

void ClaudeService::endTest(const std::shared_ptr<TestRun> &run, bool ok, const QString &message)
{
    // An endpoint's error may echo the key it was sent.
    const ConnectionTest result{ok, KeyFormats::redactKeys(message)};
    // The result is published before testing goes off, so a listener to testingChanged can already
    // read it. The future's waiters are served last.
    setConnectionTest(result);
    setTesting(false);
    run->promise.addResult(result);
    run->promise.finish();
}
