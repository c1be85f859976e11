#pragma once

#include "AI/Setup/SetupServices.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

// Where the connector's release is asked for and where its archive may come from. Plain http is allowed only
// for a server on this computer (127.0.0.1 or ::1) given here, as tests do; the defaults are the real hosts.
struct ConnectorHosts {
    QUrl api{QStringLiteral("https://api.github.com")};
    QStringList downloads{QStringLiteral("github.com"), QStringLiteral("objects.githubusercontent.com"),
                          QStringLiteral("release-assets.githubusercontent.com")};
};

// Installs ChatGPT's connector (the Codex command-line tool) for this user: the latest release's archive for
// this processor, checked against its published SHA-256, unpacked with the system's tar, checked to be a
// program this computer runs, and put in ~/.local/bin as "codex" by a rename over any old one, so a failure
// on the way keeps the old program. Nothing unverified is ever run, and nothing is written outside its own
// "velt-codex-…" work folder (gone after every outcome) and ~/.local/bin. Also the three readings of the
// connector's sign-in output.
// Thread: made and used on the main thread; the digest, tar and the placing run off it. Failure: the future
// fails with a `SetupError`, the transport's `HTTPTransport::Failure`, or a `VeltError` of the file work.
class CLIInstaller : public QObject {
    Q_OBJECT
public:
    using Hosts = ConnectorHosts;
    // Fraction 0–1, bytes received, bytes in total; called on the download's thread.
    using Progress = std::function<void(double, qint64, qint64)>;

    explicit CLIInstaller(SetupServices services, Hosts hosts = {}, QObject *parent = nullptr);
    ~CLIInstaller() override;

    // The path at which `locate` finds the installed connector.
    QFuture<QString> installCodex(Progress progress);

    QUrl codexRelease() const;
    // The release's archive for a processor ("x86_64", "arm64"); its program has the name without ".tar.gz".
    static QString archiveName(const QString &arch);

    // The sign-in page: the first https address that reads like a sign-in, else the first one.
    static std::optional<QUrl> signInURL(const QString &text);
    static bool wantsCode(const QString &text);
    // Names a work or school account and says it was refused.
    static bool isWorkAccountRefusal(const QString &text);

private:
    struct Install;
    void fetched(const std::shared_ptr<Install> &run, const QByteArray &body);
    void downloaded(const std::shared_ptr<Install> &run);
    void unpack(const std::shared_ptr<Install> &run);
    void unpacked(const std::shared_ptr<Install> &run, const ClaudeCLI::RunResult &tar);
    bool allowed(const QUrl &url, const QStringList &hosts) const;

    SetupServices m_services;
    Hosts m_hosts;
};
