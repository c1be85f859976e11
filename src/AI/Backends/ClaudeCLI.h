#pragma once

#include "AI/Backends/CLIHost.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

// The Claude Code command-line tool `claude`: where the user installed it, what it can do, whether it runs
// and is signed in; and the runner, environment and working folder of every command-line child of the AI
// back ends (the probes of the other tools, the login shell).
// Thread: any; `run`, `shellLookup`, `locate` and `check` block while children run, so callers run them on
// the pool, never on the GUI thread. Failure: nothing throws; a child that can't be started is a RunResult
// with status -1 and the sentence, and every trouble of a probe is a Status.
namespace ClaudeCLI {

using Environment = CLIHost::Environment;

struct RunResult {
    // The exit status, the number of the signal that ended it, or -1 when it could not be started.
    int status = -1;
    QString stdoutText;
    // When it could not be started: the sentence saying why.
    QString stderrText;
    bool timedOut = false;
    bool operator==(const RunResult &) const = default;
};

// A tool's state as a probe sees it; also the AI connection's status.
struct NotInstalled {
    QStringList searched;
    bool operator==(const NotInstalled &) const = default;
};
struct NotLoggedIn {
    QString path;
    QString version;
    bool operator==(const NotLoggedIn &) const = default;
};
struct Ready {
    QString path;
    QString version;
    bool operator==(const Ready &) const = default;
};
struct Failed {
    QString sentence;
    bool operator==(const Failed &) const = default;
};
struct Checking {
    bool operator==(const Checking &) const = default;
};
using Status = std::variant<NotInstalled, NotLoggedIn, Ready, Failed, Checking>;

// The optional flags the installed tool accepts, read from its "--help".
struct Capabilities {
    bool streamInput = false;
    bool partialMessages = false;
    bool tools = false;
    bool safeMode = false;
    bool strictMCP = false;
    bool noSessionPersistence = false;
    bool disableSlashCommands = false;
    bool allowedTools = false;
    bool appendSystemPrompt = false;
    bool systemPrompt = false;
    bool settings = false;
    bool settingSources = false;
    bool operator==(const Capabilities &) const = default;

    static Capabilities fromHelp(const QString &help);
};

// Where the tool looked: a file, and every place tried in order ("login shell: " and a path for the shell's).
struct Located {
    std::optional<QString> path;
    QStringList searched;
    bool operator==(const Located &) const = default;
};

// The usual install places of `claude`, in the order tried; version folders newest first.
QStringList candidatePaths(const CLIHost &host);
// `override` is the user's own path ("claudePath"): tried first when not empty, blanks trimmed, "~" expanded.
Located locate(const QString &override, const CLIHost &host);
// The absolute path the user's login shell finds for `name`, or none.
std::optional<QString> shellLookup(const QString &name, const CLIHost &host);
// Runs a child with no input, its output read as it comes, in the working folder; past `timeoutSeconds` it is
// asked to terminate and, two seconds later, killed with its process group, and the run returns whatever the
// child or a grandchild holding its pipes does. Without an environment, `environment(executable, {})`.
RunResult run(const QString &executable, const QStringList &arguments, double timeoutSeconds,
              const std::optional<Environment> &environment, const CLIHost &host);
// "claude-workdir" in the support folder, made when missing (a failure shows when a child can't start there).
QString workingDirectory(const CLIHost &host);
// Velt's environment without what would redirect or sign in the Claude Code tool, with a search path that
// finds the tool's own folder and the usual tool folders first, HOME, the entry-point marker, then `extra`.
Environment environment(const QString &executable, const Environment &extra, const CLIHost &host);
// How long each run of a probe may take.
inline constexpr double probeSeconds = 15;
// Finds, runs and asks the tool: its status and what it accepts.
std::pair<Status, Capabilities> check(const QString &override, const CLIHost &host);

// The sentence of a tool that would not run: the path in curly quotes, then the first 200 characters of what
// it said, with keys removed first.
QString didntRun(const QString &path, const QString &stderrText);
// Finds a tool named `name`: the override, then `candidates`, then the login shell.
Located locateTool(const QString &name, const QString &override, const QStringList &candidates, const CLIHost &host);
// Version folders newest first: digit runs compare as numbers ("2.10.1" before "2.9.0", "v20" before "v9").
QStringList newestFirst(QStringList names);

} // namespace ClaudeCLI
