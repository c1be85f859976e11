// Drafting a follow-up from a page through the real AI service with scripted conversations: which pages are
// offered it, what goes out (typing still in the editor included), what never goes out, how a failed reply
// reads, and the hand-over to a mail program, which clears the draft only once the program took it.
#include "AI/FollowThrough/FollowUpDrafter.h"
#include "AI/Proactive/ProactiveRig.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/SheetHost.h"
#include "App/Core/WindowState.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Dana appears by name and by address, and Ola's address is in mixed case, so the recipients test
// can see addresses lowercased and kept in page order. The closing newline lets a test add another
// line by plain concatenation.
const QString kNotes = QStringLiteral("Call with Dana Reyes\nMail dana@acme.com and Ola@Acme.com\nPricing agreed.\n");
// The form the drafter accepts: a SUBJECT: line, then BODY: with the text below it. The tests
// compare the subject and the start of the body with this text, so a change here has to be made
// there too.
const QString kGoodReply = QStringLiteral("SUBJECT: Thanks for today\nBODY:\nHi Dana,\n\nDecisions:\n- Pricing\n\n"
                                          "Action items:\n- Ola — contract (by Friday)\n\nNext meeting:\nTo be "
                                          "confirmed\n\nOpen questions:\n- None\n\nBest regards");

struct Drafting {
    ProactiveRig rig{{.page = kNotes, .clean = QStringLiteral("{}"), .advice = QStringLiteral("{}")}};
    QString reply = kGoodReply;
    FollowUpDrafter drafter{rig.m.model, *rig.claude, *rig.engine,
                            FollowUpDrafter::Neighbours{
                                .detectDates = [](const QString &, const QDateTime &, const QDateTime &,
                                                  const QTimeZone &) { return QList<DetectedDate>(); },
                                .attendees = [](const QString &, const QString &) {
                                    // One attendee is an address the notes already hold, the other
                                    // a bare name. The first must not become a second recipient,
                                    // and the second has no address to go to, so it ends up under
                                    // `alsoMentioned`.
                                    return QStringList{QStringLiteral("dana@acme.com"), QStringLiteral("Dana Reyes")};
                                }}};

    Drafting()
    {
        // The lambda reads `reply` when a session is answered, not when it is set up, so a test
        // may change `reply` after construction. Sessions with another system prompt get an empty
        // JSON object, which keeps the draft text out of the rig's other AI work. It captures
        // `this`, so a Drafting must stay where it was built.
        rig.sessions.answer = [this](const SessionSpec &spec, const QString &) {
            return ScriptedReply::of(spec.systemPrompt == FollowUpDrafter::systemPrompt() ? reply : QStringLiteral("{}"));
        };
        drafter.registerWith(rig.m.model.services());
    }
    // Picks out sessions by their system prompt, because the rig records the sessions of its other
    // AI work in the same list.
    QList<std::shared_ptr<ScriptedSession>> followUpSessions() const
    {
        QList<std::shared_ptr<ScriptedSession>> out;
        for (const auto &session : rig.sessions.made)
            if (session->spec.systemPrompt == FollowUpDrafter::systemPrompt())
                out << session;
        return out;
    }
    // Joins the prompts of the follow-up sessions in order. A second request therefore counts the
    // same whether it went through the first session or a new one.
    QStringList prompts() const
    {
        QStringList out;
        for (const auto &session : followUpSessions())
            out += session->promptsSent();
        return out;
    }
    // Blocks until the draft request has ended, so a test can check state and prompts on the next
    // line without polling.
    void draft(const QString &pageID = QStringLiteral("p1")) { ServiceFixture::wait(drafter.draft(pageID)); }
    void openInEditor()
    {
        // The page may open some time after this call, so the next line polls until the editor
        // reports it.
        rig.m.model.editor().openPageByID(QStringLiteral("p1"));
        QTRY_VERIFY(rig.m.model.editor().openPage().has_value());
    }
};

// A mail program standing in for xdg-email: it keeps its argument and ends as the test says.
struct MailProgram {
    // Must stay the first member: the paths below are built from it in their initialisers. Its
    // destructor removes the folder with the script, the kept argument and the fifo.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("mail"));
    QString argumentFile = dir.filePath(QStringLiteral("argument"));
    // Opening a fifo for reading blocks until a writer opens it, which gives a test a program that
    // stays running until `release()`.
    QString fifo = dir.filePath(QStringLiteral("hold"));

