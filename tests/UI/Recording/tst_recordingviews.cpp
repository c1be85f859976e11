// The record button and the bottom bar's recording indicator over a recorder on a manual clock with a fake
// capture: what each phase shows, the time, the meters, the notices, the refused microphone and its
// announcement, and what a click on the button does.
#include "AI/Recording/RecordingController.h"
#include "App/Core/Messages.h"
#include "Media/RecordingError.h"
#include "Support/FakeAudioCapture.h"
#include "Support/FakeTranscribers.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"
#include "UI/BottomBar.h"
#include "UI/EditorColumn.h"
#include "UI/FormatBar.h"
#include "UI/Recording/LevelBars.h"
#include "UI/Recording/RecordButton.h"
#include "UI/Recording/RecordingIndicator.h"
#include "UI/Recording/RecordingViewTexts.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

using Phase = RecordingController::Phase;

// The capture of a desktop that refuses the microphone, which only a fake can be on Linux.
class RefusedCapture : public FakeAudioCapture {
public:
    // The refusal comes as a failed future and not as a thrown exception, so the recorder meets it
    // where it waits for the start to finish.
    QFuture<void> start(const QString &, double) override
    {
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(RecordingError::microphoneDenied()));
    }
};

// The order of the members matters, as they are destroyed from the last to the first: the host
// goes with the button and the indicator in it, then the recorder they refer to, then the model
// that the recorder uses.
struct ViewsRig {
    ModelFixture<> m;
    QTemporaryDir dir;
    // Owned by the recorder and only borrowed here. It is null until the first recording starts,
    // and may be used only while the recorder keeps that capture.
    FakeAudioCapture *capture = nullptr;
    // Read at the moment a capture is made, so it has to be set before requestStart().
    bool refuseMicrophone = false;
    int transcriptWindowsOpened = 0;
    std::unique_ptr<RecordingController> recorder;
    // Each program the indicator tried to open, in order, whether or not it could be started.
    QList<LinuxWordings::Program> started;
    // The names that count as installed. It starts out empty, so at first each attempt fails.
    QSet<QString> startable;
    QStringList announced; // the indicator's name at each NameChanged it sent
    QWidget host;
    RecordButton *button = nullptr;
    RecordingIndicator *indicator = nullptr;

    explicit ViewsRig(bool openPage = true)
    {
        if (openPage)
            m.model.editor().openPageByID(QStringLiteral("p1"));
        RecordingEffects effects;
        effects.makeCapture = [this]() -> std::unique_ptr<AudioCapture> {
            // The capture is made on demand, once for each start, and its address is noted before
            // ownership passes to the recorder.
            std::unique_ptr<FakeAudioCapture> made = refuseMicrophone ? std::make_unique<RefusedCapture>()
                                                                      : std::make_unique<FakeAudioCapture>();
            capture = made.get();
            return made;
        };
        // No live transcriber is given, so the recorder has to get through a recording without
        // one.
        effects.makeLive = []() -> std::unique_ptr<LiveTranscribing> { return nullptr; };
        effects.transcriber = std::make_shared<FakeSpeech>();
        effects.openTranscriptWindow = [this] { ++transcriptWindowsOpened; };
        effects.compose = [](const QStringList &, const QString &, bool) { return QtFuture::makeReadyFuture(); };
        effects.storeRoot = dir.filePath(QStringLiteral("Recordings"));
        // The recorder takes its time from the fixture's clock, which moves only when a test
        // advances it. That makes the elapsed time exact.
        effects.clock = &m.clock;
        recorder = std::make_unique<RecordingController>(m.model, m.model.services(), effects);
        recorder->registerWith(m.model.services());

        auto *layout = new QHBoxLayout(&host);
        button = new RecordButton(m.model, *recorder, &host);
        indicator = new RecordingIndicator(
            m.model, *recorder,
            [this](const LinuxWordings::Program &program) {
                started.append(program);
                return startable.contains(program.name);
            },
            [this](QAccessibleEvent *event) {
                // `indicator` is still null while its constructor runs, so a name change sent from
                // there is not noted. The list therefore begins with the first change after the
                // view stands.
                if (event->type() == QAccessible::NameChanged && event->object() == indicator)
                    announced.append(indicator->announcement());
            },
            &host);
        layout->addWidget(button);
        layout->addWidget(indicator);
        host.resize(1200, 60); // taller than the bottom bar: what stands in the row keeps its own height
        host.show();
    }

