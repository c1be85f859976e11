/*
 * Finds the Codex or Gemini command-line tool on this machine and works out whether it can be
 * used. Candidate paths feed the search, and the path found is then probed by running the tool
 * with short commands, whose exit status and output become a status plus a flag for JSON output
 * support. Nothing is cached here, so each check searches and probes again. The setup sentences
 * are separate and depend only on the kind and the signed-out flag.
 */
#include "AI/Backends/AICLI.h"

#include <QDir>

namespace AICLI {

// Every kind other than codex yields "gemini", so callers should pass only these two.
QString toolName(AIProviderKind kind)
{
    return kind == AIProviderKind::codex ? QStringLiteral("codex") : QStringLiteral("gemini");
}

// Builds paths without testing that they exist. The six fixed places come first, then one path per
// Node version under nvm, such as ~/.nvm/versions/node/v20.1.0/bin/codex; without an nvm folder
// the listing is empty and adds nothing.
QStringList candidatePaths(AIProviderKind kind, const CLIHost &host)
{
    const QString name = toolName(kind);
    const QString &home = host.home;
    QStringList paths{home + QStringLiteral("/.local/bin/") + name, QStringLiteral("/opt/homebrew/bin/") + name,
                      QStringLiteral("/usr/local/bin/") + name,     home + QStringLiteral("/.npm-global/bin/") + name,
                      home + QStringLiteral("/.volta/bin/") + name, home + QStringLiteral("/.bun/bin/") + name};
    const QString nvm = home + QStringLiteral("/.nvm/versions/node");
    const QStringList versions =
        ClaudeCLI::newestFirst(QDir(nvm).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    for (const QString &version : versions)
        paths << nvm + u'/' + version + QStringLiteral("/bin/") + name;
    return paths;
}

ClaudeCLI::Located locate(AIProviderKind kind, const QString &override, const CLIHost &host)
{
    // An App Store host gets an empty result before any search, which check then reports as not
    // installed.
    if (host.appStore)
        return {};
    return ClaudeCLI::locateTool(toolName(kind), override, candidatePaths(kind, host), host);
}

// The flag in the pair tells whether the tool's help mentions its JSON output option; it is false
// whenever the check stops before reading the help. Codex can take three probes in turn, each with
// its own limit of probeSeconds.
std::pair<ClaudeCLI::Status, bool> check(AIProviderKind kind, const QString &override, const CLIHost &host)
{
    using namespace ClaudeCLI;
    const Located found = locate(kind, override, host);
    if (!found.path)
        return {NotInstalled{found.searched}, false};
    const QString path = *found.path;
    const bool codex = kind == AIProviderKind::codex;
    const Failed tooSlow{QStringLiteral("Codex took longer than ") + QString::number(probeSeconds) +
                         QStringLiteral(" seconds to answer.")};

    const RunResult version = run(path, {QStringLiteral("--version")}, probeSeconds, std::nullopt, host);
    if (codex && version.timedOut)
        return {tooSlow, false};
    if (version.status != 0)
        return {Failed{didntRun(path, version.stderrText)}, false};
    // Keeps only the last line, so notices printed before the version are dropped. Empty output
    // still splits into one empty string, so constLast has an element to return.
    const QString versionText = version.stdoutText.trimmed().split(u'\n').constLast().trimmed();

    // Gemini gets no sign-in probe: Ready here means only that the version command succeeded.
    if (!codex) {
        const RunResult help = run(path, {QStringLiteral("--help")}, probeSeconds, std::nullopt, host);
        return {Ready{path, versionText}, help.stdoutText.contains(QLatin1String("stream-json"))};
    }
    const RunResult help =
        run(path, {QStringLiteral("exec"), QStringLiteral("--help")}, probeSeconds, std::nullopt, host);
    const RunResult login =
        run(path, {QStringLiteral("login"), QStringLiteral("status")}, probeSeconds, std::nullopt, host);
    // Timeouts are ruled out before the output is read, so an unfinished login probe isn't
    // reported as signed out.
    if (help.timedOut || login.timedOut)
        return {tooSlow, false};
    const bool json = help.stdoutText.contains(QLatin1String("--json"));
    // Both streams are joined and lowercased, so "Not logged in" on either one counts as signed
    // out even when the exit status is 0.
    const QString said = (login.stdoutText + login.stderrText).toLower();
    if (login.status != 0 || said.contains(QLatin1String("not logged in")))
        return {NotLoggedIn{path, versionText}, json};
    return {Ready{path, versionText}, json};
}

QString setupHint(AIProviderKind kind, bool signedOut)
{
    switch (kind) {
    case AIProviderKind::codex:
        return QStringLiteral("OpenAI Codex CLI") +
               (signedOut ? QStringLiteral(" isn't signed in. Choose Connect Another AI… (Settings ▸ AI) and pick Sign in "
                                           "with ChatGPT.")
                          : QStringLiteral(" isn't installed. Choose Connect Another AI… (Settings ▸ AI) and pick Sign in "
                                           "with ChatGPT: Velt installs it for you."));
    case AIProviderKind::gemini:
        return signedOut ? QStringLiteral("The Gemini CLI isn't signed in. To use Google Gemini without it, choose Connect "
                                          "Another AI… (Settings ▸ AI) and pick Google Gemini.")
                         : QStringLiteral("The Gemini CLI isn't installed. To use Google Gemini, choose Connect Another AI… "
                                          "(Settings ▸ AI) and pick Google Gemini: it needs only a free key.");
    // The remaining kinds leave the switch to share one sentence below, differing only in the name
    // put before it.
    default:
        break;
    }
    QString name;
    switch (kind) {
    case AIProviderKind::claudeCode:
        name = QStringLiteral("Claude");
        break;
    case AIProviderKind::ollama:
        name = QStringLiteral("Ollama (on this device)");
        break;
    case AIProviderKind::openAICompatible:
        name = QStringLiteral("OpenAI-compatible endpoint");
        break;
    default:
        name = QStringLiteral("Built-in AI (on this device)");
        break;
    }
    return name + (signedOut ? QStringLiteral(" isn't signed in. Choose Connect Another AI… (Settings ▸ AI) to connect an AI.")
                             : QStringLiteral(" isn't installed. Choose Connect Another AI… (Settings ▸ AI) to connect an AI."));
}

} // namespace AICLI
