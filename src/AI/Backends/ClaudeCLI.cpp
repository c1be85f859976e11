/*
 * Finds the command-line tool, runs it for short questions and works out whether it can be used.
 * check() drives the rest: locate() tries the user's path, the known places and the login shell,
 * then run() asks the found tool for its version, its help and its sign-in state, one after
 * another. Each run blocks the calling thread until the child ends or its time is up, and gets its
 * variables from environment() and its folder from workingDirectory(). The state read from the
 * host is passed along as a parameter, and a store build stops before any search.
 */
#include "AI/Backends/ClaudeCLI.h"

#include "AI/Backends/ChildProcess.h"
#include "Platform/TextCoding.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"
#include "Platform/Graphemes.h"
#include "Platform/KeyFormats.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace ClaudeCLI {

namespace {

// stat follows links, so a link to an executable file counts. Folders are ruled out by S_ISREG,
// since they can carry the execute permission too.
bool isExecutableFile(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    return ::stat(encoded.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(encoded.constData(), X_OK) == 0;
}

QString expandTilde(const QString &path, const QString &home)
{
    if (path == u'~')
        return home;
    // mid(1) keeps the slash: "~/bin/claude" with home "/home/u" becomes "/home/u/bin/claude". A
    // form such as "~other/x" is left as it is.
    if (path.startsWith(QLatin1String("~/")))
        return home + path.mid(1);
    return path;
}

// Digit runs compared by their value, everything else code unit by code unit; no locale.
int compareNumeric(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros are skipped but the last digit is kept, so "007" equals "7" and "0"
            // still has a digit to compare.
            qsizetype si = i, sj = j;
            while (si < ei - 1 && a[si] == u'0')
                ++si;
            while (sj < ej - 1 && b[sj] == u'0')
                ++sj;
            // Without leading zeros the longer run is the larger number: in "1.0.10" against
            // "1.0.9", two digits beat one. Runs of equal length are compared digit by digit, so
            // no number is ever converted and none can overflow.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (; si < ei; ++si, ++sj)
                if (a[si] != b[sj])
                    return a[si] < b[sj] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is the start of the other, and the longer one is the greater: "1.0.1" comes after
    // "1.0".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// A folder that doesn't exist gives an empty list. Plain files are listed too; the paths built
// from them fail the later executable test.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

// Puts "1.0.10" before "1.0.9", which sorting by letters would not. Names that compare equal, such
// as "1.02" and "1.2", keep the order they came in.
QStringList newestFirst(QStringList names)
{
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return compareNumeric(a, b) > 0; });
    return names;
}

// Looks for each flag's spelling in the help text. A blank at the end of a name keeps it from
// matching a longer flag that starts the same way, and the two dashes in front keep
// "--system-prompt " from matching inside "--append-system-prompt ". An empty help text leaves
// every flag here false.
Capabilities Capabilities::fromHelp(const QString &help)
{
    const auto has = [&](const char *flag) { return help.contains(QLatin1String(flag)); };
    Capabilities caps;
    caps.streamInput = has("--input-format");
    caps.partialMessages = has("--include-partial-messages");
    caps.tools = has("--tools ");
    caps.safeMode = has("--safe-mode");
    caps.strictMCP = has("--strict-mcp-config");
    caps.noSessionPersistence = has("--no-session-persistence");
    caps.disableSlashCommands = has("--disable-slash-commands");
    caps.allowedTools = has("--allowedTools") || has("--allowed-tools");
    caps.appendSystemPrompt = has("--append-system-prompt");
    caps.systemPrompt = has("--system-prompt ");
    caps.settings = has("--settings ");
    caps.settingSources = has("--setting-sources");
    return caps;
}

// The order is the order of trying, so an earlier path wins when several are installed. The
// versioned folders come last, newest first, with two possible places in each.
QStringList candidatePaths(const CLIHost &host)
{
    const QString &home = host.home;
    QStringList paths{home + QStringLiteral("/.local/bin/claude"),
                      QStringLiteral("/opt/homebrew/bin/claude"),
                      QStringLiteral("/usr/local/bin/claude"),
                      home + QStringLiteral("/.claude/local/claude"),
                      home + QStringLiteral("/.claude/local/node_modules/.bin/claude"),
                      home + QStringLiteral("/.npm-global/bin/claude"),
                      home + QStringLiteral("/.volta/bin/claude"),
                      home + QStringLiteral("/.bun/bin/claude")};
    const QString versions = home + QStringLiteral("/Library/Application Support/Claude/claude-code");
    const QStringList entries = newestFirst(folderEntries(versions));
    for (const QString &entry : entries) {
        paths << versions + u'/' + entry + QStringLiteral("/claude.app/Contents/MacOS/claude");
        paths << versions + u'/' + entry + QStringLiteral("/claude");
    }
    return paths;
}

// `searched` grows with every place tried and, on success, ends with the one that was found. A
// user's path that can't be run does not end the search: it stays in the list and the candidates
// follow.
Located locateTool(const QString &name, const QString &override, const QStringList &candidates, const CLIHost &host)
{
    Located found;
    if (host.appStore)
        return found;
    // Trimmed before "~" is expanded, so a pasted path with blanks around it still finds the home folder.
    const QString own = expandTilde(TextCoding::trimmedBlanks(override), host.home);
    if (!own.isEmpty()) {
        found.searched << own;
        if (isExecutableFile(own)) {
            found.path = own;
            return found;
        }
    }
    for (const QString &candidate : candidates) {
        found.searched << candidate;
        if (isExecutableFile(candidate)) {
            found.path = candidate;
            return found;
        }
    }
    // Tried last because it starts a shell, which may use up its 5-second limit, while the tests
    // above only look at files.
    if (const auto shell = shellLookup(name, host)) {
        found.searched << QStringLiteral("login shell: ") + *shell;
        if (isExecutableFile(*shell))
            found.path = *shell;
    }
    return found;
}

Located locate(const QString &override, const CLIHost &host)
{
    // locateTool makes the same test, but here it also spares candidatePaths from listing folders.
    if (host.appStore)
        return {};
    return locateTool(QStringLiteral("claude"), override, candidatePaths(host), host);
}

std::optional<QString> shellLookup(const QString &name, const CLIHost &host)
{
    // A login shell reads the user's profile, so it also finds tools in folders that only the
    // profile adds to PATH.
    const RunResult result =
        run(host.loginShell(), {QStringLiteral("-lc"), QStringLiteral("command -v ") + name}, 5, std::nullopt, host);
    const QStringList lines = result.stdoutText.trimmed().split(u'\n');
    // A profile may print lines of its own first, so only the last one counts: "Welcome" and then
    // "/usr/local/bin/claude" gives the path. Splitting an empty text still yields one entry, so
    // constLast has something to return. An alias or a function doesn't start with a slash and
    // gives nullopt.
    const QString last = lines.constLast();
    if (last.startsWith(u'/'))
        return last;
    return std::nullopt;
}

QString workingDirectory(const CLIHost &host)
{
    const QString folder = QDir::cleanPath(host.supportFolder + QStringLiteral("/claude-workdir"));
    QDir().mkpath(folder);
    return folder;
}

// Built in layers, where a later one replaces an earlier: the host's variables without the
// filtered names, then PATH, HOME and the entry point, then `extra`. So `extra` can bring back a
// name that was filtered out.
Environment environment(const QString &executable, const Environment &extra, const CLIHost &host)
{
    static const QStringList removed{
        QStringLiteral("ANTHROPIC_API_KEY"),          QStringLiteral("ANTHROPIC_AUTH_TOKEN"),
        QStringLiteral("ANTHROPIC_BASE_URL"),         QStringLiteral("ANTHROPIC_BEDROCK_BASE_URL"),
        QStringLiteral("ANTHROPIC_VERTEX_BASE_URL"),  QStringLiteral("CLAUDE_CODE_USE_BEDROCK"),
        QStringLiteral("CLAUDE_CODE_USE_VERTEX"),     QStringLiteral("CLAUDE_CODE_USE_FOUNDRY"),
        QStringLiteral("AWS_BEARER_TOKEN_BEDROCK"),   QStringLiteral("CLAUDE_CODE_OAUTH_TOKEN_FILE_DESCRIPTOR"),
        QStringLiteral("CLAUDECODE"),                 QStringLiteral("CLAUDE_PID"),
        QStringLiteral("CLAUDE_EFFORT")};
    Environment env;
    for (auto it = host.environment.cbegin(); it != host.environment.cend(); ++it) {
        const QString &name = it.key();
        if (removed.contains(name) || name.startsWith(QLatin1String("CLAUDE_CODE_")) ||
            name.startsWith(QLatin1String("CLAUDE_AGENT_")) || name.startsWith(QLatin1String("CLAUDE_PREVIEW_")))
            continue;
        env.insert(name, it.value());
    }

    // The tool's own folder goes first, then the usual ones, then the inherited PATH.
    // removeDuplicates keeps the first of equal entries, so an inherited "/usr/bin" doesn't move
    // and only folders not yet listed are added at the end.
    QStringList folders;
    if (QDir::isAbsolutePath(executable))
        folders << QFileInfo(executable).absolutePath();
    folders << host.home + QStringLiteral("/.local/bin") << QStringLiteral("/opt/homebrew/bin")
            << QStringLiteral("/usr/local/bin") << QStringLiteral("/usr/bin") << QStringLiteral("/bin")
            << QStringLiteral("/usr/sbin") << QStringLiteral("/sbin");
    folders << host.environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    folders.removeDuplicates();
    env.insert(QStringLiteral("PATH"), folders.join(u':'));
    const QString home = host.environment.value(QStringLiteral("HOME"));
    env.insert(QStringLiteral("HOME"), home.isEmpty() ? host.home : home);
    // Has to come after the filter, which drops every inherited name with this prefix.
    env.insert(QStringLiteral("CLAUDE_CODE_ENTRYPOINT"), QStringLiteral("sdk-cli"));
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

// Throws nothing for a tool that can't be started: the status is then -1 and the sentence stands
// in `stderrText`, where callers look for the reason anyway. With the 2-second grace used twice, a
// run limited to 5 seconds can take about 9.
RunResult run(const QString &executable, const QStringList &arguments, double timeoutSeconds,
              const std::optional<Environment> &environmentGiven, const CLIHost &host)
{
    QProcess process;
    // A child that reads its input meets the end at once instead of waiting for text that never
    // comes.
    process.setStandardInputFile(QProcess::nullDevice());
    try {
        ChildStart::start(process, {executable, arguments,
                                    environmentGiven ? *environmentGiven : environment(executable, {}, host),
                                    workingDirectory(host)});
    } catch (const VeltError &error) {
        return {-1, {}, error.sentence(), false};
    }
    // QProcess reads both pipes while it waits, so neither fills; it returns when the child ends, whatever a
    // grandchild still holding the pipes does. The limit is looked at between short waits.
    Clock &clock = host.clock ? *host.clock : Clock::system();
    // The limit is counted on the host's clock, but the waits and the grace below pass in real
    // time.
    const QDateTime deadline = clock.now().addMSecs(qint64(timeoutSeconds * 1000.0));
    while (process.state() != QProcess::NotRunning && clock.now() < deadline)
        process.waitForFinished(20);
    RunResult result;
    if (process.state() != QProcess::NotRunning) {
        result.timedOut = true;
        ChildStart::signalGroup(process, SIGTERM);
        if (!process.waitForFinished(int(ChildProcess::killGrace.count()))) {
            ChildStart::signalGroup(process, SIGKILL);
            process.waitForFinished(int(ChildProcess::killGrace.count()));
        }
    }
    // After a timeout this is the status of the ended child, so `timedOut` is what tells the two
    // cases apart. What it printed until then is still returned.
    result.status = process.exitCode();
    result.stdoutText = QString::fromUtf8(process.readAllStandardOutput());
    result.stderrText = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString didntRun(const QString &path, const QString &stderrText)
{
    // Keys are redacted before the text is cut to 200; cut first, a key could be left in part and
    // no longer be recognised.
    return u'\u201C' + path + QStringLiteral("\u201D didn't run: ") +
           Graphemes::first(KeyFormats::redactKeys(stderrText), 200);
}

// The capabilities are filled only once the version run has succeeded; NotInstalled and Failed
// come with empty ones. A failing help run changes no status, it only leaves flags false.
std::pair<Status, Capabilities> check(const QString &override, const CLIHost &host)
{
    const Located found = locate(override, host);
    if (!found.path)
        return {NotInstalled{found.searched}, {}};
    const QString path = *found.path;
    const RunResult version = run(path, {QStringLiteral("--version")}, probeSeconds, std::nullopt, host);
    if (version.status != 0)
        return {Failed{didntRun(path, version.stderrText)}, {}};
    const QString versionText = version.stdoutText.trimmed();

    const RunResult help = run(path, {QStringLiteral("--help")}, probeSeconds, std::nullopt, host);
    const Capabilities caps = Capabilities::fromHelp(help.stdoutText);

    const RunResult auth = run(path, {QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json")},
                               probeSeconds, std::nullopt, host);
    // Anything printed before the first brace is skipped, so a warning line ahead of
    // {"loggedIn":true} does no harm. The exit status is not asked: a readable answer decides
    // alone. Text after the object makes the parse fail and leads on to the wording below.
    const qsizetype brace = auth.stdoutText.indexOf(u'{');
    if (brace >= 0) {
        const QJsonDocument doc = QJsonDocument::fromJson(auth.stdoutText.mid(brace).toUtf8());
        const QJsonValue loggedIn = doc.object().value(QStringLiteral("loggedIn"));
        if (doc.isObject() && loggedIn.isBool()) {
            if (loggedIn.toBool())
                return {Ready{path, versionText}, caps};
            return {NotLoggedIn{path, versionText}, caps};
        }
    }
    // A tool that doesn't know the command can't tell its sign-in state, so it counts as ready.
    // Any other unreadable answer, an empty one included, counts as not logged in. The text is
    // lowered first, so "Unknown command" matches.
    const QString said = (auth.stdoutText + auth.stderrText).toLower();
    if (said.contains(QLatin1String("unknown command")) || said.contains(QLatin1String("unknown option")) ||
        said.contains(QLatin1String("did you mean")))
        return {Ready{path, versionText}, caps};
    return {NotLoggedIn{path, versionText}, caps};
}

} // namespace ClaudeCLI
