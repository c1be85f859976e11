// The meeting templates offered to a new page: which form the offer takes, how it follows the page and its
// typing, and what a choice writes into the page's file and the editor.
#include "AI/AIFeatures.h"
#include "AI/Meetings/MeetingTemplates.h"
#include "AI/Meetings/MeetingsFeature.h"
#include "Support/ModelFixture.h"

#include <QtTest>

namespace {

// A library with one notebook "Work" and its section "Calls", the application model on the fake editor page,
// and the AI features built over it, as the application builds them.
struct TemplateRig {
    // Declaration order matters here: the notebook and section are created through lib, and the
    // model takes lib, page and clock by pointer or reference. Members are destroyed in reverse,
    // so the AI features go before the model they were built over, and the model before the page
    // and the library.
    LibraryFixture lib;
    QString notebook = lib.notebook(QStringLiteral("nb"), QStringLiteral("Work"));
    QString section = lib.section(QStringLiteral("s1"), QStringLiteral("Calls"), notebook);
    FakeEditorPage page;
    ManualClock clock;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<AIFeatures> ai;

    // `pages`: id, title and body of pages written before the model reads the library.
    explicit TemplateRig(const QList<std::tuple<QString, QString, QString>> &pages = {})
    {
        // Every page given to the rig lands in the "Calls" section. Pages made later go through
        // newPage() instead, and that path is what opens the template offer.
        for (const auto &[id, title, body] : pages)
            lib.page(id, title, section, body);
        // Built in the constructor body, not as a member initializer, so that the pages above are
        // on disk first.
        model = std::make_unique<AppModel>(lib.root, &page, synchronous(), *lib.prefs, clock);
        ai = std::make_unique<AIFeatures>(*model, model->services());
    }
    MeetingTemplates &templates() const { return ai->meetings().templates(); }
    // A failed creation gives a null string, so the caller's next comparison on the id or the
    // offer fails instead of an empty optional being dereferenced.
    QString newPage(const QString &title)
    {
        const std::optional<PageInfo> made = model->operations().createPage(QStringLiteral("s1"), title);
        return made ? made->id : QString();
    }
    // Looks the path up in the current snapshot on each call. An unknown id yields a default
    // PageInfo, not an error.
    QString fileOf(const QString &id) const { return model->library().snapshot().pagesByID.value(id).url; }
    // Reads the note type from the file through the store, so a type set only in the open document
    // doesn't count.
    std::optional<QString> modeOnDisk(const QString &id) const { return lib.store->readPage(fileOf(id)).mode(); }
    bool settled(const QFuture<void> &future) const
    {
        // Runs the event loop while it waits, for up to 5 seconds. A timeout returns false, so
        // callers wrap it in QVERIFY, which can't be used in here because it returns from a void
        // function.
        return QTest::qWaitFor([&] { return future.isFinished(); }, 5000);
    }
};

} // namespace

