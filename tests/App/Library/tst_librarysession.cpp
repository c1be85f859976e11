// Loading a library that another program made, without ever holding up the window: the library is
// listed as soon as it is read, its pages' header repairs are written afterwards with the status line
// counting them, those writes never count as outside changes, and outside changes are scanned off the
// main thread.
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "Platform/Clock.h"
#include "Platform/ThreadPriority.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"
#include "Support/PageFiles.h"
#include "Platform/WorkPool.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace PageFiles;
using namespace std::chrono_literals;

namespace {

// A folder of pages without front matter, in `sections` sections of `perSection` pages.
QStringList foreignPages(const QString &root, int sections, int perSection)
{
    QStringList pages;
    for (int s = 0; s < sections; ++s)
        for (int p = 0; p < perSection; ++p) {
            const QString path = root + QStringLiteral("/Notes/Topic %1/Page %2.md").arg(s).arg(p);
            put(path, "Plain text of page " + QByteArray::number(p) + "\n");
            pages.append(path);
        }
    return pages;
}

QString idOnDisk(const QString &path)
{
    return PageDocument::parse(QString::fromUtf8(get(path))).id().value_or(QString());
}

struct Session {
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/Library");
    Messages messages;
    ManualClock clock;
    std::unique_ptr<LibrarySession> library;

    void open() { library = std::make_unique<LibrarySession>(root, messages, clock); }
    // Opens the session on a library of one page at `path`, read on the main thread.
    void openOnPage(const QString &path)
    {
        put(path, "---\nid: P1\ntitle: Page\n---\n\nText\n");
        open();
        library->loadNow();
    }
    // Opens the session and waits for its first load in the background, repairs and all.
    bool openLoaded()
    {
        open();
        QSignalSpy finished(library.get(), &LibrarySession::adoptionFinished);
        library->reloadInBackground();
        return finished.wait();
    }
};

} // namespace

