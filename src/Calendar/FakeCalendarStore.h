#pragma once

#include "Calendar/CalendarStore.h"

#include <QMap>

// A calendar in memory for tests and for whatever runs without the desktop's: it answers from the fields its
// owner sets and keeps every draft saved.
// Thread: main thread, like every store. Failure: `save` fails with CalendarError::noAccess while events are
// not allowed; nothing else fails.
class FakeCalendarStore final : public CalendarStore {
    Q_OBJECT
public:
    using CalendarStore::CalendarStore;

    bool allowEvents = false;
    // Every draft saved, by the identifier save gave it ("evt-1", "evt-2", …).
    QMap<QString, EventDraft> saved;
    // What events() serves: those starting in the window, in list order.
    QList<CalendarEvent> upcoming;
    std::optional<QString> defaultName;

    QFuture<bool> requestEventAccess() override;
    std::optional<QString> defaultCalendarName() const override { return defaultName; }
    QFuture<QString> save(const EventDraft &draft) override;
    QFuture<bool> eventExists(const QString &id) override;
    QFuture<QList<CalendarEvent>> events(const QDateTime &from, const QDateTime &to) override;

    // Tells the store's watchers that the calendar changed, as a service does.
    void announceChange() { emit changed(); }
};
