/*
 * Pins down how FakeCalendarStore behaves: a save is refused without access, saved drafts get ids
 * in order, and a window lists events put into upcoming by their start. Saved drafts and upcoming
 * events are kept apart, and eventExists knows only the saved ones. The answers are read straight
 * from result() with no event loop turning, so the fake has to finish its futures by itself. The
 * last test checks the texts carried by CalendarError::noCalendar.
 */
#include "Calendar/CalendarError.h"
#include "Calendar/FakeCalendarStore.h"

#include <QtTest>

namespace {

const QDateTime kFrom(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC);

CalendarEvent startingAt(const QString &id, const QDateTime &start)
{
    CalendarEvent event;
    event.id = id;
    event.start = start;
    event.end = start.addSecs(1800);
    return event;
}

EventDraft draftNamed(const QString &title)
{
    EventDraft draft;
    draft.title = title;
    draft.start = kFrom;
    draft.end = kFrom.addSecs(3600);
    return draft;
}

} // namespace

class TestFakeCalendarStore : public QObject {
    Q_OBJECT
private slots:
    void savesAreNumberedFromOneAndOnlyTheyExist()
    {
        FakeCalendarStore store;
        store.allowEvents = true;
        store.upcoming = {startingAt("meeting", kFrom)};
        QCOMPARE(store.requestEventAccess().result(), true);
        QCOMPARE(store.save(draftNamed("Demo")).result(), QString("evt-1"));
        QCOMPARE(store.save(draftNamed("Review")).result(), QString("evt-2"));
        QCOMPARE(store.saved.value("evt-2").title, QString("Review"));
        QCOMPARE(store.eventExists("evt-1").result(), true);
        // An event listed in upcoming was never saved, so its id is unknown here.
        QCOMPARE(store.eventExists("meeting").result(), false);
    }

    void withoutAccessASaveFailsAndKeepsNothing()
    {
        FakeCalendarStore store;
        store.defaultName = "Personal";
        QCOMPARE(store.requestEventAccess().result(), false);
        QFuture<QString> saving = store.save(draftNamed("Demo"));
        try {
            // waitForFinished rethrows the exception stored in the future, which is why the
            // failure shows up here and not at the save call.
            saving.waitForFinished();
            QFAIL("a save without access went through");
        } catch (const CalendarError &error) {
            QCOMPARE(error.errorCase(), CalendarError::Case::noAccess);
            QCOMPARE(error.sentence(), QString("Velt can't reach your calendar. Check that Evolution Data Server, "
                                               "your desktop's calendar service, is running."));
        }
        QVERIFY(store.saved.isEmpty());
        // The default calendar's name can be read even though access was refused.
        QCOMPARE(store.defaultCalendarName(), std::optional<QString>("Personal"));
    }

    void theWindowHoldsWhatStartsInIt_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<bool>("listed");
        // The window is half open: with 61 seconds from 09:00:00, a start at 09:00:00 is in and
        // one at 09:01:01 is out.
        QTest::newRow("starting exactly at the window's start") << kFrom << true;
        QTest::newRow("starting inside") << kFrom.addSecs(30) << true;
        QTest::newRow("starting exactly at the window's end") << kFrom.addSecs(61) << false;
        // startingAt gives each event 1800 seconds, so this one runs from 08:59 to 09:29 and
        // overlaps the window. It is still left out, because the start alone decides.
        QTest::newRow("begun before and still running") << kFrom.addSecs(-60) << false;
    }

    void theWindowHoldsWhatStartsInIt()
    {
        QFETCH(QDateTime, start);
        QFETCH(bool, listed);
        FakeCalendarStore store;
        store.upcoming = {startingAt("a", start)};
        QCOMPARE(store.events(kFrom, kFrom.addSecs(61)).result().size(), listed ? 1 : 0);
    }

    void noCalendarSaysWhereToChooseOne()
    {
        const CalendarError error = CalendarError::noCalendar("default calendar \"system-calendar\" is read-only");
        QCOMPARE(error.errorCase(), CalendarError::Case::noCalendar);
        QCOMPARE(error.sentence(), QString("There's no default calendar. Choose one in Evolution: a calendar's "
                                           "Properties ▸ Mark as default calendar."));
        QCOMPARE(error.details(), QString("default calendar \"system-calendar\" is read-only"));
    }
};

QTEST_GUILESS_MAIN(TestFakeCalendarStore)
#include "tst_fakecalendarstore.moc"
