// Accepting a page's clean version on the user's behalf: the backup and its records beside the page, undo,
// the refusals in their words, and what a failed write or typing made meanwhile leaves behind.
#include "AI/Proactive/CleanAcceptor.h"
#include "AI/Proactive/SideFiles.h"
#include "Advice/AdviceFiles.h"
#include "App/Core/Messages.h"
#include "Platform/FileOps.h"
#include "Support/FailingCalls.h"
#include "Support/ModelFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>

using namespace std::chrono_literals;

namespace {

const QString kBody = QStringLiteral("# Plan\nanna to send deck friday\nbudget tbd\n");

PolishedSection section(const QString &heading, const QString &markdown, const QStringList &source)
{
    PolishedSection s;
    s.heading = heading;
    s.markdown = markdown;
    s.source = source;
    return s;
}

bool settled(QFuture<bool> future)
{
    for (int i = 0; i < 200 && !future.isFinished(); ++i)
        QCoreApplication::processEvents();
    return future.isFinished() && future.result();
}

struct Small : SmallLibrary {
    Small() : SmallLibrary(kBody, QStringLiteral("Tuesday notes\n")) {}
};

struct Accepting : ModelFixture<Small> {
    SideFiles files{model.library()};
    CleanAcceptor acceptor{files, model.library(), model.editor(), model.messages()};
    PolishedLayer layer;

    Accepting()
    {
        layer.sections = {section("Plan", "- Anna sends the deck on Friday.", {"anna to send deck friday"}),
                          section("Budget", "- Budget to be confirmed.", {"budget tbd"})};
        layer.basisHash = SideFiles::hash(kBody);
        files.savePolished("p1", layer);
        model.editor().openPageByID("p1");
        QCoreApplication::processEvents();
    }
    QString assets() const { return AdviceFiles::attachmentFolder(lib.p1); }
    QStringList history() const
    {
        return QDir(assets() + "/.history").entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QString status() const { return model.messages().statusMessage().value_or(QString()); }
    bool anyAccepted() { return std::any_of(files.loadPolished("p1")->sections.cbegin(), files.loadPolished("p1")->sections.cend(),
                                            [](const PolishedSection &s) { return s.accepted; }); }
};

} // namespace

class TestCleanAcceptor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void acceptAllKeepsABackupThatUndoRestores()
    {
        Accepting a;
        QVERIFY(settled(a.acceptor.acceptAll("p1")));
        const QString accepted = a.layer.markdown();
        QCOMPARE(bodyOf(a.lib.p1), accepted);
        QCOMPARE(a.contentShown(), accepted);
        const QStringList files = a.history();
        QCOMPARE(files.size(), 3);
        QVERIFY(files[0].startsWith("raw-") && files[0].endsWith(".md"));
        QCOMPARE(files[1], files[0] + ".after");
        QCOMPARE(files[2], files[0] + ".basis");
        QCOMPARE(LibraryFixture::read(a.assets() + "/.history/" + files[0]), kBody.toUtf8());
        QCOMPARE(LibraryFixture::read(a.assets() + "/.history/" + files[1]), SideFiles::hash(accepted).toUtf8());
        QCOMPARE(LibraryFixture::read(a.assets() + "/.history/" + files[2]),
                 (SideFiles::hash(kBody) + "\n" + SideFiles::hash(accepted)).toUtf8());
        QVERIFY(!a.acceptor.isStale("p1"));
        QVERIFY(a.acceptor.canUndoAccept());
        QVERIFY(a.anyAccepted());
        // Every file beside the page was the application's own write.
        for (const QString &name : files)
            QVERIFY(a.model.library().isOwnWrite(a.assets() + "/.history/" + name));
        QVERIFY(a.model.library().isOwnWrite(a.assets() + "/.polished.json"));

        QVERIFY(settled(a.acceptor.undoLastAccept("p1")));
        QCOMPARE(bodyOf(a.lib.p1), kBody);
        QCOMPARE(a.contentShown(), kBody);
        QVERIFY(a.history().isEmpty());
        // The clean version counts as made from the restored text again.
        QVERIFY(!a.acceptor.isStale("p1"));
        QVERIFY(!a.anyAccepted());
    }

