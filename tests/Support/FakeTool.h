#pragma once

// A stand-in for an AI command-line tool (or a login shell): a bash script written from a table of cases,
// which records each run's arguments (NUL-separated, so empty ones show), standard input, working folder,
// environment and process id, and replays canned output in timed chunks. No real tool is needed or run.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/stat.h>

class FakeTool {
public:
    // One case's behaviour, as lines of shell made by the helpers below.
    using Steps = QStringList;

    // The script is `folder`/`name`; its records and chunks live in `folder`/`name`.d.
    FakeTool(const QString &folder, const QString &name) : m_path(folder + u'/' + name), m_data(m_path + ".d")
    {
        QDir().mkpath(m_data);
    }
    ~FakeTool() { killLeftovers(); }

    const QString &path() const { return m_path; }

    // Writes `bytes` to standard output (or error) in one write.
    Steps out(const QByteArray &bytes) { return {"cat " + quoted(chunk(bytes))}; }
    Steps err(const QByteArray &bytes) { return {"cat " + quoted(chunk(bytes)) + " >&2"}; }
    static Steps sleepMs(int ms) { return {QStringLiteral("sleep %1").arg(ms / 1000.0)}; }
    // Reads standard input to its end and records it.
    static Steps readInput() { return {"cat > \"$rec/stdin\""}; }
    // Marks the run as having got this far, for a test that moves a clock only then.
    static Steps ready() { return {"touch \"$rec/ready\""}; }
    static Steps exitWith(int code) { return {QStringLiteral("exit %1").arg(code)}; }
    // Ignores the terminate request from here on (so does anything it starts).
    static Steps ignoreTerm() { return {"trap '' TERM"}; }
    // Leaves a process behind that holds standard output and error open; its id is recorded.
    static Steps grandchildHoldingPipes() { return {"sleep 30 & echo $! > \"$rec/grandchild\""}; }
    // Answers each line read from standard input (recorded) by the first case whose bash pattern matches
    // the line ("*HANG*"); it goes on reading, and ends when its input does.
    static Steps answerLines(const QList<std::pair<QString, Steps>> &cases)
    {
        Steps s{"while IFS= read -r line; do", "  printf '%s\\n' \"$line\" >> \"$rec/stdin\"", "  case $line in"};
        for (const auto &[pattern, steps] : cases) {
            s << "  " + pattern + ")";
            for (const QString &line : steps)
                s << "    " + line;
            s << "    ;;";
        }
        s << "  esac" << "done";
        return s;
    }

    // The case for arguments that, joined by blanks, match a bash pattern ("--version", "auth status*").
    void on(const QString &pattern, const Steps &steps) { m_cases.append({pattern, steps}); }
    void otherwise(const Steps &steps) { m_cases.append({"*", steps}); }
    // Forgets the cases given so far (write() again afterwards).
    void clearCases() { m_cases.clear(); }

    // Writes the script; cases are tried in the order given.
    void write()
    {
        QStringList script{"#!/bin/bash", "data=" + quoted(m_data), "rec=\"$data/run-$$\"", "mkdir -p \"$rec\"",
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$rec/argv\"", "pwd > \"$rec/cwd\"", "env -0 > \"$rec/env\"",
                           "echo $$ >> \"$data/runs\"", "case \"$*\" in"};
        for (const auto &[pattern, steps] : m_cases) {
            // A trailing "*" matches any rest; the pattern is literal otherwise.
            const bool open = pattern.endsWith('*');
            script << "  " + quoted(open ? pattern.chopped(1) : pattern) + (open ? "*" : "") + ")";
            for (const QString &line : steps)
                script << "    " + line;
            script << "    ;;";
        }
        script << "esac" << "";
        QFile f(m_path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(script.join('\n').toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }

    // The runs so far, in the order they started; `run` counts from 0.
    QStringList runIDs() const
    {
        return QString::fromLatin1(readFile(m_data + "/runs")).split('\n', Qt::SkipEmptyParts);
    }
    int runs() const { return int(runIDs().size()); }
    QStringList argv(int run = 0) const
    {
        // Each argument ends in a NUL.
        QList<QByteArray> parts = record(run, "argv").split('\0');
        parts.removeLast();
        QStringList args;
        for (const QByteArray &a : parts)
            args << QString::fromUtf8(a);
        return args;
    }
    bool isReady(int run = 0) const
    {
        const QString id = runIDs().value(run);
        return !id.isEmpty() && QFile::exists(m_data + "/run-" + id + "/ready");
    }
    QByteArray input(int run = 0) const { return record(run, "stdin"); }
    QString cwd(int run = 0) const { return QString::fromUtf8(record(run, "cwd")).trimmed(); }
    QMap<QString, QString> environment(int run = 0) const
    {
        QMap<QString, QString> env;
        for (const QByteArray &entry : record(run, "env").split('\0')) {
            const qsizetype eq = entry.indexOf('=');
            if (eq > 0)
                env.insert(QString::fromUtf8(entry.left(eq)), QString::fromUtf8(entry.mid(eq + 1)));
        }
        return env;
    }
    qint64 pid(int run = 0) const { return runIDs().value(run).toLongLong(); }
    qint64 grandchild(int run = 0) const { return QString::fromLatin1(record(run, "grandchild")).trimmed().toLongLong(); }
    static bool alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0 && !isZombie(pid); }

    // Ends whatever a case left running (sleeping grandchildren), so no test leaves processes behind.
    void killLeftovers() const
    {
        for (int i = 0; i < runs(); ++i) {
            for (qint64 pid : {grandchild(i), pid(i)})
                if (alive(pid))
                    ::kill(pid_t(pid), SIGKILL);
        }
    }

private:
    static QString quoted(QString text) { return "'" + text.replace("'", "'\\''") + "'"; }
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool isZombie(qint64 pid)
    {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        return close > 0 && stat.mid(close + 2, 1) == "Z";
    }
    QByteArray record(int run, const char *name) const
    {
        const QString id = runIDs().value(run);
        return id.isEmpty() ? QByteArray() : readFile(m_data + "/run-" + id + '/' + QLatin1String(name));
    }
    QString chunk(const QByteArray &bytes)
    {
        const QString file = m_data + QStringLiteral("/chunk-%1").arg(m_chunks++);
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return file;
    }

    QString m_path;
    QString m_data;
    int m_chunks = 0;
    QList<std::pair<QString, Steps>> m_cases;
};
