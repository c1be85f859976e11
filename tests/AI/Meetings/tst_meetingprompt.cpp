// The offer to record a meeting as it starts: which meeting is offered and when, that an occurrence is offered
// once, how answers from the window and the notification are carried out, the meeting's note, and a calendar
// that answers late or never.
#include "AI/AIFeatures.h"
#include "AI/Meetings/MeetingPrompt.h"
#include "AI/Meetings/MeetingTemplates.h"
#include "AI/Meetings/MeetingsFeature.h"
#include "App/Core/Messages.h"
#include "App/Core/WindowState.h"
#include "App/Shell/Settings/GeneralSettingsModel.h"
#include "Calendar/CalendarError.h"
#include "Calendar/FakeCalendarStore.h"
#include "Calendar/FakeMeetingNotifier.h"
#include "Export/HTMLRenderer.h"
#include "Markdown/MarkdownTree.h"
#include "Support/FakeMeetingRecorder.h"
#include "Support/ModelFixture.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The notifier's answers as the desktop would give them.
struct AnsweringNotifier : FakeMeetingNotifier {
    using MeetingNotifier::deliver;
};

// A calendar whose answers come only when the test gives them.
class SlowCalendar final : public CalendarStore {
public:
    // The questions in the order they were asked, each kept open here: a QPromise destroyed before
    // finish() would cancel its future, and the prompt would see an end where the test wants
    // silence.
    QList<std::shared_ptr<QPromise<QList<CalendarEvent>>>> asked;
    QFuture<bool> requestEventAccess() override { return QtFuture::makeReadyFuture(true); }
    std::optional<QString> defaultCalendarName() const override { return std::nullopt; }
    QFuture<QString> save(const EventDraft &) override { return QtFuture::makeReadyFuture(QString()); }
    QFuture<bool> eventExists(const QString &) override { return QtFuture::makeReadyFuture(true); }
    // The promise is started at once, so the future handed out counts as running until answer()
    // finishes it.
    QFuture<QList<CalendarEvent>> events(const QDateTime &, const QDateTime &) override
    {
        auto promise = std::make_shared<QPromise<QList<CalendarEvent>>>();
        promise->start();
        asked.append(promise);
        return promise->future();
    }
    // The index picks the question, not the moment, so a later question can be answered before an
    // earlier one. Each index is good for one answer, as finish() closes its promise.
    void answer(int index, const QList<CalendarEvent> &events)
    {
        asked[index]->addResult(events);
        asked[index]->finish();
    }
};

// The desktop's calendar while its service hangs: each question is given up at the store's limit on the clock, and
// its empty answer comes a turn later, from the calendar's own thread. It counts the questions under way at once.
class HangingCalendar final : public CalendarStore {
public:
    explicit HangingCalendar(Clock &clock) : m_clock(clock) {}
    int asked = 0;
    // Raised when a question is asked and lowered when its answer is delivered, not when the limit
    // passes. A question given up whose answer still waits in the event queue therefore counts as
    // under way.
    int inFlight = 0;
    // The highest value inFlight has reached, which would show an overlap even after the questions
    // have ended again.
    int mostInFlight = 0;
    QFuture<bool> requestEventAccess() override { return QtFuture::makeReadyFuture(true); }
    std::optional<QString> defaultCalendarName() const override { return std::nullopt; }
    QFuture<QString> save(const EventDraft &) override { return QtFuture::makeReadyFuture(QString()); }
    QFuture<bool> eventExists(const QString &) override { return QtFuture::makeReadyFuture(true); }
    QFuture<QList<CalendarEvent>> events(const QDateTime &, const QDateTime &) override
    {
        ++asked;
        mostInFlight = std::max(mostInFlight, ++inFlight);
        auto promise = std::make_shared<QPromise<QList<CalendarEvent>>>();
        promise->start();
        // Giving up takes two steps. The clock reaches the limit and runs the outer call, which
        // only queues the inner one; the answer then needs a turn of the event loop. A test that
        // moves the clock without processing events leaves the question open. Naming this calendar
        // as the receiver also drops a queued answer once the calendar is destroyed.
        m_givingUp.push_back(m_clock.schedule(CalendarStore::callLimit, this, [this, promise] {
            QMetaObject::invokeMethod(
                this,
                [this, promise] {
                    --inFlight;
                    promise->addResult(QList<CalendarEvent>());
                    promise->finish();
                },
                Qt::QueuedConnection);
        }));
        return promise->future();
    }

private:
    Clock &m_clock;
    // One entry for each question, kept for as long as the calendar lives.
    std::vector<ScheduledCall> m_givingUp;
};

