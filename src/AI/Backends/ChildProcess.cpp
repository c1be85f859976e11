/*
 * Starts a child as the leader of its own process group, relays its output as signals and sees to
 * its end. ChildStart does the work that needs no object: it checks the program, starts it and
 * signals the group. ChildProcess adds the event-loop side, where the end of the process, whether
 * natural or after terminate(), passes through the one `finished` handler that sends `ended`. A
 * stop is a SIGTERM first, then a SIGKILL when the grace has run out.
 */
#include "AI/Backends/ChildProcess.h"

#include "AI/Backends/AIBackendsLog.h"
#include "Platform/Error.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The error number behind a start that QProcess reports only as text ("execve: Permission denied").
int startErrorNumber(const QProcess &process)
{
    const QString text = process.errorString();
    // Compared with strerror's own text, so the match holds in whatever language the system words
    // it: "execve: Permission denied" ends with the text of EACCES. When none fits, the result is
    // 0, meaning unknown.
    for (int candidate : {ENOENT, EACCES, EPERM, ENOEXEC, ETXTBSY, E2BIG, ENOMEM, EMFILE, ENFILE, ELOOP,
                          ENAMETOOLONG, ENOTDIR, EISDIR, EAGAIN, EIO}) {
        if (text.endsWith(QString::fromLocal8Bit(std::strerror(candidate))))
            return candidate;
    }
    return 0;
}

[[noreturn]] void throwStartFailure(const QString &program, int errorNumber, const QString &what)
{
    const QString name = u'\u201C' + QFileInfo(program).fileName() + u'\u201D';
    // With number 0 the user reads a general reason, and `what`, QProcess's own words, goes into
    // the details instead of the errno text.
    const QString reason = errorNumber ? errnoReason(errorNumber) : QStringLiteral("it didn't start");
    throw VeltError(QStringLiteral("Velt couldn't start ") + name + QStringLiteral(": ") + reason + u'.',
                    errorNumber ? errnoDetails("execve", program, errorNumber) : program + QStringLiteral(": ") + what);
}

} // namespace

namespace ChildStart {

void start(QProcess &process, const Setup &setup)
{
    // Checked first because QProcess tells why a start failed only in words.
    const QByteArray path = QFile::encodeName(setup.program);
    struct stat status {};
    if (::stat(path.constData(), &status) != 0)
        throwStartFailure(setup.program, errno, {});
    // A folder that may be entered also passes the X_OK test below, so it has to be turned away
    // here.
    if (S_ISDIR(status.st_mode))
        throwStartFailure(setup.program, EISDIR, {});
    if (::access(path.constData(), X_OK) != 0)
        throwStartFailure(setup.program, errno, {});

    QProcessEnvironment environment;
    for (auto it = setup.environment.cbegin(); it != setup.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(setup.workingDirectory);
    process.setProgram(setup.program);
    process.setArguments(setup.arguments);
    // A group of its own: ending the tool ends what it started, and a terminal's signals never reach it.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    // Waits without a limit until the program is running or has failed. The modifier runs before
    // exec, so the group exists by the time this returns and can be signalled at once.
    if (!process.waitForStarted(-1))
        throwStartFailure(setup.program, startErrorNumber(process), process.errorString());
}

// A negative id addresses a group: for child 4321 the call is kill(-4321). The id must be above 0,
// because kill(0) would signal Velt's own group.
void signalGroup(const QProcess &process, int signal)
{
    // While the child runs (or waits unreaped) its id is the group's, and no other group can take it.
    if (process.state() != QProcess::NotRunning && process.processId() > 0)
        ::kill(-pid_t(process.processId()), signal);
}

} // namespace ChildStart

ChildProcess::ChildProcess(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { Q_EMIT output(m_process.readAllStandardOutput()); });
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { Q_EMIT errorOutput(m_process.readAllStandardError()); });
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        // The pending SIGKILL is dropped and the input marked closed before anything is emitted,
        // so a slot that calls write() from here gets its VeltError.
        m_kill.cancel();
        m_inputClosed = true;
        // Whatever the pipes still hold belongs before the end, so an outcome is never decided without it.
        if (const QByteArray rest = m_process.readAllStandardOutput(); !rest.isEmpty())
            Q_EMIT output(rest);
        if (const QByteArray rest = m_process.readAllStandardError(); !rest.isEmpty())
            Q_EMIT errorOutput(rest);
        Q_EMIT ended(exitCode, status == QProcess::CrashExit);
    });
}

ChildProcess::~ChildProcess()
{
    m_kill.cancel();
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Waiting below makes QProcess emit its signals; without this they would reach the handlers of
    // an object already being destroyed. The two waits can block for about 4 seconds together.
    m_process.disconnect(this);
    ChildStart::signalGroup(m_process, SIGTERM);
    if (!m_process.waitForFinished(int(killGrace.count()))) {
        ChildStart::signalGroup(m_process, SIGKILL);
        if (!m_process.waitForFinished(int(killGrace.count())))
            qCWarning(lcAIBackends) << "A child did not end even when killed:" << m_process.program();
    }
}

void ChildProcess::start(const ChildStart::Setup &setup)
{
    ChildStart::start(m_process, setup);
    // Reached only when the start did not throw; it opens the input again after an earlier child's
    // end had closed it.
    m_inputClosed = false;
}

void ChildProcess::write(const QByteArray &bytes)
{
    if (m_inputClosed || m_process.state() != QProcess::Running)
        throw VeltError(QStringLiteral("Velt couldn't send the request: the AI tool is no longer running."),
                        m_process.program() + QStringLiteral(": input closed"));
    // QProcess takes the bytes into its buffer and returns at once, so success means queued, not
    // read by the child.
    if (m_process.write(bytes) != bytes.size())
        throw VeltError(QStringLiteral("Velt couldn't send the request to the AI tool."),
                        m_process.program() + QStringLiteral(": ") + m_process.errorString());
}

void ChildProcess::closeInput()
{
    m_inputClosed = true;
    // The channel closes only after the queued bytes are written, so closing right after write()
    // loses nothing.
    m_process.closeWriteChannel();
}

void ChildProcess::terminate()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ChildStart::signalGroup(m_process, SIGTERM);
    // A repeated call sends SIGTERM again but does not put the kill off: with calls at 0 and 1.5
    // seconds, SIGKILL still comes at 2.
    if (!m_kill.isPending())
        m_kill = m_clock.schedule(killGrace, this, [this] { ChildStart::signalGroup(m_process, SIGKILL); });
}

bool ChildProcess::isRunning() const { return m_process.state() != QProcess::NotRunning; }