// Qt Test runs a slot once per row of the slot that has its name plus "_data". Tests that need a
// library build their own TemplateRig, so no page or offer carries over from one row to the next.
class TestMeetingTemplates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aNewPageIsOfferedThePickerWhenItIsKnownToBeAMeeting_data()
    {
        QTest::addColumn<QString>("notebookMode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("meetingNote");
        QTest::addColumn<TemplateOffer>("offer");
        // The first five rows keep the title neutral, so the notebook's mode alone decides:
        // meeting and demo give the picker, while no mode, sales and research give the menu.
        QTest::newRow("a plain notebook") << QString() << "Untitled" << false << TemplateOffer::menu;
        QTest::newRow("a sales notebook") << "sales" << "Untitled" << false << TemplateOffer::menu;
        QTest::newRow("a research notebook") << "research" << "Untitled" << false << TemplateOffer::menu;
        QTest::newRow("a meeting notebook") << "meeting" << "Untitled" << false << TemplateOffer::picker;
        QTest::newRow("a demo notebook") << "demo" << "Untitled" << false << TemplateOffer::picker;
        QTest::newRow("a 1:1 title") << QString() << "Weekly 1:1" << false << TemplateOffer::picker;
        QTest::newRow("a QBR title") << QString() << "QBR prep" << false << TemplateOffer::picker;
        QTest::newRow("one-on-one as a word") << QString() << "Team one-on-one" << false << TemplateOffer::picker;
        // Titles match on whole words. "QBRs" and "Demos" go on past the word, and "11:15" holds
        // the characters "1:1" in its middle but with a digit on either side, so all three stay
        // with the menu.
        QTest::newRow("QBRs is no word") << QString() << "Q4 QBRs" << false << TemplateOffer::menu;
        QTest::newRow("Demos is no word") << QString() << "Demos" << false << TemplateOffer::menu;
        QTest::newRow("11:15 is no 1:1") << QString() << "11:15 sync" << false << TemplateOffer::menu;
        // Neither the notebook nor the title points to a meeting in this row, so the picker can
        // come only from addMeetingNotePage().
        QTest::newRow("a meeting note without a template") << QString() << "Weekly sync" << true
                                                           << TemplateOffer::picker;
    }

    void aNewPageIsOfferedThePickerWhenItIsKnownToBeAMeeting()
    {
        QFETCH(QString, notebookMode);
        QFETCH(QString, title);
        TemplateRig rig;
        // An empty string stands for a notebook left without a mode. The mode is set before the
        // page exists, as it would be for a page added to an existing notebook.
        if (!notebookMode.isEmpty())
            QVERIFY(rig.model->operations().setNotebookMode(QStringLiteral("nb"), noteModeFromRaw(notebookMode)));
        QCOMPARE(rig.templates().offer(), TemplateOffer::none);
        const QString id = rig.newPage(title);
        // Creating the page is enough to make it the offered one; the test sets nothing on the
        // window itself.
        QCOMPARE(rig.model->window().templateOfferPageID(), id);
        // QFETCH declares a variable, which an if condition allows, so the fetched bool is also
        // the test. The call has to follow newPage() because it needs the id.
        if (QFETCH(bool, meetingNote))
            rig.templates().addMeetingNotePage(id);
        QTEST(rig.templates().offer(), "offer");
    }

    void theOfferFollowsItsPageAndTheTypingInIt()
    {
        TemplateRig rig({{QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("Text\n")}});
        const QString id = rig.newPage(QStringLiteral("Untitled"));
        QCOMPARE(rig.templates().offer(), TemplateOffer::menu);
        // Attached after the first offer is up, so it counts only the changes from here on.
        const QSignalSpy changes(&rig.templates(), &MeetingTemplates::offerChanged);

        // Typing counts before it is saved: attendees keep the offer, a real line hides it until it goes.
        rig.page.postChange(QStringLiteral("Attendees: Ana\n"));
        QCOMPARE(rig.templates().offer(), TemplateOffer::menu);
        rig.page.postChange(QStringLiteral("Attendees: Ana\nBudget is tight\n"));
        QCOMPARE(rig.templates().offer(), TemplateOffer::none);
        rig.page.postChange(QStringLiteral("Attendees: Ana\n"));
        QCOMPARE(rig.templates().offer(), TemplateOffer::menu);
        // The three edits give menu, none, menu. The first leaves the offer as it was and must not
        // signal, so only the hiding and the return are counted.
        QCOMPARE(changes.count(), 2);

        // Leaving the page hides the offer; coming back shows it again.
        rig.model->editor().openPageByID(QStringLiteral("other"));
        // Only the visible offer goes. The window keeps the page's id, which is why opening the
        // page again is enough to bring the offer back.
        QCOMPARE(rig.templates().offer(), TemplateOffer::none);
        rig.model->editor().openPageByID(id);
        QCOMPARE(rig.templates().offer(), TemplateOffer::menu);

        // The fresh page shows its example link instead.
        rig.model->window().setFreshPageID(id);
        QCOMPARE(rig.templates().offer(), TemplateOffer::none);
        rig.model->window().setFreshPageID(std::nullopt);
        QCOMPARE(rig.templates().offer(), TemplateOffer::menu);

        // A note type given some other way ends it.
        rig.model->pageActions().setMode(QStringLiteral("research"), id);
        QCOMPARE(rig.templates().offer(), TemplateOffer::none);
        // Clearing the type brings the offer back, so a type set this way hides the offer only
        // while it lasts, unlike a choice made through applyTemplate().
        rig.model->pageActions().setMode(std::nullopt, id);
        QCOMPARE(rig.templates().offer(), TemplateOffer::menu);

        // A later new page takes the offer over.
        const QString later = rig.newPage(QStringLiteral("Acme demo"));
        // The window holds a single offered page, so the newer id replaces the first. The word
        // "demo" in its title makes this offer the picker, where "Untitled" gave the menu.
        QCOMPARE(rig.model->window().templateOfferPageID(), later);
        QCOMPARE(rig.templates().offer(), TemplateOffer::picker);
        rig.model->editor().openPageByID(id);
        // The first page is still empty and has no type, but it is no longer the offered one.
        QCOMPARE(rig.templates().offer(), TemplateOffer::none);
    }

    void aPageWithContentOrANoteTypeIsNotOffered_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("mode");
        // Each row sets just one of the two, so either one alone has to be enough to hold the
        // offer back.
        QTest::newRow("a body") << "Agenda\n" << QString();
        QTest::newRow("a note type") << QString() << "meeting";
    }

    void aPageWithContentOrANoteTypeIsNotOffered()
    {
        QFETCH(QString, body);
        QFETCH(QString, mode);
        TemplateRig rig;
        // The title "Acme QBR" would earn the picker on an empty page without a type, so the
        // missing offer can't be put down to the title. An empty mode is passed as nullopt,
        // meaning no type at all.
        const std::optional<PageInfo> made = rig.model->operations().createPage(
            QStringLiteral("s1"), QStringLiteral("Acme QBR"), body, std::nullopt, {},
            mode.isEmpty() ? std::nullopt : std::optional(mode));
        QVERIFY(made);
        // The new page is open, so the offer below is not missing merely because another page is
        // showing.
        QCOMPARE(rig.model->editor().openPage()->id, made->id);
        QCOMPARE(rig.model->window().templateOfferPageID(), std::nullopt);
        QCOMPARE(rig.templates().offer(), TemplateOffer::none);
    }

    void untouchedMeansOnlyAttendeesWithAndDateLines_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("untouched");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blank lines") << "\n \t\n\n" << true;
        // Covers the slack allowed around a label: any case, leading spaces, a space before the
        // colon and a tab after it.
        QTest::newRow("attendees, with and date in any case") << "ATTENDEES: Ana\n  with : Sam\nDate:\t3 March\n"
                                                             << true;
        QTest::newRow("line ends of another system") << "Attendees: Ana\r\n\r\n" << true;
        QTest::newRow("a real line") << "Attendees: Ana\nBudget is tight\n" << false;
        // The label has to be the whole start of the line up to its colon. A missing colon, a
        // longer word such as "Dates" or a heading mark in front makes it a real line.
        QTest::newRow("no colon") << "Attendees Ana\n" << false;
        QTest::newRow("a longer word") << "Dates: 3 March\n" << false;
        QTest::newRow("a heading") << "## Attendees: Ana\n" << false;
    }

    void untouchedMeansOnlyAttendeesWithAndDateLines()
    {
        QFETCH(QString, body);
        QTEST(MeetingTemplates::isUntouched(body), "untouched");
    }

    void aChoiceFillsOnlyAnUntouchedPageAndAlwaysSetsTheNoteType_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<NoteMode>("mode");
        QTest::addColumn<QString>("filled");
        // An empty filled column, as in the last row, means that the body must stay as it is. The
        // other rows give the full body expected after the choice.
        QTest::newRow("an empty page gets the outline") << "" << NoteMode::discovery << outline(NoteMode::discovery);
        QTest::newRow("a 1:1 starts with With") << "" << NoteMode::oneOnOne << outline(NoteMode::oneOnOne);
        // This body ends in one line break, so a blank line is added before the headings. The next
        // row's body already ends in a blank line, and nothing is added between.
        QTest::newRow("its lines stay, the headings follow")
            << "Attendees: Ana, Ben\nDate: 3 March\n" << NoteMode::demo
            << QStringLiteral("Attendees: Ana, Ben\nDate: 3 March\n\n") + headingsMarkdown(NoteMode::demo);
        QTest::newRow("a meeting note's paragraphs stay, the headings follow")
            << "Attendees: Ana, Ben\n\nDate: 3 March\n\n" << NoteMode::demo
            << QStringLiteral("Attendees: Ana, Ben\n\nDate: 3 March\n\n") + headingsMarkdown(NoteMode::demo);
        QTest::newRow("a real line keeps the text") << "Budget is tight\n" << NoteMode::qbr << QString();
    }

    void aChoiceFillsOnlyAnUntouchedPageAndAlwaysSetsTheNoteType()
    {
        QFETCH(QString, body);
        QFETCH(NoteMode, mode);
        QFETCH(QString, filled);
        TemplateRig rig({{QStringLiteral("p"), QStringLiteral("Call"), body}});
        rig.model->editor().openPageByID(QStringLiteral("p"));
        // The page was on disk before the model was built and so was never offered; the offer is
        // set by hand.
        rig.model->window().setTemplateOfferPageID(QStringLiteral("p"));
        const QByteArray before = LibraryFixture::read(rig.fileOf(QStringLiteral("p")));
        // Drops the calls made while the page was opened, so the count and the arguments checked
        // below belong to the choice alone.
        rig.page.calls.clear();

        const QFuture<void> applied = rig.templates().applyTemplate(mode, QStringLiteral("p"));
        // Closed before anything is read or written.
        QCOMPARE(rig.model->window().templateOfferPageID(), std::nullopt);
        QVERIFY(rig.settled(applied));

        // The type is set in every row, even where the text is left alone, and has to reach both
        // the file and the open document.
        QCOMPARE(rig.modeOnDisk(QStringLiteral("p")), toRaw(mode));
        QCOMPARE(rig.model->editor().openPage()->doc.mode(), toRaw(mode));
        if (filled.isEmpty()) {
            // Only the body is compared, since the file itself changes when the type is written.
            // The editor must not be sent the text again either.
            QCOMPARE(bodyOf(rig.fileOf(QStringLiteral("p"))), body);
            QCOMPARE(rig.page.count(kSetContent), 0);
            return;
        }
        QCOMPARE(bodyOf(rig.fileOf(QStringLiteral("p"))), filled);
        QVERIFY(LibraryFixture::read(rig.fileOf(QStringLiteral("p"))) != before);
        // The open document, the record of the last written body and the text shown in the editor
        // must all agree with the file.
        QCOMPARE(rig.model->editor().openPage()->doc.body, filled);
        QCOMPARE(rig.model->editor().lastWrittenBody(QStringLiteral("p")), filled);
        // Into the editor as one change its own undo takes back.
        QCOMPARE(rig.page.shown(), filled);
        QCOMPARE(rig.page.lastArguments(kSetContent).value(QStringLiteral("undoable")), QVariant(true));
        QCOMPARE(rig.page.lastArguments(kSetContent).value(QStringLiteral("fresh")), QVariant(false));
    }

    void notAMeetingClosesTheOfferForGoodAndChangesNothing()
    {
        TemplateRig rig({{QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("Text\n")}});
        const QString id = rig.newPage(QStringLiteral("Acme QBR"));
        QCOMPARE(rig.templates().offer(), TemplateOffer::picker);
        const QByteArray before = LibraryFixture::read(rig.fileOf(id));

        // No mode is the "not a meeting" answer. It runs through the same call as a real choice
        // and is waited for in the same way.
        QVERIFY(rig.settled(rig.templates().applyTemplate(std::nullopt, id)));

        QCOMPARE(rig.templates().offer(), TemplateOffer::none);
        // Compares the whole file, so a changed note type would show up as well as a changed body.
        QCOMPARE(LibraryFixture::read(rig.fileOf(id)), before);
        // Leaving and returning brings back an offer that is only hidden, so this round trip shows
        // that the offer is really closed.
        rig.model->editor().openPageByID(QStringLiteral("other"));
        rig.model->editor().openPageByID(id);
        QCOMPARE(rig.templates().offer(), TemplateOffer::none);
    }

    void aPageLeftWhileTheChoiceRunsIsFilledButNotReloaded()
    {
        TemplateRig rig({{QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("Text\n")}});
        const QString id = rig.newPage(QStringLiteral("Untitled"));
        // The fake page now holds its answers until answerNext() is called, which lets the test
        // switch pages while the choice is still under way.
        rig.page.holdAnswers = true;
        const QFuture<void> applied = rig.templates().applyTemplate(NoteMode::qbr, id);
        rig.model->editor().openPageByID(QStringLiteral("other"));
        // Hands out held answers one at a time, and stops when the choice is done or when nothing
        // is waiting, so the loop can't spin forever.
        while (!applied.isFinished() && !rig.page.answerNext().isEmpty()) {
        }
        // Answers left over, for instance from opening the other page, are handed out before the
        // final wait.
        rig.page.holdAnswers = false;
        while (!rig.page.answerNext().isEmpty()) {
        }
        QVERIFY(rig.settled(applied));

        // The choice belongs to the page id it was given, not to whichever page is open when it
        // finishes.
        QCOMPARE(bodyOf(rig.fileOf(id)), outline(NoteMode::qbr));
        // Looks through every recorded call, whatever its kind. A call without an "md" argument
        // reads as an empty string and passes.
        for (const FakeEditorPage::Call &call : rig.page.calls)
            QVERIFY(call.arguments.value(QStringLiteral("md")).toString() != outline(NoteMode::qbr));
        QCOMPARE(rig.model->editor().openPage()->id, QStringLiteral("other"));
    }
};

// The editor page is a fake, so an application object without a GUI will do; it still supplies the
// event loop that settled() relies on. The moc file is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestMeetingTemplates)
#include "tst_meetingtemplates.moc"
