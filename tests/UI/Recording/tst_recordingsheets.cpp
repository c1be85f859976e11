// The recorder's three sheets: their messages by what the manifest says, their buttons and keys, the
// consent sheet standing in the built window, and the save panel of kept audio.
#include "App/Core/SheetHost.h"
#include "App/Operations/LibraryOperations.h"
#include "Support/RecorderRig.h"
#include "Support/WindowFixture.h"
#include "UI/Recording/RecordingSheets.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>

namespace {

// A fixed locale, passed to the message functions together with UTC, so the expected texts don't
// change with the machine's settings.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// A recording of `seconds` into `pageID`, started on 14 March 2025 at 09:30 UTC.
RecordingManifest recordingOf(double seconds, const QString &pageID, std::optional<bool> written)
{
    RecordingManifest manifest;
    manifest.id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    manifest.pageID = pageID;
    manifest.started = QDateTime(QDate(2025, 3, 14), QTime(9, 30), QTimeZone::utc());
    // Three states matter to the sheets: absent when the recording never got as far as writing its
    // transcript, false when the transcript is not in a note, true when it is.
    manifest.written = written;
    // Differs on purpose from each title the tests expect, so a sheet that took its title from the
    // manifest would fail.
    manifest.pageTitle = QStringLiteral("What it was called then");
    // One chunk that ends at `seconds`: for 725 it starts at 720 and lasts 5, and the messages say
    // 12:05. The length therefore comes from where the last chunk ends and not from adding up
    // durations, which would give 0:05. Zero seconds leaves the list empty.
    if (seconds > 0)
        manifest.chunks.append(RecordedChunk{0, seconds - 5, 5, QStringLiteral("mic-0.m4a"), {}, {}, {}, {}});
    return manifest;
}

// The date's wording comes from the controller's own formatter, so the tables pin the sentence
// around it and not the date format.
QString stampOf(const QString &length)
{
    return length + QStringLiteral(" from ") +
           RecordingController::dateAndTime(recordingOf(0, {}, {}).started, english, QTimeZone::utc());
}

// Lets a table row name the three states in one word. Anything but "absent" and "true" reads as
// false.
std::optional<bool> writtenFrom(const QString &word)
{
    if (word == u"absent")
        return std::nullopt;
    return word == u"true";
}

// The answers of the manifest sheets, counted, with a save that ends when the test says.
struct Answered {
    // Each answer has its own tally, so a test can check that the right one was given and also
    // that none of the others was.
    int recovered = 0, discarded = 0, kept = 0;
    QList<QString> done;
    // A QPromise can't be copied, so the list holds it by shared pointer. The sheet gets only the
    // future, and the test ends the save through the promise kept here.
    QList<std::shared_ptr<QPromise<std::optional<QString>>>> saves;

    RecoverRecordingSheet::Answers recover()
    {
        // The answers capture this object, so it has to outlive the sheet they are given to. The
        // tests declare it before the sheet for that reason.
        return {[this] { ++recovered; }, [this] { ++discarded; }};
    }
    AudioChoiceSheet::Answers audio()
    {
        return {[this](const RecordingManifest &manifest) { done.append(manifest.id); },
                [this](const RecordingManifest &) {
                    ++kept;
                    saves.append(std::make_shared<QPromise<std::optional<QString>>>());
                    // The promise is started but not finished, so the sheet sees a save that is
                    // running until the test calls finish().
                    saves.last()->start();
                    return saves.last()->future();
                }};
    }
};

// One of the three sheets, shown, with "Don't show again" ticked on the consent sheet.
struct ShownSheet {
    // The sheets are made without a parent, so this pointer is what deletes them.
    std::unique_ptr<QDialog> dialog;
    // Belongs to the dialog above and is valid only as long as it. Which button it is depends on
    // the sheet: Cancel, Discard, or the keep sheet's left-hand one.
    QPushButton *left = nullptr;
};

ShownSheet showSheet(const QString &sheet, RecorderRig &r, Answered &answered, const RecordingManifest &manifest)
{
    ShownSheet shown;
    if (sheet == u"consent") {
        auto *consent = new ConsentSheet(*r.recorder, ThemePalette::graphite());
        // Ticked before any answer, so the tests can tell that accepting stores the choice while
        // cancelling drops it.
        consent->dontShowAgain()->setChecked(true);
        shown.left = consent->cancelButton();
        shown.dialog.reset(consent);
    } else if (sheet == u"recover") {
        auto *recover = new RecoverRecordingSheet(r.m.model, manifest, answered.recover(), ThemePalette::graphite());
        shown.left = recover->discardButton();
        shown.dialog.reset(recover);
    } else {
        // Any word other than "consent" and "recover" ends up here, so a mistyped row would test
        // the keep sheet.
        auto *audio = new AudioChoiceSheet(r.m.model, manifest, answered.audio(), ThemePalette::graphite());
        shown.left = audio->leftButton();
        shown.dialog.reset(audio);
    }
    shown.dialog->show();
    return shown;
}

} // namespace