    void twoAcceptsAreUndoneNewestFirst()
    {
        Accepting a;
        const QString first = a.layer.sections[0].id;
        QVERIFY(settled(a.acceptor.accept("p1", first)));
        const QString afterFirst = bodyOf(a.lib.p1);
        QVERIFY(afterFirst.contains("- Anna sends the deck on Friday."));
        QVERIFY(a.files.loadPolished("p1")->sections[0].accepted);
        QVERIFY(settled(a.acceptor.accept("p1", a.layer.sections[1].id)));
        QCOMPARE(a.history().size(), 6);

        QVERIFY(settled(a.acceptor.undoLastAccept("p1")));
        QCOMPARE(bodyOf(a.lib.p1), afterFirst);
        QVERIFY(settled(a.acceptor.undoLastAccept("p1")));
        QCOMPARE(bodyOf(a.lib.p1), kBody);
        QVERIFY(a.history().isEmpty());
    }

    void typingAfterAnAcceptLeavesUndoToTheEditor()
    {
        Accepting a;
        QVERIFY(settled(a.acceptor.acceptAll("p1")));
        a.page.type(a.contentShown() + "x");
        QVERIFY(!settled(a.acceptor.undoLastAccept("p1")));
        QCOMPARE(a.status(), QString("The note has changed since then, so Undo Accept would lose that writing. Use "
                                     "Edit \u25B8 Undo instead."));
        QCOMPARE(a.history().size(), 3);
        QCOMPARE(bodyOf(a.lib.p1), a.layer.markdown() + "x");
    }

    void acceptRefusesWhatWouldLoseWriting_data()
    {
        QTest::addColumn<bool>("updating");
        QTest::addColumn<bool>("editedElsewhere");
        QTest::addColumn<bool>("longNote");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("a pass running") << true << false << false
                                        << "The clean version is still updating. Accept it when it's done.";
        QTest::newRow("an outside edit") << false << true << false
                                         << "The clean version is from an earlier version of this note. Run a pass "
                                            "(Ctrl+Alt+P), then accept.";
        QTest::newRow("a long note cut short") << false << true << true
                                               << "The clean version may leave out the end of this long note, so it "
                                                  "can't replace the whole note. Accept it section by section.";
    }

    void acceptRefusesWhatWouldLoseWriting()
    {
        QFETCH(bool, updating);
        QFETCH(bool, editedElsewhere);
        QFETCH(bool, longNote);
        QFETCH(QString, sentence);
        Accepting a;
        a.acceptor.updating = [&](const QString &) { return updating; };
        a.acceptor.longNote = [&](const QString &) { return longNote; };
        QString expected = kBody;
        if (editedElsewhere) {
            // Another program's edit the watcher has not told of yet: the editor still holds the old text.
            expected = kBody + "written elsewhere\n";
            QByteArray text = LibraryFixture::read(a.lib.p1);
            LibraryFixture::write(a.lib.p1, text + "written elsewhere\n");
        }
        QVERIFY(!settled(a.acceptor.acceptAll("p1")));
        QCOMPARE(a.status(), sentence);
        QCOMPARE(bodyOf(a.lib.p1), expected);
        QVERIFY(a.history().isEmpty());
        QVERIFY(!a.anyAccepted());
        if (!longNote) {
            QVERIFY(!settled(a.acceptor.accept("p1", a.layer.sections[0].id)));
            QCOMPARE(a.status(), sentence);
            QCOMPARE(bodyOf(a.lib.p1), expected);
        }
    }