// A null name means no name at all, while an empty but non-null one would still count as a name;
// an empty address means none. The final false marks the person as someone other than the user.
CalendarPerson other(const QString &name, const QString &email = {})
{
    return {name.isNull() ? std::nullopt : std::optional<QString>(name),
            email.isEmpty() ? std::nullopt : std::optional<QString>(email), false};
}
// The true flag marks the user's own entry, which neither makes an event a meeting with others nor
// appears in a note's attendee line.
const CalendarPerson me{QStringLiteral("Me"), QStringLiteral("me@example.com"), true};

// The end is computed from the start, so a negative length gives an end before the start. The
// default attendee is someone else, because an event with nobody but the user is not offered
// unless it has a call link.
CalendarEvent meetingEvent(const QString &id, const QString &title, const QDateTime &start, qint64 seconds,
                    QList<CalendarPerson> people = {other(QStringLiteral("Ann"))})
{
    CalendarEvent out;
    out.id = id;
    out.title = title;
    out.start = start;
    out.end = start.addSecs(seconds);
    out.setPeople(std::move(people));
    return out;
}

// A library with one notebook and section, the model on the fake editor page, the AI features as the
// application builds them (for the templates), and a prompt over fakes.
struct PromptRig {
    // The order of these members matters: they are destroyed from the last to the first, so the
    // prompt goes before the notifier, recorder and calendar it was given, the AI features before
    // the model, and the model before the page, clock and library.
    LibraryFixture lib;
    FakeEditorPage page;
    ManualClock clock;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<AIFeatures> ai;
    FakeCalendarStore calendar;
    AnsweringNotifier notifier;
    FakeMeetingRecorder recorder;
    std::unique_ptr<MeetingPrompt> prompt;

    explicit PromptRig(bool withSection = true, bool offerOn = true)
    {
        if (withSection)
            lib.section(QStringLiteral("s1"), QStringLiteral("Calls"),
                        lib.notebook(QStringLiteral("nb"), QStringLiteral("Work")));
        // Written before relaunch() makes the prompt, so the prompt finds the setting already in
        // place, as at a real launch.
        GeneralSettings::offerToRecord.write(*lib.prefs, offerOn);
        notifier.allow = true;
        model = std::make_unique<AppModel>(lib.root, &page, synchronous(), *lib.prefs, clock);
        ai = std::make_unique<AIFeatures>(*model, model->services());
        relaunch();
    }
    // A prompt as the next run makes it, over the same settings.
    void relaunch(CalendarStore *store = nullptr)
    {
        // The old prompt is destroyed first. Assigning the new one straight away would construct
        // it while the old one was still alive, and two prompts would share one notifier and one
        // recorder.
        prompt.reset();
        prompt = std::make_unique<MeetingPrompt>(*model, store ? *store : calendar, notifier, recorder,
                                                 ai->meetings().templates());
    }
    // Counted from the manual clock, not the real time; a negative number gives a moment that has
    // passed.
    QDateTime in(qint64 seconds) const { return clock.now().addSecs(seconds); }
    // Reads the offers back from the settings, where a relaunched prompt has to find them, and not
    // from the prompt's memory. With nothing stored an empty string is decoded.
    QMap<QString, CalendarEvent> saved() const
    {
        return MeetingPrompt::decodeOffers(lib.prefs->string(QStringLiteral("meetings.offers")).value_or(QString()));
    }
    // Goes to the page's file through the library store, so it shows what was written and not what
    // the editor holds.
    QString bodyOf(const QString &pageID) const
    {
        return lib.store->readPage(model->library().snapshot().pagesByID.value(pageID).url).body;
    }
};

} // namespace

