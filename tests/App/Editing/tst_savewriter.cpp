// The save after a pause in typing, written and synced on the save writer's thread: its saves land in order
// with the file whole at every moment, whoever reads or writes the page next waits for it, its echo is no
// outside change, and a failed write is told on the main thread with the typing kept.
#include "App/Editing/LibraryWriter.h"
#include "Platform/FileOps.h"
#include "Storage/YAMLMap.h"
#include "Support/FailingCalls.h"
#include "Support/LibraryFiles.h"
#include "Support/ModelFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Holds the thread writing the `watched` page inside a file call until let go: before the new file's sync
// (the page still holds its former text), or right after its rename (the new text is in place, the write not
// yet told). Calls on the main thread, and other files' (the settings'), pass.
class HeldWriter : public FileOps::Calls {
public:
    enum class Hold { never, beforeSync, afterRename };
    Hold hold = Hold::never;
    QString watched;
    // Whatever a reader found in `watched` whenever the writer was held.
    QList<QByteArray> seenWhileHeld;

    int fsync(int fd) override
    {
        // The new file is written beside the page.
        if (hold == Hold::beforeSync &&
            QFileInfo(QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget()).path() ==
                QFileInfo(watched).canonicalPath())
            wait();
        return Calls::fsync(fd);
    }
    int rename(const char *from, const char *to) override
    {
        const int result = Calls::rename(from, to);
        if (hold == Hold::afterRename && QFileInfo(QString::fromLocal8Bit(to)).canonicalFilePath() ==
                                             QFileInfo(watched).canonicalFilePath())
            wait();
        return result;
    }
    // The writer replaces the page by swapping names with its new file; without `canSwap`, the file system
    // refuses (EINVAL) and the writer checks and renames. `beforeReplacing` runs once, just before the page
    // is replaced: another program's change landing after the writer read the page.
    bool canSwap = true;
    std::function<void()> beforeReplacing;
    int exchange(const char *first, const char *second) override
    {
        if (std::function<void()> outsideChange = std::exchange(beforeReplacing, {}))
            outsideChange();
        if (!canSwap) {
            errno = EINVAL;
            return -1;
        }
        const int result = Calls::exchange(first, second);
        if (hold == Hold::afterRename && QFileInfo(QString::fromLocal8Bit(second)).canonicalFilePath() ==
                                             QFileInfo(watched).canonicalFilePath())
            wait();
        return result;
    }
    // Until the writer is held; false after a minute without it.
    bool waitUntilHeld()
    {
        QMutexLocker locker(&m_lock);
        while (!m_held)
            if (!m_heldChanged.wait(&m_lock, QDeadlineTimer(60s)))
                return false;
        return true;
    }
    void letGo()
    {
        QMutexLocker locker(&m_lock);
        m_open = true;
        m_opened.wakeAll();
    }

private:
    void wait()
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            return;
        QMutexLocker locker(&m_lock);
        if (!watched.isEmpty())
            seenWhileHeld << LibraryFixture::read(watched);
        m_held = true;
        m_heldChanged.wakeAll();
        while (!m_open)
            m_opened.wait(&m_lock);
    }

    QMutex m_lock;
    QWaitCondition m_heldChanged, m_opened;
    bool m_held = false;
    bool m_open = false;
};

struct Small : SmallLibrary {
    Small() : SmallLibrary(QStringLiteral("Monday notes\n"), QStringLiteral("Tuesday notes\n")) {}
};

// A model whose editor saves through a writer thread of its own, with the writer's file calls held on demand.
struct Saves {
    HeldWriter calls;
    FileOps::ScopedCalls installed{calls};
    QThreadPool writer;
    ModelFixture<Small> r;
    QStringList savedBodies; // as pageSaved told them, in order

