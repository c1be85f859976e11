#include "Platform/OffThread.h"

namespace OffThread {

Detail::LifelineGuard::LifelineGuard(QObject *owner) : QObject(owner)
{
    state->owner = owner;
}

Detail::LifelineGuard::~LifelineGuard()
{
    // Destroyed with the owner's children, before the owner's posted events are dropped: a call posted until
    // here waits in the queue and goes with them; none is posted after.
    QMutexLocker locker(&state->lock);
    state->owner = nullptr;
}

Lifeline::Lifeline(QObject *owner)
{
    auto *guard = owner->findChild<Detail::LifelineGuard *>(QString(), Qt::FindDirectChildrenOnly);
    if (!guard)
        guard = new Detail::LifelineGuard(owner);
    m_state = guard->state;
}

} // namespace OffThread