class TestMeetingPrompt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aMeetingIsOfferedFromAMinuteBeforeItsStartToFiveMinutesAfter_data()
    {
        QTest::addColumn<qint64>("startsIn");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QList<CalendarPerson>>("people");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("title");
        const QList<CalendarPerson> ann{other(QStringLiteral("Ann"))};
        // Each edge of the window is tested by a pair one second apart: 60 s ahead is in and 61 s
        // is out, 300 s past is in and 301 s is out.
        QTest::newRow("60 s ahead") << qint64(60) << qint64(1800) << ann << QString() << true << QStringLiteral("Weekly sync");
        QTest::newRow("61 s ahead") << qint64(61) << qint64(1800) << ann << QString() << false << QStringLiteral("Weekly sync");
        QTest::newRow("started 300 s ago") << qint64(-300) << qint64(1800) << ann << QString() << true << QStringLiteral("Weekly sync");
        QTest::newRow("started 301 s ago") << qint64(-301) << qint64(1800) << ann << QString() << false << QStringLiteral("Weekly sync");
        // Six hours still count as a meeting and twenty-four do not; where between them the limit
        // lies is not fixed by these rows.
        QTest::newRow("six hours long") << qint64(0) << qint64(21600) << ann << QString() << true << QStringLiteral("Weekly sync");
        QTest::newRow("a whole day") << qint64(0) << qint64(86400) << ann << QString() << false << QStringLiteral("Weekly sync");
        // The event starts in 30 s, well inside the window, but ends 10 s before that, and such an
        // event is not offered.
        QTest::newRow("an end before its start") << qint64(30) << qint64(-10) << ann << QString() << false << QStringLiteral("Weekly sync");
        QTest::newRow("only me") << qint64(0) << qint64(1800) << QList<CalendarPerson>{me} << QString() << false << QStringLiteral("Weekly sync");
        // A call link makes up for the lack of other people. The host is recognised in capitals
        // here, and in the next row without a scheme in front; a plain room name does not count.
        QTest::newRow("only me, on a call")
            << qint64(0) << qint64(1800) << QList<CalendarPerson>{me} << "https://acme.ZOOM.us/j/1" << true << QStringLiteral("Weekly sync");
        QTest::newRow("nobody, on a personal call")
            << qint64(0) << qint64(1800) << QList<CalendarPerson>{} << "teams.live.com/meet/9" << true << QStringLiteral("Weekly sync");
        QTest::newRow("nobody, in a room") << qint64(0) << qint64(1800) << QList<CalendarPerson>{} << "Room 4" << false << QStringLiteral("Weekly sync");
        QList<CalendarPerson> crowd;
        for (int i = 0; i < 5000; ++i)
            crowd.append(other(QStringLiteral("Person %1").arg(i)));
        // The title has 512 × 1024 characters of two bytes each in a QString, which makes the 1
        // MB. Both the crowd and the title must pass through the offer whole, as the
        // notification's text is compared in full.
        QTest::newRow("5,000 attendees and a 1 MB title")
            << qint64(0) << qint64(1800) << crowd << QString() << true << QString(512 * 1024, u'x');
    }

    void aMeetingIsOfferedFromAMinuteBeforeItsStartToFiveMinutesAfter()
    {
        QFETCH(qint64, startsIn);
        QFETCH(qint64, length);
        QFETCH(QList<CalendarPerson>, people);
        QFETCH(QString, location);
        QFETCH(bool, offered);
        QFETCH(QString, title);
        PromptRig rig;
        CalendarEvent meeting = meetingEvent(QStringLiteral("m1"), title, rig.in(startsIn), length,
                                      people);
        // A row without a location leaves the field unset, as a calendar entry without one would
        // have it, and does not store an empty string.
        if (!location.isEmpty())
            meeting.location = location;
        rig.calendar.upcoming = {meeting};
        rig.prompt->start();
        QTRY_COMPARE(rig.prompt->pending().has_value(), offered);
        // The banner in the window and the desktop notification must agree: both are there or
        // neither is.
        QCOMPARE(rig.notifier.shown.contains(MeetingPrompt::key(meeting)), offered);
        if (offered)
            QCOMPARE(rig.notifier.shown.value(MeetingPrompt::key(meeting)).title,
                     QStringLiteral("“%1” is starting. Record it?").arg(title));
    }

    void anOccurrenceIsOfferedOnceWhateverTheAnswerAcrossLaunches()
    {
        PromptRig rig;
        // Both meetings start at the same moment, so the test also shows that one is offered at a
        // time and that the other waits its turn.
        const CalendarEvent first = meetingEvent(QStringLiteral("a"), QStringLiteral("Standup"), rig.in(10), 900);
        const CalendarEvent second = meetingEvent(QStringLiteral("b"), QStringLiteral("Review"), rig.in(10), 900);
        rig.calendar.upcoming = {first, second};
        rig.prompt->start();
        QTRY_COMPARE(rig.prompt->pending(), std::optional<CalendarEvent>(first));
        rig.prompt->dismiss();
        // Answering in the window also withdraws the notification, so the same question is not
        // left open on the desktop.
        QVERIFY(rig.notifier.shown.isEmpty());
        rig.prompt->check();
        QTRY_COMPARE(rig.prompt->pending(), std::optional<CalendarEvent>(second));

        // The second offer has had no answer when the prompt stops. It must still not come back
        // after the relaunch, so having been offered is what counts, not having been answered.
        rig.prompt->stop();
        rig.relaunch();
        rig.prompt->start();
        // One full interval passes and the events are processed, so a periodic check has its
        // chance to offer something wrongly before pending() is read.
        rig.clock.advance(MeetingPrompt::checkEvery);
        QCoreApplication::processEvents();
        QVERIFY(!rig.prompt->pending());
        // The next occurrence of a repeating meeting is a meeting of its own.
        rig.clock.advance(1h);
        // The id is that of the first standup, but the start is more than an hour later. An
        // occurrence is told apart by both, so this one is new.
        const CalendarEvent next = meetingEvent(QStringLiteral("a"), QStringLiteral("Standup"), rig.in(10), 900);
        rig.calendar.upcoming = {next};
        // The announced change makes the prompt look at once, without the clock having to reach
        // another check.
        rig.calendar.announceChange();
        QTRY_COMPARE(rig.prompt->pending(), std::optional<CalendarEvent>(next));
    }

    void oneUnreadableSavedOfferLeavesTheOthersInPlace()
    {
        PromptRig rig;
        // Started a minute ago and an hour long, so it is still running when its answer arrives at
        // the end of the test.
        const CalendarEvent kept = meetingEvent(QStringLiteral("kept"), QStringLiteral("Kept"), rig.in(-60), 3600,
                                         {other(QStringLiteral("Zoë")), me});
        QJsonObject stored =
            QJsonDocument::fromJson(MeetingPrompt::encodeOffers({{MeetingPrompt::key(kept), kept}}).toUtf8()).object();
        // The id is a number where a string belongs, so this one entry cannot be read while the
        // JSON around it stays valid.
        stored.insert(QStringLiteral("broken|1"), QJsonObject{{QStringLiteral("id"), 7}});
        const QString json = QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact));
        rig.lib.prefs->set(QStringLiteral("meetings.offers"), json);
        const CalendarEvent now = meetingEvent(QStringLiteral("new"), QStringLiteral("Now"), rig.in(0), 1800);
        rig.calendar.upcoming = {now};
        rig.prompt->start();
        QTRY_VERIFY(rig.prompt->pending());
        // The offer written since keeps the readable one, and its answer still finds its meeting.
        QCOMPARE(rig.saved().keys(), QStringList({MeetingPrompt::key(kept), MeetingPrompt::key(now)}));
        // The whole event is compared, so the letter with its mark, the user's own flag and both
        // times must come through the saved form unchanged.
        QCOMPARE(rig.saved().value(MeetingPrompt::key(kept)), kept);
        rig.prompt->dismiss();
        // The calendar no longer lists this meeting, so the answer can be matched through the
        // saved offer alone. The dismissal before it removed the other offer and started nothing,
        // which is why one start is expected.
        rig.notifier.deliver(MeetingPrompt::key(kept), true);
        QCOMPARE(rig.recorder.starts, 1);
    }

    void answersAreCarriedOutAsTheRecorderAndTheMeetingAllow_data()
    {
        QTest::addColumn<bool>("record");
        QTest::addColumn<MeetingRecorder::Phase>("recorder");
        QTest::addColumn<qint64>("later");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("explained");
        QTest::addColumn<bool>("offerKept");
        QTest::addColumn<QString>("status");
        QTest::newRow("record") << true << MeetingRecorder::Phase::idle << qint64(0) << 1 << 0 << false << QString();
        // A recording already under way cannot be joined by a second one. The recorder explains
        // this, and the offer is kept so that the same notification can be answered again later.
        QTest::newRow("record while recording")
            << true << MeetingRecorder::Phase::recording << qint64(0) << 0 << 1 << true << QString();
        // The meeting lasts 1500 s and the answer comes after 1800 s, 300 s past its end. Nothing
        // is recorded, the offer is dropped and the status line says why.
        QTest::newRow("record once it ended")
            << true << MeetingRecorder::Phase::idle << qint64(1800) << 0 << 0 << false << "“Sync” has ended.";
        QTest::newRow("not now") << false << MeetingRecorder::Phase::idle << qint64(0) << 0 << 0 << false << QString();
    }

    void answersAreCarriedOutAsTheRecorderAndTheMeetingAllow()
    {
        QFETCH(bool, record);
        QFETCH(MeetingRecorder::Phase, recorder);
        QFETCH(qint64, later);
        QFETCH(int, starts);
        QFETCH(int, explained);
        QFETCH(bool, offerKept);
        QFETCH(QString, status);
        PromptRig rig;
        const CalendarEvent meeting = meetingEvent(QStringLiteral("m"), QStringLiteral("Sync"), rig.in(0), 1500);
        const QString key = MeetingPrompt::key(meeting);
        rig.calendar.upcoming = {meeting};
        rig.prompt->start();
        QTRY_VERIFY(rig.prompt->pending());
        // The offer turned off: the banner goes, the notification and its saved offer stay.
        QVERIFY(rig.prompt->setEnabled(false).result() == false);
        QVERIFY(!rig.prompt->pending());
        QVERIFY(rig.notifier.shown.contains(key));
        rig.recorder.now = recorder;
        rig.clock.setNow(rig.in(later));
        // Clears whatever the status line held, so the text compared below can come only from the
        // answer.
        rig.model->messages().dismissStatus();
        // Delivered with the offer turned off: a notification already on the desktop must still
        // work, which is why its saved offer had to stay.
        rig.notifier.deliver(key, record);
        QCOMPARE(rig.recorder.starts, starts);
        QCOMPARE(rig.recorder.explained, explained);
        QCOMPARE(rig.saved().contains(key), offerKept);
        QCOMPARE(rig.model->messages().statusMessage().value_or(QString()), status);
        // A started recording needs a note to go with it, so the meeting's page must be open in
        // the editor.
        if (starts)
            QVERIFY(rig.model->editor().openPage());
    }

    void theNotesDateLineIsTheLanguagesShortDateAndTimeToTheMinute_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("dateLine");
        // ICU writes a narrow no-break space before the day's half.
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates)
                                 << QStringLiteral("Date: Mar 5, 2025, 4:50\u202FPM");
        // The C locale has its own plain date format; the note is expected to use the American
        // English one in its place.
        QTest::newRow("the C locale, as under LANG=C") << QLocale::c() << QStringLiteral("Date: Mar 5, 2025, 4:50\u202FPM");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("Date: 5. März 2025, 16:50");
    }

    void theNotesDateLineIsTheLanguagesShortDateAndTimeToTheMinute()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, dateLine);
        // The default locale belongs to the whole process, so the old one is put back as soon as
        // the body is made. This comes before the comparison, because a failed QCOMPARE returns at
        // once and would leave the row's locale to the tests after it.
        const QLocale before;
        QLocale::setDefault(locale);
        // The meeting starts at 16:50:49 and the line reads 4:50, so the seconds are cut off and
        // not rounded up to 4:51.
        CalendarEvent meeting = meetingEvent(QStringLiteral("m"), QStringLiteral("Sync"),
                                             QDateTime(QDate(2025, 3, 5), QTime(16, 50, 49)), 1800,
                                             {other(QStringLiteral("Ann"))});
        const QString body = MeetingPrompt::body(meeting);
        QLocale::setDefault(before);
        QCOMPARE(body, QStringLiteral("Attendees: Ann\n\n") + dateLine + QStringLiteral("\n\n"));
    }

    void theNotesOpeningLinesShowAsLinesOfTheirOwn_data()
    {
        QTest::addColumn<QList<CalendarPerson>>("people");
        QTest::addColumn<QStringList>("paragraphs");
        QTest::newRow("attendees and date") << QList<CalendarPerson>{other(QStringLiteral("Dana Fox")), me}
                                            << QStringList{"Attendees: Dana Fox", "Date: Dec 16, 2026, 7:00\u202FAM"};
        // The user is left out of the attendees, and when nobody else remains the whole line goes,
        // not just the names after it.
        QTest::newRow("the date alone") << QList<CalendarPerson>{me} << QStringList{"Date: Dec 16, 2026, 7:00\u202FAM"};
    }

    void theNotesOpeningLinesShowAsLinesOfTheirOwn()
    {
        QFETCH(QList<CalendarPerson>, people);
        QFETCH(QStringList, paragraphs);
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const CalendarEvent meeting = meetingEvent(QStringLiteral("m"), QStringLiteral("Sync"),
                                                   QDateTime(QDate(2026, 12, 16), QTime(7, 0)), 1800, people);
        const QString body = MeetingPrompt::body(meeting);
        QLocale::setDefault(before);
        // As the page shows it: Markdown runs lines parted by a single line feed together.
        const QString html = QString::fromUtf8(
            HTMLRenderer().render(MarkdownDocument(body, MarkdownDocument::pageOptions()).root()));
        // Each opening line needs a paragraph of its own. With a single line feed between them,
        // attendees and date would share one p element and the comparison would fail.
        QString expected;
        for (const QString &paragraph : paragraphs)
            expected += QStringLiteral("<p>") + paragraph + QStringLiteral("</p>\n");
        QCOMPARE(html, expected);
    }

    void theMeetingsNoteHoldsItsAttendeesDateAndSuggestedHeadingsOnPlainLines_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<CalendarPerson>>("people");
        QTest::addColumn<QString>("pageTitle");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("pickerOffered");
        const QList<CalendarPerson> people{other(QStringLiteral(" Ann\t")), me, other(QString(), QStringLiteral("bo@x.io")),
                                           other(QString())};
        // The title alone suggests the template. With one chosen there is nothing left to pick, so
        // the picker is not offered.
        QTest::newRow("a QBR") << "Acme QBR" << people << "Acme QBR" << "Attendees: Ann, bo@x.io" << "qbr" << false;
        QTest::newRow("no template") << "Weekly sync" << people << "Weekly sync" << "Attendees: Ann, bo@x.io"
                                     << QString() << true;
        // A title of blanks falls back to "Meeting". With the user as the only person the note
        // opens with the date.
        QTest::newRow("only me") << "   " << QList<CalendarPerson>{me} << "Meeting" << "Date: " << QString() << true;
        // Titles and names come from whoever sent the invitation. Their line breaks become spaces,
        // so "# Agenda" cannot start a heading and "[x]:" cannot start a link definition in the
        // note.
        QTest::newRow("line breaks in outside text")
            << "Sync\n# Agenda" << QList<CalendarPerson>{other(QStringLiteral("Ann\n[x]: http://e.example"))}
            << "Sync # Agenda" << "Attendees: Ann [x]: http://e.example" << QString() << true;
    }

    void theMeetingsNoteHoldsItsAttendeesDateAndSuggestedHeadingsOnPlainLines()
    {
        QFETCH(QString, title);
        QFETCH(QList<CalendarPerson>, people);
        QFETCH(QString, pageTitle);
        QFETCH(QString, firstLine);
        QFETCH(QString, mode);
        QFETCH(bool, pickerOffered);
        PromptRig rig;
        CalendarEvent meeting = meetingEvent(QStringLiteral("m"), title, rig.in(0), 1800, people);
        // The call link lets the row with only the user be offered at all; without it the wait for
        // pending() would run out. It also shows that a link in the event's URL counts, not just
        // one in its location.
        meeting.url = QUrl(QStringLiteral("https://meet.google.com/abc"));
        rig.calendar.upcoming = {meeting};
        rig.prompt->start();
        QTRY_VERIFY(rig.prompt->pending());
        rig.prompt->record();
        QCOMPARE(rig.recorder.starts, 1);
        const std::optional<OpenPage> &open = rig.model->editor().openPage();
        QVERIFY(open);
        QCOMPARE(rig.model->library().snapshot().pagesByID.value(open->id).title, pageTitle);
        const QString body = rig.bodyOf(open->id);
        QVERIFY2(body.startsWith(firstLine), qPrintable(body));
        QCOMPARE(open->doc.mode().value_or(QString()), mode);
        // A line may begin with a hash sign only when a template has put its headings there; in
        // the other rows it would mean that outside text had become Markdown.
        for (const QString &line : body.split(u'\n'))
            QVERIFY2(!line.startsWith(u'#') || mode.size(), qPrintable(line));
        if (!mode.isEmpty())
            QVERIFY(body.endsWith(headingsMarkdown(*noteModeFromRaw(mode))));
        // The window's offer of a picker and the templates' list of meeting pages are kept in two
        // places and must agree.
        QCOMPARE(rig.model->window().templateOfferPageID() == open->id, pickerOffered);
        QCOMPARE(rig.ai->meetings().templates().meetingNotePages().contains(open->id), pickerOffered);
        // Asked again for the same occurrence, the same note.
        QCOMPARE(rig.prompt->note(meeting)->id, open->id);
    }

    void anEmptyLibraryGetsAMeetingsNotebookForTheNote()
    {
        // Built without a notebook or section, so the prompt has to create a place before it can
        // create the page.
        PromptRig rig(false);
        const std::optional<PageInfo> page =
            rig.prompt->note(meetingEvent(QStringLiteral("m"), QStringLiteral("Sync"), rig.in(0), 1800));
        QVERIFY(page);
        const LibrarySnapshot &library = rig.model->library().snapshot();
        const SectionInfo section = library.sectionsByID.value(page->sectionID);
        QCOMPARE(section.title, QStringLiteral("Quick Notes"));
    }

    void notesOfMeetingsOlderThanThirtyDaysArePruned()
    {
        const QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
        const qint64 day = 86400;
        // The number after the bar is the occurrence's start in seconds since the epoch, and
        // pruning reads the age from it.
        const auto keyAt = [&](qint64 daysAgo) {
            return QStringLiteral("cal/e|%1").arg(now.toSecsSinceEpoch() - daysAgo * day);
        };
        // The 31-day entry is over the limit and goes; the 29-day one stays. "odd|key" has no
        // readable start, so its age is unknown and it is kept.
        const QVariantMap notes{{keyAt(31), QStringLiteral("p31")},
                                {keyAt(29), QStringLiteral("p29")},
                                {QStringLiteral("odd|key"), QStringLiteral("p")}};
        QCOMPARE(MeetingPrompt::pruned(notes, now).keys(), QStringList({keyAt(29), QStringLiteral("odd|key")}));
    }

    void aCalendarThatAnswersLateIsAskedOnceMoreAndOneThatNeverAnswersIsAskedAgain()
    {
        PromptRig rig;
        SlowCalendar slow;
        rig.relaunch(&slow);
        const CalendarEvent meeting = meetingEvent(QStringLiteral("m"), QStringLiteral("Sync"), rig.in(20), 1800);
        rig.prompt->start();
        QTRY_COMPARE(slow.asked.size(), 1);
        // Triggers while the calendar is asked make one more look after its answer, not one each.
        Q_EMIT slow.changed();
        // This check and the change announced just before it both arrive while the first question
        // is open. Neither may ask at once, so the count stays at one, and together they lead to a
        // single second question after the answer.
        rig.prompt->check();
        QCOMPARE(slow.asked.size(), 1);
        slow.answer(0, {});
        QTRY_COMPARE(slow.asked.size(), 2);
        // That one never answers: the next tick asks again, and its late answer offers nothing twice.
        rig.clock.advance(MeetingPrompt::checkEvery);
        QTRY_COMPARE(slow.asked.size(), 3);
        // The newest question, index 2, is answered while the one before it, index 1, is still
        // open; the prompt must take this answer without waiting for the other.
        slow.answer(2, {meeting});
        QTRY_VERIFY(rig.prompt->pending());
        QCOMPARE(rig.notifier.shown.size(), 1);
        // The overtaken question now brings the same meeting. The events are processed so that the
        // answer really reaches the prompt, and there must still be one notification and one saved
        // offer.
        slow.answer(1, {meeting});
        QCoreApplication::processEvents();
        QCOMPARE(rig.notifier.shown.size(), 1);
        QCOMPARE(rig.saved().size(), 1);
        rig.prompt->stop();
    }

    void aHangingCalendarIsAskedAgainOnlyOnceItGaveUpTheQuestionBefore()
    {
        PromptRig rig;
        HangingCalendar hanging(rig.clock);
        rig.relaunch(&hanging);
        rig.prompt->start();
        QTRY_COMPARE(hanging.asked, 1);
        // Half a minute of a check every second, each as the clock reaches its second.
        for (int second = 1; second <= 30; ++second) {
            // The order of these three calls matters. When the limit falls in this second,
            // advance() only queues the calendar's answer, check() then arrives while the question
            // still counts as open, and processEvents() delivers the answer last. A prompt that
            // took the passed limit for the end would ask too early and raise mostInFlight to 2.
            rig.clock.advance(1s);
            rig.prompt->check();
            QCoreApplication::processEvents();
        }
        QCOMPARE(hanging.mostInFlight, 1);
        // One question at the start and three more, each asked after the one before had ended.
        // Thirty checks that each asked would have made thirty-one.
        QCOMPARE(hanging.asked, 4);
        // The calendar is declared after the rig and so is destroyed before the rig's prompt; the
        // prompt is stopped while the calendar still exists.
        rig.prompt->stop();
    }

    void turningTheOfferOnAsksTheCalendarAndTheNotifications_data()
    {
        QTest::addColumn<bool>("calendar");
        QTest::addColumn<bool>("notifications");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("status");
        QTest::newRow("both allowed") << true << true << true << QString();
        // Without the calendar there is nothing to offer, so the switch stays off and the status
        // line says why.
        QTest::newRow("no calendar") << false << true << false << CalendarError::noAccessSentence();
        // Without notifications the offer can still appear in the window, so it is turned on and
        // the status line only tells what is lacking.
        QTest::newRow("no notifications") << true << false << true << MeetingNotifier::notificationsOffSentence();
    }

    void turningTheOfferOnAsksTheCalendarAndTheNotifications()
    {
        QFETCH(bool, calendar);
        QFETCH(bool, notifications);
        QFETCH(bool, on);
        QFETCH(QString, status);
        // Starts with the offer off, so a setting that reads on afterwards was written by
        // setEnabled().
        PromptRig rig(true, false);
        rig.calendar.allowEvents = calendar;
        rig.notifier.allow = notifications;
        QFuture<bool> enabled = rig.prompt->setEnabled(true);
        QTRY_VERIFY(enabled.isFinished());
        QCOMPARE(enabled.result(), on);
        // The answer given to the caller, the stored setting and the running state have to match.
        // A refusal that left the setting on would show a switch that does nothing and would ask
        // again at the next launch.
        QCOMPARE(GeneralSettings::offerToRecord.read(*rig.lib.prefs), on);
        QCOMPARE(rig.prompt->isRunning(), on);
        QCOMPARE(rig.model->messages().statusMessage().value_or(QString()), status);
    }
};

QTEST_MAIN(TestMeetingPrompt)
#include "tst_meetingprompt.moc"
