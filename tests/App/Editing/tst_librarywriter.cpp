/*
 * Runs change bodies through LibraryWriter against a small library on disk and checks what each
 * one leaves behind: files, snapshot, undo step, reported error. Setup listens to the session's
 * libraryChanged signal, so after a change a test can read how often the library was announced as
 * changed and which sections were named. A change made with change() is complete when the call
 * returns, while one made with changeInBackground() needs the event loop to turn before its result
 * can be checked. Disk errors are faked by swapping the file calls for the length of a scope.
 */
#include "App/Core/FriendlyError.h"
#include "App/Editing/LibraryWriter.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/LibraryStore.h"
#include "Support/FailingCalls.h"
#include "Support/ModelFixture.h"

#include <QtTest>

#include <cerrno>

class TestLibraryWriter : public QObject {
    Q_OBJECT

    // The small library with the Trash kept beside it, and what the session told while a change ran.
    struct Setup : ModelFixture<> {
        // Counts from the end of the constructor on, since the signal is connected there; what the
        // model announced while the fixture was being built isn't included.
        int changes = 0;
        // Holds the sections named by the latest announcement, where nullopt means the whole
        // library was read. It is nullopt before the first announcement too, so check changes
        // along with it.
        std::optional<QSet<QString>> told;
        Setup()
        {
            // Has to be set before a test trashes anything, so that trashed pages stay inside the
            // fixture's own directory.
            store().trashOverride = lib.dir.filePath(QStringLiteral("Trash"));
            QObject::connect(&model.library(), &LibrarySession::libraryChanged, &model, [this] {
                ++changes;
                told = model.library().changedSections();
            });
        }
        LibraryWriter &writer() { return model.writer(); }
        LibraryStore &store() { return model.library().store(); }
        const LibrarySnapshot &snapshot() { return model.library().snapshot(); }
        QString url(const QString &id) { return snapshot().pagesByID.value(id).url; }
        void retitle(LibraryStore &store, const QString &id, const QString &body)
        {
            // The whole document is read and only its body replaced, so the page keeps its id,
            // title and other front matter. The url comes from the snapshot, which must still know
            // the page by this id.
            PageDocument doc = store.readPage(url(id));
            doc.body = body;
            store.writePage(doc, url(id));
        }
        static LibraryStore::NewPage newPage(const QString &title)
        {
            LibraryStore::NewPage page;
            page.title = title;
            return page;
        }
        // Returns the first match, so a test that looks a page up this way should give it a title
        // no other page has.
        std::optional<QString> pageTitled(const QString &title)
        {
            for (const PageInfo &page : snapshot().pagesByID)
                if (page.title == title)
                    return page.id;
            return std::nullopt;
        }
        void verifyShownAsScanned()
        {
            // A fresh scan starts from the files and shares nothing with the model's snapshot. A
            // section that a partial reading wrongly left out therefore shows up as a difference.
            const LibrarySnapshot whole = LibraryScanner(lib.root).scan();
            QCOMPARE(snapshot().notebooks, whole.notebooks);
            QCOMPARE(snapshot().pagesByID, whole.pagesByID);
            QCOMPARE(snapshot().sectionsByID, whole.sectionsByID);
        }
    };

private Q_SLOTS:
    void whatIsReadAgainFollowsWhatTheChangeWrote_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<int>("changes");
        // True expects told to be nullopt; the sections column is then ignored.
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QStringList>("sections");
        QTest::newRow("a page rewritten") << "rewrite" << 1 << false << QStringList{"s1"};
        // A move touches two sections: s1 loses the page and s2 gains it, so both have to be read
        // again.
        QTest::newRow("a page moved") << "move" << 1 << false << QStringList{"s1", "s2"};
        QTest::newRow("a page trashed") << "trash" << 1 << false << QStringList{"s1"};
        QTest::newRow("a section made") << "section" << 1 << true << QStringList{};
        QTest::newRow("a section's own file") << "meta" << 1 << true << QStringList{};
        // Naming a section with readSections is enough to have it read and announced, even though
        // no file was written.
        QTest::newRow("a section named, nothing written") << "named" << 1 << false << QStringList{"s2"};
        QTest::newRow("nothing written") << "nothing" << 0 << false << QStringList{};
    }
    void whatIsReadAgainFollowsWhatTheChangeWrote()
    {
        QFETCH(QString, write);
        QFETCH(int, changes);
        QFETCH(bool, whole);
        QFETCH(QStringList, sections);
        Setup s;
        // Taking a Change instead of a plain LibraryStore gives the body readSections as well as
        // the store.
        const bool succeeded = s.writer().change({}, [&](LibraryWriter::Change &change) {
            // The value "nothing" matches no branch, so that row runs an empty body.
            if (write == "rewrite")
                s.retitle(change.store, "p1", "Rewritten\n");
            else if (write == "move")
                change.store.movePage(s.url("p1"), s.lib.s2);
            else if (write == "trash")
                change.store.trash(s.url("p2"));
            else if (write == "section")
                change.store.createFolder("Later", s.lib.nb, FolderKind::section);
            else if (write == "meta")
                change.store.updateFolderMeta(s.lib.s2, FolderKind::section, false,
                                              [](YAMLMap &map) { map.setRaw("color", "teal"); });
            else if (write == "named")
                change.readSections({s.lib.s2});
        });
        QVERIFY(succeeded);
        QCOMPARE(s.changes, changes);
        // Without an announcement told is still nullopt, which would not equal the empty set that
        // the "nothing written" row would ask for.
        if (changes > 0)
            QCOMPARE(s.told, whole ? std::nullopt
                                   : std::optional<QSet<QString>>(QSet<QString>(sections.cbegin(), sections.cend())));
        s.verifyShownAsScanned();
    }

    void aNamedChangeIsOneUndoStepAndOneReadingWhateverJoinsIt()
    {
        Setup s;
        // A body that returns a value makes change() return it in an optional; a body that returns
        // nothing makes it return a bool, as in the other tests.
        const std::optional<QString> id = s.writer().change("Plan the week", [&](LibraryStore &store) {
            s.retitle(store, "p1", "Monday's plan\n");
            // Changes inside the body join it.
            s.writer().change("Inner", [&](LibraryStore &inner) { s.retitle(inner, "p2", "Tuesday's plan\n"); });
            return store.createPage(Setup::newPage("Wednesday"), s.lib.s1).id;
        });
        QVERIFY(id);
        QCOMPARE(s.pageTitled("Wednesday"), id);
        QCOMPARE(s.changes, 1);
        // The two rewritten pages and the new one all lie in s1, so three writes name one section.
        QCOMPARE(s.told, std::optional<QSet<QString>>({"s1"}));
        QCOMPARE(s.model.undo().manager().undoCount(), 1);
        // The step carries the outer name; "Inner" gets no step of its own.
        QCOMPARE(s.model.undo().undoMenuTitle(), std::optional<QString>("Undo Plan the week"));

        // One undo takes back all three writes, including the one made by the inner change.
        s.model.undo().undoCommand();
        QCOMPARE(bodyOf(s.lib.p1), QStringLiteral("Text of Monday\n"));
        QCOMPARE(bodyOf(s.lib.p2), QStringLiteral("Text of Tuesday\n"));
        QVERIFY(!s.pageTitled("Wednesday"));
    }

    void aFailingBodyReportsItsErrorAndTheLibraryShowsWhatItWrote()
    {
        Setup s;
        QString sentence;
        QString details;
        const bool succeeded = s.writer().change("Add two", [&](LibraryStore &store) {
            // Written while the disk still works, so the failing body leaves something behind to
            // be shown and undone.
            store.createPage(Setup::newPage("Kept"), s.lib.s1);
            FailingCalls full;
            full.writeError = ENOSPC;
            // Lasts until the lambda is left, also when that happens by the throw below. The real
            // file calls are thus back before the writer deals with the error and reads the
            // library.
            FileOps::ScopedCalls failing(full);
            try {
                store.createPage(Setup::newPage("Lost"), s.lib.s1);
            } catch (const VeltError &error) {
                sentence = FriendlyError::message(error);
                details = error.details();
                throw;
            }
        });
        QVERIFY(!succeeded);
        QVERIFY(!sentence.isEmpty());
        QCOMPARE(s.model.messages().errorMessage(), std::optional<QString>(sentence));
        // The details say what exactly failed (led by the thrown sentence when a plainer one replaced it).
        QVERIFY(s.model.messages().errorDetails());
        QVERIFY2(s.model.messages().errorDetails()->endsWith(details), qPrintable(*s.model.messages().errorDetails()));
        // What was written before the failure shows, and is the step's.
        QVERIFY(s.pageTitled("Kept"));
        QVERIFY(!s.pageTitled("Lost"));
        QCOMPARE(s.changes, 1);
        s.verifyShownAsScanned();
        QCOMPARE(s.model.undo().undoMenuTitle(), std::optional<QString>("Undo Add two"));

        // Inside another change a failure is reported and the rest still runs.
        s.model.messages().dismissError();
        const bool outer = s.writer().change({}, [&](LibraryStore &store) {
            s.writer().change({}, [](LibraryStore &) { throw LibraryStore::StoreError::invalid("Not this one."); });
            store.createPage(Setup::newPage("After"), s.lib.s2);
        });
        // The inner failure makes the outer change return false too, although the outer body ran
        // to its end.
        QVERIFY(!outer);
        QCOMPARE(s.model.messages().errorMessage(), std::optional<QString>("Not this one."));
        QVERIFY(s.pageTitled("After"));
    }

    void aLargeBatchPausesWatchingOnceAndReadsTheLibraryAtItsEnd()
    {
        Setup s;
        // Lowered so that six small writes are enough to cross it.
        s.writer().bulkThreshold = 3;
        QList<int> bulk;
        s.writer().change("Add six", [&](LibraryStore &store) {
            for (int i = 0; i < 6; ++i) {
                store.createPage(Setup::newPage(QStringLiteral("Page %1").arg(i)), s.lib.s2);
                bulk << s.model.library().bulkWrites();
            }
        });
        // The value is noted after each write: pages 1 to 3 leave it at 0, the fourth passes the
        // threshold of 3 and raises it to 1, and the last two don't raise it again.
        QCOMPARE(bulk, (QList<int>{0, 0, 0, 1, 1, 1}));
        QCOMPARE(s.model.library().bulkWrites(), 0);
        QCOMPARE(s.changes, 1);
        // All six pages went into s2, yet a batch this large has the whole library read instead of
        // the one section.
        QVERIFY(!s.told);
        QCOMPARE(s.snapshot().sectionsByID.value("s2").pages.size(), 6);
        QCOMPARE(s.model.undo().undoMenuTitle(), std::optional<QString>("Undo Add six"));
    }

    void theBackgroundFormWritesOffTheMainThreadAndLandsOnIt()
    {
        Setup s;
        QThread *writing = nullptr;
        QList<QThread *> landed;
        QObject::connect(&s.model.library(), &LibrarySession::reloaded, &s.model,
                         [&] { landed << QThread::currentThread(); });
        QFuture<bool> done = s.writer().changeInBackground("Import", [&](LibraryWriter::Change &change) {
            writing = QThread::currentThread();
            change.store.createPage(Setup::newPage("Imported"), s.lib.s2);
        });
        // Named changes and library undo wait while it writes.
        QCOMPARE(s.model.library().bulkWrites(), 1);
        // Waiting this way keeps the event loop turning, which the part of the change that lands
        // on the main thread needs.
        QTRY_VERIFY(done.isFinished());
        QVERIFY(done.result());
        QVERIFY(writing && writing != QThread::currentThread());
        QCOMPARE(landed.size(), 1);
        QCOMPARE(landed.first(), QThread::currentThread());
        QCOMPARE(s.model.library().bulkWrites(), 0);
        QVERIFY(s.pageTitled("Imported"));
        QCOMPARE(s.model.undo().undoMenuTitle(), std::optional<QString>("Undo Import"));
        s.model.undo().undoCommand();
        QVERIFY(!s.pageTitled("Imported"));

        // A failure is reported once the change is back.
        QFuture<bool> failed = s.writer().changeInBackground({}, [&](LibraryWriter::Change &change) {
            // A name of one space counts as empty, so the body fails without any faked file calls.
            change.store.createFolder(" ", s.lib.nb, FolderKind::section);
        });
        QTRY_VERIFY(failed.isFinished());
        QVERIFY(!failed.result());
        QCOMPARE(s.model.messages().errorMessage(), std::optional<QString>("A name can't be empty."));
        // The pause has to end after a failure as well, or later named changes and undo would go
        // on waiting.
        QCOMPARE(s.model.library().bulkWrites(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLibraryWriter)
#include "tst_librarywriter.moc"
