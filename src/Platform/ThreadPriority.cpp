#include "Platform/ThreadPriority.h"

#include "Platform/PlatformLog.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void lowerThisThreadTo(QThread::Priority priority)
{
    int nice = 0;
    switch (priority) {
    case QThread::IdlePriority:
        nice = 19;
        break;
    case QThread::LowestPriority:
        nice = 15;
        break;
    case QThread::LowPriority:
        nice = 10;
        break;
    default:
        return;
    }
    // On Linux the "process" setpriority() names by id is one thread.
    const id_t thread = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && now >= nice)
        return;
    if (::setpriority(PRIO_PROCESS, thread, nice) != 0)
        qCWarning(lcPlatform) << "thread priority not lowered:" << std::strerror(errno);
}

namespace {
// A task still running after the application object is gone could reach what went with it.
void waitForLowPriorityTasks() { lowPriorityPool().waitForDone(); }
} // namespace

QThreadPool &lowPriorityPool()
{
    static QThreadPool pool;
    static const bool waitedForAtTheEnd = [] {
        pool.setObjectName(QStringLiteral("low priority"));
        qAddPostRoutine(waitForLowPriorityTasks);
        return true;
    }();
    Q_UNUSED(waitedForAtTheEnd);
    return pool;
}
