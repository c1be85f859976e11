#include "Platform/WorkPool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace {
// A task still running after the application object is gone could reach what went with it.
void waitForWork() { workPool().waitForDone(); }
} // namespace

QThreadPool &workPool()
{
    static QThreadPool pool;
    static const bool prepared = [] {
        pool.setObjectName(QStringLiteral("work"));
        pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        qAddPostRoutine(waitForWork);
        return true;
    }();
    Q_UNUSED(prepared);
    return pool;
}
