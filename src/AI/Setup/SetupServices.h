#pragma once

#include "AI/Backends/AIConnection.h"
#include "AI/Backends/AIProvider.h"
#include "AI/Backends/ClaudeCLI.h"
#include "Platform/Error.h"
#include "Platform/KeychainStore.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ClaudeService;
class Clock;
class HTTPTransport;
struct HTTPRequest;
class Prefs;

// The clipboard as the setup sees it. Wayland tells only the focused client of a change, so the count is
// our own: it grows with every change we are told of and whenever the text differs from the last one seen.
class SetupPasteboard {
public:
    virtual ~SetupPasteboard() = default;
    virtual int changeCount() const = 0;
    virtual std::optional<QString> string() const = 0;
    virtual void clear() = 0;
};

// A launched child the setup talks to while it runs (a sign-in).
class SetupProcess {
public:
    virtual ~SetupProcess() = default;
    // Standard output and error in arrival order, the last 20,000 characters.
    virtual QString output() const = 0;
    virtual bool isRunning() const = 0;
    virtual void write(const QString &text) = 0;
    // Stops the child if it still runs.
    virtual void terminate() = 0;
};

// A failure of the setup's own work (the connector's release, download, check and placement), with the
// sentence its kind gives and the details of where it happened.
class SetupError : public VeltError {
public:
    enum class Kind { http, missing, failed, checksumMismatch, notGenuine };
    SetupError(Kind kind, QString sentence, QString details = {});
    static SetupError http(int status, QString details = {});
    static SetupError missing(QString sentence, QString details = {});
    static SetupError failed(QString sentence, QString details = {});
    static SetupError checksumMismatch(QString details = {});
    static SetupError notGenuine(QString details = {});
    Kind kind() const noexcept { return m_kind; }
    // The HTTP status of an `http` failure (0 for an answer that wasn't HTTP).
    int status() const noexcept { return m_status; }

private:
    Kind m_kind;
    int m_status = 0;
};

// Every effect through which the AI setup touches the world, one replaceable member each: the application
// builds the live set with `real`, tests set the members they need from fakes. A member left empty is one
// the caller did not give; the setup treats it as finding nothing.
// Thread: the members are called on the main thread; their futures are fulfilled there. Failure: as each
// member says; none of them throws at the caller.
struct SetupServices {
    HTTPTransport *http = nullptr;
    // Sends the request and hands each line of the body on as it arrives (off the main thread); the HTTP status.
    std::function<QFuture<int>(const HTTPRequest &, std::function<void(const QByteArray &)>)> streamLines;
    // Downloads to a file, renamed over the target only on 200; progress (received, expected) from any thread.
    std::function<QFuture<void>(const QUrl &, const QString &, std::function<void(qint64, qint64)>)> download;
    // Whether a back end is installed, signed in and running; never `checking`.
    std::function<QFuture<ClaudeCLI::Status>(AIProviderKind)> check;
    // Where a back end's command-line tool is, honouring the user's own path.
    std::function<std::optional<QString>(AIProviderKind)> locate;
    // The AIs found on this device that are not yet among the user's, in the detector's order.
    std::function<QFuture<QList<AIConnection>>()> suggestions;
    std::function<quint64()> memoryBytes;
    // Free space on the home folder's volume; 0 when it can't be read.
    std::function<qint64()> freeDiskBytes;
    std::function<void(const QUrl &)> open;
    std::shared_ptr<SetupPasteboard> pasteboard;
    std::function<QFuture<ClaudeCLI::RunResult>(const QString &program, const QStringList &arguments,
                                                double timeoutSeconds)>
        run;
    // Starts a child with merged output channels; none when it can't be started.
    std::function<std::shared_ptr<SetupProcess>(const QString &program, const QStringList &arguments)> launch;
    // Whether a downloaded program is one this processor can run (a regular ELF file of its machine).
    std::function<QFuture<bool>(const QString &program)> isSignedBy;
    QString home;
    QString arch;
    std::chrono::milliseconds pollInterval{2000};
    // What the waits between polls and the download's elapsed time are measured on; none is the system's.
    Clock *clock = nullptr;

    // The live set over the application's AI service, settings, keyring and transport; `open` is the UI's.
    static SetupServices real(ClaudeService &claude, Prefs &prefs, KeychainStore aiKeys, HTTPTransport &http,
                              std::function<void(const QUrl &)> open);

    // The live `run`: the AI back ends' runner off the main thread, in their environment and working folder.
    static decltype(run) runner(CLIHost host);
    // The live `launch`: a `ChildProcess` with both output channels in one tail, on the caller's thread.
    static decltype(launch) launcher(CLIHost host);
    // The live `isSignedBy`: `runsHere` for this processor, off the main thread.
    static decltype(isSignedBy) machineCheck(QString arch);
    // A regular file (not a link) in ELF form built for `arch` ("x86_64", "arm64"); false for anything
    // unreadable, any other machine, and an unknown `arch`.
    static bool runsHere(const QString &program, const QString &arch);
    // The lower-case hexadecimal SHA-256 of a file read in 1 MiB pieces; a read error ends the reading and
    // the digest covers what was read. None when the file can't be opened. Blocks: call it off the main thread.
    static std::optional<QString> sha256(const QString &file);
};

// The live clipboard (the application's), counting its own changes.
class SystemPasteboard final : public QObject, public SetupPasteboard {
    Q_OBJECT
public:
    explicit SystemPasteboard(QObject *parent = nullptr);
    int changeCount() const override { return m_count; }
    std::optional<QString> string() const override;
    void clear() override;

private:
    void looked();
    int m_count = 0;
    size_t m_lastHash = 0;
};
