#pragma once

#include "Calendar/CalendarStore.h"

#include <QtTest>

// What the calendar stores' tests share: waiting for a store's answer, and the draft every store must give
// back as it was saved.

template <typename T>
T settled(QFuture<T> future)
{
    [[maybe_unused]] const bool done = QTest::qWaitFor([&] { return future.isFinished(); }, 60'000);
    return future.result();
}

// A draft as the event sheet makes one: notes, a page's link and attendees that are never written.
inline EventDraft demoDraft(const QDateTime &start, const QDateTime &end, bool allDay)
{
    EventDraft draft;
    draft.title = "Demo";
    draft.start = start;
    draft.end = end;
    draft.allDay = allDay;
    draft.timeZone = QTimeZone("Europe/Berlin");
    draft.notes = "From Velt: “Plan”";
    draft.attendees = {"Ann Lee"};
    draft.url = QUrl("velt://page/1234");
    return draft;
}

// The window around the draft's start holds it alone, as saved under `id`.
inline void compareReadBack(const QList<CalendarEvent> &events, const QString &id, const EventDraft &draft)
{
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].id, id);
    QCOMPARE(events[0].title, draft.title);
    QCOMPARE(events[0].start, draft.start);
    QCOMPARE(events[0].end, draft.end);
    QCOMPARE(events[0].url, draft.url);
}
