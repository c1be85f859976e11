// Other programs editing the library while a page is open: the editor follows the file, typing that
// collides with such an edit keeps the other version as a conflict page, typing of a page that vanished
// becomes a recovered page, and the model's own writes are told apart from outside ones.
#include "App/AppModel.h"
#include "Platform/FileOps.h"
#include "Storage/LibraryStore.h"
#include "Support/FailingCalls.h"
#include "Support/FakeEditorPage.h"
#include "Support/LibraryFixture.h"

#include <QDir>
#include <QtTest>

#include <cerrno>

using namespace std::chrono_literals;

namespace {

// The fake page finds recorded calls by the script's text, so this must match what the model sends
// letter for letter.
const QString kSetContent = QStringLiteral("window.velt.setContent(md, base, fresh, undoable)");

// No watcher, and the library is loaded when the constructor returns; the tests hand outside
// changes over themselves.
AppModelOptions synchronous() { return {false, true}; }

// Reads through a store of its own and not through the model, so it shows what is on disk, without
// the front matter.
QString bodyOf(const QString &path) { return LibraryStore(QFileInfo(path).absolutePath()).readPage(path).body; }

// Rewrites a page file's body the way another program would, keeping its front matter.
void editBody(const QString &path, const QString &body)
{
    QByteArray text = LibraryFixture::read(path);
    // The search starts at 4 to pass the opening "---" line, and 5 is the length of the closing
    // marker. For "---\nid: p1\n---\n" the marker is found at 10 and the body starts at 15. The
    // file must have front matter: without a match, -1 + 5 would cut at byte 4.
    const int end = text.indexOf("\n---\n", 4) + 5;
    LibraryFixture::write(path, text.left(end) + body.toUtf8());
}

// Returns a copy, which stays valid when the model replaces its snapshot. The first page with the
// title wins, and no match gives nullopt.
std::optional<PageInfo> pageTitled(const LibrarySnapshot &library, const QString &title)
{
    for (const PageInfo &page : library.allPages())
        if (page.title == title)
            return page;
    return std::nullopt;
}

} // namespace

class TestOutsideChanges : public QObject {
    Q_OBJECT

    struct Small : LibraryFixture {
        // Paths on disk, as opposed to the ids in the literals below. The pages get known bodies,
        // because the tests turn on whether typing differs from what the file last held.
        QString nb, s1, s2, p1, p2;
        Small()
        {
            nb = notebook("nb", "Work");
            s1 = section("s1", "Meetings", nb);
            s2 = section("s2", "Ideas", nb);
            p1 = page("p1", "Monday", s1, "Monday notes\n");
            p2 = page("p2", "Tuesday", s1, "Tuesday notes\n");
        }
    };

    struct Road {
        // Declared ahead of the model so that the files exist when it loads, and so that the
        // library, page and clock outlive it.
        Small lib;
        FakeEditorPage page;
        ManualClock clock;
        AppModel model{lib.root, &page, synchronous(), *lib.prefs, clock};

        // Another program's change reaches the model as the watcher would hand it over.
        void outsideChange(const QString &path)
        {
            // This only starts the debounce. Advancing the clock by its 150 ms is what makes the
            // reload run.
            model.filesChanged({path});
            clock.advance(150ms);
        }
        // The text last sent to the editor, which is not changed by what a test types into the
        // page.
        QString contentShown() const { return page.lastArguments(kSetContent).value("md").toString(); }
    };

private Q_SLOTS:
    void theEditorFollowsTheFileWhenNothingIsPending()
    {
        Road r;
        r.model.openPageByID("p1");
        r.page.calls.clear();
        editBody(r.lib.p1, "Changed elsewhere\n");
        r.outsideChange(r.lib.p1);
        QCOMPARE(r.model.openPage()->doc.body, QString("Changed elsewhere\n"));
        // This has to follow the file as well, because pending typing is compared with it to
        // decide whether there is anything to keep.
        QCOMPARE(r.model.lastWrittenBody.value("p1"), QString("Changed elsewhere\n"));
        QCOMPARE(r.contentShown(), QString("Changed elsewhere\n"));
        QCOMPARE(r.page.lastArguments(kSetContent).value("undoable"), QVariant(false));
        QCOMPARE(r.page.lastArguments(kSetContent).value("fresh"), QVariant(false));

        // Front matter only: the open document takes it, the editor keeps its content.
        r.page.calls.clear();
        QByteArray text = LibraryFixture::read(r.lib.p1);
        // Adds a key and leaves the body's bytes alone, so the reload finds a difference in the
        // front matter only.
        text.replace("title: Monday\n", "title: Monday\ncolor: teal\n");
        LibraryFixture::write(r.lib.p1, text);
        r.outsideChange(r.lib.p1);
        QCOMPARE(r.model.openPage()->doc.meta.raw(u"color"), std::optional<QString>("teal"));
        QCOMPARE(r.page.count(kSetContent), 0);

    }

