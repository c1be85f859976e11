#include "Platform/WorkPool.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <deque>
#include <vector>

namespace {

QMutex poolsLock;
std::deque<QThreadPool> pools;

// The pools made last are waited for first, as each pool's own end routine would have been. Unlocked while
// waiting: a task may make the first use of another pool.
void waitForEveryPool()
{
    std::vector<QThreadPool *> waited;
    {
        QMutexLocker locker(&poolsLock);
        for (auto pool = pools.rbegin(); pool != pools.rend(); ++pool)
            waited.push_back(&*pool);
    }
    for (QThreadPool *pool : waited)
        pool->waitForDone();
}

} // namespace

QThreadPool &poolWaitedForAtTheEnd(const QString &name, int threads)
{
    QMutexLocker locker(&poolsLock);
    QThreadPool &pool = pools.emplace_back();
    pool.setObjectName(name);
    if (threads > 0)
        pool.setMaxThreadCount(threads);
    if (pools.size() == 1)
        qAddPostRoutine(waitForEveryPool);
    return pool;
}

QThreadPool &workPool()
{
    static QThreadPool &pool = poolWaitedForAtTheEnd(QStringLiteral("work"), std::max(2, QThread::idealThreadCount()));
    return pool;
}
