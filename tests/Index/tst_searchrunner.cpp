/*
 * Tests SearchRunner's timing with a clock moved by hand and a tiny index: the pause before a
 * search, clearing, and outcomes that land out of order. Each test calls run(), then moves the
 * clock or holds back part of the work, and checks isSearching(), the outcome or the change
 * signals. Index reads finish in the background, so tests wait for them with the QTRY macros,
 * which keep the event loop turning.
 */
#include "Index/SearchRunner.h"
#include "IndexFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

class TestSearchRunner : public QObject {
    Q_OBJECT

    static SearchQuery text(const QString &t)
    {
        SearchQuery q;
        q.text = t;
        return q;
    }

    // A runner on an index of the given pages ("roadmap" on p1, "rocket" on p2), on a clock of its own.
    struct Runner {
        // Members are destroyed in reverse order, so the runner goes before the clock it was built
        // on and the index it was given.
        IndexFixture f;
        ManualClock clock;
        SearchRunner runner{clock};
        explicit Runner(int pages)
        {
            if (pages > 0)
                f.add("p1", "Plan", "roadmap\n");
            if (pages > 1)
                f.add("p2", "Other", "rocket\n");
            runner.setIndex(f.index.get());
        }
    };

private Q_SLOTS:
    void typingWithinThePauseRunsOneSearchForTheWholeText()
    {
        Runner r(2);
        auto &clock = r.clock;
        auto &runner = r.runner;
        QSignalSpy outcomes(&runner, &SearchRunner::outcomeChanged);
        // This search would be due at 60 ms. The call at 30 ms restarts the pause, so the search
        // for "roa" is due at 90 ms, just where the second advance ends.
        runner.run(text("r"), 60ms);
        clock.advance(30ms);
        runner.run(text("roa"), 60ms);
        QVERIFY(runner.isSearching());
        clock.advance(60ms);
        QTRY_VERIFY(!runner.isSearching());
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(runner.outcome().results.size(), 1);
        QCOMPARE(runner.outcome().results[0].id, QStringLiteral("p1"));
    }

    void emptyingTheQueryWhileASearchRunsEndsTheSearching()
    {
        Runner r(1);
        auto &f = r.f;
        auto &runner = r.runner;
        runner.run(text("roadmap"), 0ms);
        QTRY_VERIFY(!runner.isSearching());
        QCOMPARE(runner.outcome().results.size(), 1);

        // Hold the reader so that the next search is certainly still under way when the query empties.
        std::promise<void> release;
        // If a check below fails and returns early, destroying the promise also ends this wait, so
        // the reader cannot stay blocked.
        QFuture<void> held = f.index->readAsync([gate = release.get_future().share()](SQLiteDB &) { gate.wait(); });
        runner.run(text("plan"), 0ms);
        QVERIFY(runner.isSearching());
        runner.clear();
        QVERIFY(!runner.isSearching());
        QCOMPARE(runner.outcome(), SearchOutcome{});
        release.set_value();
        QTRY_VERIFY(held.isFinished());
        // The dropped run's outcome, landing now, changes nothing.
        QFuture<void> after = f.index->readAsync([](SQLiteDB &) {});
        QTRY_VERIFY(after.isFinished());
        QCoreApplication::processEvents();
        QVERIFY(!runner.isSearching());
        QCOMPARE(runner.outcome(), SearchOutcome{});
    }

    void aClearedPauseNeverSearches()
    {
        Runner r(0);
        auto &clock = r.clock;
        auto &runner = r.runner;
        QSignalSpy searching(&runner, &SearchRunner::isSearchingChanged);
        runner.run(text("plan"), 60ms);
        runner.clear();
        QCOMPARE(clock.pendingCount(), 0);
        // One change comes from run(), which counts as searching while the pause still lasts, and
        // one from clear().
        QCOMPARE(searching.size(), 2);
        QVERIFY(!runner.isSearching());
    }

    // The merge of the older run is made to land last, after the newer run's outcome is shown.
    void anOlderOutcomeNeverReplacesANewerOne()
    {
        Runner r(2);
        auto &runner = r.runner;
        struct Held {
            // QPromise can only be moved, so the shared pointer is what lets Held be copied in the
            // list.
            std::shared_ptr<QPromise<SearchOutcome>> promise;
            SearchOutcome merged;
        };
        QList<Held> held;
        // The returned future stays unfinished until land() is called, and the runner counts as
        // searching until then. The added neighbour turns the single text hit into two results,
        // which proves that the merged outcome is the one shown.
        runner.setMerge([&](const SearchQuery &, const SearchOutcome &outcome) {
            SearchOutcome merged = outcome;
            SearchResult neighbour;
            neighbour.id = "near";
            neighbour.semantic = true;
            merged.results.append(neighbour);
            auto promise = std::make_shared<QPromise<SearchOutcome>>();
            promise->start();
            held.append({promise, merged});
            return promise->future();
        });
        auto land = [](const Held &h) {
            h.promise->addResult(h.merged);
            h.promise->finish();
        };
        runner.run(text("roadmap"), 0ms);
        QTRY_COMPARE(held.size(), 1);
        runner.run(text("rocket"), 0ms);
        QTRY_COMPARE(held.size(), 2);
        land(held[1]);
        QTRY_VERIFY(!runner.isSearching());
        QCOMPARE(runner.outcome().results.size(), 2);
        QCOMPARE(runner.outcome().results[0].id, QStringLiteral("p2"));
        QVERIFY(runner.outcome().results[1].semantic);
        // Made after the newer outcome has landed, so it counts only what the older one causes.
        QSignalSpy changed(&runner, &SearchRunner::outcomeChanged);
        land(held[0]);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(changed.size(), 0);
        QCOMPARE(runner.outcome().results[0].id, QStringLiteral("p2"));
    }

    void withoutAnIndexNothingRuns()
    {
        ManualClock clock;
        SearchRunner runner(clock);
        runner.run(text("plan"), 0ms);
        QVERIFY(!runner.isSearching());
    }
};

QTEST_GUILESS_MAIN(TestSearchRunner)
#include "tst_searchrunner.moc"