class TestLibrarySession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aForeignLibraryIsListedBeforeItsRepairsAreWrittenAndTheStatusLineCountsThem()
    {
        Session s;
        const QStringList pages = foreignPages(s.root, 3, 4);
        s.open();
        QStringList events;
        QStringList statusLines;
        QObject::connect(s.library.get(), &LibrarySession::listed, [&](int count) {
            events << QStringLiteral("listed %1").arg(count);
        });
        QObject::connect(s.library.get(), &LibrarySession::adoptionFinished, [&](int repaired) {
            events << QStringLiteral("adopted %1").arg(repaired);
        });
        QObject::connect(&s.messages, &Messages::statusMessageChanged,
                         [&] { statusLines << s.messages.statusMessage().value_or(QString()); });
        QSignalSpy finished(s.library.get(), &LibrarySession::adoptionFinished);
        s.library->reloadInBackground();
        QVERIFY(finished.wait());

        QCOMPARE(events, (QStringList{"listed 12", "adopted 12"}));
        QVERIFY(statusLines.contains(QStringLiteral("Preparing 12 of 12 pages\u2026")));
        QVERIFY(!s.messages.statusMessage());
        // The ids listed are the ids written.
        for (const QString &path : pages) {
            const QString id = idOnDisk(path);
            QVERIFY(!id.isEmpty());
            QVERIFY(s.library->snapshot().pagesByID.contains(id));
            QCOMPARE(s.library->snapshot().pagesByID.value(id).url, path);
        }
    }

    // The watcher's echo of the repairs arrives while, or just after, they are written: it must neither
    // cancel the load nor start a reload.
    void theRepairsOfALoadAreNotTakenForOutsideChanges()
    {
        Session s;
        const QStringList pages = foreignPages(s.root, 2, 3);
        s.open();
        QSignalSpy outside(s.library.get(), &LibrarySession::externalPathsChanged);
        QSignalSpy finished(s.library.get(), &LibrarySession::adoptionFinished);
        s.library->reloadInBackground();
        QVERIFY(finished.wait());
        s.library->filesChanged(pages);
        QCOMPARE(outside.count(), 0);

        // Another program's later edit of one of them still counts.
        put(pages[1], "---\ntitle: Edited elsewhere\n---\n\nNew\n");
        s.library->filesChanged({pages[1]});
        QCOMPARE(outside.count(), 1);
    }

    // A first start makes the data folder in the library's root while the library is read: that is no change
    // to the library, which would otherwise be read whole again as soon as the first scan was over.
    void makingTheDataFolderIsNoOutsideChange()
    {
        Session s;
        foreignPages(s.root, 1, 2);
        QVERIFY(s.openLoaded());
        QSignalSpy outside(s.library.get(), &LibrarySession::externalPathsChanged);
        QSignalSpy settled(s.library.get(), &LibrarySession::outsideChangesSettled);
        s.library->filesChanged({s.library->store().dataDirectory()});
        s.clock.advance(1s);
        QCOMPARE(outside.count(), 0);
        QCOMPARE(settled.count(), 0);
    }

    // The scanner reports a batch of repairs once all of it is on disk, so the watcher may hand over the
    // echo of a page or folder file before its report. Taken for another program's change, a folder
    // file's echo would make the next outside edit read the whole library rather than its section.
    void anOutsideEditAfterAFirstStartReadsOnlyItsSectionEvenWhenTheRepairsEchoedEarly()
    {
        Session s;
        const QStringList pages = foreignPages(s.root, 3, 3);
        s.open();
        LibrarySession *library = s.library.get();
        LibraryScanner &scanner = library->store().scanner();
        // The echo of each written file reaches the session before the scanner reports the write.
        scanner.onWrite = [library, report = scanner.onWrite](const QString &path, const FileStamp &stamp) {
            QMetaObject::invokeMethod(library, [library, path] { library->filesChanged({path}); },
                                      Qt::BlockingQueuedConnection);
            report(path, stamp);
        };
        QSignalSpy outside(library, &LibrarySession::externalPathsChanged);
        QSignalSpy finished(library, &LibrarySession::adoptionFinished);
        library->reloadInBackground();
        QVERIFY(finished.wait());
        QTRY_COMPARE(library->version(), 1);
        QCOMPARE(outside.count(), 0);

        library->scanOutsideChangesInline();
        QObject::connect(library, &LibrarySession::outsideChangesSettled,
                         [library](LatestRequest::Ticket generation) { library->finishOutsideReload(generation); });
        std::optional<QSet<QString>> readAgain = QSet<QString>{QStringLiteral("nothing applied")};
        QObject::connect(library, &LibrarySession::libraryChanged, [&] { readAgain = library->changedSections(); });
        const QString id = idOnDisk(pages[4]);
        const QString sectionID = library->snapshot().pagesByID.value(id).sectionID;
        QByteArray text = get(pages[4]);
        text.replace("title: Page 1", "title: Edited elsewhere");
        put(pages[4], text);
        library->filesChanged({pages[4]});
        s.clock.advance(150ms);

        QCOMPARE(readAgain, std::optional<QSet<QString>>(QSet<QString>{sectionID}));
        QCOMPARE(library->snapshot().pagesByID.value(id).title, QStringLiteral("Edited elsewhere"));
        QCOMPARE(outside.count(), 1);
    }

    void anOutsideChangeIsScannedOffTheMainThreadAndAppliedWhenReady()
    {
        Session s;
        const QStringList pages = foreignPages(s.root, 2, 2);
        QVERIFY(s.openLoaded());
        const QString id = idOnDisk(pages[0]);

        QByteArray text = get(pages[0]);
        text.replace("title: Page 0", "title: Renamed elsewhere");
        put(pages[0], text);
        QSignalSpy applied(s.library.get(), &LibrarySession::outsideChangeApplied);
        int followed = 0;
        QObject::connect(s.library.get(), &LibrarySession::outsideChangesSettled, [&](LatestRequest::Ticket generation) {
            QVERIFY(s.library->finishOutsideReload(generation, nullptr, [&] {
                QCOMPARE(s.library->snapshot().pagesByID.value(id).title, QStringLiteral("Renamed elsewhere"));
                ++followed;
            }));
        });
        s.library->filesChanged({pages[0]});
        s.clock.advance(150ms);
        // A rescan quick enough to be over before its continuation is attached lands at once.
        QVERIFY(applied.count() == 1 || applied.wait());
        QCOMPARE(followed, 1);
    }

    // However other programs change pages (an edit, a new page without front matter, a page gone, a copy
    // that brings its id along, a page moved with only its old path reported, a section renamed), the
    // library after their burst is the one a whole scan reads, lookups included, also for a section inside
    // a group.
    void anOutsideChangeLeavesTheLibraryAsAWholeScanReadsIt_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("page edited in a group") << "edited";
        QTest::newRow("page added without front matter") << "added";
        QTest::newRow("page removed") << "removed";
        QTest::newRow("page copied with its id") << "copied";
        QTest::newRow("page moved, only its old path reported") << "moved";
        QTest::newRow("section renamed") << "renamed";
    }
    void anOutsideChangeLeavesTheLibraryAsAWholeScanReadsIt()
    {
        QFETCH(QString, change);
        Session s;
        foreignPages(s.root, 2, 3);
        const QString topic = s.root + QStringLiteral("/Notes/Topic 0");
        const QString inner = s.root + QStringLiteral("/Notes/Shelf/Inner");
        put(s.root + QStringLiteral("/Notes/Shelf/.group.yml"), "title: Shelf\n");
        put(inner + QStringLiteral("/Kept.md"), "Inside a group\n");
        s.open();
        s.library->loadNow();
        // The load shows folder files as it read them, before adding their ids: read them back as written.
        s.library->reload();
        s.library->scanOutsideChangesInline();
        QObject::connect(s.library.get(), &LibrarySession::outsideChangesSettled,
                         [&](LatestRequest::Ticket generation) { s.library->finishOutsideReload(generation); });

        QStringList changed;
        if (change == "edited") {
            const QString kept = inner + QStringLiteral("/Kept.md");
            put(kept, "---\nid: " + idOnDisk(kept).toUtf8() + "\ntitle: Edited elsewhere\n---\n\nNew\n");
            changed << kept;
        } else if (change == "added") {
            put(inner + QStringLiteral("/Fresh.md"), "Fresh\n");
            changed << inner + QStringLiteral("/Fresh.md");
        } else if (change == "removed") {
            QVERIFY(QFile::remove(topic + QStringLiteral("/Page 1.md")));
            changed << topic + QStringLiteral("/Page 1.md");
        } else if (change == "copied") {
            QVERIFY(QFile::copy(topic + QStringLiteral("/Page 0.md"), inner + QStringLiteral("/Page 0.md")));
            changed << inner + QStringLiteral("/Page 0.md");
        } else if (change == "moved") {
            QVERIFY(QFile::rename(topic + QStringLiteral("/Page 2.md"), inner + QStringLiteral("/Page 2.md")));
            changed << topic + QStringLiteral("/Page 2.md");
        } else if (change == "renamed") {
            QVERIFY(QDir().rename(topic, s.root + QStringLiteral("/Notes/Topic Zero")));
            changed << topic << s.root + QStringLiteral("/Notes/Topic Zero");
        }
        QSignalSpy applied(s.library.get(), &LibrarySession::outsideChangeApplied);
        s.library->filesChanged(changed);
        s.clock.advance(150ms);
        QCOMPARE(applied.count(), 1);

        const LibrarySnapshot &shown = s.library->snapshot();
        // A scan of the same scanner, whose cache holds the pages as they were first read.
        LibrarySnapshot whole = s.library->store().scanner().scan();
        whole.rebuildLookups();
        QCOMPARE(shown.notebooks, whole.notebooks);
        QCOMPARE(shown.pagesByID, whole.pagesByID);
        QCOMPARE(shown.sectionsByID, whole.sectionsByID);
        QCOMPARE(shown.groupsByID, whole.groupsByID);
        QCOMPARE(shown.notebooksByID, whole.notebooksByID);
        int files = 0;
        for (QDirIterator it(s.root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();
             it.next())
            ++files;
        QCOMPARE(shown.pagesByID.size(), files);
    }

    // The store's second write of a file starts its window afresh: the first one running out does not
    // let the echo of the second pass for another program's change.
    void aSnapshotWalkedWhileTheLibraryIsWrittenStaysAsItWasUntilTheEventLoopTurns()
    {
        Session s;
        {
            LibraryStore maker(s.root);
            maker.ensureLibrary();
            for (const QString title : {"Home", "Travel", "Work"})
                maker.createFolder(title, s.root, FolderKind::notebook);
        }
        s.open();
        s.library->loadNow();
        const LibrarySnapshot &walked = s.library->snapshot();
        QCOMPARE(walked.notebooks.size(), 3);
        QStringList read;
        for (qsizetype i = 0; i < walked.notebooks.size(); ++i) {
            s.library->store().renameFolder(walked.notebooks[i].url, FolderKind::notebook,
                                            walked.notebooks[i].title + " Archive");
            s.library->reload();
            read << walked.notebooks[i].title;
        }
        QCOMPARE(read, (QStringList{"Home", "Travel", "Work"}));

        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList now;
        for (const NotebookInfo &notebook : s.library->snapshot().notebooks)
            now << notebook.title;
        QCOMPARE(now, (QStringList{"Home Archive", "Travel Archive", "Work Archive"}));
    }

    void aFileWrittenAgainStaysOwnForTheWholeWindowOfItsLastWrite()
    {
        Session s;
        const QStringList pages{s.root + QStringLiteral("/Notes/Topic/Page.md")};
        put(pages[0], "---\nid: P1\ntitle: Page\n---\n\nText\n");
        s.open();
        s.library->loadNow();
        // The echo of the load's own repairs.
        s.library->filesChanged(pages);
        QSignalSpy outside(s.library.get(), &LibrarySession::externalPathsChanged);
        put(pages[0], "First own text\n");
        s.library->store().onWrite(pages[0]);
        s.clock.advance(2s);
        put(pages[0], "Second own text\n");
        s.library->store().onWrite(pages[0]);
        s.clock.advance(1500ms);
        s.library->filesChanged(pages);
        QCOMPARE(outside.count(), 0);
        s.clock.advance(2s);
        s.library->filesChanged(pages);
        QCOMPARE(outside.count(), 1);
    }

    // A store writing off the main thread tells its writes through the session's recorder: their echo is
    // the application's own, and another program's write after them is not.
    void writesToldOffTheMainThreadAreOwnWrites()
    {
        Session s;
        const QString page = s.root + QStringLiteral("/Notes/Topic/Page.md");
        s.openOnPage(page);
        QSignalSpy outside(s.library.get(), &LibrarySession::externalPathsChanged);
        const std::function<void(const QString &)> told = s.library->offThreadWriteRecorder();
        QtConcurrent::run([&] {
            put(page, "---\nid: P1\ntitle: Page\n---\n\nWritten on a pool thread\n");
            told(page);
        }).waitForFinished();
        s.library->filesChanged({page});
        QCOMPARE(outside.count(), 0);
        put(page, "---\nid: P1\ntitle: Page\n---\n\nWritten by another program\n");
        s.library->filesChanged({page});
        QCOMPARE(outside.count(), 1);
    }

    // A first start tells tens of thousands of writes at once and the watcher echoes every one: they are
    // recorded and judged over turns of the event loop rather than in one stall, every write before any
    // echo, and an echo judged after the window has passed is still the application's own.
    void aLargeBacklogOfEchoesIsJudgedOverTurnsAgainstEveryWriteTold()
    {
        Session s;
        const QString other = s.root + QStringLiteral("/Notes/Topic/Other.md");
        s.openOnPage(other);
        QSignalSpy outside(s.library.get(), &LibrarySession::externalPathsChanged);
        const std::function<void(const QString &)> told = s.library->offThreadWriteRecorder();
        QStringList echoes;
        for (int n = 0; n < 5000; ++n) {
            echoes << s.root + QStringLiteral("/Notes/Topic %1/Moved away.md").arg(n);
            told(echoes.last());
        }
        put(other, "---\nid: P1\ntitle: Page\n---\n\nWritten by another program\n");
        s.library->filesChanged(echoes + QStringList{other});
        QCOMPARE(outside.count(), 0);
        s.clock.advance(4s);
        QTRY_COMPARE(outside.count(), 1);
        QCOMPARE(outside.first().first().toStringList(), QStringList{other});
    }

    // Bulk works may overlap; the folder is watched again only once the last of them is done.
    void watchingResumesWhenTheLastBulkWorkEnds()
    {
        Session s;
        s.open();
        s.library->loadNow();
        s.library->startWatching();
        QVERIFY(s.library->isWatching());
        s.library->stopWatchingDuringBulkWork();
        s.library->stopWatchingDuringBulkWork();
        s.library->bulkWorkDone();
        QVERIFY(!s.library->isWatching());
        s.library->bulkWorkDone();
        QVERIFY(s.library->isWatching());
        QCOMPARE(s.library->bulkWrites(), 0);
    }

    // A newer burst replaces the reload of an older one still scanning: only the newer one lands.
    void aNewerBurstReplacesAnOutsideReloadStillScanning()
    {
        Session s;
        const QStringList pages = foreignPages(s.root, 1, 2);
        s.open();
        s.library->loadNow();
        QList<LatestRequest::Ticket> settled;
        QObject::connect(s.library.get(), &LibrarySession::outsideChangesSettled,
                         [&](LatestRequest::Ticket generation) { settled << generation; });
        QSignalSpy applied(s.library.get(), &LibrarySession::outsideChangeApplied);
        int followed = 0;
        put(pages[0], "First edit elsewhere\n");
        s.library->filesChanged({pages[0]});
        s.clock.advance(150ms);
        QCOMPARE(settled.size(), 1);
        QVERIFY(s.library->finishOutsideReload(settled[0], nullptr, [&] { ++followed; }));
        put(pages[1], "Second edit elsewhere\n");
        s.library->filesChanged({pages[1]});
        s.clock.advance(150ms);
        QCOMPARE(settled.size(), 2);
        QVERIFY(!s.library->finishOutsideReload(settled[0]));
        QVERIFY(s.library->finishOutsideReload(settled[1], nullptr, [&] { followed += 10; }));
        QVERIFY(applied.wait());
        lowPriorityPool().waitForDone(); // the library scans there
        QCoreApplication::processEvents();
        QCOMPARE(applied.count(), 1);
        QCOMPARE(followed, 10);
    }

    // A scan lowers the priority of the thread it runs on, and an unprivileged thread cannot raise it again:
    // run on the work pool, the first start and each outside rescan would leave threads there that every
    // later task (the index reads the window waits for) runs on at the scans' low priority.
    void backgroundScansLeaveTheSharedPoolsThreadsAtTheirPriority()
    {
        Session s;
        const QStringList pages = foreignPages(s.root, 2, 2);
        QVERIFY(s.openLoaded());
        QSignalSpy applied(s.library.get(), &LibrarySession::outsideChangeApplied);
        QObject::connect(s.library.get(), &LibrarySession::outsideChangesSettled,
                         [&](LatestRequest::Ticket generation) { s.library->finishOutsideReload(generation); });
        put(pages[0], "Edited elsewhere\n");
        s.library->filesChanged({pages[0]});
        s.clock.advance(150ms);
        QVERIFY(applied.count() == 1 || applied.wait());

        // Every thread of the work pool at once: each task holds its thread until all have started.
        QThreadPool *shared = &workPool();
        const int threads = shared->maxThreadCount();
        QSemaphore started;
        QMutex lock;
        QSet<int> nices;
        for (int i = 0; i < threads; ++i)
            shared->start([&] {
                {
                    QMutexLocker locked(&lock);
                    nices.insert(::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))));
                }
                started.release();
                started.acquire(threads);
                started.release(threads);
            });
        QVERIFY(shared->waitForDone(10000));
        QCOMPARE(nices, QSet<int>{::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)))});
    }
};

QTEST_GUILESS_MAIN(TestLibrarySession)
#include "tst_librarysession.moc"
