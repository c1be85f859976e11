#include "Platform/ThreadPriority.h"

#include "Platform/PlatformLog.h"
#include "Platform/WorkPool.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// The nice value a lower priority stands for; 0 for normal and higher ones.
int niceFor(QThread::Priority priority)
{
    switch (priority) {
    case QThread::IdlePriority: return 19;
    case QThread::LowestPriority: return 15;
    case QThread::LowPriority: return 10;
    default: return 0;
    }
}
} // namespace

void lowerThisThreadTo(QThread::Priority priority)
{
    const int nice = niceFor(priority);
    if (nice == 0)
        return;
    // On Linux the "process" setpriority() names by id is one thread.
    const id_t thread = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && now >= nice)
        return;
    if (::setpriority(PRIO_PROCESS, thread, nice) != 0)
        qCWarning(lcPlatform) << "thread priority not lowered:" << std::strerror(errno);
}

void lowerThisProcessAsASession(QThread::Priority priority)
{
    lowerThisThreadTo(priority);
    const int nice = niceFor(priority);
    if (nice == 0)
        return;
    if (::setsid() < 0) {
        qCWarning(lcPlatform) << "process not given a session of its own:" << std::strerror(errno);
        return;
    }
    // Without the kernel's grouping by session there is no file, and the thread's nice value is all there is.
    QFile group(QStringLiteral("/proc/self/autogroup"));
    if (!group.exists())
        return;
    if (!group.open(QIODevice::WriteOnly) || group.write(QByteArray::number(nice)) < 0 || !group.flush())
        qCWarning(lcPlatform) << "session's scheduling group not lowered:" << group.errorString();
}

QThreadPool &lowPriorityPool()
{
    static QThreadPool &pool = poolWaitedForAtTheEnd(QStringLiteral("low priority"));
    return pool;
}