    void typingThatCollidesKeepsTheOtherVersionAsAConflictPage_data()
    {
        QTest::addColumn<QList<int>>("orders"); // of the section's pages; -1: no order key
        QTest::addColumn<int>("expected");
        // The conflict page goes after the largest order in its section: 7 + 1 = 8. Where no page
        // has an order it gets 0.
        QTest::newRow("largest order 7") << QList<int>{7, 2} << 8;
        QTest::newRow("no orders at all") << QList<int>{-1, -1} << 0;
    }
    void typingThatCollidesKeepsTheOtherVersionAsAConflictPage()
    {
        QFETCH(QList<int>, orders);
        QFETCH(int, expected);
        Road r;
        const QStringList files{r.lib.p1, r.lib.p2};
        for (int i = 0; i < 2; ++i) {
            QByteArray text = LibraryFixture::read(files[i]);
            const int at = text.indexOf("order: ");
            // Takes out the whole order line with its newline; the + 1 covers the newline itself.
            // This relies on the fixture having written such a line.
            text.remove(at, text.indexOf('\n', at) + 1 - at);
            // With the old order line gone, id must be the first key after the opening line, or
            // this finds nothing to replace. An order of -1 leaves the page without the key.
            if (orders[i] >= 0)
                text.replace("---\nid:", QByteArray("---\norder: " + QByteArray::number(orders[i]) + "\nid:"));
            LibraryFixture::write(files[i], text);
        }
        // The files were rewritten without a filesChanged call, so the model has to be reloaded by
        // hand before it opens p1.
        r.model.reload();
        r.model.openPageByID("p1");
        r.page.postChange("My typing\n");
        // The typing above is still unsaved at this point. The file and the typing now both differ
        // from the last written body, which is what makes a collision.
        editBody(r.lib.p1, "Their version\n");
        r.outsideChange(r.lib.p1);

        const auto copy = pageTitled(r.model.library(), "Monday (conflict)");
        QVERIFY(copy);
        QCOMPARE(copy->sectionID, QString("s1"));
        QCOMPARE(copy->order, std::optional<qint64>(expected));
        QCOMPARE(bodyOf(copy->url), QString("Their version\n"));
        QCOMPARE(bodyOf(r.lib.p1), QString("My typing\n"));
        QCOMPARE(r.model.openPage()->id, QString("p1"));
        QVERIFY(!r.model.pendingBody);
        QCOMPARE(r.model.statusMessage(),
                 std::optional<QString>("\u201cMonday\u201d changed in another app while you were typing. Your "
                                        "typing is kept; the other version is saved as \u201cMonday (conflict)\u201d."));
    }

    void noConflictWhenTheOtherProgramWroteWhatWasTyped()
    {
        Road r;
        r.model.openPageByID("p1");
        r.page.postChange("Same words\n");
        // The file and the pending typing hold the same text, so there is no second version to
        // keep and the library stays at two pages.
        editBody(r.lib.p1, "Same words\n");
        r.outsideChange(r.lib.p1);
        QCOMPARE(r.model.library().pagesByID.size(), 2);
        QVERIFY(!r.model.statusMessage());
        // Passes the time of the delayed save, after which the file must still hold the same
        // words.
        r.clock.advance(600ms);
        QCOMPARE(bodyOf(r.lib.p1), QString("Same words\n"));
    }

    void aConflictCopyThatCannotBeMadeKeepsTheTypingPending()
    {
        Road r;
        r.model.openPageByID("p1");
        r.page.postChange("My typing\n");
        editBody(r.lib.p1, "Their version\n");
        {
            // The failure lasts only for this block. The object is declared before the scope that
            // installs it, so it is still alive when the scope ends and the normal file calls
            // return.
            FailingCalls failing;
            failing.writeError = ENOSPC;
            FileOps::ScopedCalls scoped(failing);
            r.outsideChange(r.lib.p1);
        }
        QCOMPARE(r.model.errorMessage(), std::optional<QString>("The disk is full. Free up some space, then try again."));
        QVERIFY(!pageTitled(r.model.library(), "Monday (conflict)"));
        // The typing has to wait: saving it now would overwrite the only file that holds the other
        // version.
        QCOMPARE(r.model.pendingBody, std::optional<QString>("My typing\n"));
    }

