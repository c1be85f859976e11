#include "Calendar/FakeCalendarStore.h"

#include "Calendar/CalendarError.h"

#include <QPromise>

namespace {

QFuture<QString> refused(const CalendarError &error)
{
    QPromise<QString> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(error));
    promise.finish();
    return promise.future();
}

} // namespace

QFuture<bool> FakeCalendarStore::requestEventAccess()
{
    return QtFuture::makeReadyFuture(allowEvents);
}

QFuture<QString> FakeCalendarStore::save(const EventDraft &draft)
{
    if (!allowEvents)
        return refused(CalendarError::noAccess());
    const QString id = QStringLiteral("evt-%1").arg(saved.size() + 1);
    saved.insert(id, draft);
    return QtFuture::makeReadyFuture(id);
}

QFuture<bool> FakeCalendarStore::eventExists(const QString &id)
{
    return QtFuture::makeReadyFuture(saved.contains(id));
}

QFuture<QList<CalendarEvent>> FakeCalendarStore::events(const QDateTime &from, const QDateTime &to)
{
    QList<CalendarEvent> inWindow;
    for (const CalendarEvent &event : upcoming)
        if (event.start >= from && event.start < to)
            inWindow.append(event);
    return QtFuture::makeReadyFuture(inWindow);
}
