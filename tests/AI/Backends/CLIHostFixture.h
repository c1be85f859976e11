#pragma once

// A machine of a test's own for the command-line back ends: a home folder, a support folder and an
// environment in a temporary folder, a clock that moves when told, and a login shell that answers what
// the test says.

#include "AI/Backends/CLIHost.h"
#include "Platform/Clock.h"
#include "Support/FakeTool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

struct CLIHostFixture {
    QTemporaryDir dir;
    CLIHost host;
    // Runs' limits, and sessions' if they are given it, pass only when the test advances it.
    ManualClock clock;
    FakeTool shell{dir.path(), QStringLiteral("shell")};

    // `shellSays` is what the login shell prints for "command -v"; nothing by default.
    explicit CLIHostFixture(const QByteArray &shellSays = {})
    {
        host.home = dir.filePath(QStringLiteral("home"));
        host.supportFolder = dir.filePath(QStringLiteral("support/Velt"));
        host.clock = &clock;
        QDir().mkpath(host.home);
        shellAnswers(shellSays);
        host.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                            {QStringLiteral("HOME"), host.home},
                            {QStringLiteral("SHELL"), shell.path()},
                            {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
    }

    void shellAnswers(const QByteArray &shellSays)
    {
        shell.clearCases();
        shell.otherwise(shellSays.isEmpty() ? FakeTool::exitWith(1) : shell.out(shellSays));
        shell.write();
    }

    QString homePath(const QString &relative) const { return host.home + u'/' + relative; }
};
