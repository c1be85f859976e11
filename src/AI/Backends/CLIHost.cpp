/*
 * Gathers the account, the process environment, the build and the clock into one plain value. The
 * shell is picked later from that value alone, so a host filled in by hand gives the same answer
 * on every machine.
 */
#include "AI/Backends/CLIHost.h"

#include "Platform/BuildFlavor.h"
#include "Platform/Clock.h"
#include "Platform/SupportFolder.h"

#include <QDir>
#include <QProcessEnvironment>

#include <pwd.h>
#include <unistd.h>

#include <vector>

CLIHost CLIHost::current()
{
    CLIHost host;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    // getpwuid_r also returns 0 when the account has no entry, so `found` is checked too. Its
    // strings point into `buffer` and must be copied out before that goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        host.home = QFile::decodeName(found->pw_dir);
        host.accountShell = QFile::decodeName(found->pw_shell);
    }
    if (host.home.isEmpty())
        host.home = QDir::homePath();
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    const QStringList names = system.keys();
    for (const QString &name : names)
        host.environment.insert(name, system.value(name));
    host.supportFolder = SupportFolder::url(SupportFolder::bundleID());
    host.appStore = BuildFlavor::appStore();
    host.clock = &Clock::system();
    return host;
}

QString CLIHost::loginShell() const
{
    const QString shell = environment.value(QStringLiteral("SHELL"));
    if (!shell.isEmpty())
        return shell;
    if (!accountShell.isEmpty())
        return accountShell;
    return QStringLiteral("/bin/sh");
}
