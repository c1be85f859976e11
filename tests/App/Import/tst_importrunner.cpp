/*
 * Drives ImportRunner over a small library and checks what a run leaves behind when it finishes,
 * fails, is stopped, is cut off by quitting or queues behind another. The fixture replaces the
 * Bear reader with one that makes notes from lines of text, and collects the runner's callbacks in
 * lists that the tests poll. Timing is controlled by the gate, which a test sets before starting a
 * run: the reader then blocks until permits are released, so the state in between can be examined.
 * File watching and the bulk write count show whether the library is held by a run.
 */
#include "App/Import/ImportRunner.h"
#include "App/Library/LibrarySession.h"
#include "Import/MarkdownFolderImporter.h"
#include "Platform/Job.h"
#include "Platform/JobRegistry.h"
#include "Platform/Setting.h"
#include "Support/LibraryFiles.h"
#include "Support/ModelFixture.h"

#include <QSemaphore>
#include <QtTest>

using namespace LibraryFiles;
using End = ImportRunner::End;

namespace {

// A model over a small library, an import runner with a fake reader, and a source folder of inputs: each
// input is a file of note titles, one a line; "!" makes the reader fail. `gate` holds the reader until
// released, so a test can stop or quit a run in flight.
struct Fixture : ModelFixture<> {
    // Kept apart from the library's root, so pictures of the library don't take in the sources or
    // temporary files. It must stay above `sources`, which is initialised from it.
    QTemporaryDir outside;
    QString sources = outside.filePath("sources");
    ImportRunner runner{model.library(), model.jobs(), model.prefs(), clock};
    // Filled by the callbacks that start() passes on, with one entry for each run that has ended,
    // in the order of ending.
    QList<End> ends;
    QStringList stages;
    QList<GuidedImport::Progress> seen;
    // While this is null the reader runs straight through. A semaphore made without a count has no
    // permits, so the reader stops at it until a test releases one.
    std::shared_ptr<QSemaphore> gate;

    Fixture()
    {
        QDir().mkpath(sources);
        QDir().mkpath(outside.filePath("tmp"));
        // Trash and temporary files are redirected into the test's own folder, away from the
        // user's.
        model.library().store().trashOverride = outside.filePath("Trash");
        runner.temporaryFolder = outside.filePath("tmp");
        // The reader captures the fixture and uses its gate, so the fixture has to outlive any run
        // it started.
        runner.readers[ImportSource::bear] = [this](const QStringList &inputs, const QString &, QStringList &issues,
                                                    const auto &) {
            if (gate)
                gate->acquire();
            QList<StagedNote> notes;
            for (const QString &input : inputs)
                for (const QString &line : QString::fromUtf8(contentOf(input)).split('\n', Qt::SkipEmptyParts)) {
                    // The throw may come after notes were already gathered: "Trips\n!\n" stages
                    // Trips and then fails, and the gathered list is lost with it.
                    if (line == "!")
                        throw NoteImporter::ImportError::unreadable("\u201C" + QFileInfo(input).fileName() + "\u201D is damaged.");
                    notes << StagedNote{line, "Body of " + line + "\n", {}, {}, {}, {}, {}, {}, {}};
                }
            // Added on each read that gets this far, whatever the input, so tests can look for the
            // sentence in the outcome and in the report.
            issues << "Ignored: one note had no title";
            return notes;
        };
    }
    // A test that fails early may leave a reader blocked at the gate. Plenty of permits are
    // released first so that it can return, and the jobs are ended while the members it uses still
    // exist.
    ~Fixture()
    {
        if (gate)
            gate->release(100);
        endJobs();
    }
    QString input(const QString &name, const QByteArray &lines)
    {
        put(sources + '/' + name, lines);
        return sources + '/' + name;
    }
    void start(const std::shared_ptr<GuidedImport> &job)
    {
        runner.start(
            job, &model,
            [this](const GuidedImport::Progress &p) {
                stages << p.stage;
                seen << p;
            },
            [this](const End &end) { ends << end; });
    }
    // Sorted, so that comparisons don't depend on the order of the snapshot.
    QStringList notebookTitles() const
    {
        QStringList titles;
        for (const NotebookInfo &notebook : model.library().snapshot().notebooks)
            titles << notebook.title;
        titles.sort();
        return titles;
    }
};

} // namespace