class TestRecordingSheets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theRecoverMessageSaysWhatRecoverWillDo_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("lasted"); // negative: none known
        // Goes into the rows whose page still exists. An empty title in a row stands for a deleted
        // page, and its message must drop this part without leaving a gap.
        const QString into = QStringLiteral(" into “Weekly sync”");
        // 725 s is 12 minutes and 5 seconds, shown as 12:05. With `written` absent, the message
        // promises to finish the recording.
        QTest::newRow("closed while recording") << 725.0 << "absent" << "Weekly sync"
            << "Velt closed while recording" + into + ". " + stampOf("12:05") +
                   " can be finished now, as if you'd clicked Stop." << -1.0;
        QTest::newRow("closed while recording into a deleted page") << 725.0 << "absent" << ""
            << "Velt closed while recording. " + stampOf("12:05") + " can be finished now, as if you'd clicked Stop." << -1.0;
        // Without chunks the length is 0:00 and not an error. `written` is false here, so the
        // message warns that Discard deletes the only transcript.
        QTest::newRow("no chunks") << 0.0 << "false" << "Weekly sync"
            << "Velt kept the recording of " + stampOf("0:00") + into +
                   " because its transcript isn't in a note yet. Recover tries again to put it in a note. Discard "
                   "deletes the transcript's only copy." << -1.0;
        // 3725 s is 1 hour, 2 minutes and 5 seconds: 1:02:05. The hour appears only once it is
        // reached, and the minutes are then padded to two digits.
        QTest::newRow("over an hour, audio undecided") << 3725.0 << "true" << "Weekly sync"
            << "Velt closed before you chose whether to keep the audio of " + stampOf("1:02:05") + into +
                   ". Its transcript is already in the note; Recover asks about the audio again." << -1.0;
        QTest::newRow("audio undecided, page deleted") << 62.0 << "true" << ""
            << "Velt closed before you chose whether to keep the audio of " + stampOf("1:02") +
                   ". Its transcript is already in the note; Recover asks about the audio again." << -1.0;
        // A crash lost what no file held: said when it is more than the last moment.
        QTest::newRow("closed while recording, its last 40 s lost") << 60.0 << "absent" << "Weekly sync"
            << "Velt closed while recording" + into + ". " + stampOf("1:00") +
                   " can be finished now, as if you'd clicked Stop. Only 1:00 of its 1:40 could be brought back."
            << 100.0;
        // 98 s of 100 were brought back. The missing 2 s count as the last moment, so the sentence
        // about the loss, which the row with 40 s missing has, stays away.
        QTest::newRow("closed while recording, its last 2 s lost") << 98.0 << "absent" << "Weekly sync"
            << "Velt closed while recording" + into + ". " + stampOf("1:38") +
                   " can be finished now, as if you'd clicked Stop."
            << 100.0;
    }
    void theRecoverMessageSaysWhatRecoverWillDo()
    {
        QFETCH(double, seconds);
        QFETCH(QString, written);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(double, lasted);
        const RecordingManifest manifest = recordingOf(seconds, QStringLiteral("p1"), writtenFrom(written));
        // The table has no way to say "none" in these columns, so an empty title and a negative
        // length are turned into absent values here.
        QCOMPARE(RecoverRecordingSheet::message(manifest, title.isEmpty() ? std::nullopt : std::optional(title), english,
                                                QTimeZone::utc(), lasted < 0 ? std::nullopt : std::optional(lasted)),
                 message);
    }

    void theKeepAudioMessageSaysWhereTheTranscriptIs_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // Stops at the open parenthesis so that each row can add its own length and ")?". The
        // closing sentence "Velt keeps no other copy." is missing on purpose, since here the
        // recording is kept.
        const QString notYet = QStringLiteral("The transcript isn't in a note yet, so Velt keeps the recording and "
                                              "offers it again when you next open Velt. Keep the audio file too (");
        QTest::newRow("in the note") << 725.0 << "true" << "Weekly sync"
            << "The transcript is in “Weekly sync”. Keep the audio file too (12:05)? Velt keeps no other copy.";
        // A transcript that was written to a page since deleted is still reported as written, only
        // without a title to name.
        QTest::newRow("in a deleted note") << 3725.0 << "true" << ""
            << "The transcript is in the note. Keep the audio file too (1:02:05)? Velt keeps no other copy.";
        // A title is known but must not be named, because the transcript isn't in that note.
        QTest::newRow("not written") << 0.0 << "false" << "Weekly sync" << notYet + "0:00)?";
        // Absent and false read the same on this sheet, unlike on the recover sheet, where they
        // give different messages.
        QTest::newRow("never begun") << 62.0 << "absent" << "Weekly sync" << notYet + "1:02)?";
    }
    void theKeepAudioMessageSaysWhereTheTranscriptIs()
    {
        QFETCH(double, seconds);
        QFETCH(QString, written);
        QFETCH(QString, title);
        QFETCH(QString, message);
        const RecordingManifest manifest = recordingOf(seconds, QStringLiteral("p1"), writtenFrom(written));
        QCOMPARE(AudioChoiceSheet::message(manifest, title.isEmpty() ? std::nullopt : std::optional(title)), message);
    }

    void theSheetsShowThePagesTitleNowAndNotTheOneItHadThen()
    {
        RecorderRig r;
        // The fixture calls p1 "Monday", while the manifest carries another title, so the checks
        // below show which of the two is read.
        const RecordingManifest manifest = recordingOf(62, QStringLiteral("p1"), true);
        Answered answered;
        const ThemePalette palette = ThemePalette::graphite();
        RecoverRecordingSheet recover(r.m.model, manifest, answered.recover(), palette);
        AudioChoiceSheet audio(r.m.model, manifest, answered.audio(), palette);
        QVERIFY(recover.messageLabel()->text().contains(QStringLiteral("“Monday”")));
        QVERIFY(audio.messageLabel()->text().startsWith(QStringLiteral("The transcript is in “Monday”.")));
        // Both sheets are already built, so their labels have to follow the model's change and not
        // only read the title once.
        r.m.model.operations().renamePage(QStringLiteral("p1"), QStringLiteral("Weekly sync"));
        // Only the first label is waited for. The second is then read at once, so both have to be
        // brought up to date in the same pass.
        QTRY_VERIFY(recover.messageLabel()->text().contains(QStringLiteral("“Weekly sync”")));
        QVERIFY(audio.messageLabel()->text().startsWith(QStringLiteral("The transcript is in “Weekly sync”.")));
    }

    void theLeftHandButtonOfTheKeepSheetFollowsWhetherTheTranscriptIsWritten_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("left");
        QTest::newRow("written") << "true" << "Delete Audio";
        QTest::newRow("not written") << "false" << "Not Now";
        QTest::newRow("never begun") << "absent" << "Not Now";
    }
    void theLeftHandButtonOfTheKeepSheetFollowsWhetherTheTranscriptIsWritten()
    {
        QFETCH(QString, written);
        QFETCH(QString, left);
        RecorderRig r;
        Answered answered;
        const RecordingManifest manifest = recordingOf(62, QStringLiteral("p1"), writtenFrom(written));
        AudioChoiceSheet sheet(r.m.model, manifest, answered.audio(), ThemePalette::graphite());
        QCOMPARE(sheet.leftButton()->text(), left);
        QCOMPARE(sheet.keepButton()->text(), QStringLiteral("Keep…"));
        // Under either name the button gives the same answer: the sheet is done with this
        // manifest, and no save begins. What "done" means for the files is left to whoever gave
        // the answers.
        sheet.leftButton()->click();
        QCOMPARE(answered.done, QList<QString>{manifest.id});
        QCOMPARE(answered.kept, 0);
    }

    void onlyTheConsentSheetGivesWayToEscapeOrClosing_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("escape");
        QTest::newRow("consent, Escape") << "consent" << true;
        QTest::newRow("consent, closed") << "consent" << false;
        QTest::newRow("recover, Escape") << "recover" << true;
        QTest::newRow("recover, closed") << "recover" << false;
        QTest::newRow("keep the audio, Escape") << "audio" << true;
        QTest::newRow("keep the audio, closed") << "audio" << false;
    }
    void onlyTheConsentSheetGivesWayToEscapeOrClosing()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, escape);
        RecorderRig r;
        // The recorder is left asking for consent in each row, also those about the other two
        // sheets, so the test can see that only the consent sheet's closing ends the question.
        r.recorder->requestStart();
        QVERIFY(r.recorder->askingConsent());
        Answered answered;
        const RecordingManifest manifest = recordingOf(62, QStringLiteral("p1"), false);
        const ShownSheet shown = showSheet(sheet, r, answered, manifest);
        QDialog *dialog = shown.dialog.get();
        const bool consent = sheet == u"consent";
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        if (escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
        // A plain QDialog hides itself both on Escape and when closed. The recover and keep sheets
        // have to hold out against both ways, because leaving them without an answer would leave a
        // recording undecided.
        QCOMPARE(dialog->isVisible(), !consent);
        QCOMPARE(r.recorder->askingConsent(), !consent);
        // The four tallies are added up, so a single zero shows that no answer was given. An
        // ignored Escape must not count as Discard or Not Now.
        QCOMPARE(answered.recovered + answered.discarded + answered.kept + answered.done.size(), 0);
        // Cancelling leaves the question switched on, whatever the toggle said.
        QCOMPARE(r.m.model.prefs().boolean(QStringLiteral("recording.skipConsent")), std::optional<bool>());
        // Declining consent, or leaving the question open, must not have started a recording.
        QCOMPARE(r.recorder->phase(), RecordingController::Phase::idle);
    }

    void returnPressesTheRightHandButton_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("consent") << "consent";
        QTest::newRow("recover") << "recover";
        QTest::newRow("keep the audio") << "audio";
    }
    void returnPressesTheRightHandButton()
    {
        QFETCH(QString, sheet);
        RecorderRig r;
        r.recorder->requestStart();
        Answered answered;
        // `written` is true, so the keep sheet's left-hand button is "Delete Audio", the one
        // Return must least of all press by accident.
        const RecordingManifest manifest = recordingOf(62, QStringLiteral("p1"), true);
        const ShownSheet shown = showSheet(sheet, r, answered, manifest);
        QVERIFY(QTest::qWaitForWindowExposed(shown.dialog.get()));
        // Even with the focus on the left-hand button.
        shown.left->setFocus();
        // The key goes to the widget with the focus, as a real one would. Sent to the dialog
        // itself, it would skip the focused left-hand button, which in a QDialog can otherwise
        // claim Return for itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (sheet == u"consent") {
            QVERIFY(!r.recorder->askingConsent());
            // The box ticked in showSheet is stored now that the sheet was accepted.
            QCOMPARE(r.m.model.prefs().boolean(QStringLiteral("recording.skipConsent")), std::optional<bool>(true));
            // The start finishes over the event loop, so the phase is polled, while the question
            // itself has to be gone at once.
            QTRY_COMPARE(r.recorder->phase(), RecordingController::Phase::recording);
        } else {
            // Only one sheet was shown, so one sum serves both: its right-hand answer came exactly
            // once, and the line below shows that the left-hand one never came.
            QCOMPARE(answered.recovered + answered.kept, 1);
            QCOMPARE(answered.discarded + answered.done.size(), 0);
        }
    }

    void keepDisablesBothButtonsAndShowsItIsBusyUntilTheSaveEnds_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::newRow("saved") << true;
        QTest::newRow("failed") << false;
    }
    void keepDisablesBothButtonsAndShowsItIsBusyUntilTheSaveEnds()
    {
        QFETCH(bool, saved);
        RecorderRig r;
        Answered answered;
        AudioChoiceSheet sheet(r.m.model, recordingOf(62, QStringLiteral("p1"), true), answered.audio(),
                               ThemePalette::graphite());
        sheet.show();
        QVERIFY(!sheet.busy()->isVisible());
        sheet.keepButton()->click();
        QVERIFY(sheet.saving());
        QVERIFY(!sheet.keepButton()->isEnabled());
        QVERIFY(!sheet.leftButton()->isEnabled());
        QVERIFY(sheet.busy()->isVisible());
        sheet.keepButton()->click(); // a second click while the first save runs does nothing
        // A disabled button ignores click(), so there is still only one save. A second one would
        // open a second save panel for the same audio.
        QCOMPARE(answered.kept, 1);
        // Either outcome is only stored here. The future ends with finish() below, which the
        // failing save needs just as much as the other.
        if (saved)
            answered.saves.last()->addResult(std::optional(QStringLiteral("/x/a.m4a")));
        else
            answered.saves.last()->setException(std::make_exception_ptr(std::runtime_error("disk full")));
        answered.saves.last()->finish();
        // The sheet hears of the end through the event loop, so this has to be polled. After that
        // it must be usable again in both cases: a failed save may be tried again.
        QTRY_VERIFY(!sheet.saving());
        QVERIFY(sheet.keepButton()->isEnabled());
        QVERIFY(sheet.leftButton()->isEnabled());
        QVERIFY(!sheet.busy()->isVisible());
    }

    void theNextChoiceComesInTheSameSheetReadyToSave()
    {
        RecorderRig r;
        Answered answered;
        AudioChoiceSheet sheet(r.m.model, recordingOf(62, QStringLiteral("p1"), true), answered.audio(),
                               ThemePalette::graphite());
        sheet.keepButton()->click();
        RecordingManifest next = recordingOf(3725, QStringLiteral("p2"), false);
        // recordingOf gives each manifest the same id, so the second recording needs one of its
        // own to count as another.
        next.id = QStringLiteral("1F8FAD5B-D9CB-469F-A165-70867728950E");
        // The first save is still running at this point. The new choice has to arrive unlocked all
        // the same, with its own button text and length.
        sheet.setManifest(next);
        QVERIFY(!sheet.saving());
        QCOMPARE(sheet.leftButton()->text(), QStringLiteral("Not Now"));
        QVERIFY(sheet.messageLabel()->text().endsWith(QStringLiteral("(1:02:05)?")));
        // The first save ending does not touch the second choice's buttons.
        sheet.keepButton()->click();
        QCOMPARE(answered.kept, 2);
        // The first save ends without a file while the second one runs. Its ending belongs to a
        // choice the sheet no longer shows.
        answered.saves.first()->addResult(std::nullopt);
        answered.saves.first()->finish();
        // The check below is that nothing happens, which can't be polled for. Running the pending
        // events first gives the late ending its chance to do harm.
        QCoreApplication::processEvents();
        QVERIFY(sheet.saving());
        // The second save's own ending does unlock the sheet, so the first one was ignored for
        // being old and not because endings are no longer heard.
        answered.saves.last()->addResult(std::nullopt);
        answered.saves.last()->finish();
        QTRY_VERIFY(!sheet.saving());
    }

    void theConsentSheetStandsInTheWindowAndEscapeDeclines()
    {
        ModelFixture<> m;
        m.model.editor().openPageByID(QStringLiteral("p1"));
        BuiltWindow built(m.model, new QWidget);
        built.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&built.window));
        built.ai.recorder().requestStart();
        ConsentSheet *sheet = nullptr;
        // The window builds the sheet only after the recorder asks, so the search is repeated on
        // each try and the pointer is set by the try that succeeds.
        QTRY_VERIFY((sheet = built.window.findChild<ConsentSheet *>()) && sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QTest::keyClick(sheet, Qt::Key_Escape);
        // The answer is given during the key press itself, and the host forgets the sheet at once,
        // too.
        QVERIFY(!built.ai.recorder().askingConsent());
        QCOMPARE(m.model.sheets().shown(), std::nullopt);
        // The widget may be deleted a little later than the answer, so `sheet` must not be used
        // after the key press.
        QTRY_VERIFY(!built.window.findChild<ConsentSheet *>());
    }

    // An empty `typed` leaves the suggested name alone, and "Call" shows that the ending is added.
    // `chosen` is not compared in the cancelled row, which has no file to name.
    void theSavePanelOpensInTheFolderWithTheNameAndAnswersThroughAFuture_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("the suggested name") << true << "" << "Monday recording 2025-03-14 09.30.m4a";
        QTest::newRow("a name without its ending") << true << "Call" << "Call.m4a";
        QTest::newRow("cancelled") << false << "" << "";
    }
    void theSavePanelOpensInTheFolderWithTheNameAndAnswersThroughAFuture()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        QTemporaryDir dir;
        QWidget owner;
        owner.show();
        // The call returns while the panel is still open. The panel is looked up right afterwards
        // without waiting, so it has to be built and shown before the future is handed back.
        QFuture<std::optional<QString>> answer = RecordingSheets::chooseAudioFile(
            &owner, dir.path(), QStringLiteral("Monday recording 2025-03-14 09.30.m4a"));
        auto *panel = owner.findChild<QFileDialog *>(QStringLiteral("keepAudioPanel"));
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->windowModality(), Qt::WindowModal);
        // Both sides are resolved to canonical paths, because the temporary folder may be reached
        // through a symbolic link and would then compare unequal by name.
        QCOMPARE(QFileInfo(panel->directory().absolutePath()).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
        QCOMPARE(panel->nameFilters(), QStringList{QStringLiteral("MPEG-4 audio (*.m4a)")});
        QCOMPARE(panel->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(!panel->testOption(QFileDialog::ReadOnly)); // new folders may be made
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("keepAudioMessage"))->text(),
                 RecordingSheets::savePanelMessage());
        QVERIFY(!answer.isFinished());
        // Stands for the user typing a name into the panel, here one without ".m4a".
        if (!typed.isEmpty())
            panel->selectFile(typed);
        // accept() is protected in QFileDialog but public in QDialog, so the call goes through the
        // base class. It is virtual, so the file dialog's own checks and the added ending still
        // apply.
        if (confirm)
            static_cast<QDialog *>(panel)->accept();
        else
            panel->reject();
        QTRY_VERIFY(answer.isFinished());
        // Cancelling finishes the future with an empty value and does not cancel the future, so
        // result() can be read in each row.
        const std::optional<QString> got = answer.result();
        QCOMPARE(got.has_value(), confirm);
        if (confirm)
            QCOMPARE(QFileInfo(*got).fileName(), chosen);
    }
};

QTEST_MAIN(TestRecordingSheets)
#include "tst_recordingsheets.moc"