    void typingOfAVanishedPageIsRecovered_data()
    {
        QTest::addColumn<bool>("openPageVanishes"); // else typing for a page no longer shown
        QTest::addColumn<bool>("noSectionsLeft");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::newRow("open page, in its section")
            << true << false << "Monday (recovered)"
            << "\u201cMonday\u201d was deleted or moved in another app while you were typing. Your typing is "
               "kept in \u201cMonday (recovered)\u201d.";
        QTest::newRow("no sections left")
            << true << true << "Monday (recovered)"
            << "\u201cMonday\u201d was deleted or moved in another app while you were typing. Your typing is "
               "kept in \u201cMonday (recovered)\u201d, in a new notebook \u201cMy Notebook\u201d.";
        // p1 is neither open nor on disk any more, so its title is not to be had and the page is
        // called Untitled.
        QTest::newRow("page no longer shown")
            << false << false << "Untitled (recovered)"
            << "\u201cUntitled\u201d was deleted or moved in another app while you were typing. Your typing is "
               "kept in \u201cUntitled (recovered)\u201d.";
    }
    void typingOfAVanishedPageIsRecovered()
    {
        QFETCH(bool, openPageVanishes);
        QFETCH(bool, noSectionsLeft);
        QFETCH(QString, title);
        QFETCH(QString, status);
        Road r;
        if (openPageVanishes) {
            r.model.openPageByID("p1");
            r.page.postChange("Rescue me\n");
        } else {
            // Typing for p1 that is still pending while p2 is shown (its save had failed, say).
            r.model.openPageByID("p2");
            r.model.pendingBody = QString("Rescue me\n");
            // The id must be set along with the body, as it tells the model that the typing does
            // not belong to p2, the page on show.
            r.model.pendingBodyPageID = QString("p1");
        }
        // Removing the notebook takes both sections with it, so the recovered page has nowhere to
        // go until a new notebook is made. Otherwise only the page's file disappears.
        if (noSectionsLeft)
            QVERIFY(QDir(r.lib.nb).removeRecursively());
        else
            QVERIFY(QFile::remove(r.lib.p1));
        r.outsideChange(r.lib.p1);
        // The recovered page may need further turns of the event loop, hence the polling.
        QTRY_VERIFY(pageTitled(r.model.library(), title));
        const PageInfo rescued = *pageTitled(r.model.library(), title);
        QCOMPARE(bodyOf(rescued.url), QString("Rescue me\n"));
        // Only when the open page vanished from a section that still exists can the recovered page
        // be expected beside it.
        if (openPageVanishes && !noSectionsLeft)
            QCOMPARE(rescued.sectionID, QString("s1"));
        QCOMPARE(r.model.statusMessage(), std::optional<QString>(status));
        QVERIFY(!r.model.pendingBody);
    }

    void typingEqualToWhatWasWrittenIsNotRecovered()
    {
        Road r;
        r.model.openPageByID("p1");
        // The very text the fixture wrote, so the typing equals the last written body and there is
        // nothing to rescue.
        r.page.postChange("Monday notes\n");
        QVERIFY(QFile::remove(r.lib.p1));
        r.outsideChange(r.lib.p1);
        // Gives a rescue that was queued by mistake its turn before the pages are counted.
        QCoreApplication::processEvents();
        QCOMPARE(r.model.library().pagesByID.size(), 1);
        QVERIFY(!r.model.pendingBody);
        QVERIFY(!r.model.statusMessage());
    }

    // The rescue page is made before the typing is let go: when that fails the typing stays pending, the
    // user is told, and the next save tries again.
    void aRescueThatFailsKeepsTheTyping()
    {
        Road r;
        r.model.openPageByID("p1");
        r.page.postChange("Rescue me\n");
        QVERIFY(QFile::remove(r.lib.p1));
        {
            FailingCalls failing;
            failing.writeError = ENOSPC;
            FileOps::ScopedCalls scoped(failing);
            r.outsideChange(r.lib.p1);
        }
        QCOMPARE(r.model.pendingBody, std::optional<QString>("Rescue me\n"));
        QCOMPARE(r.model.errorMessage(), std::optional<QString>("The disk is full. Free up some space, then try again."));
        QVERIFY(r.model.statusMessage() && r.model.statusMessage()->contains("couldn't keep your typing"));
        // The second attempt, with working file calls. The page has left the library by now, so
        // the copy is titled Untitled and not Monday.
        r.model.flushPendingSave();
        QTRY_VERIFY(pageTitled(r.model.library(), "Untitled (recovered)"));
        QCOMPARE(bodyOf(pageTitled(r.model.library(), "Untitled (recovered)")->url), QString("Rescue me\n"));
        QVERIFY(!r.model.pendingBody);
    }

