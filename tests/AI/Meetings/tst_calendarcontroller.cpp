// The date chips of the open page and what a chip becomes: the marks sent to the page, the sheet a click
// opens, the add that records the event, and the records file that remembers it.
#include "AI/AIFeatures.h"
#include "AI/Meetings/MeetingPrompt.h"
#include "AI/Meetings/MeetingsFeature.h"
#include "App/Core/AppServices.h"
#include "App/Core/SheetHost.h"
#include "Calendar/CalendarError.h"
#include "CalendarRig.h"
#include "Platform/OffThread.h"

#include <QFile>

namespace {

// A calendar whose look-ups wait until the test answers them, as a hanging service's do.
class HeldLookups final : public CalendarStore {
public:
    // One promise for each look-up, in the order asked. Answered ones stay in the list, so its
    // size is the number of times the calendar was asked so far.
    QList<std::shared_ptr<QPromise<bool>>> asked;
    QFuture<bool> requestEventAccess() override { return QtFuture::makeReadyFuture(true); }
    std::optional<QString> defaultCalendarName() const override { return QStringLiteral("Personal"); }
    QFuture<QString> save(const EventDraft &) override { return QtFuture::makeReadyFuture(QString()); }
    QFuture<QList<CalendarEvent>> events(const QDateTime &, const QDateTime &) override
    {
        return QtFuture::makeReadyFuture(QList<CalendarEvent>());
    }
    QFuture<bool> eventExists(const QString &) override
    {
        asked.append(std::make_shared<QPromise<bool>>());
        // A started promise that is not finished leaves its future pending, so the controller
        // waits until answerAll.
        asked.last()->start();
        return asked.last()->future();
    }
    void answerAll(bool exists)
    {
        // Promises answered in an earlier round are still in the list and are skipped, as each
        // takes one answer.
        for (const auto &promise : std::as_const(asked))
            if (!promise->future().isFinished()) {
                promise->addResult(exists);
                promise->finish();
            }
    }
};

} // namespace

