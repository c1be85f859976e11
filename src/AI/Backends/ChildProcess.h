#pragma once

#include "AI/Backends/CLIHost.h"
#include "Platform/Clock.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

// Starting an AI command-line tool or any other child: in a process group of its own, so that ending it
// ends whatever it started, with a sentence naming the tool when it can't be started.
namespace ChildStart {
struct Setup {
    QString program;
    QStringList arguments;
    CLIHost::Environment environment;
    QString workingDirectory;
};
// Starts `process` as `setup` says. Throws VeltError ("Velt couldn't start “codex”: permission was denied.")
// with the call, path and error number as its details when the tool can't be run.
void start(QProcess &process, const Setup &setup);
// Sends `signal` to the child's whole process group while the child runs.
void signalGroup(const QProcess &process, int signal);
} // namespace ChildStart

// One running child of a session, on the session's thread: its output as it arrives, its end once. It is
// ended by asking its group to terminate, and killed with the group when it is still running two seconds
// later, so a child that ignores the request, or a grandchild that holds its pipes, never hangs a turn.
// Thread: the thread it was made on, which runs an event loop. Failure: start and write throw VeltError;
// everything else is told through `ended`.
class ChildProcess : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds killGrace{2000};

    explicit ChildProcess(Clock &clock, QObject *parent = nullptr);
    // A child still running is ended as by terminate(), waited for here at most the grace, then killed.
    ~ChildProcess() override;

    void start(const ChildStart::Setup &setup);
    // Throws VeltError when the child is gone or its input closed.
    void write(const QByteArray &bytes);
    void closeInput();
    void terminate();
    bool isRunning() const;
    bool inputClosed() const { return m_inputClosed; }
    qint64 processId() const { return m_process.processId(); }
    QString program() const { return m_process.program(); }

Q_SIGNALS:
    void output(const QByteArray &bytes);
    void errorOutput(const QByteArray &bytes);
    // `status` is the exit status, or the number of the signal that ended it. Every byte of output comes
    // before it.
    void ended(int status, bool bySignal);

private:
    Clock &m_clock;
    QProcess m_process;
    ScheduledCall m_kill;
    bool m_inputClosed = false;
};
