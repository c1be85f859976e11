// Other programs editing the library while a page is open: the editor follows the file, typing that
// collides with such an edit keeps the other version as a conflict page, typing of a page that vanished
// becomes a recovered page, and the model's own writes are told apart from outside ones.
#include "Platform/FileOps.h"
#include "Storage/LibraryStore.h"
#include "Support/FailingCalls.h"
#include "Support/ModelFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>

using namespace std::chrono_literals;

namespace {




// Rewrites a page file's body the way another program would, keeping its front matter.
void editBody(const QString &path, const QString &body)
{
    // Needs a file that begins with front matter closed by its own "---" line.
    QByteArray text = LibraryFixture::read(path);
    // The search starts at 4, past the opening "---\n", and the added 5 is the length of
    // "\n---\n", so the closing fence is kept. In "---\nid: p1\n---\nText" the match is at 10 and
    // end is 15, where "Text" begins.
    const int end = text.indexOf("\n---\n", 4) + 5;
    LibraryFixture::write(path, text.left(end) + body.toUtf8());
}

// Returns a copy, so the caller can keep it while later readings replace the snapshot, as the
// recovery tests do. If several pages share the title, the first one is returned.
std::optional<PageInfo> pageTitled(const LibrarySnapshot &library, const QString &title)
{
    for (const PageInfo &page : library.allPages())
        if (page.title == title)
            return page;
    return std::nullopt;
}

} // namespace

// Most tests follow one order: open a page, hand over typing, change the file behind the model's
// back, then report the path. Typing has to come before the report, because whether a body is
// pending decides between simply following the file and rescuing one of two versions.
class TestOutsideChanges : public QObject {
    Q_OBJECT

    struct Small : SmallLibrary {
        // The bodies are fixed here because a test below types exactly Monday's text to show that
        // nothing needs rescuing.
        Small() : SmallLibrary(QStringLiteral("Monday notes\n"), QStringLiteral("Tuesday notes\n")) {}
    };

    struct Road : ModelFixture<Small> {
        // Another program's change reaches the model as the watcher would hand it over.
        void outsideChange(const QString &path)
        {
            // Reporting the path only starts the wait for the file to settle; the reading comes
            // when the clock moves on. The 150 ms here are kept apart from the 600 ms that tests
            // advance when they want a pending save to run.
            model.library().filesChanged({path});
            clock.advance(150ms);
        }
    };

private Q_SLOTS:
    void aNewPageMadeWhileAnOutsideChangeIsReadKeepsThatChange()
    {
        Small lib;
        FakeEditorPage page;
        ManualClock clock;
        // Built by hand instead of through Road, so that readings run in the background and the
        // test can act while one is under way.
        AppModel model(lib.root, &page, background(), *lib.prefs, clock);
        QTRY_VERIFY(model.library().isLoaded());
        // Created after the first load and before the file is reported, so it counts just the
        // change under test.
        QSignalSpy applied(&model.library(), &LibrarySession::outsideChangeApplied);
        QByteArray text = LibraryFixture::read(lib.p2);
        text.replace("title: Tuesday\n", "title: Wednesday\n");
        LibraryFixture::write(lib.p2, text);
        model.library().filesChanged({lib.p2});
        clock.advance(150ms); // settled: the section is being read on the thread pool
        // Made in the other section before the test lets the event loop turn again. The reading
        // then comes back to a snapshot that has changed since it began, and has to be merged
        // without dropping either side.
        QVERIFY(model.operations().createPage(QStringLiteral("s2"), QStringLiteral("Idea"), QString(), std::nullopt,
                                              {}, std::nullopt, false));
        QTRY_COMPARE(applied.count(), 1);
        QCOMPARE(model.library().snapshot().pagesByID.value("p2").title, QStringLiteral("Wednesday"));
        QVERIFY(pageTitled(model.library().snapshot(), QStringLiteral("Idea")));
    }