class TestCalendarController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theOpenPageGetsAChipForEachDateWorthOne_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("chips");
        // The rig's clock stands at Monday 3 March 2025, 09:00 UTC. A chip carries the words as
        // typed, not the day they come to.
        QTest::newRow("a demo") << "Demo Friday 3pm.\n" << QStringList{"Friday 3pm"};
        // The question loses its date without affecting the line after it.
        QTest::newRow("a question gets none") << "Call Friday?\nDemo Friday 3pm.\n" << QStringList{"Friday 3pm"};
        // The date belongs to the question, and the answer behind it on the same line does not
        // bring the chip back.
        QTest::newRow("a question with a date") << "Is the review on 5 March? Yes.\n" << QStringList{};
        // "tomorrow" is too loose for a chip by itself; the next row shows that an hour makes it
        // worth one.
        QTest::newRow("tomorrow alone") << "Let us meet tomorrow\n" << QStringList{};
        QTest::newRow("tomorrow with an hour") << "Let us meet tomorrow at 10\n" << QStringList{"tomorrow at 10"};
        QTest::newRow("the recording's marker") << "*Recorded 12 March 2025 · 14:05*\n" << QStringList{};
        QTest::newRow("no dates") << "Nothing to see\n" << QStringList{};

        // A meeting note as the meeting prompt opens it and the recorder finishes it.
        const QString transcript = "## Transcript\n\n*Recorded Mar 3, 2025, 9:00 AM · 1:07*\n\n"
                                   "**0:04 Me:** Shall we demo Friday 3pm?\n\n**0:18 Ann Lee:** Review 5 March 10:00.\n\n"
                                   "**1:07 Me:** Bye.\n";
        // The recording's date and time appear in both the link's text and its file name, so
        // either could give a chip if links were read like prose.
        const QString audio = "Audio: [Standup recording 2025-03-03 09.00.m4a]"
                              "(Standup.assets/Standup%20recording%202025-03-03%2009.00.m4a)\n";
        // The spoken "Review 5 March 10:00" gives a chip in an ordinary note, as a later test
        // shows, but not inside a transcript.
        QTest::newRow("a transcript's lines") << transcript << QStringList{};
        // The line above the transcript keeps its chip, so the transcript hides its own lines and
        // not the whole note.
        QTest::newRow("a transcript with its audio")
            << "Offsite 7 March 2pm.\n\n" + transcript + "\n" + audio << QStringList{"7 March 2pm"};
        // The next heading ends the transcript, and dates count again from there.
        QTest::newRow("the section after a transcript")
            << transcript + "\n# Next steps\n\nDemo Friday 3pm.\n" << QStringList{"Friday 3pm"};
        QTest::newRow("the audio link on its own") << audio + "Demo Friday 3pm.\n" << QStringList{"Friday 3pm"};
        // Both the link's words and its address hold 5 March and are passed over, while the rest
        // of the same line is still read.
        QTest::newRow("a link's text and address")
            << "See [the plan of 5 March](https://example.com/plans/2025-03-05), demo Friday 3pm.\n"
            << QStringList{"Friday 3pm"};
        // The definition at the bottom holds dates in its address and in its quoted title, and
        // neither gives a chip.
        QTest::newRow("a reference link and its definition")
            << "See [5 March][plan].\n\n[plan]: https://example.com/2025-03-05 \"Plan of 6 March\"\n"
            << QStringList{};
        // An address counts as a link without any brackets too. Both contain something that looks
        // like a day with an hour.
        QTest::newRow("an autolink and a bare address")
            << "<https://example.com/plan?at=Friday,3pm> and https://example.com/minutes-5-march-10am: demo 7 March 2pm.\n"
            << QStringList{"7 March 2pm"};
        QTest::newRow("a date beside a link keeps its chip")
            << "Lunch 5 March 1pm with [Ann](mailto:ann@example.com).\n" << QStringList{"5 March 1pm"};
        // A half-hour meeting, 1800 seconds from 14:00. MeetingPrompt::body writes the note from
        // it, so the rows below follow the form of real meeting notes.
        CalendarEvent meeting;
        meeting.title = QStringLiteral("Standup");
        meeting.start = QDateTime(QDate(2025, 3, 3), QTime(14, 0), Qt::UTC);
        meeting.end = meeting.start.addSecs(1800);
        // The note's Date line tells when the meeting itself is, so it gets no chip; the demo line
        // added below it does.
        QTest::newRow("a meeting note's own date, nobody else invited")
            << MeetingPrompt::body(meeting) + "Demo Friday 3pm.\n" << QStringList{"Friday 3pm"};
        // With someone else invited the same must hold, as the text from the prompt can differ
        // once the meeting has people.
        meeting.setPeople({CalendarPerson{QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com"), false}});
        QTest::newRow("a meeting note's own date")
            << MeetingPrompt::body(meeting) + "Demo Friday 3pm.\n" << QStringList{"Friday 3pm"};
        // Notes may also have the Date line directly under the line before it. The replacement
        // works on a copy of the body and takes the blank line out to build that form.
        QTest::newRow("a meeting note's own date, made before the blank line parted it")
            << QString(MeetingPrompt::body(meeting)).replace(QStringLiteral("\n\nDate: "), QStringLiteral("\nDate: ")) +
                   "Demo Friday 3pm.\n"
            << QStringList{"Friday 3pm"};
        // A line that merely starts with "Date:" is not enough to be passed over. Outside a
        // meeting note's opening it is the user's own text and keeps its chip.
        QTest::newRow("a date line the user wrote further down")
            << "Offsite plans\nDate: 7 March 2pm\n" << QStringList{"7 March 2pm"};
    }

    void theOpenPageGetsAChipForEachDateWorthOne()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, chips);
        CalendarRig rig(Pages{{"p", body}});
        rig.open(QStringLiteral("p"));
        // The marks are worked out asynchronously, so the test waits for the future before it
        // looks at the page's calls.
        QVERIFY(rig.settled(rig.controller->pushMarks()));
        // An empty list and no list differ here: lastMarks gives no value when nothing was sent,
        // so the rows without chips still require an empty list to reach the page.
        QCOMPARE(rig.lastMarks(), std::optional<QStringList>(chips));
    }

    void aResultForAPageLeftIsDropped()
    {
        CalendarRig rig(Pages{{"a", "Demo Friday 3pm.\n"}, {"b", "Review 5 March 10:00\n"}});
        rig.open(QStringLiteral("a"));
        // Nothing is awaited yet. Page b opens while the result for page a is still on its way,
        // which is the case under test.
        const QFuture<void> first = rig.controller->pushMarks();
        rig.open(QStringLiteral("b"));
        const QFuture<void> second = rig.controller->pushMarks();
        // The dropped push must finish its future as well, or whoever waits on it would hang.
        QVERIFY(rig.settled(first) && rig.settled(second));
        // One send for two pushes: the dates of page a are neither shown on page b nor, as checked
        // below, remembered in found().
        QCOMPARE(rig.marksSent(), 1);
        QCOMPARE(rig.lastMarks(), std::optional<QStringList>(QStringList{"5 March 10:00"}));
        QVERIFY(!rig.controller->found().contains(QStringLiteral("a")));
    }

    void aChipBecomesAnEventAndShowsAsAddedWhileTheEventLasts()
    {
        CalendarRig rig(Pages{{"p", "Demo Friday 3pm.\n"}});
        rig.open(QStringLiteral("p"));
        QVERIFY(rig.settled(rig.controller->pushMarks()));
        // The key is made from the chip's own words, "friday-3pm" here, and is what the page sends
        // back on a click.
        const QString key = DetectedDate::key(QStringLiteral("Friday 3pm"));

        QVERIFY(rig.settled(rig.controller->chipClicked(key)));
        QVERIFY(rig.controller->editing());
        QCOMPARE(rig.controller->editing()->calendarName, std::optional<QString>("Personal"));
        // The suggested title joins the section's name, "Acme Renewal", with the word in front of
        // the date in the note.
        QCOMPARE(rig.controller->editing()->draft.title, QStringLiteral("Acme Renewal — Demo"));

        QVERIFY(rig.settled(rig.controller->confirm(rig.controller->editing()->draft)));
        QVERIFY(!rig.controller->editing());
        QCOMPARE(rig.model->messages().statusMessage(), std::optional<QString>("Added to Personal."));
        // The controller sends the marks again by itself after the add. That and the writing of
        // the records file may come after confirm has finished, so both are waited for.
        QTRY_COMPARE(rig.lastMarks(), std::optional<QStringList>(QStringList{"Friday 3pm (added)"}));
        QTRY_VERIFY(QFile::exists(rig.recordsFile()));

        // The second click on the same chip finds the recorded event still in the calendar, so it
        // answers on the status line and opens no sheet.
        QVERIFY(rig.settled(rig.controller->chipClicked(key)));
        QVERIFY(!rig.controller->editing());
        QCOMPARE(rig.model->messages().statusMessage(), std::optional<QString>("Already in your calendar."));

        // Emptying the calendar stands for an event deleted there. The record alone does not make
        // a chip "added": the next push looks the event up again and shows the plain chip.
        rig.calendar.saved.clear();
        QVERIFY(rig.settled(rig.controller->pushMarks()));
        QCOMPARE(rig.lastMarks(), std::optional<QStringList>(QStringList{"Friday 3pm"}));
    }

    void savesWhileTheCalendarIsSlowAskItOnceAndTheLatestGetsTheMarks()
    {
        CalendarRig rig(Pages{{"p", "Demo Friday 3pm.\n"}});
        CalendarRecords recorded;
        // A record's key is the page's id, a bar and the chip's key; its value is the event's id.
        // It has to be on disk before the page opens, since without a record there would be no
        // event to ask the calendar about.
        recorded.entries.insert(QStringLiteral("p|friday-3pm"), QStringLiteral("cal/demo"));
        CalendarRecords::save(recorded, rig.recordsFile(), rig.lib.root, rig.clock.now());
        HeldLookups calendar;
        rig.controller->setStoreMaker([&calendar](QObject *) { return QtFuture::makeReadyFuture<CalendarStore *>(&calendar); });
        rig.open(QStringLiteral("p"));
        const QFuture<void> first = rig.controller->pushMarks();
        // The question arrives on a later turn of the event loop, so the count is waited for.
        QTRY_COMPARE(calendar.asked.size(), 1);
        // This first answer says the event exists. The later round answers the opposite, so an
        // outdated answer can be told from the new one.
        calendar.answerAll(true);
        QVERIFY(rig.settled(first));

        // Three saves while the calendar is asked again: one question, and the last save's marks with its answer.
        QList<QFuture<void>> saves;
        for (int save = 0; save < 3; ++save)
            saves << rig.controller->pushMarks();
        // Two in total means one new question for the three saves.
        QTRY_COMPARE(calendar.asked.size(), 2);
        // Another turn of the event loop gives a surplus question the chance to appear before the
        // count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(calendar.asked.size(), 2);
        const qsizetype sentBefore = rig.marksSent();
        calendar.answerAll(false);
        // The futures of the saves that were overtaken must finish too, although their marks are
        // not sent.
        for (const QFuture<void> &save : std::as_const(saves))
            QVERIFY(rig.settled(save));
        // The three saves together send marks once.
        QCOMPARE(rig.marksSent(), sentBefore + 1);
        // The chip has lost its "(added)", so these marks rest on the second answer and not on the
        // first.
        QCOMPARE(rig.lastMarks(), std::optional<QStringList>(QStringList{"Friday 3pm"}));
    }

    void everyoneWaitingForTheCalendarIsAnsweredOnceItIsChosen()
    {
        // The chips and the meeting offer both ask for the store while it is still being chosen at start.
        CalendarRig rig;
        // The promise is started but has no result yet, so both callers below ask while the choice
        // is still open.
        QPromise<CalendarStore *> choosing;
        choosing.start();
        rig.controller->setStoreMaker([&choosing](QObject *) { return choosing.future(); });
        QList<CalendarStore *> answered;
        for (int caller = 0; caller < 2; ++caller)
            OffThread::then(rig.controller.get(), rig.controller->store(),
                            [&answered](CalendarStore *store) { answered << store; });
        // The result has to be added before the promise is finished, as a finished promise takes
        // no more results.
        choosing.addResult(&rig.answering);
        choosing.finish();
        QTRY_COMPARE(answered, (QList<CalendarStore *>{&rig.answering, &rig.answering}));
        // A later call gets the same store, already chosen, so its result can be read at once.
        QCOMPARE(rig.controller->store().result(), &rig.answering);
    }

    void aChipThePageNeverHadDoesNothing()
    {
        CalendarRig rig(Pages{{"p", "Demo Friday 3pm.\n"}});
        rig.open(QStringLiteral("p"));
        // The note has a date, but not this one. An unknown key opens no sheet and leaves the
        // status line empty.
        QVERIFY(rig.settled(rig.controller->chipClicked(QStringLiteral("monday-9am"))));
        QVERIFY(!rig.controller->editing());
        QCOMPARE(rig.model->messages().statusMessage(), std::nullopt);
    }

    void aFailedAddStaysWithItsSheetOrGoesToTheStatusLine_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("cancelFirst");
        QTest::addColumn<std::optional<QString>>("sheetError");
        QTest::addColumn<std::optional<QString>>("status");
        QTest::addColumn<bool>("recorded");
        const QString refused = CalendarError::noAccessSentence();
        // While the sheet is open the refusal is shown in it and the status line stays empty, so
        // the user can try again with the draft at hand.
        QTest::newRow("refused, sheet open") << false << false << std::optional(refused) << std::optional<QString>()
                                             << false;
        // With the sheet gone there is no place left for the error, so the same sentence goes to
        // the status line.
        QTest::newRow("refused after cancel") << false << true << std::optional<QString>() << std::optional(refused)
                                              << false;
        // Cancelling after the add has begun does not take it back: the event is saved and the
        // status line says so.
        QTest::newRow("saved after cancel") << true << true << std::optional<QString>()
                                            << std::optional<QString>("Added to Personal.") << true;
    }

    void aFailedAddStaysWithItsSheetOrGoesToTheStatusLine()
    {
        QFETCH(bool, allowed);
        QFETCH(bool, cancelFirst);
        QFETCH(std::optional<QString>, sheetError);
        QFETCH(std::optional<QString>, status);
        QFETCH(bool, recorded);
        CalendarRig rig(Pages{{"p", "Demo Friday 3pm.\n"}});
        rig.open(QStringLiteral("p"));
        QVERIFY(rig.settled(rig.controller->chipClicked(DetectedDate::key(QStringLiteral("Friday 3pm")))));
        QVERIFY(rig.controller->editing());
        // Access is changed after the sheet has opened, so the refusal hits the add and not the
        // click.
        rig.calendar.allowEvents = allowed;

        // The rig's calendar answers on a later turn of the event loop, so the add is still under
        // way when the next lines close the sheet.
        const QFuture<void> adding = rig.controller->confirm(rig.controller->editing()->draft);
        if (cancelFirst)
            rig.controller->setEditing(std::nullopt);
        QVERIFY(rig.settled(adding));
        QCOMPARE(rig.controller->editing() ? rig.controller->editing()->error : std::nullopt, sheetError);
        // The sheet stays only if nobody cancelled it and the add was refused; an add that
        // succeeds closes it.
        QCOMPARE(bool(rig.controller->editing()), !cancelFirst && !allowed);
        QCOMPARE(rig.model->messages().statusMessage(), status);
        QCOMPARE(rig.calendar.saved.size(), recorded ? 1 : 0);
    }

    void theRecordsFileLosesNothingAndIsNeverWrittenThrough_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("unreadable") << "unreadable";
        QTest::newRow("not strings") << "numbers";
        QTest::newRow("unreadable, its aside name taken") << "taken";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a link out of the library") << "link";
    }

    void theRecordsFileLosesNothingAndIsNeverWrittenThrough()
    {
        QFETCH(QString, kind);
        CalendarRig rig(Pages{{"p", "Demo Friday 3pm.\nReview 5 March 10:00\n"}});
        const QString file = rig.recordsFile();
        // The data folder may not exist yet, and the cases below put something into it before the
        // controller has written there.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // The first text is valid JSON whose value is not a string. The second lacks its closing
        // brace and cannot be parsed at all.
        const QByteArray before = kind == "numbers" ? QByteArray("{\"x|y\": 3}") : QByteArray("{\"x|y\": \"evt-9\"");
        const QString outside = rig.lib.dir.filePath(QStringLiteral("elsewhere.json"));
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(file));
        } else if (kind == "link") {
            QFile target(outside);
            QVERIFY(target.open(QIODevice::WriteOnly));
            // The target holds well-formed records, so in this case it is the link, not the
            // contents, that keeps the controller from using the file.
            target.write("{\"x|y\": \"evt-9\"}");
            target.close();
            QVERIFY(QFile::link(outside, file));
        } else {
            QFile bad(file);
            QVERIFY(bad.open(QIODevice::WriteOnly));
            bad.write(before);
        }
        // The name depends on the clock, which stands still here, so the test works out the same
        // name that the controller will use.
        const QString aside = CalendarRecords::asideName(file, rig.clock.now());
        if (kind == "taken") {
            QFile taken(aside);
            QVERIFY(taken.open(QIODevice::WriteOnly));
            taken.write("another");
        }

        rig.open(QStringLiteral("p"));
        // Two adds, one after the other: the second must neither lose the first one's record nor
        // set the new file aside in turn.
        for (const QString &chip : {QStringLiteral("friday-3pm"), QStringLiteral("5-march-10-00")}) {
            QVERIFY(rig.settled(rig.controller->chipClicked(chip)));
            QVERIFY(rig.controller->editing());
            QVERIFY(rig.settled(rig.controller->confirm(rig.controller->editing()->draft)));
        }
        rig.controller.reset(); // waits for its writes
        // A file that cannot be opened gives "(none)", so a missing file is not confused with an
        // empty one.
        auto contents = [](const QString &path) {
            QFile in(path);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(none)");
        };

        if (kind == "folder") {
            QVERIFY(QFileInfo(file).isDir());
        } else if (kind == "link") {
            // The link must still be a link, so it was not replaced by a new file, and its target
            // must hold the same bytes, so nothing was written through it.
            QVERIFY(QFileInfo(file).isSymLink());
            QFile target(outside);
            QVERIFY(target.open(QIODevice::ReadOnly));
            QCOMPARE(target.readAll(), QByteArray("{\"x|y\": \"evt-9\"}"));
        } else if (kind == "taken") {
            // With the aside name taken there is nowhere to move the unreadable file, so both
            // files keep their contents and the new events go unrecorded rather than overwrite
            // either.
            QCOMPARE(contents(file), before);
            QCOMPARE(contents(aside), QByteArray("another"));
        } else {
            // The unreadable bytes are kept whole under the aside name, and a fresh file takes the
            // usual place.
            QCOMPARE(contents(aside), before);
            const CalendarRecords now = CalendarRecords::load(file, rig.lib.root);
            QVERIFY(!now.unreadable);
            // The fake calendar numbers its events in the order they are saved, so the Friday chip
            // has evt-1 and the March chip evt-2.
            QCOMPARE(now.entries.value(QStringLiteral("p|friday-3pm")), QStringLiteral("evt-1"));
            QCOMPARE(now.entries.value(QStringLiteral("p|5-march-10-00")), QStringLiteral("evt-2"));
        }
    }

    void chipsReachThePageAndComeBackFromIt()
    {
        // Built without the rig, because the controller here is the one that AIFeatures makes. The
        // test is about its connections to the editor, the page and the sheets.
        LibraryFixture lib;
        const QString notebook = lib.notebook(QStringLiteral("nb"), QStringLiteral("Work"));
        const QString section = lib.section(QStringLiteral("s1"), QStringLiteral("Team"), notebook);
        lib.page(QStringLiteral("p"), QStringLiteral("Weekly sync"), section, QStringLiteral("Demo Friday 3pm.\n"));
        FakeEditorPage page;
        ManualClock clock;
        FakeCalendarStore calendar;
        AppModel model(lib.root, &page, synchronous(), *lib.prefs, clock);
        AIFeatures ai(model, model.services());
        CalendarController &controller = ai.meetings().calendar();
        // The calendar in memory has to be in place before the page opens, as opening it already
        // sets the chips going.
        controller.setStoreMaker([&calendar](QObject *) { return QtFuture::makeReadyFuture<CalendarStore *>(&calendar); });

        model.editor().openPageByID(QStringLiteral("p"));
        // No one calls pushMarks here: opening the page must lead to the marks by itself.
        QTRY_VERIFY(std::any_of(page.calls.begin(), page.calls.end(),
                                [](const auto &c) { return c.script == kSetCalendarMarks; }));
        // The page's signal stands for a click on the chip, and it has to reach the controller
        // without a direct call to chipClicked.
        Q_EMIT page.calendarChipActivated(QStringLiteral("friday-3pm"));
        QTRY_VERIFY(controller.editing());
        QCOMPARE(controller.editing()->pageID, QStringLiteral("p"));
        QCOMPARE(model.services().sheets.shown(), std::optional<QString>(QStringLiteral("eventEditor")));
        controller.setEditing(std::nullopt);
        // Clearing the controller's draft also takes the sheet down, so the sheet on show follows
        // what the controller is editing.
        QCOMPARE(model.services().sheets.shown(), std::optional<QString>());
    }
};

QTEST_MAIN(TestCalendarController)
#include "tst_calendarcontroller.moc"