    void aFailedPageWriteIsSaidAndLeavesNothingAccepted()
    {
        Accepting a;
        FailingCalls failing;
        failing.renameError = ENOSPC;
        failing.renameErrorTarget = QFile::encodeName(FileOps::standardized(a.lib.p1));
        FileOps::ScopedCalls scoped(failing);
        QVERIFY(!settled(a.acceptor.acceptAll("p1")));
        QVERIFY(a.model.messages().errorMessage());
        QCOMPARE(bodyOf(a.lib.p1), kBody);
        QVERIFY(a.history().isEmpty());
        QVERIFY(!a.anyAccepted());
        QCOMPARE(*a.files.loadPolished("p1"), a.layer);
        QVERIFY(!settled(a.acceptor.accept("p1", a.layer.sections[0].id)));
        QVERIFY(!settled(a.acceptor.appendSection("More", "p1")));
        QVERIFY(a.history().isEmpty());
    }

    void aBackupThatCannotBeWrittenStopsTheChange()
    {
        Accepting a;
        // A file where the backups' folder should be.
        LibraryFixture::write(a.assets() + "/.history", "in the way");
        QVERIFY(!settled(a.acceptor.acceptAll("p1")));
        QVERIFY(a.model.messages().errorMessage()->contains("Monday"));
        QCOMPARE(bodyOf(a.lib.p1), kBody);
        QVERIFY(!a.anyAccepted());
    }

    void aRestoreThatFailsKeepsTheBackup()
    {
        Accepting a;
        QVERIFY(settled(a.acceptor.acceptAll("p1")));
        {
            FailingCalls failing;
            failing.renameError = EACCES;
            failing.renameErrorTarget = QFile::encodeName(FileOps::standardized(a.lib.p1));
            FileOps::ScopedCalls scoped(failing);
            QVERIFY(!settled(a.acceptor.undoLastAccept("p1")));
        }
        QCOMPARE(a.history().size(), 3);
        QCOMPARE(bodyOf(a.lib.p1), a.layer.markdown());
        // The backup is still there to restore.
        QVERIFY(settled(a.acceptor.undoLastAccept("p1")));
        QCOMPARE(bodyOf(a.lib.p1), kBody);
    }

