/*
 * Launches programs detached, so true means only that one started, not that it then worked.
 */
#include "UI/DesktopOpener.h"

#include <QProcess>

void openWithDesktop(const QString &target) { QProcess::startDetached(QStringLiteral("xdg-open"), {target}); }

bool startDetachedProgram(const LinuxWordings::Program &program)
{
    return QProcess::startDetached(program.name, program.arguments);
}

bool startFirstOf(const QList<LinuxWordings::Program> &programs, const ProgramStarter &start)
{
    // Order is preference: later entries run only after earlier failures.
    for (const LinuxWordings::Program &program : programs)
        if (start(program))
            return true;
    return false;
}