    void theEditorFollowsTheFileWhenNothingIsPending()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        // Forgets the setContent of the opening, so the checks below see only what the outside
        // edit sent.
        r.page.calls.clear();
        editBody(r.lib.p1, "Changed elsewhere\n");
        r.outsideChange(r.lib.p1);
        QCOMPARE(r.model.editor().openPage()->doc.body, QString("Changed elsewhere\n"));
        // The last written body follows the file even though the app didn't write this text.
        QCOMPARE(r.model.editor().lastWrittenBody("p1"), std::optional<QString>("Changed elsewhere\n"));
        QCOMPARE(r.contentShown(), QString("Changed elsewhere\n"));
        // The new text arrives as a replacement that isn't marked undoable, and not as the fresh
        // opening of a page.
        QCOMPARE(r.page.lastArguments(kSetContent).value("undoable"), QVariant(false));
        QCOMPARE(r.page.lastArguments(kSetContent).value("fresh"), QVariant(false));

        // Front matter only: the open document takes it, the editor keeps its content.
        r.page.calls.clear();
        QByteArray text = LibraryFixture::read(r.lib.p1);
        text.replace("title: Monday\n", "title: Monday\ncolor: teal\n");
        LibraryFixture::write(r.lib.p1, text);
        r.outsideChange(r.lib.p1);
        QCOMPARE(r.model.editor().openPage()->doc.meta.raw(u"color"), std::optional<QString>("teal"));
        // The body is the same, so sending it again would only replace the text under the user's
        // cursor.
        QCOMPARE(r.page.count(kSetContent), 0);

    }

    void typingThatCollidesKeepsTheOtherVersionAsAConflictPage_data()
    {
        QTest::addColumn<QList<int>>("orders"); // of the section's pages; -1: no order key
        // The copy goes after the section's largest order: 7 and 2 give 8. With no order key on
        // either page it gets 0.
        QTest::addColumn<int>("expected");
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
            // Cuts the whole line, newline included: for "order: 1\n" at 4 the newline is at 12,
            // and 12 + 1 - 4 = 9 bytes go. This relies on the fixture's pages having an order
            // line.
            const int at = text.indexOf("order: ");
            text.remove(at, text.indexOf('\n', at) + 1 - at);
            // The new key is put straight after the opening fence. The pattern matches only if id
            // is the first key once the old order line is gone.
            if (orders[i] >= 0)
                text.replace("---\nid:", QByteArray("---\norder: " + QByteArray::number(orders[i]) + "\nid:"));
            LibraryFixture::write(files[i], text);
        }
        // The files were rewritten without telling the model, so it has to read the new orders
        // before the page is opened.
        r.model.library().reload();
        r.model.editor().openPageByID("p1");
        // The clock hasn't moved since, so this typing is still pending when the other version is
        // read.
        r.page.postChange("My typing\n");
        editBody(r.lib.p1, "Their version\n");
        r.outsideChange(r.lib.p1);

        const auto copy = pageTitled(r.model.library().snapshot(), "Monday (conflict)");
        QVERIFY(copy);
        QCOMPARE(copy->sectionID, QString("s1"));
        QCOMPARE(copy->order, std::optional<qint64>(expected));
        QCOMPARE(bodyOf(copy->url), QString("Their version\n"));
        // The typing stays in the original file under the original id, and it is the other
        // program's text that moves to a new page. Anything that refers to p1 therefore leads to
        // what the user typed.
        QCOMPARE(bodyOf(r.lib.p1), QString("My typing\n"));
        QCOMPARE(r.model.editor().openPage()->id, QString("p1"));
        // The typing was written as part of settling the conflict, without waiting for the 600 ms
        // step.
        QVERIFY(!r.model.editor().pendingBody());
        QCOMPARE(r.model.messages().statusMessage(),
                 std::optional<QString>("\u201cMonday\u201d changed in another app while you were typing. Your "
                                        "typing is kept; the other version is saved as \u201cMonday (conflict)\u201d."));
    }

    void noConflictWhenTheOtherProgramWroteWhatWasTyped()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        r.page.postChange("Same words\n");
        editBody(r.lib.p1, "Same words\n");
        r.outsideChange(r.lib.p1);
        // Still the two pages of the fixture, so no conflict copy was made.
        QCOMPARE(r.model.library().snapshot().pagesByID.size(), 2);
        QVERIFY(!r.model.messages().statusMessage());
        // Lets a save that might still be due run, to show that it leaves the file as it is.
        r.clock.advance(600ms);
        QCOMPARE(bodyOf(r.lib.p1), QString("Same words\n"));
    }

    void aConflictCopyThatCannotBeMadeKeepsTheTypingPending()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        r.page.postChange("My typing\n");
        editBody(r.lib.p1, "Their version\n");
        {
            // The full disk begins after the other program's edit, so only the app's own attempt
            // to write the copy fails.
            FailingCalls failing;
            failing.writeError = ENOSPC;
            FileOps::ScopedCalls scoped(failing);
            r.outsideChange(r.lib.p1);
        }
        QCOMPARE(r.model.messages().errorMessage(),
                 std::optional<QString>("The disk is full. Free up some space, then try again."));
        QVERIFY(!pageTitled(r.model.library().snapshot(), "Monday (conflict)"));
        // The other version exists only in p1's file as long as it has no copy. Saving the typing
        // there now would destroy it, so the typing has to wait.
        QCOMPARE(r.model.editor().pendingBody(), std::optional<QString>("My typing\n"));
    }

    void typingOfAVanishedPageIsRecovered_data()
    {
        QTest::addColumn<bool>("openPageVanishes"); // else typing for a page no longer shown
        QTest::addColumn<bool>("noSectionsLeft");
        // A rescue is named after the page while that page is open. For one no longer shown, the
        // name is built on "Untitled" instead.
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
            r.model.editor().openPageByID("p1");
            r.page.postChange("Rescue me\n");
        } else {
            // Typing for p1 that is still pending while p2 is shown: its save failed on a full disk.
            r.model.editor().openPageByID("p1");
            r.page.postChange("Rescue me\n");
            {
                FailingCalls failing;
                failing.writeError = ENOSPC;
                FileOps::ScopedCalls scoped(failing);
                // Switching pages tries to save p1 first. That fails, yet p2 is shown and the
                // typing stays pending under p1's id.
                r.model.editor().openPageByID("p2");
            }
            QCOMPARE(r.model.editor().pendingBodyPageID(), std::optional<QString>("p1"));
            // Clears the disk error provoked by the setup above, which isn't what this test is
            // about.
            r.model.messages().dismissError();
        }
        // Removing the notebook's folder takes p1 and both sections with it, which leaves the
        // rescue no place to put a page until it makes a new notebook.
        if (noSectionsLeft)
            QVERIFY(QDir(r.lib.nb).removeRecursively());
        else
            QVERIFY(QFile::remove(r.lib.p1));
        r.outsideChange(r.lib.p1);
        // The rescue may need a turn of the event loop after the change was read, hence the wait.
        QTRY_VERIFY(pageTitled(r.model.library().snapshot(), title));
        const PageInfo rescued = *pageTitled(r.model.library().snapshot(), title);
        QCOMPARE(bodyOf(rescued.url), QString("Rescue me\n"));
        // The section is known in advance only if the page's own one still exists and the page was
        // open.
        if (openPageVanishes && !noSectionsLeft)
            QCOMPARE(rescued.sectionID, QString("s1"));
        QCOMPARE(r.model.messages().statusMessage(), std::optional<QString>(status));
        QVERIFY(!r.model.editor().pendingBody());
    }

    // Another program removes the open page mid-word: the editor stays open on the recovered page, and
    // what is typed before and after the rescue all lands in it.
    void theEditorGoesOnInTheRecoveredPage_data()
    {
        QTest::addColumn<bool>("handedOver"); // else the last letters were still in the page
        QTest::newRow("typing already handed over") << true;
        QTest::newRow("typing still in the page") << false;
    }
    void theEditorGoesOnInTheRecoveredPage()
    {
        QFETCH(bool, handedOver);
        Road r;
        r.model.editor().openPageByID("p1");
        // postChange delivers the text to the app, whereas type leaves it in the fake page, so the
        // rescue has to fetch it from there before it can save it.
        if (handedOver)
            r.page.postChange("Rescue me\n");
        else
            r.page.type("Rescue me\n");
        QVERIFY(QFile::remove(r.lib.p1));
        r.outsideChange(r.lib.p1);
        QTRY_VERIFY(pageTitled(r.model.library().snapshot(), "Monday (recovered)"));
        const PageInfo rescued = *pageTitled(r.model.library().snapshot(), "Monday (recovered)");
        QVERIFY(r.model.editor().openPage());
        // The editor and the selection must both move to the new id, or the next save would go to
        // a page that no longer exists.
        QCOMPARE(r.model.editor().openPage()->id, rescued.id);
        QCOMPARE(r.model.selection().selectedPageID(), std::optional<QString>(rescued.id));
        // Sending the content again could overwrite letters typed in the meantime, so the rescue
        // only changes which page the editor belongs to.
        QCOMPARE(r.page.count("window.velt.setContent(md, base, fresh, undoable)"), 1); // only the first open

        r.page.postChange("Rescue me, and more\n");
        r.clock.advance(600ms);
        QCOMPARE(bodyOf(rescued.url), QString("Rescue me, and more\n"));
        // The later save went to the recovered page and didn't bring the removed file back.
        QVERIFY(!QFile::exists(r.lib.p1));
    }

    void typingEqualToWhatWasWrittenIsNotRecovered()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        // The same text the fixture wrote to p1, so the typing holds nothing that would be lost
        // with the file.
        r.page.postChange("Monday notes\n");
        QVERIFY(QFile::remove(r.lib.p1));
        r.outsideChange(r.lib.p1);
        // Gives a queued rescue the chance to run, so that the count below would reveal it.
        QCoreApplication::processEvents();
        QCOMPARE(r.model.library().snapshot().pagesByID.size(), 1);
        QVERIFY(!r.model.editor().pendingBody());
        // Nothing to rescue, but the page didn't just vanish without a word.
        QCOMPARE(r.model.messages().statusMessage(),
                 std::optional<QString>("\u201cMonday\u201d was deleted or moved in another app, so it's no longer open."));
    }

    // The rescue page is made before the typing is let go: when that fails the typing stays pending, the
    // user is told, and the next save tries again.
    void aRescueThatFailsKeepsTheTyping()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        r.page.postChange("Rescue me\n");
        // The file is removed while the disk still works; the faked error covers only the app's
        // attempt at a rescue.
        QVERIFY(QFile::remove(r.lib.p1));
        {
            FailingCalls failing;
            failing.writeError = ENOSPC;
            FileOps::ScopedCalls scoped(failing);
            r.outsideChange(r.lib.p1);
        }
        QCOMPARE(r.model.editor().pendingBody(), std::optional<QString>("Rescue me\n"));
        QCOMPARE(r.model.messages().errorMessage(),
                 std::optional<QString>("The disk is full. Free up some space, then try again."));
        // The status message comes on top of the error: one says what went wrong with the disk,
        // the other what it means for the typing.
        QVERIFY(r.model.messages().statusMessage() && r.model.messages().statusMessage()->contains("couldn't keep your typing"));
        // Stands for the next save, now that the real file calls are back.
        r.model.editor().flushPendingSave();
        // The second try names the page after "Untitled" and not "Monday", as for typing whose
        // page is no longer shown.
        QTRY_VERIFY(pageTitled(r.model.library().snapshot(), "Untitled (recovered)"));
        QCOMPARE(bodyOf(pageTitled(r.model.library().snapshot(), "Untitled (recovered)")->url), QString("Rescue me\n"));
        QVERIFY(!r.model.editor().pendingBody());
    }

    void ownWritesAreToldApartFromOutsideOnes()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        r.page.postChange("Saved by the app\n");
        r.clock.advance(600ms);
        // Taken after the save has run, so whatever the save itself did to the version is already
        // in it.
        const int version = r.model.library().version();
        // The echo of the model's own save, inside the window: nothing happens.
        r.outsideChange(r.lib.p1);
        QCOMPARE(r.model.library().version(), version);

        // Another program writes the same file inside the window: that is no echo.
        r.clock.advance(1s);
        // The path is the same and the window is still open: this edit is read 150 ms + 1 s + 150
        // ms after the echo test began. Only the file's differing text shows that it isn't the
        // app's own write.
        editBody(r.lib.p1, "Written elsewhere, quickly\n");
        r.outsideChange(r.lib.p1);
        QVERIFY(r.model.library().version() > version);
        QCOMPARE(r.model.editor().openPage()->doc.body, QString("Written elsewhere, quickly\n"));
        QCOMPARE(r.contentShown(), QString("Written elsewhere, quickly\n"));
    }

    void aPageMovedByAnotherProgramIsFollowed()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        const QString renamed = r.lib.root + "/Work/Meetings/Monday renamed.md";
        // A rename leaves the front matter alone, id included, so the page can be recognised under
        // its new name.
        QVERIFY(QFile::rename(r.lib.p1, renamed));
        // Taken before the change is read, to compare with the base afterwards.
        const QString base = *r.model.editor().editorBase();
        r.outsideChange(r.lib.p1);
        QCOMPARE(r.model.editor().openPage()->url, renamed);
        QCOMPARE(*r.model.editor().editorBase(), base); // same folder
        QCOMPARE(r.model.library().snapshot().pagesByID.size(), 2);

        const QString moved = r.lib.root + "/Work/Ideas/Monday renamed.md";
        QVERIFY(QFile::rename(renamed, moved));
        editBody(moved, "Moved and edited\n");
        // Only the old path, in Meetings, is reported, although the file now lies in Ideas. The
        // move and the edit are both picked up from this one report.
        r.outsideChange(renamed);
        QCOMPARE(r.model.editor().openPage()->url, moved);
        // The base names the page's folder, so it changes with a move to another section but not
        // with a rename inside one.
        QCOMPARE(*r.model.editor().editorBase(), QString("velt://lib/Work/Ideas/"));
        QCOMPARE(r.contentShown(), QString("Moved and edited\n"));
    }

    // The real folder watcher, end to end: its latency is real time, so this one waits.
    void aRealOutsideEditReachesTheEditor()
    {
        Small lib;
        FakeEditorPage page;
        // Declared last, so the model is destroyed before the library and the page it works on.
        // The system clock makes delays pass in real time, which is why the checks below wait
        // instead of advancing a clock.
        AppModel model(lib.root, &page, {true, true}, *lib.prefs, Clock::system());
        // Checked first, so a watcher that didn't start shows here and not as a timeout further
        // down.
        QVERIFY(model.library().isWatching());
        model.editor().openPageByID("p1");
        page.postChange("Typed here\n");
        QTRY_VERIFY(!model.editor().pendingBody());
        QCOMPARE(bodyOf(lib.p1), QString("Typed here\n"));
        // The watcher's echo of that save changes nothing.
        QTest::qWait(800);
        // The wait before this keeps the event loop running, so an echo mistaken for an outside
        // edit would have had its effect by now.
        QCOMPARE(model.editor().openPage()->doc.body, QString("Typed here\n"));

        editBody(lib.p1, "Edited in another program\n");
        QTRY_COMPARE(model.editor().openPage()->doc.body, QString("Edited in another program\n"));
        QCOMPARE(page.lastArguments(kSetContent).value("md"), QVariant("Edited in another program\n"));
        QCOMPARE(page.lastArguments(kSetContent).value("undoable"), QVariant(false));
    }
};

QTEST_GUILESS_MAIN(TestOutsideChanges)
#include "Storage/LibrarySnapshot.h"
#include "tst_outsidechanges.moc"