    // `ending`: a shell line run in the program's folder after the argument is kept.
    explicit MailProgram(const QString &ending)
    {
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            qFatal("the mail program could not be written");
        // printf with '%s' keeps the argument byte for byte: the percent escapes of a mailto
        // address are not taken as format directives and no newline is added. The argument is kept
        // before `ending` runs, so it is there even when the program then fails or hangs.
        script.write(("#!/bin/sh\ncd '" + dir.path() + "'\nprintf '%s' \"$1\" > argument\n" + ending + "\n").toUtf8());
        // Closed before the script can be started: the text has to be flushed to disk, and Linux
        // refuses to execute a file that is open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    }
    // True once the script has started writing its argument; it says nothing about whether the
    // script has ended.
    bool ran() const { return QFile::exists(argumentFile); }
    QString argument() const
    {
        // A program that never ran left no file, which reads as an empty string here.
        QFile file(argumentFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Lets a program waiting on the fifo end.
    void release() const
    {
        // Opening for writing completes the reader's blocked open, and closing then gives `cat`
        // its end of file. The open also waits for a reader, so call this only when the script's
        // ending reads the fifo.
        QFile hold(fifo);
        if (hold.open(QIODevice::WriteOnly))
            hold.close();
    }
};

} // namespace

// Each test builds its own Drafting, so sessions, drafts and settings do not carry over from one
// row to the next.
class TestFollowUpDrafter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aDraftIsWrittenFromTheNotesAndStandsInItsSheet()
    {
        Drafting d;
        d.draft();
        // Idle after a finished request means no failure sentence was left behind; the draft
        // itself is held apart from the state.
        QCOMPARE(d.drafter.state(), FollowUpDrafter::State::idle());
        QVERIFY(d.drafter.draft());
        const FollowUpDraft &draft = *d.drafter.draft();
        QCOMPARE(draft.pageID, QStringLiteral("p1"));
        // Dana is in the notes and among the attendees but is listed once, and Ola's address comes
        // out in lower case.
        QCOMPARE(draft.to, (QStringList{QStringLiteral("dana@acme.com"), QStringLiteral("ola@acme.com")}));
        QCOMPARE(draft.subject, QStringLiteral("Thanks for today"));
        QVERIFY(draft.body.startsWith(QStringLiteral("Hi Dana,\n\nDecisions:")));
        QCOMPARE(draft.alsoMentioned, QStringList{QStringLiteral("Dana Reyes")});
        // A reply in the right form is taken at the first attempt, so there is no second session.
        QCOMPARE(d.followUpSessions().size(), 1);
        QCOMPARE(d.followUpSessions().first()->spec.model, QStringLiteral("large"));
        QCOMPARE(d.followUpSessions().first()->spec.owner, QStringLiteral("p1"));
        QVERIFY2(d.prompts().first().contains(QStringLiteral(" company=\"Meetings\"")), qPrintable(d.prompts().first()));
        // The notes have to reach the prompt unchanged, directly after the opening tag and its
        // newline.
        QVERIFY(d.prompts().first().contains(QStringLiteral("<notes>\n") + kNotes));
        QCOMPARE(d.rig.m.model.sheets().shown(), QStringLiteral("followUp"));

        // Closing the sheet forgets the draft.
        d.rig.m.model.sheets().dismiss(QStringLiteral("followUp"));
        QVERIFY(!d.drafter.draft());
    }

    void typingStillInTheEditorGoesIntoTheDraft()
    {
        Drafting d;
        d.openInEditor();
        // Nothing here saves the page, so the new line can reach the prompt only if the drafter
        // first fetches what the editor holds.
        d.rig.m.page.type(kNotes + QStringLiteral("Zed (zed@corp.io) signs next week.\n"));
        d.draft();
        QCOMPARE(d.prompts().size(), 1);
        QVERIFY2(d.prompts().first().contains(QStringLiteral("Zed (zed@corp.io) signs next week.")),
                 qPrintable(d.prompts().first()));
        QVERIFY(d.drafter.draft());
        // The new address stands last in the notes and so last among the recipients, after Dana's
        // and Ola's.
        QCOMPARE(d.drafter.draft()->to.last(), QStringLiteral("zed@corp.io"));
    }

    void aNeverSendNotebookSendsNothing_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("markedNeverSend"); // 0 never, 1 before the draft, 2 while the editor flushes
        QTest::addColumn<QString>("sentence");
        // The two marked rows expect the same sentence, but they reach it at different moments:
        // the first mark is there when drafting starts, the second appears while the drafter is
        // collecting the editor's text.
        QTest::newRow("marked before") << QStringLiteral("p1") << 1 << FollowUpDrafter::privateSentence();
        QTest::newRow("marked during the flush") << QStringLiteral("p1") << 2 << FollowUpDrafter::privateSentence();
        // A page that can't be found ends without a sentence: no draft, no prompt and no failure
        // text.
        QTest::newRow("a page not in the library") << QStringLiteral("gone") << 0 << QString();
    }
    void aNeverSendNotebookSendsNothing()
    {
        QFETCH(QString, page);
        QFETCH(int, markedNeverSend);
        QFETCH(QString, sentence);
        Drafting d;
        // The page has to be open in the editor, or there would be no flush for the third kind of
        // marking to happen in.
        d.openInEditor();
        LibraryOperations &operations = d.rig.m.model.operations();
        if (markedNeverSend == 1)
            operations.setAIPrivateNotebook(QStringLiteral("nb"), true);
        // Marks the notebook from inside the flush call, after drafting has begun. A privacy check
        // made only at the start would miss it, so the drafter has to look again once the flush is
        // done and before it sends.
        if (markedNeverSend == 2)
            d.rig.m.page.onCall = [&](const QString &script) {
                if (script == kFlush)
                    operations.setAIPrivateNotebook(QStringLiteral("nb"), true);
            };
        d.draft(page);
        QCOMPARE(d.drafter.state().text, sentence);
        // Compares the prompts themselves, not just their number, so a failure prints what went
        // out.
        QCOMPARE(d.prompts(), QStringList());
        QVERIFY(!d.drafter.draft());
    }

