#pragma once

// The real application as a process of its own, for the benchmarks that time what a user of the binary meets:
// started in a home of its own with its "velt.timing" lines on, waited for by those lines, and measured
// through /proc (processor time, anonymous memory). Main thread only; header only, as benchmarks are single
// files picked up by name.

#include "BenchFigures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace AppProcess {

// The fields of /proc/PID/stat after the command's name, from the state on (field 3 is index 0); empty once the
// process is gone.
inline QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The command's name may hold spaces: the fields start after its closing parenthesis.
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// Processor time of the process's threads so far (user and system), in seconds; none once it is gone.
inline std::optional<double> cpuSeconds(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks; // utime and stime, fields 14 and 15
}

// One "Name:  N kB" line of /proc/PID/smaps_rollup, in MiB; none when it can't be read.
inline std::optional<double> rollupMiB(qint64 pid, const QByteArray &name)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray prefix = name + ':';
    for (const QByteArray &line : rollup.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    return std::nullopt;
}

// The application started on one library, with a home, settings and runtime folder of its own (it allows
// one instance per runtime folder and must not meet the user's settings). Ends the process, if still
// running, when it goes.
class Velt {
public:
    // `home`: the folder to use as home, kept across starts so that the second start finds the first one's
    // index and settings; a temporary one when empty.
    Velt(const QString &binary, const QString &library, const QString &home = QString())
    {
        const QString base = home.isEmpty() ? m_ownHome.path() : home;
        QDir(base).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(base + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), base);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velt.timing=true"));
        if (!env.contains(QStringLiteral("DISPLAY")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { take(m_process.readAll()); });
        m_sinceStart.start();
        m_process.start(binary, {QStringLiteral("--library"), library});
        m_process.waitForStarted(10000);
    }
    ~Velt()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    Velt(const Velt &) = delete;
    Velt &operator=(const Velt &) = delete;

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    double msSinceStart() const { return BenchFigures::msSince(m_sinceStart); }

    // Runs the event loop until a line of the application's output matches `pattern` (a line seen before
    // counts), or the process ends, or `timeoutMs` passes. The match, or none.
    std::optional<QRegularExpressionMatch> waitForLine(const QRegularExpression &pattern, int timeoutMs)
    {
        std::optional<QRegularExpressionMatch> found;
        BenchFigures::spinUntil(
            [&] {
                for (; m_checked < m_lines.size() && !found; ++m_checked)
                    if (const QRegularExpressionMatch m = pattern.match(m_lines[m_checked]); m.hasMatch()) {
                        found = m;
                        m_matchedMs = m_lineMs[m_checked];
                    }
                return found.has_value() || !running();
            },
            timeoutMs);
        return found;
    }
    // When the line waitForLine last matched came, in milliseconds since the start.
    double matchedMs() const { return m_matchedMs; }
    // Every line so far that matches `pattern`.
    QList<QRegularExpressionMatch> matches(const QRegularExpression &pattern) const
    {
        QList<QRegularExpressionMatch> found;
        for (const QString &line : m_lines)
            if (const QRegularExpressionMatch m = pattern.match(line); m.hasMatch())
                found.append(m);
        return found;
    }

    // Sends SIGTERM and waits for the process to end; the milliseconds it took, or none after `timeoutMs`.
    std::optional<double> terminate(int timeoutMs)
    {
        sendTerm();
        return waitForEnd(timeoutMs);
    }
    void sendTerm()
    {
        m_sinceTerm.start();
        ::kill(pid_t(pid()), SIGTERM);
    }
    // The milliseconds from sendTerm() to the end, or none after `timeoutMs`.
    std::optional<double> waitForEnd(int timeoutMs)
    {
        if (!BenchFigures::spinUntil([&] { return !running(); }, timeoutMs))
            return std::nullopt;
        return BenchFigures::msSince(m_sinceTerm);
    }
    int exitCode() const { return m_process.exitCode(); }

    // The application's last lines, for a failure's report.
    void printTail(int count) const
    {
        for (qsizetype i = std::max<qsizetype>(0, m_lines.size() - count); i < m_lines.size(); ++i)
            std::fprintf(stderr, "    | %s\n", qPrintable(m_lines[i]));
    }

private:
    void take(const QByteArray &bytes)
    {
        m_partial += bytes;
        const qsizetype end = m_partial.lastIndexOf('\n');
        if (end < 0)
            return;
        for (const QByteArray &line : m_partial.left(end).split('\n')) {
            m_lines.append(QString::fromUtf8(line));
            m_lineMs.append(msSinceStart());
        }
        m_partial.remove(0, end + 1);
    }

    QTemporaryDir m_ownHome;
    QProcess m_process;
    QElapsedTimer m_sinceStart;
    QElapsedTimer m_sinceTerm;
    QByteArray m_partial;
    QStringList m_lines;
    QList<double> m_lineMs; // when each line came
    qsizetype m_checked = 0;
    double m_matchedMs = 0;
};

} // namespace AppProcess