    void typingAfterTheFlushIsKeptAndTheChangeUndone_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("accept") << "accept";
        QTest::newRow("accept all") << "acceptAll";
        QTest::newRow("add to page") << "append";
        QTest::newRow("questions for the next call") << "questions";
        QTest::newRow("undo") << "undo";
    }

    void typingAfterTheFlushIsKeptAndTheChangeUndone()
    {
        QFETCH(QString, operation);
        Accepting a;
        QString before = kBody;
        if (operation == "undo") {
            QVERIFY(settled(a.acceptor.acceptAll("p1")));
            before = a.layer.markdown();
        }
        const QStringList backups = a.history();
        const QString typed = before + "typed meanwhile\n";
        AdviceItem question;
        question.kind = AdviceItem::Kind::question;
        question.text = "Who signs?";
        a.page.onCall = [&](const QString &script) {
            if (script == kFollowText)
                a.page.type(typed);
        };
        QFuture<bool> done = operation == "accept"      ? a.acceptor.accept("p1", a.layer.sections[0].id)
                             : operation == "acceptAll" ? a.acceptor.acceptAll("p1")
                             : operation == "append"    ? a.acceptor.appendSection("More", "p1")
                             : operation == "questions" ? a.acceptor.addQuestionsToPage("p1", {question})
                                                        : a.acceptor.undoLastAccept("p1");
        QVERIFY(!settled(done));
        a.page.onCall = nullptr;
        a.model.editor().flushPendingSave();
        QCOMPARE(bodyOf(a.lib.p1), typed);
        QCOMPARE(a.contentShown(), typed);
        QCOMPARE(a.status(), QString("You typed in \u201CMonday\u201D while Velt was changing it, so the change is "
                                     "undone and your typing kept."));
        QCOMPARE(a.history(), backups);
        QCOMPARE(a.anyAccepted(), operation == "undo");
    }

    void itsWritesNeverReadTheLibraryAgain()
    {
        Accepting a;
        QVERIFY(settled(a.acceptor.acceptAll("p1")));
        QStringList paths{a.lib.p1, a.assets(), a.assets() + "/.history"};
        for (const QString &name : a.history())
            paths << a.assets() + "/.history/" + name;
        QVERIFY(settled(a.acceptor.undoLastAccept("p1")));
        for (QDirIterator it(a.assets(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            paths << it.next();
        const QList<PageInfo> pages = a.model.library().snapshot().allPages();

        // The watcher's echo of every file written or deleted, the folders with them.
        QSignalSpy outside(&a.model.library(), &LibrarySession::externalPathsChanged);
        a.model.library().filesChanged(paths);
        a.clock.advance(150ms);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.value(0).value(0).toStringList().join(", ")));
        a.model.library().loadNow();
        QCOMPARE(a.model.library().snapshot().allPages().size(), pages.size());
    }

    void sideFilesFollowThePageAndAGonePageGetsNone()
    {
        Accepting a;
        const QString moved = QFileInfo(a.lib.p1).absolutePath() + "/Renamed.md";
        QVERIFY(QFile::rename(a.lib.p1, moved));
        a.model.library().updatePageInfo("p1", [&](PageInfo &info) { info.url = moved; });
        a.files.saveAdvice("p1", PageAdvice());
        QVERIFY(QFileInfo::exists(AdviceFiles::adviceFile(moved)));
        QVERIFY(!QFileInfo::exists(AdviceFiles::adviceFile(a.lib.p1)));

        QFile::remove(moved);
        a.model.library().loadNow();
        QVERIFY(!a.model.library().snapshot().pagesByID.contains("p1"));
        const QStringList before = QDir(QFileInfo(moved).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden);
        a.files.saveAdvice("p1", PageAdvice());
        QCOMPARE(QDir(QFileInfo(moved).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden), before);
        QVERIFY(a.files.loadAdvice("p1"));
    }

    void acceptingNeverDropsATaskOfThePage_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("Accept All") << true;
        QTest::newRow("Accept Section") << false;
    }
    void acceptingNeverDropsATaskOfThePage()
    {
        QFETCH(bool, whole);
        Accepting a;
        const QString body = QStringLiteral("# Plan\n- [x] Share the slides\n- [ ] Book the room\n");
        a.page.type(body);
        a.model.editor().flushPendingSave();
        PolishedLayer layer;
        layer.sections = {section("Plan", "- Share the slides.\n- Book the room for Friday.",
                                  {"- [x] Share the slides", "- [ ] Book the room"})};
        layer.basisHash = SideFiles::hash(body);
        a.files.savePolished("p1", layer);
        QVERIFY(settled(whole ? a.acceptor.acceptAll("p1") : a.acceptor.accept("p1", layer.sections[0].id)));
        const QString accepted = bodyOf(a.lib.p1);
        // The tick stays on the line saying the same; a task no clean line says stays as it was.
        QVERIFY2(accepted.contains("- [x] Share the slides.\n- Book the room for Friday.\n- [ ] Book the room\n"),
                 qPrintable(accepted));
        QCOMPARE(a.files.loadPolished("p1")->sections[0].markdown,
                 QString("- [x] Share the slides.\n- Book the room for Friday.\n- [ ] Book the room"));
    }

    void aSectionIsAddedAfterThePageWithOneBlankLine_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("added");
        QTest::newRow("an empty page") << "" << "More\n";
        QTest::newRow("blank lines at the end") << "Notes\n\n\n\n" << "Notes\n\nMore\n";
        QTest::newRow("line breaks at the start") << "\n\nNotes\n" << "Notes\n\nMore\n";
    }

    void aSectionIsAddedAfterThePageWithOneBlankLine()
    {
        QFETCH(QString, body);
        QFETCH(QString, added);
        Accepting a;
        a.page.type(body);
        QVERIFY(settled(a.acceptor.appendSection("  More \n", "p1")));
        QCOMPARE(bodyOf(a.lib.p1), added);
        // The backup, its after record and the clean version's basis.
        QCOMPARE(a.history().size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestCleanAcceptor)
#include "tst_cleanacceptor.moc"
