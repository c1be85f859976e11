#include "UI/DesktopOpener.h"

#include <QProcess>

void openWithDesktop(const QString &target) { QProcess::startDetached(QStringLiteral("xdg-open"), {target}); }