// Each test builds a fixture of its own, so library, settings and gate are not shared between
// tests.
class TestImportRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFinishedRunShowsItsNotebookLeavesItsReportAndWatchesAgain()
    {
        Fixture f;
        // Watching is turned on first, so that its pause during the run and its return afterwards
        // can both be seen.
        f.model.library().startWatching();
        const auto before = picture(f.lib.root);
        f.start(f.runner.makeJob(ImportSource::bear, {f.input("a.txt", "Trips\nPlans\n")}));
        // Checked before the event loop runs again, so start() itself must have paused the
        // watching.
        QVERIFY(!f.model.library().isWatching());
        // Polling runs the event loop, which the end of the run needs in order to be delivered.
        QTRY_COMPARE(f.ends.size(), 1);
        QCOMPARE(f.ends[0].kind, End::Kind::finished);
        // Two lines in the input make two pages.
        QCOMPARE(f.ends[0].outcome->pages, 2);
        QCOMPARE(f.ends[0].outcome->notConverted, QStringList{"Ignored: one note had no title"});
        // The notebook is in the library by the time the run ends.
        QCOMPARE(f.notebookTitles(), (QStringList{"From Bear", "Work"}));
        QCOMPARE(f.model.library().snapshot().notebooksByID.value(f.ends[0].outcome->notebookID).title, QString("From Bear"));
        QVERIFY(f.model.library().isWatching());
        QCOMPARE(f.model.library().bulkWrites(), 0);
        QVERIFY(ImportRunner::importedSetting().read(f.model.prefs()));
        const QString report = QString::fromUtf8(contentOf(f.runner.reportPath(ImportSource::bear)));
        QVERIFY2(report.contains("Ignored: one note had no title"), qPrintable(report));
        QVERIFY(f.runner.reportPath(ImportSource::bear).endsWith("/import/bear-report.md"));
        // What was there before is untouched.
        auto after = picture(f.lib.root);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(after.value(it.key()), it.value());
    }

    // The wizard shows what is being counted: while the one input is read, none of one is done, never a share
    // of a thousand.
    void progressCountsTheItemsOfItsStage()
    {
        Fixture f;
        f.gate = std::make_shared<QSemaphore>();
        f.start(f.runner.makeJob(ImportSource::bear, {f.input("a.txt", "Trips\nPlans\n")}));
        // The gate has no permits yet, so the run can't get past reading, and the last progress
        // seen belongs to that stage.
        QTRY_VERIFY(!f.seen.isEmpty());
        QCOMPARE(f.seen.last(), (GuidedImport::Progress{"Reading your Bear notes\u2026", 0, 1}));
        f.gate->release(1);
        QTRY_COMPARE(f.ends.size(), 1);
        for (const GuidedImport::Progress &p : std::as_const(f.seen))
            QVERIFY2(p.total > 0 && p.done <= p.total && p.total < 1000, qPrintable(p.stage));
    }

    // However a run ends short of finishing, the library and the source are as they were, nothing
    // half-made shows, and watching is back.
    void aRunThatDoesNotFinishLeavesTheLibraryAndTheSourceAsTheyWere_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stopped") << "stopped";
        QTest::newRow("failed") << "failed";
        QTest::newRow("quit") << "quit";
    }
    void aRunThatDoesNotFinishLeavesTheLibraryAndTheSourceAsTheyWere()
    {
        QFETCH(QString, how);
        Fixture f;
        f.model.library().startWatching();
        const QString input = f.input("a.txt", how == "failed" ? "Trips\n!\n" : "Trips\nPlans\n");
        // Both pictures are taken after the input is written and before the run starts, so any
        // difference later is the run's doing.
        const auto library = picture(f.lib.root);
        const auto source = picture(f.sources);
        f.gate = std::make_shared<QSemaphore>();
        auto job = f.runner.makeJob(ImportSource::bear, {input});
        f.start(job);
        // The reader can't pass the gate yet, so the run is certain to be still in flight when it
        // is stopped or cancelled.
        if (how == "stopped")
            job->stop();
        if (how == "quit")
            f.model.jobs().cancelAll();
        // One permit would do for the single read; the spare ones do no harm.
        f.gate->release(10);
        if (how == "quit") {
            QFuture<void> ended = f.model.jobs().whenAllEnded(std::chrono::seconds(30));
            QTRY_VERIFY(ended.isFinished());
        }
        QTRY_COMPARE(f.ends.size(), 1);
        // Quitting is reported as stopped, the same as a stop asked for by the user.
        QCOMPARE(f.ends[0].kind, how == "failed" ? End::Kind::failed : End::Kind::stopped);
        if (how == "failed")
            QCOMPARE(f.ends[0].error->sentence(), QString("\u201Ca.txt\u201D is damaged."));
        // Polled, as the last leftovers may still be on their way out when the end is reported.
        QTRY_COMPARE(picture(f.lib.root), library);
        QCOMPARE(picture(f.sources), source);
        QCOMPARE(f.notebookTitles(), QStringList{"Work"});
        QVERIFY(f.model.library().isWatching());
        // The mark that an import was made and the report belong to a finished run, so neither may
        // exist here.
        QVERIFY(!ImportRunner::importedSetting().read(f.model.prefs()));
        QVERIFY(!QFileInfo::exists(f.runner.reportPath(ImportSource::bear)));
    }

    void aSecondRunWaitsForTheOneInFlightAndWatchingWaitsForBoth()
    {
        Fixture f;
        f.model.library().startWatching();
        f.gate = std::make_shared<QSemaphore>();
        auto first = f.runner.makeJob(ImportSource::bear, {f.input("a.txt", "One\n")});
        auto second = f.runner.makeJob(ImportSource::bear, {f.input("b.txt", "Two\n")});
        f.start(first);
        f.start(second);
        QCOMPARE(f.runner.running(), 2);
        // The waiting run counts as well, so the library stays held between the two: the count
        // goes 2, 1, 0, and watching returns at 0.
        QCOMPARE(f.model.library().bulkWrites(), 2);
        // Only the first has started reading: one release lets it through, the second still waits.
        f.gate->release(1);
        QTRY_COMPARE(f.ends.size(), 1);
        QCOMPARE(f.model.library().bulkWrites(), 1);
        QVERIFY(!f.model.library().isWatching());
        f.gate->release(1);
        QTRY_COMPARE(f.ends.size(), 2);
        QCOMPARE(f.ends[1].kind, End::Kind::finished);
        // "Work" was there before, and each run adds a notebook of its own instead of sharing one.
        QCOMPARE(f.notebookTitles().size(), 3);
        QVERIFY(f.model.library().isWatching());
    }
};

// Runs the tests with a core application and no GUI. The moc file included below is needed because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestImportRunner)
#include "tst_importrunner.moc"
