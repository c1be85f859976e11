#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class Clock;
template <class T>
class QPromise;

// The named steps the application runs at its start and at its end, which each feature adds as it is
// built: the steps for the main window's first showing, the start steps once the library has first been
// read, and the quit steps, which run in the order added after the editor has handed over its last typing
// and the pending page is written. A quit step may return a future with a time bound; the next step waits
// for it at most that long. Who runs the shown and start steps, and when, is the start routine's business;
// the quit steps are run by the quit sequence.
// Thread: main thread only. Failure: a step that throws, fails or cancels its future, or outlasts its bound
// is logged by its name in "velt.app" and the steps after it still run.
class Lifecycle : public QObject {
    Q_OBJECT
public:
    using Step = std::function<void()>;
    using WaitedStep = std::function<QFuture<void>()>;

    // Quit steps wait on `clock`, so tests move their time bounds by hand.
    explicit Lifecycle(Clock &clock, QObject *parent = nullptr);
    ~Lifecycle() override;

    void addShownStep(const QString &name, Step step);
    void addStartStep(const QString &name, Step step);
    // A start step that runs before every other, added earlier or later (the crash report's check, ahead of
    // the outbox that would post it).
    void addFirstStartStep(const QString &name, Step step);
    void addQuitStep(const QString &name, Step step);
    void addQuitStep(const QString &name, WaitedStep step, std::chrono::milliseconds bound);

    void runShownSteps();
    void runStartSteps();
    // Runs every quit step in turn; the future finishes once the last one has ended, however it ended.
    QFuture<void> runQuitSteps();

    QStringList quitStepNames() const;

private:
    struct Named {
        QString name;
        Step run;
    };
    struct QuitStep {
        QString name;
        WaitedStep run;
        std::chrono::milliseconds bound;
    };
    struct QuitRun;
    void runSteps(const QList<Named> &steps, const char *kind);
    void runQuitStep(const std::shared_ptr<QuitRun> &run);
    void endQuitStep(const std::shared_ptr<QuitRun> &run, qsizetype index, const QFuture<void> &ended);

    Clock &m_clock;
    QList<Named> m_shownSteps;
    QList<Named> m_startSteps;
    QList<QuitStep> m_quitSteps;
};