    Saves()
    {
        writer.setMaxThreadCount(1);
        r.model.editor().setSaveWriter(&writer);
        calls.watched = r.lib.p1;
        QObject::connect(&r.model.editor(), &EditorSession::pageSaved,
                         [this](const PageInfo &, const PageDocument &doc) { savedBodies << doc.body; });
    }
    ~Saves()
    {
        calls.letGo();
        writer.waitForDone();
    }
    EditorSession &editor() { return r.model.editor(); }
    // Types `body` into Monday and lets the pause pass, which hands it to the writer.
    void typeAndPause(const QString &body)
    {
        r.page.postChange(body);
        r.clock.advance(600ms);
    }
    // Opens Monday, types `body` and lets the pause pass: the writer has the typing and is held at `hold`.
    bool heldWith(const QString &body, HeldWriter::Hold hold = HeldWriter::Hold::beforeSync)
    {
        calls.hold = hold;
        editor().openPageByID("p1");
        typeAndPause(body);
        return calls.waitUntilHeld();
    }
    // The bodies of Monday's conflict copies.
    QStringList conflictBodies()
    {
        QStringList bodies;
        for (const PageInfo &page : r.model.library().snapshot().allPages())
            if (page.title.startsWith("Monday (conflict"))
                bodies << bodyOf(page.url);
        return bodies;
    }
    bool landed()
    {
        return QTest::qWaitFor([this] { return !editor().pageBeingSaved(); }, 60000);
    }
};

} // namespace

class TestSaveWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void savesOfAPageLandInOrderAndTheFileIsWholeMeanwhile()
    {
        Saves s;
        QVERIFY(s.heldWith("One\n"));
        QCOMPARE(s.editor().pageBeingSaved(), std::optional<QString>("p1"));
        QVERIFY(!s.editor().pendingBody()); // the writer holds the typing now
        // Typing while the writer is busy waits for it: no second save runs beside the first.
        s.typeAndPause("One two\n");
        s.typeAndPause("One two three\n");
        QCOMPARE(s.editor().pendingBody(), std::optional<QString>("One two three\n"));
        QCOMPARE(s.editor().openPage()->doc.body, QString("One two three\n"));
        QCOMPARE(bodyOf(s.r.lib.p1), QString("Monday notes\n"));

        s.calls.letGo();
        QVERIFY(QTest::qWaitFor([&] { return s.savedBodies.size() == 2 && !s.editor().pageBeingSaved(); }, 60000));
        QCOMPARE(s.savedBodies, (QStringList{"One\n", "One two three\n"}));
        QCOMPARE(bodyOf(s.r.lib.p1), QString("One two three\n"));
        QVERIFY(!s.editor().pendingBody());
        // The typing after the first save was not set back to that save's text when it landed.
        QCOMPARE(s.editor().openPage()->doc.body, QString("One two three\n"));
        // A reader while the writer was held found the page as it was, whole.
        QVERIFY(!s.calls.seenWhileHeld.isEmpty());
        for (const QByteArray &seen : std::as_const(s.calls.seenWhileHeld))
            QVERIFY2(seen.endsWith("\n---\n\nMonday notes\n") || seen.endsWith("\n---\n\nOne\n"), seen.constData());
        QCOMPARE(s.r.model.library().snapshot().pagesByID.value("p1").modified,
                 QDateTime(QDate(2025, 1, 1), QTime(9, 0, 1), Qt::UTC));
    }

    void whoeverReadsOrWritesThePageNextTakesInTheSaveUnderWay_data()
    {
        QTest::addColumn<QString>("next");
        // The page's text each one leaves in the file.
        QTest::addColumn<QString>("body");
        QTest::newRow("flush") << "flush" << "Typed\n";
        QTest::newRow("editor flush") << "flushEditor" << "Typed\n";
        QTest::newRow("another page opened") << "switch" << "Typed\n";
        QTest::newRow("a change on the user's behalf") << "onBehalf" << "Typed\nAccepted\n";
        QTest::newRow("a library change (rename, move, tags)") << "change" << "Typed\n";
        QTest::newRow("quit") << "quit" << "Typed\n";
    }
    void whoeverReadsOrWritesThePageNextTakesInTheSaveUnderWay()
    {
        QFETCH(QString, next);
        QFETCH(QString, body);
        Saves s;
        QVERIFY(s.heldWith("Typed\n"));
        s.calls.letGo();
        // No turn of the event loop from here: whatever was taken in, the caller took in itself.
        std::optional<std::optional<QString>> underWayAtTheEnd;
        QString fileAtTheEnd;
        auto look = [&] {
            underWayAtTheEnd = s.editor().pageBeingSaved();
            fileAtTheEnd = bodyOf(s.r.lib.p1);
        };
        if (next == "flush") {
            s.editor().flushPendingSave();
            look();
        } else if (next == "flushEditor") {
            s.editor().flushEditor(2s).then(QtFuture::Launch::Sync, look);
        } else if (next == "switch") {
            s.editor().openPageByID("p2");
            look();
        } else if (next == "onBehalf") {
            s.editor().writeOnBehalf("p1", "Typed\nAccepted\n");
            look();
        } else if (next == "change") {
            QVERIFY(s.r.model.writer().change({}, [&](LibraryWriter::Change &change) {
                change.editPage(s.r.lib.p1, [](YAMLMap &meta) { meta.setRaw("color", QStringLiteral("teal")); });
            }));
            look();
        } else if (next == "quit") {
            s.editor().prepareForQuit().then(QtFuture::Launch::Sync, look);
        }
        QVERIFY(QTest::qWaitFor([&] { return underWayAtTheEnd.has_value(); }, 60000));
        QCOMPARE(*underWayAtTheEnd, std::nullopt);
        QCOMPARE(fileAtTheEnd, body);
        QVERIFY(s.landed());
        QCOMPARE(bodyOf(s.r.lib.p1), body);
        QCOMPARE(s.savedBodies.first(), QString("Typed\n"));
        if (next == "change")
            QVERIFY(LibraryFixture::read(s.r.lib.p1).contains("color: teal"));
    }

    void theWritersOwnWriteIsNoOutsideChangeThoughItsEchoComesFirst()
    {
        Saves s;
        QSignalSpy outside(&s.r.model.library(), &LibrarySession::externalPathsChanged);
        QVERIFY(s.heldWith("Typed\n", HeldWriter::Hold::afterRename));
        // The file holds the new text and the watcher tells of it before the writer has said it wrote it.
        QCOMPARE(bodyOf(s.r.lib.p1), QString("Typed\n"));
        s.r.model.library().filesChanged({s.r.lib.p1});
        // Typing meanwhile, which a reload of the file would clobber.
        s.r.page.postChange("Typed more\n");
        s.r.clock.advance(150ms);
        s.calls.letGo();
        QVERIFY(s.landed());
        s.r.clock.advance(150ms);
        QCoreApplication::processEvents();
        QCOMPARE(outside.count(), 0);
        QVERIFY(!s.r.page.scripts().contains(kFollowText));
        QCOMPARE(s.r.page.shown(), QString("Typed more\n"));
        s.r.clock.advance(600ms);
        QVERIFY(s.landed());
        QCOMPARE(bodyOf(s.r.lib.p1), QString("Typed more\n"));

        // Another program's write is still theirs.
        s.r.model.library().filesChanged({s.r.lib.p2});
        s.r.clock.advance(150ms);
        QCOMPARE(outside.count(), 1);
    }

    void aFailedWriteIsToldOnTheMainThreadAndKeepsTheTyping_data()
    {
        QTest::addColumn<int>("writeError");
        QTest::addColumn<int>("renameError");
        QTest::newRow("disk full") << ENOSPC << 0;
        QTest::newRow("read-only") << 0 << EROFS;
    }
    void aFailedWriteIsToldOnTheMainThreadAndKeepsTheTyping()
    {
        QFETCH(int, writeError);
        QFETCH(int, renameError);
        Saves s;
        s.editor().openPageByID("p1");
        QList<QThread *> toldOn;
        QObject::connect(&s.r.model.messages(), &Messages::errorChanged, [&] { toldOn << QThread::currentThread(); });
        {
            FailingCalls failing;
            failing.writeError = writeError;
            failing.renameError = renameError;
            FileOps::ScopedCalls scoped(failing);
            s.typeAndPause("Typed\n");
            QVERIFY(s.landed());
        }
        QVERIFY(!toldOn.isEmpty());
        QCOMPARE(toldOn.first(), QCoreApplication::instance()->thread());
        QVERIFY(s.r.model.messages().errorMessage());
        QVERIFY(s.r.model.messages().statusMessage()->contains("isn't saved"));
        QVERIFY(s.savedBodies.isEmpty());
        QCOMPARE(s.editor().pendingBody(), std::optional<QString>("Typed\n"));
        QCOMPARE(bodyOf(s.r.lib.p1), QString("Monday notes\n"));

        // The next save writes the kept typing and the status line stops saying it isn't saved.
        s.typeAndPause("Typed again\n");
        QVERIFY(s.landed());
        QCOMPARE(s.savedBodies, QStringList{"Typed again\n"});
        QCOMPARE(bodyOf(s.r.lib.p1), QString("Typed again\n"));
        QVERIFY(!s.r.model.messages().statusMessage());
    }

    void aFileChangedByAnotherProgramIsKeptBeforeTheWriterWrites()
    {
        Saves s;
        s.editor().openPageByID("p1");
        QByteArray text = LibraryFixture::read(s.r.lib.p1);
        LibraryFixture::write(s.r.lib.p1, text.replace("Monday notes\n", "Theirs\n"));
        s.typeAndPause("Mine\n");
        QVERIFY(s.landed());
        QVERIFY(QTest::qWaitFor([&] { return s.savedBodies == QStringList{"Mine\n"}; }, 60000));
        QCOMPARE(bodyOf(s.r.lib.p1), QString("Mine\n"));
        QCOMPARE(s.conflictBodies(), QStringList{"Theirs\n"});
    }

    void aFileReplacedByAnotherProgramWhileTheWriterWritesIsKeptNotWrittenOver_data()
    {
        QTest::addColumn<bool>("canSwap");
        QTest::newRow("names swapped in one step") << true;
        QTest::newRow("no swap: checked just before the rename") << false;
    }
    void aFileReplacedByAnotherProgramWhileTheWriterWritesIsKeptNotWrittenOver()
    {
        QFETCH(bool, canSwap);
        Saves s;
        s.editor().openPageByID("p1");
        s.calls.canSwap = canSwap;
        s.calls.beforeReplacing = [&] {
            QByteArray text = LibraryFixture::read(s.r.lib.p1);
            LibraryFixture::write(s.r.lib.p1, text.replace("Monday notes\n", "Theirs\n"));
        };
        s.typeAndPause("Mine\n");
        QVERIFY(s.landed());
        QVERIFY(QTest::qWaitFor([&] { return s.savedBodies == QStringList{"Mine\n"}; }, 60000));
        QVERIFY(!s.calls.beforeReplacing);
        QCOMPARE(bodyOf(s.r.lib.p1), QString("Mine\n"));
        QCOMPARE(s.conflictBodies(), QStringList{"Theirs\n"});
        QVERIFY(s.r.model.messages().statusMessage()->contains("the other version is saved as"));
        const QStringList hidden = QDir(QFileInfo(s.r.lib.p1).path()).entryList({".*.tmp"}, QDir::Files | QDir::Hidden);
        QCOMPARE(hidden, QStringList());
    }

    // A loop over the snapshot that writes the library walks what it began with, while a save landing
    // midway replaces the snapshot.
    void aLoopOverTheSnapshotKeepsWhatItWalksWhenASaveLandsMidway()
    {
        Saves s;
        QVERIFY(s.heldWith("Typed\n"));
        s.calls.letGo();
        const LibrarySnapshot &walked = s.r.model.library().snapshot();
        QStringList titles;
        for (const PageInfo &page : walked.allPages()) {
            titles << page.title;
            QVERIFY(s.r.model.writer().change({}, [&](LibraryWriter::Change &change) {
                change.editPage(page.url, [](YAMLMap &meta) { meta.setRaw("color", QStringLiteral("teal")); });
            }));
        }
        titles.sort();
        QCOMPARE(titles, (QStringList{"Monday", "Tuesday"}));
        QCOMPARE(walked.pagesByID.value("p1").color, std::nullopt);
        QCOMPARE(s.r.model.library().snapshot().pagesByID.value("p1").color, std::optional<QString>("teal"));
        QCOMPARE(bodyOf(s.r.lib.p1), QString("Typed\n"));
    }

    // A new page and a rename show at once and are written on the writer, in order with the typing.

    void aNewPageRenamedAndTypedIntoLandsOnDiskInThatOrder()
    {
        Saves s;
        s.calls.hold = HeldWriter::Hold::beforeSync;
        const std::optional<PageInfo> made = s.r.model.operations().createPage(QStringLiteral("s1"), "Plan");
        QVERIFY(made);
        QVERIFY(s.calls.waitUntilHeld());
        // Shown and open while its file is still being written.
        QCOMPARE(s.r.model.library().snapshot().pagesByID.value(made->id).title, QString("Plan"));
        QCOMPARE(s.editor().openPage()->id, made->id);
        QVERIFY(!QFileInfo::exists(made->url));

        QFuture<void> renamed = s.r.model.operations().renamePage(made->id, "Plan B");
        QTRY_VERIFY_WITH_TIMEOUT(renamed.isFinished(), 60000);
        const PageInfo shown = s.r.model.library().snapshot().pagesByID.value(made->id);
        QCOMPARE(shown.title, QString("Plan B"));
        QCOMPARE(QFileInfo(shown.url).fileName(), QString("Plan B.md"));
        // A rescan meanwhile finds no file for it yet, and still shows it, renamed.
        s.r.model.library().reload();
        QCOMPARE(s.r.model.library().snapshot().pagesByID.value(made->id), shown);
        s.typeAndPause("Typed\n");

        s.calls.letGo();
        // The typing waited for the rename to land, then for the pause.
        s.editor().settlePageWrites();
        s.r.clock.advance(600ms);
        QTRY_VERIFY_WITH_TIMEOUT(s.savedBodies == QStringList{"Typed\n"} && !s.editor().pageBeingSaved(), 60000);
        s.editor().settlePageWrites();
        QVERIFY(!QFileInfo::exists(made->url));
        const QByteArray onDisk = LibraryFixture::read(shown.url);
        QVERIFY2(onDisk.contains("title: Plan B\n") && onDisk.endsWith("\n---\n\nTyped\n"), onDisk.constData());
        const PageInfo landed = s.r.model.library().snapshot().pagesByID.value(made->id);
        QCOMPARE(landed.url, shown.url);
        QCOMPARE(landed.title, QString("Plan B"));
        QVERIFY(!s.r.model.messages().errorMessage());
    }

    // Typing made against a page's attachment folder follows the folder when a rename on the writer moves it:
    // no link is left pointing at a folder that is gone, and the links the rename rewrote in the file are no
    // other program's change to keep as a conflict copy.
    void typingOfAPageRenamedWithItsAttachmentsFollowsTheFolderWithoutAConflictCopy_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("typing waiting for its save") << "waiting";
        QTest::newRow("typing saved while the rename is written") << "whileWritten";
        QTest::newRow("typing the editor still holds when the rename lands") << "inTheEditor";
    }
    void typingOfAPageRenamedWithItsAttachmentsFollowsTheFolderWithoutAConflictCopy()
    {
        QFETCH(QString, when);
        Saves s;
        const QString folder = QFileInfo(s.r.lib.p1).path();
        LibraryFiles::put(folder + "/Monday.assets/photo 1.png", "png");
        PageDocument doc = s.r.model.library().store().readPage(s.r.lib.p1);
        doc.body = "![photo](Monday.assets/photo%201.png)\n";
        s.r.model.library().store().writePage(doc, s.r.lib.p1);
        s.editor().openPageByID("p1");
        const QString typed = "![photo](Monday.assets/photo%201.png)\nTyped\n";
        const QString expected = "![photo](Weekly.assets/photo%201.png)\nTyped\n";

        if (when == "waiting")
            s.r.page.postChange(typed);
        s.calls.hold = HeldWriter::Hold::beforeSync;
        QFuture<void> renamed = s.r.model.operations().renamePage("p1", "Weekly");
        QTRY_VERIFY_WITH_TIMEOUT(renamed.isFinished(), 60000);
        QVERIFY(s.calls.waitUntilHeld());
        if (when == "whileWritten")
            s.typeAndPause(typed);
        else if (when == "inTheEditor")
            s.r.page.type(typed);
        s.calls.letGo();
        s.editor().settlePageWrites();
        // The editor shows the links followed, and the typing is saved after a pause.
        QTRY_VERIFY_WITH_TIMEOUT(s.r.page.shown() == expected, 60000);
        s.r.clock.advance(2s);
        QTRY_VERIFY_WITH_TIMEOUT(!s.editor().pendingBody() && !s.editor().pageBeingSaved(), 60000);

        const PageInfo page = s.r.model.library().snapshot().pagesByID.value("p1");
        QCOMPARE(QFileInfo(page.url).fileName(), QString("Weekly.md"));
        QCOMPARE(bodyOf(page.url), expected);
        QVERIFY(QFileInfo::exists(folder + "/Weekly.assets/photo 1.png"));
        s.r.model.library().reload();
        QStringList titles;
        for (const PageInfo &other : s.r.model.library().snapshot().allPages())
            titles << other.title;
        titles.sort();
        QCOMPARE(titles, (QStringList{"Tuesday", "Weekly"}));
        QCOMPARE(s.editor().openPage()->doc.body, expected);
        QCOMPARE(s.r.page.shown(), expected);
        QVERIFY(!s.r.model.messages().errorMessage());
    }

    void aPageWriteThatFailsSaysItsSentenceAndLeavesTheLibraryAsOnDisk_data()
    {
        QTest::addColumn<bool>("create");
        QTest::newRow("new page") << true;
        QTest::newRow("rename") << false;
    }
    void aPageWriteThatFailsSaysItsSentenceAndLeavesTheLibraryAsOnDisk()
    {
        QFETCH(bool, create);
        Saves s;
        s.editor().openPageByID("p1");
        const QStringList filesBefore = QDir(QFileInfo(s.r.lib.p1).path()).entryList(QDir::Files);
        QString id = QStringLiteral("p1");
        {
            FailingCalls failing;
            failing.writeError = ENOSPC;
            FileOps::ScopedCalls scoped(failing);
            if (create) {
                const std::optional<PageInfo> made = s.r.model.operations().createPage(QStringLiteral("s1"), "Plan");
                QVERIFY(made);
                id = made->id;
            } else {
                QFuture<void> renamed = s.r.model.operations().renamePage(id, "Plan");
                QTRY_VERIFY_WITH_TIMEOUT(renamed.isFinished(), 60000);
            }
            QCOMPARE(s.r.model.library().snapshot().pagesByID.value(id).title, QString("Plan"));
            QTRY_VERIFY_WITH_TIMEOUT(s.r.model.messages().errorMessage(), 60000);
        }
        QVERIFY2(s.r.model.messages().errorMessage()->contains("disk is full") ||
                     s.r.model.messages().errorMessage()->contains("space"),
                 qPrintable(*s.r.model.messages().errorMessage()));
        QCOMPARE(QDir(QFileInfo(s.r.lib.p1).path()).entryList(QDir::Files), filesBefore);
        const LibrarySnapshot &library = s.r.model.library().snapshot();
        if (create) {
            QVERIFY(!library.pagesByID.contains(id));
        } else {
            QCOMPARE(library.pagesByID.value(id).title, QString("Monday"));
            QCOMPARE(library.pagesByID.value(id).url, s.r.lib.p1);
            QCOMPARE(s.editor().openPage()->url, s.r.lib.p1);
        }
        QCOMPARE(library.allPages().size(), 2);
    }

    void aRescanWhileANewPageIsWrittenNeitherLosesNorDoublesIt_data()
    {
        QTest::addColumn<bool>("inBackground");
        QTest::newRow("on this thread") << false;
        QTest::newRow("in the background") << true;
    }
    void aRescanWhileANewPageIsWrittenNeitherLosesNorDoublesIt()
    {
        QFETCH(bool, inBackground);
        Saves s;
        s.calls.hold = HeldWriter::Hold::beforeSync;
        const std::optional<PageInfo> made = s.r.model.operations().createPage(QStringLiteral("s1"), "Plan");
        QVERIFY(made);
        QVERIFY(s.calls.waitUntilHeld());
        LibrarySession &library = s.r.model.library();
        const auto copies = [&] {
            const QList<PageInfo> pages = library.snapshot().allPages();
            return std::count_if(pages.begin(), pages.end(), [&](const PageInfo &page) { return page.id == made->id; });
        };
        if (inBackground) {
            QSignalSpy reloaded(&library, &LibrarySession::reloaded);
            library.reloadInBackground();
            QVERIFY(reloaded.wait(60000));
        } else {
            library.reload();
        }
        QCOMPARE(copies(), 1);
        QCOMPARE(s.editor().openPage()->id, made->id);

        s.calls.letGo();
        s.editor().settlePageWrites();
        QVERIFY(QFileInfo::exists(made->url));
        library.reload();
        QCOMPARE(copies(), 1);
        QCOMPARE(library.snapshot().pagesByID.value(made->id).url, made->url);
        QCOMPARE(s.editor().openPage()->id, made->id);
    }
};

QTEST_GUILESS_MAIN(TestSaveWriter)
#include "tst_savewriter.moc"