    void startRecording()
    {
        // Without this the recorder would stop to ask for consent and never reach the recording
        // phase, as no sheet is there to answer.
        m.model.prefs().set(QStringLiteral("recording.skipConsent"), true);
        recorder->requestStart();
        // A failure here leaves only this function and not the test that called it, so the test
        // goes on with a recorder that isn't recording.
        QTRY_COMPARE(recorder->phase(), Phase::recording);
    }

    QString status() const { return m.model.messages().statusMessage().value_or(QString()); }

    // The rows shown, in the order of the indicator's layout.
    QStringList rowsShown() const
    {
        // isVisible() is false for a row whose indicator is hidden, so a hidden indicator gives an
        // empty list. Two rows showing at once give two words, which the tests would catch.
        QStringList rows;
        if (indicator->deniedRow()->isVisible())
            rows << "denied";
        if (indicator->startingText()->isVisible())
            rows << "starting";
        if (indicator->recordingRow()->isVisible())
            rows << "recording";
        if (indicator->finishingRow()->isVisible())
            rows << "finishing";
        return rows;
    }

    // Brings the recorder into a phase the way a user would.
    void reach(const QString &state)
    {
        m.model.prefs().set(QStringLiteral("recording.skipConsent"), true);
        // Returns without running the event loop, so the recorder is still starting when the
        // caller looks. Waiting here would let it go on to recording. A state not named below,
        // such as "idle", changes nothing but the preference.
        if (state == u"starting") {
            recorder->requestStart();
        } else if (state == u"recording") {
            startRecording();
        } else if (state == u"finishing") {
            startRecording();
            // Has to be set before stop(): the capture then doesn't finish stopping, and the
            // recorder stays in the finishing phase.
            capture->holdStop = true;
            static_cast<void>(recorder->stop());
        } else if (state == u"refused") {
            // Set before the start, which makes the capture. The refusal arrives through the event
            // loop, so it is waited for.
            refuseMicrophone = true;
            recorder->requestStart();
            QTRY_VERIFY(recorder->microphoneDenied());
        }
    }
};

} // namespace

class TestRecordingViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachPhaseShowsItsOwnRow_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("name");
        QTest::newRow("idle takes no room") << "idle" << QStringList() << QString();
        // The phase is idle here as well, so what the indicator shows can't be decided from the
        // phase alone.
        QTest::newRow("idle, the microphone refused")
            << "refused" << QStringList{"denied"} << RecordingController::microphoneDeniedSentence();
        QTest::newRow("starting") << "starting" << QStringList{"starting"} << "Starting the recording…";
        QTest::newRow("recording") << "recording" << QStringList{"recording"} << "Recording into “Monday”";
        QTest::newRow("finishing") << "finishing" << QStringList{"finishing"} << "Finishing the recording…";
    }
    void eachPhaseShowsItsOwnRow()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, rows);
        QFETCH(QString, name);
        ViewsRig r;
        r.reach(state);
        // An empty list of rows means the whole indicator is hidden and takes no room in the bar.
        QCOMPARE(r.indicator->isVisible(), !rows.isEmpty());
        if (!rows.isEmpty())
            QCOMPARE(r.rowsShown(), rows);
        QCOMPARE(r.indicator->announcement(), name);
        // Asked for as a screen reader would, so the announcement has to be the widget's real
        // accessible name and not merely a text it holds.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(r.indicator);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        if (state == u"recording")
            QCOMPARE(r.indicator->recordingRow()->toolTip(), QStringLiteral("Recording into “Monday”"));
    }

    void theTimeCountsOnTheRecordersClockOnlyWhileRecording()
    {
        ViewsRig r;
        QVERIFY(!r.indicator->timeTick()->isActive());
        r.startRecording();
        QCOMPARE(r.indicator->timeTick()->interval(), 1000);
        QCOMPARE(r.indicator->levelTick()->interval(), 100);
        QVERIFY(r.indicator->timeTick()->isActive());
        QVERIFY(r.indicator->levelTick()->isActive());
        QCOMPARE(r.indicator->timeText()->text(), QStringLiteral("0:00"));
        // The manual clock doesn't set off the indicator's own one-second timer, so the label is
        // refreshed by hand. 65 s then reads 1:05, and with the hour added 3665 s reads 1:01:05.
        r.m.clock.advance(65s);
        r.indicator->refreshTime();
        QCOMPARE(r.indicator->timeText()->text(), QStringLiteral("1:05"));
        r.m.clock.advance(1h);
        r.indicator->refreshTime();
        QCOMPARE(r.indicator->timeText()->text(), QStringLiteral("1:01:05"));
        static_cast<void>(r.recorder->stop());
        QTRY_COMPARE(r.recorder->phase(), Phase::idle);
        // Both timers have to stop with the recording, or an idle window would keep waking up.
        QVERIFY(!r.indicator->timeTick()->isActive());
        QVERIFY(!r.indicator->levelTick()->isActive());
    }

    void aLevelLightsOneBarMoreForEveryTenDecibels_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<int>("bars");
        // In decibels, 20 × log10(level), 0.0005 is about -66 and lights nothing, 0.002 is -54 (1
        // bar), 0.005 is -46 (2), 0.02 is -34 (3), 0.05 is -26 (4) and 0.2 is -14 (5). Levels
        // above 1 stay at 5 bars. Zero and negative levels, which have no logarithm to use, give
        // 0.
        const QList<std::pair<float, int>> table = {{0, 0},     {0.0005f, 0}, {0.002f, 1}, {0.005f, 2}, {0.02f, 3},
                                                    {0.05f, 4}, {0.2f, 5},    {1, 5},      {2, 5},      {-0.5f, 0}};
        for (const auto &[level, bars] : table)
            QTest::newRow(qPrintable(QString::number(level))) << level << bars;
        // Each ordered comparison with NaN is false, so it can slip past range checks that stop
        // the other odd values. It has to end up as 0 bars.
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0;
    }
    void aLevelLightsOneBarMoreForEveryTenDecibels()
    {
        QFETCH(float, level);
        QFETCH(int, bars);
        QCOMPARE(LevelMeter::bars(level), bars);
    }

    void theMetersFollowTheCapturesLevelsWhileRecording()
    {
        ViewsRig r;
        r.startRecording();
        QCOMPARE(r.indicator->microphoneMeter()->lit(), 0);
        // The microphone's level comes first and the call's second. 0.02 is about -34 dB, hence 3
        // bars.
        r.capture->currentLevels = {0.02f, 0};
        r.indicator->refreshLevels();
        QCOMPARE(r.indicator->microphoneMeter()->lit(), 3);
        QCOMPARE(r.indicator->callMeter()->lit(), 0); // no call tap: the call meter stays down
        QCOMPARE(r.indicator->microphoneMeter()->accessibleName(), QStringLiteral("Microphone level 3 of 5"));
        r.capture->currentLevels = {0.2f, 0.005f};
        r.indicator->refreshLevels();
        QCOMPARE(r.indicator->microphoneMeter()->lit(), 5);
        QCOMPARE(r.indicator->callMeter()->lit(), 2);
        QCOMPARE(r.indicator->callMeter()->accessibleName(), QStringLiteral("Call audio level 2 of 5"));
        QCOMPARE(r.indicator->microphoneMeter()->toolTip(), QStringLiteral("Your microphone"));
        QCOMPARE(r.indicator->callMeter()->toolTip(), QStringLiteral("The call's sound"));
        // The capture still reports the last levels while its stop is held. The meters have to
        // fall to zero because the phase changed, without another refreshLevels().
        r.capture->holdStop = true;
        static_cast<void>(r.recorder->stop());
        QCOMPARE(r.indicator->microphoneMeter()->lit(), 0);
        QCOMPARE(r.indicator->callMeter()->lit(), 0);
    }

    void theRecordersNoticesComeAndGoInTheRecordingRow()
    {
        ViewsRig r;
        r.startRecording();
        QVERIFY(r.indicator->listeningBadge()->isVisible());
        // The host is 60 pixels tall, so a badge that stretched with the row would be higher than
        // its own size hint.
        QCOMPARE(r.indicator->listeningBadge()->height(), r.indicator->listeningBadge()->sizeHint().height());
        // The badge's time runs on the recorder's clock, so moving it by exactly the notice's
        // length has to be enough to end it.
        r.m.clock.advance(RecordingController::listeningNoticeFor);
        QTRY_VERIFY(!r.indicator->listeningBadge()->isVisible());

        QVERIFY(!r.indicator->callSilentNotice()->isVisible());
        // The test plays the capture's part by calling the callback the recorder set on it. The
        // notice is checked straight afterwards, so it has to appear within that call.
        r.capture->onCallAudioSilent(true);
        QVERIFY(r.indicator->callSilentNotice()->isVisible());
        const QString silent = QStringLiteral("Velt can't hear the call audio. Your voice is still recording. Try "
                                              "switching sound output to your computer's speakers or wired headphones.");
        QCOMPARE(r.indicator->callSilentNotice()->text(), silent);
        QCOMPARE(r.indicator->callSilentNotice()->toolTip(), silent);
        r.capture->onCallAudioSilent(false);
        QVERIFY(!r.indicator->callSilentNotice()->isVisible());

        QVERIFY(!r.indicator->microphoneProblem()->isVisible());
        r.capture->onMicrophoneProblem(QStringLiteral("No microphone is available."));
        QVERIFY(r.indicator->microphoneProblem()->isVisible());
        QCOMPARE(r.indicator->microphoneProblem()->text(), QStringLiteral("No microphone is available."));

        // The rig only counts requests to open the transcript window and never tells the recorder
        // that it opened. That is why the button stays until setTranscriptWindowOpen(true) below.
        QVERIFY(r.indicator->showTranscriptButton()->isVisible());
        r.indicator->showTranscriptButton()->click();
        QCOMPARE(r.transcriptWindowsOpened, 2); // once as the recording began, once for the click
        r.recorder->setTranscriptWindowOpen(true);
        QVERIFY(!r.indicator->showTranscriptButton()->isVisible());
        r.recorder->setTranscriptWindowOpen(false);
        QVERIFY(r.indicator->showTranscriptButton()->isVisible());

        r.indicator->stopButton()->click();
        QTRY_COMPARE(r.recorder->phase(), Phase::idle);
        QVERIFY(!r.indicator->isVisible());
    }

    void aRefusedMicrophoneIsAnnouncedAndOffersTheSoundSettingsUntilClosed()
    {
        ViewsRig r;
        QVERIFY(r.announced.isEmpty());
        r.reach(QStringLiteral("refused"));
        QCOMPARE(r.recorder->phase(), Phase::idle);
        // Only the last name is compared, since the name also changed on the way through the
        // starting phase.
        QCOMPARE(r.announced.last(), RecordingController::microphoneDeniedSentence());
        QCOMPARE(r.indicator->deniedNotice()->text(), RecordingController::microphoneDeniedSentence());
        QCOMPARE(r.indicator->openSettingsButton()->text(), QStringLiteral("Open System Settings"));

        // GNOME's sound panel first; a desktop without it gets the PulseAudio mixer.
        r.indicator->openSettingsButton()->click();
        const QList<LinuxWordings::Program> both = {{"gnome-control-center", {"sound"}}, {"pavucontrol", {}}};
        // Nothing is startable yet, so the first program fails and the second is tried after it,
        // in this order.
        QCOMPARE(r.started, both);
        r.started.clear();
        r.startable = {QStringLiteral("gnome-control-center")};
        r.indicator->openSettingsButton()->click();
        // mid(0, 1) is the first program alone: once one has started, the second must not be
        // opened as well.
        QCOMPARE(r.started, both.mid(0, 1));
        QVERIFY(r.recorder->microphoneDenied()); // the settings change nothing else

        // Closing the notice clears the refusal in the recorder itself, so the indicator hides and
        // its name goes back to empty.
        r.indicator->closeButton()->click();
        QVERIFY(!r.recorder->microphoneDenied());
        QVERIFY(!r.indicator->isVisible());
        QCOMPARE(r.indicator->announcement(), QString());
    }

    void theRecordButtonFollowsThePhaseAndTheOpenPage_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("help");
        QTest::addColumn<bool>("enabled");
        const QString record = QStringLiteral("record.circle");
        QTest::newRow("idle") << "idle" << "p1" << record << "Record" << "Record the meeting into this note Ctrl+Alt+R" << true;
        // The only row with the button disabled: there is no page to record into and no recording
        // to explain.
        QTest::newRow("idle without a page") << "idle" << "" << record << "Record" << "Record the meeting into this note Ctrl+Alt+R" << false;
        QTest::newRow("recording this page")
            << "recording" << "p1" << "stop.circle.fill" << "Stop Recording" << "Stop recording Ctrl+Alt+R" << true;
        // The button stays enabled beside another page's recording, because a click on it tells
        // the user where to stop it.
        QTest::newRow("recording another page")
            << "recording" << "p2" << record << "Record" << "Recording into “Monday”. Stop it in the bottom bar." << true;
        QTest::newRow("recording, no page open")
            << "recording" << "" << record << "Record" << "Recording into “Monday”. Stop it in the bottom bar." << true;
        // While starting, the help says "another note" although p1 is the open page: no title is
        // given until the recording has begun.
        QTest::newRow("starting") << "starting" << "p1" << record << "Record"
                                  << "Recording into “another note”. Stop it in the bottom bar." << true;
        QTest::newRow("finishing") << "finishing" << "p1" << record << "Record"
                                   << "Recording into “Monday”. Stop it in the bottom bar." << true;
    }
    void theRecordButtonFollowsThePhaseAndTheOpenPage()
    {
        QFETCH(QString, state);
        QFETCH(QString, open);
        QFETCH(QString, symbol);
        QFETCH(QString, name);
        QFETCH(QString, help);
        QFETCH(bool, enabled);
        // A recording needs an open page to start in, so p1 is opened for each row except "idle
        // without a page". The row "recording, no page open" closes it again afterwards.
        ViewsRig r(state != u"idle" || !open.isEmpty());
        r.reach(state);
        // The page is changed only after the phase is reached, so the recording belongs to p1
        // whatever page is open in the end.
        if (open.isEmpty())
            r.m.model.editor().setOpenPage(std::nullopt);
        else if (open != u"p1")
            r.m.model.editor().openPageByID(open);
        QCOMPARE(r.button->symbol(), symbol);
        QCOMPARE(r.button->accessibleName(), name);
        QCOMPARE(r.button->toolTip(), help);
        QCOMPARE(r.button->isEnabled(), enabled);
    }

    void theRecordButtonStartsAndStopsItsPageAndExplainsAnotherPages()
    {
        ViewsRig r;
        r.m.model.prefs().set(QStringLiteral("recording.skipConsent"), true);
        r.button->click();
        QTRY_COMPARE(r.recorder->phase(), Phase::recording);
        QCOMPARE(r.recorder->pageID(), std::optional<QString>(QStringLiteral("p1")));

        r.m.model.editor().openPageByID(QStringLiteral("p2"));
        // The same click that would stop the recording on p1 only posts a message here, which
        // differs from the tooltip by its last word, "first".
        r.button->click();
        QCOMPARE(r.recorder->phase(), Phase::recording); // another page's button never stops it
        QCOMPARE(r.status(), QStringLiteral("Recording into “Monday”. Stop it in the bottom bar first."));

        // Back on the recording's own page the button stops it, so the click on p2 changed nothing
        // lasting.
        r.m.model.editor().openPageByID(QStringLiteral("p1"));
        r.button->click();
        QTRY_COMPARE(r.recorder->phase(), Phase::idle);
    }

    void theWindowHasTheButtonAtTheFormatBarsEndAndTheIndicatorAtTheBottomBarsStart()
    {
        ModelFixture<> f;
        auto *page = new QLineEdit;
        BuiltWindow built{f.model, page};
        FormatBar *bar = built.window.editorColumn()->formatBar();
        QVERIFY(qobject_cast<RecordButton *>(bar->trailing()));
        // Two steps up: the button sits in a container of the bar and not directly in the bar.
        QCOMPARE(bar->trailing()->parentWidget()->parentWidget(), bar);
        auto *indicator = built.window.bottomBar()->findChild<RecordingIndicator *>();
        QVERIFY(indicator);
        // The window is never shown in this test, so isVisible() would be false for any widget.
        // isHidden() tells whether the indicator itself was hidden.
        QVERIFY(indicator->isHidden()); // idle: no room taken
        // The recorder's command carries the keys the help texts name.
        QCOMPARE(f.model.commands().find(QStringLiteral("recording.toggle"))->shortcut, LinuxWordings::recordShortcut());
    }
};

QTEST_MAIN(TestRecordingViews)
#include "tst_recordingviews.moc"
