/*
 * Starts a program and boils its start, its exit and a timed wait down to one answer. The handlers
 * share one `Decision`, and the first to reach it calls `ended`. Later ones may still clean up the
 * process but report nothing more.
 */
#include "Platform/ProgramHandOver.h"

#include "Platform/PlatformLog.h"

#include <QProcess>

#include <memory>

void handOverToProgram(const QString &program, const QStringList &arguments, std::chrono::milliseconds failsWithin,
                       Clock &clock, QObject *owner, std::function<void(bool taken)> ended)
{
    // Decided once: by the program's end, or by its still running when the wait is over.
    struct Decision {
        bool made = false;
        ScheduledCall wait;
        std::function<void(bool)> ended;
    };
    auto decision = std::make_shared<Decision>();
    decision->ended = std::move(ended);
    const auto decide = [decision](bool taken) {
        // A program that outlasts the wait and later exits with 1 has already counted as taken.
        if (decision->made)
            return;
        decision->made = true;
        decision->wait.cancel();
        decision->ended(taken);
    };
    auto *process = new QProcess(owner);
    process->setStandardInputFile(QProcess::nullDevice());
    // The wait is counted from the actual start, so a slow launch uses up none of it.
    QObject::connect(process, &QProcess::started, owner, [decision, decide, &clock, failsWithin, owner] {
        decision->wait = clock.schedule(failsWithin, owner, [decide] { decide(true); });
    });
    QObject::connect(process, &QProcess::errorOccurred, owner, [process, decide](QProcess::ProcessError error) {
        // A failed start emits no finished(), so it is settled here; a crash does emit it and is
        // settled there.
        if (error != QProcess::FailedToStart)
            return;
        qCInfo(lcPlatform).noquote() << process->program() << "could not be started:" << process->errorString();
        process->deleteLater();
        decide(false);
    });
    QObject::connect(process, &QProcess::finished, owner, [process, decide](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        const bool taken = status == QProcess::NormalExit && code == 0;
        if (!taken)
            qCInfo(lcPlatform).noquote() << process->program() << "did not take what it was handed; it ended with"
                                         << code;
        decide(taken);
    });
    process->start(program, arguments);
}

void letProgramsOutlive(QObject *owner)
{
    for (QProcess *process : owner->findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        process->disconnect(owner);
        // Without this the owner would delete the process object, which kills the running program.
        process->setParent(nullptr);
        // The disconnect also dropped the handler that deleted the process, so it now deletes
        // itself.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
}
