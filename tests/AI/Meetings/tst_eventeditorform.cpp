// The rules of the sheet in which an event is checked before it is added: the end that follows the start,
// the zones offered, the attendee field and notes, and the add handed to the calendar controller.
#include "AI/Meetings/EventEditorForm.h"
#include "CalendarRig.h"
#include "Support/PinnedZone.h"

namespace {

// Builds the state a form edits straight from a draft, so the tests of start, end and zones need
// neither an open page nor a clicked chip. The braces fill CalendarEditing by position, so a
// change in the order of its members has to be followed here.
CalendarEditing editingOf(EventDraft draft)
{
    return {QStringLiteral("p"), QStringLiteral("friday-3pm"), std::move(draft), QStringLiteral("Personal"), {}};
}

// Both times fall on 7 March 2025, so a "to" earlier than "from" gives an end before the start,
// which one row relies on. The zone goes into both times and into the draft's own field, so the
// three agree. The day is before the 2025 change to summer time in Europe and the United States,
// which fits the CET, PST and EST labels expected below.
EventDraft timed(QTime from, QTime to, bool allDay = false, QTimeZone zone = QTimeZone("Europe/Paris"))
{
    EventDraft draft;
    draft.title = QStringLiteral("Acme Renewal — Demo");
    draft.start = QDateTime(QDate(2025, 3, 7), from, zone);
    draft.end = QDateTime(QDate(2025, 3, 7), to, zone);
    draft.allDay = allDay;
    draft.timeZone = zone;
    return draft;
}

} // namespace

class TestEventEditorForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The zone rows expect Europe/Berlin as the system's zone; without the pin their labels and
    // counts would depend on the machine that runs them.
    void initTestCase() { PinnedZone::pin("Europe/Berlin"); }

    void movingTheStartKeepsTheLengthAndAtLeastTheLeast_data()
    {
        QTest::addColumn<QTime>("from");
        QTest::addColumn<QTime>("to");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<qint64>("moveBy");
        QTest::addColumn<qint64>("length");
        // 10:00 to 10:05 is 300 s. The start moves an hour to 11:00 and the end lands on 11:15,
        // since 900 s is the least length a timed event keeps after such a move.
        QTest::newRow("five minutes become fifteen") << QTime(10, 0) << QTime(10, 5) << false << qint64(3600)
                                                     << qint64(900);
        QTest::newRow("two hours stay") << QTime(10, 0) << QTime(12, 0) << false << qint64(3600) << qint64(7200);
        // The length going in is -3600 s, and the least length replaces it: the start goes to
        // 10:01 and the end to 10:16.
        QTest::newRow("an end before the start") << QTime(10, 0) << QTime(9, 0) << false << qint64(60)
                                                 << qint64(900);
        // Start and end are the same moment, a length of zero, yet the least for an all-day event
        // is 86400 s and not 900 s.
        QTest::newRow("all day keeps a day") << QTime(9, 0) << QTime(9, 0) << true << qint64(86400) << qint64(86400);
    }

    void movingTheStartKeepsTheLengthAndAtLeastTheLeast()
    {
        QFETCH(QTime, from);
        QFETCH(QTime, to);
        QFETCH(bool, allDay);
        QFETCH(qint64, moveBy);
        QFETCH(qint64, length);
        CalendarRig rig;
        EventEditorForm form(*rig.controller, editingOf(timed(from, to, allDay)));
        form.setStart(form.draft().start.addSecs(moveBy));
        QCOMPARE(form.draft().start.secsTo(form.draft().end), length);
        // An end set by hand follows another rule than a moved start: one before the start is
        // pulled up to the start itself, with no least length added. In the two-hour row the start
        // is 11:00 by now, the end asked for is 10:59 and the end kept is 11:00, so a length of
        // zero is accepted here.
        form.setEnd(form.draft().start.addSecs(-60));
        QCOMPARE(form.draft().end, form.draft().start);
    }

    // The expected order is the draft's zone, the system's zone, then a common list that opens
    // with Los Angeles. A zone that fills two of these roles takes one place: Nairobi fills a role
    // of its own and gives 14, while Berlin (also the system's) and New York (also common) give
    // 13. Labels show the zone's name with spaces for underscores.
    void theZonesOfferTheDraftsFirstAndEachOnce_data()
    {
        QTest::addColumn<QByteArray>("draftZone");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("an uncommon zone") << QByteArray("Africa/Nairobi")
                                          << QStringList{"Africa/Nairobi (EAT)", "Europe/Berlin (CET)",
                                                         "America/Los Angeles (PST)"}
                                          << 14;
        QTest::newRow("the system's zone") << QByteArray("Europe/Berlin")
                                           << QStringList{"Europe/Berlin (CET)", "America/Los Angeles (PST)"} << 13;
        QTest::newRow("a common zone") << QByteArray("America/New_York")
                                       << QStringList{"America/New York (EST)", "Europe/Berlin (CET)",
                                                      "America/Los Angeles (PST)"}
                                       << 13;
    }

    void theZonesOfferTheDraftsFirstAndEachOnce()
    {
        QFETCH(QByteArray, draftZone);
        QFETCH(QStringList, first);
        QFETCH(int, count);
        CalendarRig rig;
        EventEditorForm form(*rig.controller, editingOf(timed(QTime(10, 0), QTime(11, 0), false, QTimeZone(draftZone))));
        QStringList labels;
        for (const auto &choice : form.zones())
            labels << choice.label;
        // Only the head of the list is compared in order; the count and the set below cover the
        // rest without fixing its order.
        QCOMPARE(labels.mid(0, first.size()), first);
        QCOMPARE(labels.size(), count);
        QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
    }

    void theAttendeeFieldAndTheNotesMakeOneAttendeeLine_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("attendees");
        QTest::addColumn<QString>("saved");
        // Commas and semicolons both part names, each name is trimmed and blank ones are dropped.
        // The line is then joined with commas alone and set off from the notes by a blank line.
        QTest::newRow("separators and blanks") << "Agenda" << "Ana, Bo; ; Chris " << QStringList{"Ana", "Bo", "Chris"}
                                               << "Agenda\n\nAttendees: Ana, Bo, Chris";
        QTest::newRow("only separators") << "Agenda" << " ;, ;" << QStringList{} << "Agenda";
        // The old line goes together with the blank lines after it, so saving again does not pile
        // up attendee lines or empty space.
        QTest::newRow("an old line is replaced") << "Agenda\nAttendees: Old\n\n" << "Ana, Bo"
                                                 << QStringList{"Ana", "Bo"} << "Agenda\n\nAttendees: Ana, Bo";
        // With no text before it the line gets one line feed in front, not the two that follow a
        // text.
        QTest::newRow("empty notes") << "" << "Ana" << QStringList{"Ana"} << "\nAttendees: Ana";
        QTest::newRow("an old line and none now") << "Agenda\nAttendees: Old" << "" << QStringList{} << "Agenda";
        // With no attendee line to remove and none to add, the notes are left as typed, trailing
        // blanks included.
        QTest::newRow("a line of blanks stays") << "Agenda\n  " << "" << QStringList{} << "Agenda\n  ";
    }

    void theAttendeeFieldAndTheNotesMakeOneAttendeeLine()
    {
        QFETCH(QString, notes);
        QFETCH(QString, field);
        QFETCH(QStringList, attendees);
        QFETCH(QString, saved);
        CalendarRig rig(Pages{{"p", "Demo Friday 3pm.\n"}});
        rig.open(QStringLiteral("p"));
        QVERIFY(rig.settled(rig.controller->chipClicked(QStringLiteral("friday-3pm"))));
        // Checked before the next line dereferences it: QVERIFY leaves the test when the click has
        // opened no editing.
        QVERIFY(rig.controller->editing());
        EventEditorForm form(*rig.controller, *rig.controller->editing());
        form.setNotes(notes);
        form.setAttendeesText(field);
        QVERIFY(rig.settled(form.add()));
        QVERIFY(!form.saving());
        // The count comes first because first() needs a list that is not empty; it also shows that
        // one add saves one event.
        QCOMPARE(rig.calendar.saved.size(), 1);
        QCOMPARE(rig.calendar.saved.first().attendees, attendees);
        QCOMPARE(rig.calendar.saved.first().notes, saved);
    }

    void addingWaitsForATitleAndForTheAddUnderWay_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("a tab") << "\t" << false;
        QTest::newRow("a letter") << "x" << true;
    }

    void addingWaitsForATitleAndForTheAddUnderWay()
    {
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        CalendarRig rig(Pages{{"p", "Demo Friday 3pm.\n"}});
        rig.open(QStringLiteral("p"));
        QVERIFY(rig.settled(rig.controller->chipClicked(QStringLiteral("friday-3pm"))));
        EventEditorForm form(*rig.controller, *rig.controller->editing());
        form.setTitle(title);
        QCOMPARE(form.canAdd(), enabled);
        if (!enabled)
            return;
        // The future is held unsettled so that the state in between can be seen: while the add is
        // under way saving() is true and canAdd() is false, which keeps a second click from adding
        // the event twice.
        const QFuture<void> adding = form.add();
        QVERIFY(form.saving() && !form.canAdd());
        QVERIFY(rig.settled(adding));
        // The title is still there after the add, so the form allows another one; it does not lock
        // itself once it has succeeded.
        QVERIFY(form.canAdd());
    }

    void aFailedAddShowsItsSentenceAndKeepsTheEdits()
    {
        CalendarRig rig(Pages{{"p", "Demo Friday 3pm.\n"}});
        rig.open(QStringLiteral("p"));
        QVERIFY(rig.settled(rig.controller->chipClicked(QStringLiteral("friday-3pm"))));
        EventEditorForm form(*rig.controller, *rig.controller->editing());
        QCOMPARE(form.calendarName(), std::optional<QString>("Personal"));
        // Access is withdrawn after the form is open, so the refusal meets the add and not the
        // chip click.
        rig.calendar.allowEvents = false;
        form.setTitle(QStringLiteral("Edited"));
        // A refused add still settles its future; the failure is read from error(), and the title
        // typed before it must survive so that the user can try again.
        QVERIFY(rig.settled(form.add()));
        QVERIFY(form.error());
        QCOMPARE(form.draft().title, QStringLiteral("Edited"));
        // Cancelling ends the controller's editing and clears the form's error as well, so an old
        // sentence is not left behind.
        form.cancel();
        QVERIFY(!rig.controller->editing());
        QCOMPARE(form.error(), std::nullopt);
    }
};

QTEST_MAIN(TestEventEditorForm)
#include "tst_eventeditorform.moc"
