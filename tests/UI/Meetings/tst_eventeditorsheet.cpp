// The sheet in which an event from a date chip is checked before it is added: it shows the draft in the event's
// own zone, drags the end along with the start, waits while adding, keeps the user's edits when the calendar
// refuses, and however it is closed, the controller edits nothing afterwards.
#include "AI/Meetings/CalendarRig.h"
#include "AI/Meetings/EventEditorForm.h"
#include "AI/Meetings/MeetingsFeature.h"
#include "App/Core/SheetHost.h"
#include "Support/PinnedZone.h"
#include "Support/WindowFixture.h"
#include "UI/Meetings/EventEditorSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The length is in seconds and the zone is taken from the start, so the two can't disagree. The
// key comes from the title, so events with different titles count as different chips.
CalendarEditing editingOf(const QString &title, const QDateTime &start, qint64 length, bool allDay)
{
    EventDraft draft;
    draft.title = title;
    draft.start = start;
    draft.end = start.addSecs(length);
    draft.allDay = allDay;
    draft.timeZone = start.timeZone();
    draft.notes = QStringLiteral("From Velt: “Demo Friday 3pm.”");
    draft.attendees = {QStringLiteral("Ana"), QStringLiteral("bo@example.com")};
    return {QStringLiteral("p"), DetectedDate::key(title), draft, QStringLiteral("Personal"), {}};
}

// The wall-clock time a date field shows.
QString shownIn(const QDateTimeEdit *field) { return field->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

} // namespace

class TestEventEditorSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With the system in Berlin, a sheet that ignored the event's zone would show 15:00 in New
    // York as 21:00, so the first row would catch it.
    void initTestCase() { PinnedZone::pin("Europe/Berlin"); }

    void theSheetShowsTheDraftInItsZoneAndTheEndFollowsTheStart_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("starts");
        // The end shown after the test moves the start on by an hour. For the first row, 15:00
        // becomes 16:00, and 3600 seconds later it is 17:00.
        QTest::addColumn<QString>("movedEnds");
        // Berlin is the system's zone: the event's own zone is what the times are read in.
        QTest::newRow("a timed event in New York") << QByteArray("America/New_York") << false << qint64(3600)
                                                   << "2025-03-07 15:00" << "2025-03-07 17:00";
        // Three hundred seconds would end at 16:05 once the start is moved to 16:00. The expected
        // 16:15 shows that the sheet keeps at least a quarter of an hour between the two.
        QTest::newRow("a short event is stretched") << QByteArray("Europe/Berlin") << false << qint64(300)
                                                    << "2025-03-07 15:00" << "2025-03-07 16:15";
        // A length of 86400 seconds is one day, so moving the start to 16:00 on the 7th puts the
        // end at 16:00 on the 8th.
        QTest::newRow("an all-day event keeps its day") << QByteArray("Europe/Berlin") << true << qint64(86400)
                                                        << "2025-03-07 15:00" << "2025-03-08 16:00";
    }

    void theSheetShowsTheDraftInItsZoneAndTheEndFollowsTheStart()
    {
        QFETCH(QByteArray, zone);
        QFETCH(bool, allDay);
        QFETCH(qint64, length);
        QFETCH(QString, starts);
        QFETCH(QString, movedEnds);
        CalendarRig rig;
        const QDateTime start(QDate(2025, 3, 7), QTime(15, 0), QTimeZone(zone));
        // The controller must hold the event before the sheet is built, because the sheet is given
        // only the controller to read it from.
        rig.controller->setEditing(editingOf(QStringLiteral("Acme Renewal — Demo"), start, length, allDay));
        EventEditorSheet sheet(*rig.controller, rig.model->window().palette());
        sheet.show();

        QCOMPARE(sheet.titleField()->text(), QStringLiteral("Acme Renewal — Demo"));
        QCOMPARE(sheet.calendarLabel()->text(), QStringLiteral("Personal"));
        QCOMPARE(sheet.allDayBox()->isChecked(), allDay);
        QCOMPARE(shownIn(sheet.startsField()), starts);
        QCOMPARE(sheet.attendeesField()->text(), QStringLiteral("Ana, bo@example.com"));
        QCOMPARE(sheet.notesField()->toPlainText(), QStringLiteral("From Velt: “Demo Friday 3pm.”"));
        QVERIFY(!sheet.errorLabel()->isVisible());
        QCOMPARE(sheet.zoneBox()->isVisible(), !allDay);
        // The zone's id is shown with spaces for underscores and with the abbreviation in force on
        // that day, as in "America/New York (EST)". A summer date would need EDT or CEST here.
        if (!allDay)
            QCOMPARE(sheet.zoneBox()->currentText(),
                     QString::fromUtf8(zone).replace(u'_', u' ') + (zone == "Europe/Berlin" ? " (CET)" : " (EST)"));

        // An hour later, typed as the zone's wall clock: the same instant there, and the end comes along.
        sheet.startsField()->setDateTime(sheet.startsField()->dateTime().addSecs(3600));
        // Compares instants, so a field value read in the system's zone instead of the event's
        // would fail in the New York row.
        QCOMPARE(sheet.form().draft().start, start.addSecs(3600));
        QCOMPARE(shownIn(sheet.endsField()), movedEnds);
        // The earliest end allowed moves with the start, so the end can't be set before it.
        QCOMPARE(sheet.endsField()->minimumDateTime(), sheet.startsField()->dateTime());
    }

    void addingWaitsForTheCalendarAndARefusalKeepsTheEdits_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the calendar takes it") << true;
        QTest::newRow("the calendar refuses") << false;
    }

    void addingWaitsForTheCalendarAndARefusalKeepsTheEdits()
    {
        QFETCH(bool, allowed);
        // The page's own text provides the date: "Friday 3pm" is found in it, and the chip is then
        // clicked by that key.
        CalendarRig rig(Pages{{"p", "Demo Friday 3pm.\n"}});
        rig.open(QStringLiteral("p"));
        // The click is finished only once the rig has settled, and the sheet built below needs the
        // event it leaves in the controller.
        QVERIFY(rig.settled(rig.controller->chipClicked(DetectedDate::key(QStringLiteral("Friday 3pm")))));
        rig.calendar.allowEvents = allowed;
        EventEditorSheet sheet(*rig.controller, rig.model->window().palette());
        sheet.show();

        // A title of blanks can't be added.
        sheet.titleField()->selectAll();
        // The typed blanks replace the selected title, so the field is not empty but holds nothing
        // except spaces, and that must disable Add just the same.
        QTest::keyClicks(sheet.titleField(), QStringLiteral("  "));
        QVERIFY(!sheet.addButton()->isEnabled());
        sheet.titleField()->selectAll();
        QTest::keyClicks(sheet.titleField(), QStringLiteral("Demo with Acme"));
        sheet.attendeesField()->selectAll();
        // Attendees may be separated by a semicolon as well as by the comma the sheet itself
        // writes; the saved event has to list Ana and Bo as two people.
        QTest::keyClicks(sheet.attendeesField(), QStringLiteral("Ana; Bo"));
        QVERIFY(sheet.addButton()->isEnabled());

        QTest::keyClick(sheet.titleField(), Qt::Key_Return);
        // Return in the title field starts the adding at once, while the calendar's answer comes
        // through the event loop, so the waiting state is checked before any events are run.
        QVERIFY(sheet.form().saving());
        QVERIFY(!sheet.addButton()->isEnabled());
        // Cancel stays available while the calendar is being waited for; only Add is blocked,
        // which prevents a second add.
        QVERIFY(sheet.cancelButton()->isEnabled());
        QTRY_VERIFY(!sheet.form().saving());
        QCOMPARE(rig.calendar.saved.size(), allowed ? 1 : 0);
        if (allowed) {
            QCOMPARE(rig.calendar.saved.first().title, QStringLiteral("Demo with Acme"));
            QCOMPARE(rig.calendar.saved.first().attendees, QStringList({"Ana", "Bo"}));
            // Success ends the editing in the controller, while a refusal keeps it and attaches
            // the error, as checked below.
            QVERIFY(!rig.controller->editing());
            return;
        }
        // The controller's own sentence, above the buttons, with everything the user typed still there.
        QVERIFY(rig.controller->editing() && rig.controller->editing()->error);
        QVERIFY(sheet.errorLabel()->isVisible());
        QCOMPARE(sheet.errorLabel()->text(), *rig.controller->editing()->error);
        QCOMPARE(sheet.titleField()->text(), QStringLiteral("Demo with Acme"));
        // The field keeps the text as typed, semicolon included, and isn't rewritten from the
        // parsed names.
        QCOMPARE(sheet.attendeesField()->text(), QStringLiteral("Ana; Bo"));
        QVERIFY(sheet.addButton()->isEnabled());
    }

    void howeverTheSheetIsClosedTheEventIsNeitherEditedNorSaved_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("the window's close") << "close";
    }

    void howeverTheSheetIsClosedTheEventIsNeitherEditedNorSaved()
    {
        QFETCH(QString, how);
        ModelFixture<> m;
        BuiltWindow built(m.model, new QWidget);
        built.window.resize(1200, 800);
        built.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&built.window));
        FakeCalendarStore calendar;
        // The calendar would accept an event, so an empty list at the end means that nothing was
        // sent to it, not that it refused.
        calendar.allowEvents = true;
        CalendarController &controller = built.ai.meetings().calendar();
        // Gives the controller the fake calendar as a future that is already finished, so no real
        // calendar is opened.
        controller.setStoreMaker([&calendar](QObject *) { return QtFuture::makeReadyFuture<CalendarStore *>(&calendar); });

        const QDateTime start(QDate(2025, 3, 7), QTime(15, 0), QTimeZone("Europe/Berlin"));
        controller.setEditing(editingOf(QStringLiteral("Demo"), start, 1800, false));
        EventEditorSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = built.window.findChild<EventEditorSheet *>()) && sheet->isVisible());
        QCOMPARE(sheet->titleField()->text(), QStringLiteral("Demo"));
        // Another chip's event, asked for while the sheet stands, gets a sheet of its own in its place.
        const QPointer<EventEditorSheet> first(sheet);
        controller.setEditing(editingOf(QStringLiteral("Review"), start.addDays(3), 3600, false));
        // The guarded pointer turns null when the first sheet is deleted. Waiting for that first
        // keeps the lookup below from finding the old sheet again.
        QTRY_VERIFY(!first);
        QTRY_VERIFY((sheet = built.window.findChild<EventEditorSheet *>()) && sheet->isVisible());
        QCOMPARE(sheet->titleField()->text(), QStringLiteral("Review"));
        // Three days after Friday 7 March is the 10th, still at 15:00, which shows that the new
        // sheet has the second event's times and not just its title.
        QCOMPARE(shownIn(sheet->startsField()), QStringLiteral("2025-03-10 15:00"));

        sheet->titleField()->selectAll();
        // Leaves an unsaved change in the sheet, so that closing it has something it could wrongly
        // save.
        QTest::keyClicks(sheet->titleField(), QStringLiteral("Changed"));
        const QPointer<EventEditorSheet> shown(sheet);
        if (how == "cancel")
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            sheet->close();
        // Checked without running the event loop: each way of closing must clear the controller
        // and the shown sheet at once. Only the deletion of the widget may come later.
        QCOMPARE(controller.editing(), std::nullopt);
        QCOMPARE(m.model.sheets().shown(), std::nullopt);
        QTRY_VERIFY(!shown);
        QVERIFY(calendar.saved.isEmpty());
    }
};

QTEST_MAIN(TestEventEditorSheet)
#include "tst_eventeditorsheet.moc"
