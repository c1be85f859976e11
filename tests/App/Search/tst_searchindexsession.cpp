// The search index kept in step with the library: reconciled after scans, updated after saves, rebuilt on
// request, drained before quitting, and switched off cleanly when it cannot be opened.
#include "App/Search/IndexReads.h"
#include "App/Search/SearchController.h"
#include "App/Search/SearchIndexSession.h"
#include "Support/ModelFixture.h"
#include "Support/PageFiles.h"
#include "Platform/ThreadPriority.h"
#include "Platform/WorkPool.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"

#include <QtTest>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// The model over the small library with its index in the fixture's own folder (or where `indexFolder` says),
// loading in the background as the application does.
struct IndexedModel {
    SmallLibrary lib;
    FakeEditorPage page;
    ManualClock clock;
    std::unique_ptr<AppModel> model;

    explicit IndexedModel(std::optional<QString> indexFolder = std::nullopt)
    {
        AppModelOptions options = background();
        options.indexFolder = indexFolder.value_or(lib.dir.filePath(QStringLiteral("support")));
        model = std::make_unique<AppModel>(lib.root, &page, options, *lib.prefs, clock);
    }
    SearchIndexSession &session() const { return model->searchIndex(); }
    QStringList find(const QString &text) const
    {
        SearchQuery query;
        query.text = text;
        QStringList ids;
        for (const SearchResult &result : session().index()->search(query).results)
            ids << result.id;
        return ids;
    }
    // Returns once the index has landed its `revision`th change, woken by the session's own signal.
    bool reachRevision(quint64 revision) const
    {
        QSignalSpy moved(&session(), &SearchIndexSession::indexRevisionChanged);
        while (session().indexRevision() < revision)
            if (!moved.wait())
                return false;
        return true;
    }
    // What the search field finds for `text` once the typing pause is over, woken by the outcome itself.
    QStringList typeInSearch(const QString &text)
    {
        SearchController &search = model->search();
        search.clear(); // the same text again would not search again, and an earlier run's outcome is dropped
        QSignalSpy outcomes(&search, &SearchController::outcomeChanged);
        search.setText(text);
        clock.advance(SearchController::typingPause);
        if (outcomes.isEmpty() && !outcomes.wait())
            return {QStringLiteral("no outcome")};
        QStringList ids;
        for (const SearchResult &result : search.outcome().results)
            ids << result.id;
        return ids;
    }
};

// Every thread of a pool held while the guard lives, so that work handed to the pool meanwhile waits in its
// queue.
class HeldPool {
public:
    explicit HeldPool(QThreadPool &pool = workPool()) : m_threads(pool.maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i)
            pool.start([this] {
                m_holding.release();
                m_released.acquire();
                m_ended.release();
            });
        m_holding.acquire(m_threads);
    }
    // The holders are gone before the semaphores they wait on.
    ~HeldPool()
    {
        m_released.release(m_threads);
        m_ended.acquire(m_threads);
    }

private:
    const int m_threads;
    QSemaphore m_holding;
    QSemaphore m_released;
    QSemaphore m_ended;
};

// Rewrites a page's body the way another program would, keeping its front matter.
void editBodyOutside(const QString &path, const QString &body)
{
    QByteArray text = LibraryFixture::read(path);
    const qsizetype end = text.indexOf("\n---\n", 4) + 5;
    LibraryFixture::write(path, text.left(end) + body.toUtf8());
}

} // namespace

class TestSearchIndexSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aReloadThatChangesNothingLeavesTheRevisionAndANewPageRaisesItOnce()
    {
        IndexedModel m;
        QTRY_COMPARE(m.session().indexRevision(), quint64(1)); // the first reconcile, whatever it changed
        QCOMPARE(m.find("Monday"), QStringList{"p1"});

        QList<SearchIndex::Stats> reconciled;
        connect(&m.session(), &SearchIndexSession::indexReconciled,
                [&reconciled](const SearchIndex::Stats &stats) { reconciled << stats; });
        m.model->library().reload();
        const QString added = m.lib.page(QStringLiteral("p3"), QStringLiteral("Wednesday"), m.lib.s1,
                                         QStringLiteral("Aardvarks everywhere\n"));
        m.model->library().reload();
        QTRY_COMPARE(m.session().indexRevision(), quint64(2));
        QCOMPARE(reconciled.size(), 1);
        QCOMPARE(reconciled.first().added, 1);
        QCOMPARE(m.find("aardvarks"), QStringList{"p3"});
    }

    void aSavedPagesNewWordsAreFoundAndTheRevisionMovesAfterTheWrite()
    {
        IndexedModel m;
        QTRY_COMPARE(m.session().indexRevision(), quint64(1));
        m.model->editor().openPageByID("p1");
        m.page.postChange("Quokkas on the ferry\n");
        m.clock.advance(600ms);
        QTRY_COMPARE(m.session().indexRevision(), quint64(2));
        QCOMPARE(m.find("quokkas"), QStringList{"p1"});
    }

    void theSearchFieldFindsASavedPagesNewWordAndAnOutsideEditsWordOnceEachHasLanded()
    {
        IndexedModel m;
        QVERIFY(m.reachRevision(1));
        QCOMPARE(m.typeInSearch(QStringLiteral("quokkas")), QStringList());

        m.model->editor().openPageByID("p1");
        m.page.postChange("Quokkas on the ferry\n");
        m.clock.advance(600ms); // the save's own pause
        QVERIFY(m.reachRevision(2));
        QCOMPARE(m.typeInSearch(QStringLiteral("quokkas")), QStringList{"p1"});
        QVERIFY(m.model->search().outcome().results.first().snippet.contains(QStringLiteral("Quokkas")));

        editBodyOutside(m.lib.p2, QStringLiteral("Wombats at dusk\n"));
        m.model->library().filesChanged({m.lib.p2});
        m.clock.advance(150ms); // the watcher's burst is over
        QVERIFY(m.reachRevision(3));
        QCOMPARE(m.typeInSearch(QStringLiteral("wombats")), QStringList{"p2"});
        // The saved page's word is still found after the reload that brought the other's.
        QCOMPARE(m.typeInSearch(QStringLiteral("quok")), QStringList{"p1"});
    }

    // A start over an index that is already up to date still runs a pass of the deep indexer: attachments
    // rewritten in place while the application was closed are found by nothing else.
    void aStartThatFindsTheIndexUpToDateStillRunsTheDeepPass()
    {
        auto lib = std::make_unique<IndexedModel>();
        QVERIFY(lib->reachRevision(1));
        lib->session().deepIndexer()->waitUntilIdle();
        lib->model.reset();

        FakeEditorPage page;
        AppModelOptions options = background();
        options.indexFolder = lib->lib.dir.filePath(QStringLiteral("support"));
        AppModel again(lib->lib.root, &page, options, *lib->lib.prefs, lib->clock);
        std::atomic<int> passes = 0;
        again.searchIndex().deepIndexer()->semanticEnabled = [&passes] {
            ++passes;
            return false;
        };
        QSignalSpy reconciled(&again.searchIndex(), &SearchIndexSession::indexReconciled);
        QTRY_COMPARE(again.searchIndex().indexRevision(), quint64(1));
        again.searchIndex().deepIndexer()->waitUntilIdle();
        QCOMPARE(reconciled.count(), 0); // nothing had changed
        QVERIFY(passes.load() > 0);
    }

    // The model ends in the reverse order of its making: the to-do and tag lists go before the index session,
    // which waits for its reconcile; one still queued then runs on this thread, and what it reports must
    // reach nothing already gone. Ended mid-reconcile, again and again.
    void endingTheModelWhileItsIndexReconcilesReachesNothingAlreadyGone()
    {
        for (int round = 0; round < 20; ++round) {
            IndexedModel m;
            QSignalSpy loaded(&m.model->library(), &LibrarySession::reloaded);
            HeldPool held;
            // The scan's result lands and asks for the reconcile, which stays in the pool's queue.
            QVERIFY(loaded.wait());
            m.model.reset();
        }
    }

    void quittingWritesWhatWasQueued()
    {
        IndexedModel m;
        QTRY_COMPARE(m.session().indexRevision(), quint64(1));
        PageInfo page = m.model->library().snapshot().pagesByID.value("p2");
        m.session().index()->update(page, "nb", "Wombats at dusk\n");
        m.session().prepareForQuit();
        QCOMPARE(m.find("wombats"), QStringList{"p2"});
    }

    void theRebuildCommandShowsItsStatusThenHowManyPagesItIndexed()
    {
        IndexedModel m;
        QTRY_COMPARE(m.session().indexRevision(), quint64(1));
        QSignalSpy statusChanges(&m.session(), &SearchIndexSession::indexStatusChanged);
        m.model->commands().find("index.rebuild")->run();
        QCOMPARE(m.session().indexStatus(), std::optional<QString>("Rebuilding the search index…"));
        QTRY_VERIFY(!m.session().indexStatus());
        QCOMPARE(statusChanges.size(), 2);
        QCOMPARE(m.model->messages().statusMessage(), std::optional<QString>("Search index rebuilt: 2 pages."));
        QCOMPARE(m.session().indexRevision(), quint64(2));
        QCOMPARE(m.find("Tuesday"), QStringList{"p2"});
    }

    void sidebarCountsAreReadOncePerRevisionAndFollowANewPage()
    {
        IndexedModel m;
        QTRY_COMPARE(m.session().indexRevision(), quint64(1));
        IndexReads &reads = m.session().reads();
        QSignalSpy ready(&reads, &IndexReads::ready);
        QVERIFY(!reads.sectionPageCounts()); // asked now, answered later
        QTRY_COMPARE(ready.size(), 1);
        QCOMPARE(reads.sectionPageCounts()->value("s1"), 2);
        QVERIFY(reads.sectionPageCounts());
        QCOMPARE(ready.size(), 1); // kept: no second read for the same revision

        m.lib.page(QStringLiteral("p3"), QStringLiteral("Wednesday"), m.lib.s1);
        m.model->library().reload();
        QTRY_COMPARE(m.session().indexRevision(), quint64(2));
        QVERIFY(!reads.sectionPageCounts());
        QTRY_COMPARE(ready.size(), 2);
        QCOMPARE(reads.sectionPageCounts()->value("s1"), 3);
    }

    // A folder another program made is listed before its pages' headers are written; the index is built
    // from that listing while the writes go on, and must still place every page in its notebook and
    // section, as the results list shows them.
    void everyResultOfAFirstStartOnAForeignFolderNamesItsNotebookAndSection()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("Library"));
        QHash<QString, QString> expectedPaths; // page file → "Notebook › Section"
        for (int s = 0; s < 3; ++s)
            for (int p = 0; p < 5; ++p) {
                const QString file = root + QStringLiteral("/Notes/Topic %1/Page %2.md").arg(s).arg(p);
                QVERIFY(PageFiles::put(file, "Harbour log, entry " + QByteArray::number(p) + "\n"));
                expectedPaths.insert(file, QStringLiteral("Notes \u203A Topic %1").arg(s));
            }
        Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
        FakeEditorPage page;
        ManualClock clock;
        AppModelOptions options = background();
        options.watch = true;
        options.indexFolder = dir.filePath(QStringLiteral("support"));
        AppModel model(root, &page, options, prefs, clock);
        SearchIndexSession &session = model.searchIndex();
        QSignalSpy adopted(&model.library(), &LibrarySession::adoptionFinished);
        QVERIFY(adopted.wait());
        QTRY_VERIFY(session.indexRevision() >= 1);
        session.index()->flush();

        SearchController &search = model.search();
        QSignalSpy outcomes(&search, &SearchController::outcomeChanged);
        search.setText(QStringLiteral("harbour"));
        clock.advance(SearchController::typingPause);
        QVERIFY(!outcomes.isEmpty() || outcomes.wait());
        const LibrarySnapshot &snapshot = model.library().snapshot();
        QCOMPARE(search.outcome().results.size(), expectedPaths.size());
        for (const SearchResult &result : search.outcome().results) {
            const PageInfo listed = snapshot.pagesByID.value(result.id);
            QCOMPARE(result.sectionID, listed.sectionID);
            QCOMPARE(snapshot.path(result.sectionID), expectedPaths.value(listed.url));
        }
    }

    // A first start lists another program's folder before its pages have their headers. Were the index built
    // from that listing, it would read the pages still without one, and read each again once the header had
    // changed its file: the first start or the next would index the whole library twice.
    void aFirstStartOnAForeignFolderIndexesEachPageOnce()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("Library"));
        for (int s = 0; s < 3; ++s)
            for (int p = 0; p < 5; ++p)
                QVERIFY(PageFiles::put(root + QStringLiteral("/Notes/Topic %1/Page %2.md").arg(s).arg(p),
                                       "Harbour log, entry " + QByteArray::number(p) + "\n"));
        Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
        FakeEditorPage page;
        ManualClock clock;
        AppModelOptions options = background();
        options.indexFolder = dir.filePath(QStringLiteral("support"));
        int indexed = 0; // pages read into the index, added or updated, over both starts
        const auto count = [&indexed](const SearchIndex::Stats &stats) { indexed += stats.added + stats.updated; };

        QSemaphore writesMayGo;
        std::unique_ptr<AppModel> model;
        {
            // The load waits in the pool until the scanner is told to hold its first write.
            HeldPool held(lowPriorityPool());
            model = std::make_unique<AppModel>(root, &page, options, prefs, clock);
            model->library().store().scanner().beforeRepairWrite = [&writesMayGo, held = false](const QString &) mutable {
                if (!std::exchange(held, true))
                    writesMayGo.acquire();
            };
        }
        connect(&model->searchIndex(), &SearchIndexSession::indexReconciled, count);
        QSignalSpy listed(&model->library(), &LibrarySession::listed);
        QSignalSpy adopted(&model->library(), &LibrarySession::adoptionFinished);
        QVERIFY(listed.wait());
        // Whatever the listing asked of the index has run before the first header is written.
        workPool().waitForDone();
        QCoreApplication::processEvents();
        writesMayGo.release();
        QVERIFY(adopted.wait());
        QTRY_VERIFY(model->searchIndex().indexRevision() >= 1);
        model.reset();
        QCOMPARE(indexed, 15);

        FakeEditorPage pageAgain;
        AppModel again(root, &pageAgain, options, prefs, clock);
        connect(&again.searchIndex(), &SearchIndexSession::indexReconciled, count);
        QTRY_VERIFY(again.searchIndex().indexRevision() >= 1);
        QCOMPARE(indexed, 15);
    }

    // The heap keeps what a first build of a large library freed in small blocks, tens of megabytes that
    // nothing uses: a large deep pass gives it back, a small one leaves the heap alone.
    void aLargeDeepPassGivesTheFreedMemoryBack_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("releases");
        QTest::newRow("a few pages") << 5 << 0;
        QTest::newRow("a large library") << SearchIndexSession::largePass << 1;
    }
    void aLargeDeepPassGivesTheFreedMemoryBack()
    {
        QFETCH(int, pages);
        QFETCH(int, releases);
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("Library"));
        for (int p = 0; p < pages; ++p)
            QVERIFY(PageFiles::put(root + QStringLiteral("/Notes/Topic %1/Page %2.md").arg(p / 100).arg(p),
                                   "---\nid: p" + QByteArray::number(p) + "\ntitle: Page\n---\n\nHarbour log: tide, wind, gulls "
                                       "and the ferry's ropes\n"));
        Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
        FakeEditorPage page;
        ManualClock clock;
        AppModelOptions options = background();
        options.indexFolder = dir.filePath(QStringLiteral("support"));
        AppModel model(root, &page, options, prefs, clock);
        // Word vectors learned even from these few words, so that each pass does every page.
        model.searchIndex().deepIndexer()->learnOptions.minimumPages = 2;
        model.searchIndex().deepIndexer()->learnOptions.minimumWords = 5;
        model.searchIndex().deepIndexer()->learnOptions.minimumCount = 1;
        std::atomic<int> released = 0;
        model.searchIndex().releaseFreedMemory = [&released] { ++released; };
        QSignalSpy passes(&model.searchIndex(), &SearchIndexSession::deepIndexFinished);
        QVERIFY(passes.wait());
        lowPriorityPool().waitForDone();
        QCOMPARE(passes.first().first().value<DeepIndexer::Stats>().total() >= pages, true);
        QCOMPARE(released.load(), releases);
    }

    void withoutAnIndexEveryOperationDoesNothing_data()
    {
        QTest::addColumn<bool>("unopenable");
        QTest::newRow("no index folder") << false;
        QTest::newRow("a folder that cannot hold it") << true;
    }
    void withoutAnIndexEveryOperationDoesNothing()
    {
        QFETCH(bool, unopenable);
        QTemporaryDir dir;
        QString folder;
        if (unopenable) {
            // A plain file where the folder should be: the index cannot be made inside it.
            folder = dir.filePath("taken");
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("The search index could not be opened"));
        }
        IndexedModel m(folder);
        QVERIFY(!m.session().index());
        m.model->commands().find("index.rebuild")->run();
        m.session().reconcileIndexInBackground();
        m.session().prepareForQuit();
        QVERIFY(!m.session().indexStatus());
        QTRY_VERIFY(m.model->library().isLoaded()); // the library itself works as before
        QCOMPARE(m.model->library().snapshot().pagesByID.size(), 2);
        QVERIFY(!m.model->messages().statusMessage());
        QCOMPARE(m.session().indexRevision(), quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestSearchIndexSession)
#include "tst_searchindexsession.moc"