    void ownWritesAreToldApartFromOutsideOnes()
    {
        Road r;
        r.model.openPageByID("p1");
        r.page.postChange("Saved by the app\n");
        // Lets the delayed save run, which writes the file and so produces the write whose echo is
        // tested next.
        r.clock.advance(600ms);
        const int version = r.model.libraryVersion();
        // The echo of the model's own save, inside the window: nothing happens.
        r.outsideChange(r.lib.p1);
        QCOMPARE(r.model.libraryVersion(), version);

        // Another program writes the same file inside the window: that is no echo.
        r.clock.advance(1s);
        // At most 600 + 150 + 1000 = 1750 ms after the save, well within the three seconds. Path
        // and time alone would dismiss this change, so the file itself has to show that it is not
        // the model's own write.
        editBody(r.lib.p1, "Written elsewhere, quickly\n");
        r.outsideChange(r.lib.p1);
        QVERIFY(r.model.libraryVersion() > version);
        QCOMPARE(r.model.openPage()->doc.body, QString("Written elsewhere, quickly\n"));
        QCOMPARE(r.contentShown(), QString("Written elsewhere, quickly\n"));
    }

    void aPageMovedByAnotherProgramIsFollowed()
    {
        Road r;
        r.model.openPageByID("p1");
        const QString renamed = r.lib.root + "/Work/Meetings/Monday renamed.md";
        QVERIFY(QFile::rename(r.lib.p1, renamed));
        // Copied out, because the reload may assign a new base and the old value is needed for the
        // comparison.
        const QString base = *r.model.editorBase;
        // Only the old path is reported, and no file is there any more. The page is found again by
        // its id, which travels in the file's front matter.
        r.outsideChange(r.lib.p1);
        QCOMPARE(r.model.openPage()->url, renamed);
        QCOMPARE(*r.model.editorBase, base); // same folder
        QCOMPARE(r.model.library().pagesByID.size(), 2);

        const QString moved = r.lib.root + "/Work/Ideas/Monday renamed.md";
        QVERIFY(QFile::rename(renamed, moved));
        // The page changes its folder and its text in one batch, so the model must follow both at
        // once.
        editBody(moved, "Moved and edited\n");
        r.outsideChange(renamed);
        QCOMPARE(r.model.openPage()->url, moved);
        // The base names the page's folder and not its file. That is why the rename within
        // Meetings left it alone and the move to Ideas changes it.
        QCOMPARE(*r.model.editorBase, QString("velt://lib/Work/Ideas/"));
        QCOMPARE(r.contentShown(), QString("Moved and edited\n"));
    }

    // The real folder watcher, end to end: its latency is real time, so this one waits.
    void aRealOutsideEditReachesTheEditor()
    {
        Small lib;
        FakeEditorPage page;
        // The first flag starts the real watcher, and with the system clock the save delay and the
        // debounce run in real time, so nothing here can be advanced by hand.
        AppModel model(lib.root, &page, {true, true}, *lib.prefs, Clock::system());
        QVERIFY(model.isWatching());
        model.openPageByID("p1");
        page.postChange("Typed here\n");
        QTRY_VERIFY(!model.pendingBody);
        QCOMPARE(bodyOf(lib.p1), QString("Typed here\n"));
        // The watcher's echo of that save changes nothing.
        QTest::qWait(800);
        QCOMPARE(model.openPage()->doc.body, QString("Typed here\n"));

        editBody(lib.p1, "Edited in another program\n");
        QTRY_COMPARE(model.openPage()->doc.body, QString("Edited in another program\n"));
        QCOMPARE(page.lastArguments(kSetContent).value("md"), QVariant("Edited in another program\n"));
        QCOMPARE(page.lastArguments(kSetContent).value("undoable"), QVariant(false));
    }
};

QTEST_GUILESS_MAIN(TestOutsideChanges)
#include "tst_outsidechanges.moc"
