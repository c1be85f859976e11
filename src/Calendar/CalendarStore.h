#pragma once

#include "Calendar/CalendarEvent.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

// The application's only door to the user's calendar; one store serves the calendar controller and the meeting
// prompt alike. Every operation returns at once: its future is fulfilled on the main thread, so a continuation
// needs no context.
// Thread: made and called on the main thread. Failure: `save` fails its future with a CalendarError or the
// service's own VeltError; the other operations never fail (a failure reads as "no access", "exists", "none").
class CalendarStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // How long a store lets one call take before it gives the call up and answers as it can.
    static constexpr std::chrono::seconds callLimit{10};

    // Whether the application may read and write the user's events.
    virtual QFuture<bool> requestEventAccess() = 0;
    // The name of the calendar new events go to; absent when there is none (or none is known yet).
    virtual std::optional<QString> defaultCalendarName() const = 0;
    // Adds the event and gives its identifier, which eventExists accepts.
    virtual QFuture<QString> save(const EventDraft &draft) = 0;
    // Whether the event with that identifier is still in the calendar; true when the store can't look.
    virtual QFuture<bool> eventExists(const QString &id) = 0;
    // The events of the window, in the calendar's order.
    virtual QFuture<QList<CalendarEvent>> events(const QDateTime &from, const QDateTime &to) = 0;

signals:
    // The calendar's events changed (here or in another program); a burst of changes is told once.
    void changed();
};