    void anUnusableReplyEndsInItsSentence_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("sentence");
        // How many prompts go out before the drafter gives up. A reply without the form is asked
        // for once more, making 2; a reply in the form with an empty body is not, so it stays at
        // 1.
        QTest::addColumn<int>("asked");
        QTest::newRow("no form, twice") << QStringLiteral("Dear Dana, thanks!")
                                        << QStringLiteral("The AI couldn't write a usable draft. Try again.") << 2;
        // This reply has a subject and a BODY: marker but only spaces after it. The form can be
        // read, so it ends in a different sentence from the row above.
        QTest::newRow("an empty body") << QStringLiteral("SUBJECT: Hi\nDecisions:\nAction items:\nNext meeting:\n"
                                                         "Open questions:\nBODY:  \n")
                                       << FollowUpDrafter::unexpectedSentence() << 1;
    }
    void anUnusableReplyEndsInItsSentence()
    {
        QFETCH(QString, reply);
        QFETCH(QString, sentence);
        QFETCH(int, asked);
        Drafting d;
        // Set after construction, which works because the scripted answer looks up `reply` at the
        // time of the request. The same text answers the second request too.
        d.reply = reply;
        d.draft();
        QCOMPARE(d.drafter.state(), FollowUpDrafter::State::failed(sentence));
        QCOMPARE(d.prompts().size(), asked);
        QVERIFY(!d.drafter.draft());
    }

    void theCommandShowsThePanelAndDraftsTheOpenPage()
    {
        Drafting d;
        WindowState &window = d.rig.m.model.window();
        // Hidden first, so that the checks below can tell whether the command showed it.
        window.setShowClaudePanel(false);
        QVERIFY(d.rig.m.model.commands().run(QStringLiteral("ai.followUp")));
        // With no page open the command still counts as run, yet it neither shows the panel nor
        // leaves a failure.
        QVERIFY(!window.showClaudePanel());
        QCOMPARE(d.drafter.state(), FollowUpDrafter::State::idle());

        d.openInEditor();
        QVERIFY(d.rig.m.model.commands().run(QStringLiteral("ai.followUp")));
        QVERIFY(window.showClaudePanel());
        // The command does not hand back anything to wait on, so the test polls for the draft.
        QTRY_VERIFY(d.drafter.draft().has_value());
    }

    void theButtonIsOfferedOnMeetingAndSalesPages_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("adviceMode");
        QTest::addColumn<bool>("offered");
        QTest::newRow("sales page, other advice") << QStringLiteral("sales") << QStringLiteral("research") << true;
        QTest::newRow("no note type, meeting advice") << QString() << QStringLiteral("meeting") << true;
        // The page's own note type outranks the advice: meeting advice offers the button when the
        // page has no type, as in the row above, but not on a research page.
        QTest::newRow("research page, meeting advice") << QStringLiteral("research") << QStringLiteral("meeting") << false;
        QTest::newRow("an unknown note type, no advice") << QStringLiteral("party") << QString() << false;
        // The raw type `demo` does not count as a meeting or sales type here, so without advice
        // the button stays away.
        QTest::newRow("a meeting template") << QStringLiteral("demo") << QString() << false;
    }
    void theButtonIsOfferedOnMeetingAndSalesPages()
    {
        QFETCH(QString, mode);
        QFETCH(QString, adviceMode);
        QFETCH(bool, offered);
        Drafting d;
        LibraryStore &store = *d.rig.m.lib.store;
        PageDocument page = store.readPage(d.rig.m.lib.p1);
        // An empty mode passes nullopt to take the key off the page, so the row tests a page
        // without a type and not one whose type is an empty string.
        page.meta.setRaw(QStringLiteral("mode"), mode.isEmpty() ? std::nullopt : std::optional(mode));
        store.writePage(page, d.rig.m.lib.p1);
        // The page was written straight to the store, so the library has to read it again before
        // `applies` can see the new type.
        d.rig.m.model.library().reload();
        if (!adviceMode.isEmpty()) {
            PageAdvice advice;
            // `value()` throws on a mode it can't read, so the rows' advice modes must be known
            // ones or empty.
            advice.mode = noteModeFromRaw(adviceMode).value();
            d.rig.files->saveAdvice(QStringLiteral("p1"), advice);
        }
        QCOMPARE(d.drafter.applies(QStringLiteral("p1")), offered);
        QVERIFY(!d.drafter.applies(QStringLiteral("gone")));
    }

    void theDraftIsClearedOnlyOnceTheMailProgramTookIt_data()
    {
        QTest::addColumn<QString>("ending");
        // Linux allows 128 KiB, 131072 bytes, for a single argument. A body of 129 KiB is 132096
        // bytes, over the limit before the rest of the address is added.
        QTest::addColumn<int>("bodyKiB");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<QString>("problem");
        QTest::newRow("taken") << QStringLiteral("exit 0") << 1 << true << true << QString();
        QTest::newRow("refused") << QStringLiteral("exit 3") << 1 << true << false << FollowUpDrafter::noMailAppSentence();
        // `cat` blocks on the fifo until the test releases it. The hand-over counts as taken
        // although the program has not ended by then.
        QTest::newRow("still open after three seconds") << QStringLiteral("cat hold > /dev/null") << 1 << true << true
                                                       << QString();
        // The empty ending also tells the test to point the drafter at a path where no program
        // exists.
        QTest::newRow("not installed") << QString() << 1 << false << false << FollowUpDrafter::noMailAppSentence();
        QTest::newRow("too long for one argument") << QStringLiteral("exit 0") << 129 << false << false
                                                   << FollowUpDrafter::tooLongSentence();
    }
    void theDraftIsClearedOnlyOnceTheMailProgramTookIt()
    {
        QFETCH(QString, ending);
        QFETCH(int, bodyKiB);
        QFETCH(bool, started);
        QFETCH(bool, cleared);
        QFETCH(QString, problem);
        Drafting d;
        MailProgram program(ending);
        d.drafter.setMail({.program = ending.isEmpty() ? program.dir.filePath(QStringLiteral("missing")) : program.path});

        // The body is made of plain letters, which need no percent escapes, so its length in the
        // address is its length here.
        const FollowUpDraft draft{QStringLiteral("d1"), QStringLiteral("p1"), {QStringLiteral("dana@acme.com")},
                                  QStringLiteral("Thanks"), QString(bodyKiB * 1024, u'x'), {}};
        d.drafter.setDraft(draft);
        // The drafter holds `draft` while the edited copy is handed over. That lets the checks
        // tell the two apart: the program must receive the edited subject, and a failed hand-over
        // must leave the original. The ampersand in the new subject has to be escaped in the
        // address.
        FollowUpDraft edited = draft;
        edited.subject = QStringLiteral("Thanks & next steps");
        d.drafter.openInMail(edited);
        if (ending.startsWith(QStringLiteral("cat"))) {
            QTRY_VERIFY(program.ran());
            QVERIFY(d.drafter.isHandingOver());
            // The rig's clock is moved by hand, so the three-second limit is tested exactly
            // without waiting: at 2999 ms the draft is still there, and the next millisecond
            // reaches the limit.
            d.rig.m.clock.advance(2999ms);
            QVERIFY(d.drafter.draft());
            d.rig.m.clock.advance(1ms);
            // Released only after the limit has passed, so the program can't end early and turn
            // this row into the plain `exit 0` case.
            program.release();
        }
        QTRY_VERIFY(!d.drafter.isHandingOver());
        QCOMPARE(d.drafter.handOverProblem().value_or(QString()), problem);
        QCOMPARE(!d.drafter.draft().has_value(), cleared);
        // Compared with the unedited draft: a failed hand-over does not write the edits back.
        if (!cleared)
            QCOMPARE(*d.drafter.draft(), draft);
        // Also covers the rows that must not start a program: a missing program and an oversized
        // argument leave no argument file.
        QTRY_COMPARE(program.ran(), started);
        if (started)
            QCOMPARE(program.argument(), FollowUpDrafter::mailtoURL(edited)->toString(QUrl::FullyEncoded));
        // Every program ended, none left behind.
        QTRY_VERIFY(d.drafter.findChildren<QProcess *>().isEmpty());
    }
};

QTEST_MAIN(TestFollowUpDrafter)
#include "tst_followupdrafter.moc"
