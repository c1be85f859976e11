#pragma once

#include "Calendar/CalendarStore.h"

class Clock;

// Which calendar a run uses, decided once: the desktop's (Evolution Data Server) when its service lists a
// calendar, else our own "calendar.ics" in the support folder.
// Thread: main thread. Failure: none; a service that can't be reached means our own file.
namespace CalendarStoreChoice {

// The chosen store, made with `owner` as its parent; the future is fulfilled on the main thread (cancelled when
// the owner goes first). The service is asked on the calendar thread, so the window never waits for it.
QFuture<CalendarStore *> choose(Clock &clock, const QString &supportFolder, QObject *owner);

} // namespace CalendarStoreChoice
