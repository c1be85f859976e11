#include "App/Core/Lifecycle.h"

#include "App/Core/AppLog.h"
#include "Platform/Clock.h"

#include <QFutureWatcher>
#include <QPromise>

#include <exception>

// One run of the quit steps: where it stands, and the step it waits for.
struct Lifecycle::QuitRun {
    QList<QuitStep> steps;
    qsizetype next = 0;
    QPromise<void> done;
    QFutureWatcher<void> *watcher = nullptr; // the step waited for; deleted later, it may be emitting
    ScheduledCall bound;

    void letGo()
    {
        bound.cancel();
        if (watcher) {
            watcher->disconnect();
            watcher->deleteLater();
            watcher = nullptr;
        }
    }
};

Lifecycle::Lifecycle(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

Lifecycle::~Lifecycle() = default;

void Lifecycle::addShownStep(const QString &name, Step step) { m_shownSteps << Named{name, std::move(step)}; }

void Lifecycle::addStartStep(const QString &name, Step step) { m_startSteps << Named{name, std::move(step)}; }

void Lifecycle::addFirstStartStep(const QString &name, Step step)
{
    m_startSteps.prepend(Named{name, std::move(step)});
}

void Lifecycle::addQuitStep(const QString &name, Step step)
{
    addQuitStep(
        name,
        [step = std::move(step)] {
            step();
            return QtFuture::makeReadyFuture();
        },
        std::chrono::milliseconds(0));
}

void Lifecycle::addQuitStep(const QString &name, WaitedStep step, std::chrono::milliseconds bound)
{
    m_quitSteps << QuitStep{name, std::move(step), bound};
}

QStringList Lifecycle::quitStepNames() const
{
    QStringList names;
    for (const QuitStep &step : m_quitSteps)
        names << step.name;
    return names;
}

void Lifecycle::runShownSteps() { runSteps(m_shownSteps, "shown"); }

void Lifecycle::runStartSteps() { runSteps(m_startSteps, "start"); }

void Lifecycle::runSteps(const QList<Named> &steps, const char *kind)
{
    for (const Named &step : steps) {
        try {
            step.run();
        } catch (const std::exception &error) {
            qCWarning(lcApp).noquote() << "The" << kind << "step" << step.name << "failed; the others still run:"
                                       << error.what();
        }
    }
}

QFuture<void> Lifecycle::runQuitSteps()
{
    auto run = std::make_shared<QuitRun>();
    run->steps = m_quitSteps;
    run->done.start();
    QFuture<void> done = run->done.future();
    runQuitStep(run);
    return done;
}

void Lifecycle::runQuitStep(const std::shared_ptr<QuitRun> &run)
{
    // Steps that end at once are taken in a loop rather than by recursion.
    while (run->next < run->steps.size()) {
        const qsizetype index = run->next++;
        const QuitStep &step = run->steps[index];
        QFuture<void> future;
        try {
            future = step.run();
        } catch (const std::exception &error) {
            qCWarning(lcApp).noquote() << "The quit step" << step.name << "failed; the quit goes on:" << error.what();
            continue;
        }
        if (future.isFinished()) {
            endQuitStep(run, index, future);
            continue;
        }
        // The step ends when its future does or when its time is up, whichever comes first; the other is
        // let go with the watcher and the scheduled call.
        run->watcher = new QFutureWatcher<void>(this);
        connect(run->watcher, &QFutureWatcherBase::finished, this, [this, run, index] {
            const QFuture<void> ended = run->watcher->future();
            run->letGo();
            endQuitStep(run, index, ended);
            runQuitStep(run);
        });
        run->bound = m_clock.schedule(step.bound, this, [this, run, index] {
            // A future that ended at the same moment, whose watcher has not told yet, is not late: a step
            // that bounds its own wait by the same time has logged what it gave up on already.
            const QFuture<void> waited = run->watcher->future();
            if (waited.isFinished()) {
                run->letGo();
                endQuitStep(run, index, waited);
                runQuitStep(run);
                return;
            }
            qCWarning(lcApp).noquote() << "The quit step" << run->steps[index].name << "did not finish within"
                                       << run->steps[index].bound.count() << "ms; the quit goes on.";
            run->letGo();
            runQuitStep(run);
        });
        run->watcher->setFuture(future);
        return;
    }
    run->done.finish();
}

void Lifecycle::endQuitStep(const std::shared_ptr<QuitRun> &run, qsizetype index, const QFuture<void> &ended)
{
    const QString &name = run->steps[index].name;
    try {
        QFuture<void>(ended).waitForFinished(); // finished already: only hands on a failure it holds
        if (ended.isCanceled())
            qCWarning(lcApp).noquote() << "The quit step" << name << "was cancelled; the quit goes on.";
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << "The quit step" << name << "failed; the quit goes on:" << error.what();
    }
}
