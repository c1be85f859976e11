/*
 * Runs whole guided imports into a temporary library, with a fake reader in place of the real
 * formats. A job reads its inputs one at a time into staged notes and then adds them to the
 * library as a new notebook, reporting progress at each step. The tests act from inside the reader
 * or the progress callback, so a stop or a full disk strikes at an exact point. Afterwards they
 * compare the library's files, the inputs read and the outcome. The reader table and the library
 * point into the Fixture, which must outlive every job made from it.
 */
#include "Import/GuidedImport.h"
#include "Import/MarkdownFolderImporter.h"
#include "Platform/Clock.h"
#include "Platform/Job.h"
#include "Platform/JobRegistry.h"
#include "Storage/LibraryStore.h"
#include "Support/FailingCalls.h"
#include "Support/LibraryFiles.h"

#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Progress = GuidedImport::Progress;

using namespace LibraryFiles;

namespace {

// A library, a temporary folder for the jobs and a fake reader: each input is a file of note titles, one
// a line; "!" makes the reader fail and "?" adds an issue instead of a note.
struct Fixture {
    // Declared first because the paths below are built from it in this order. Destroying it
    // removes the library, the work folders and the trash together.
    QTemporaryDir dir;
    QString root = QDir::cleanPath(dir.filePath("Library"));
    QString temp = QDir::cleanPath(dir.filePath("tmp"));
    QString trash = QDir::cleanPath(dir.filePath("Trash"));
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)};
    // File names in the order they were read, a repeat included, which shows what a second run
    // reads again.
    QStringList reads;
    // Called for each input after its name is noted and before its content is read; a test can
    // stop the job or hold the reader here.
    std::function<void(const QString &)> whileReading;

    // Only the library with its .velt folder and the folder for jobs are made here; the trash is
    // left uncreated.
    Fixture()
    {
        QDir().mkpath(root + "/.velt");
        QDir().mkpath(temp);
    }
    GuidedImport::Library library() { return {root, &clock, trash}; }
    // Writes the lines to a file beside the library and returns its full path, ready to be a job's
    // input. An existing file of that name is overwritten.
    QString input(const QString &name, const QByteArray &lines)
    {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(lines);
        return file.fileName();
    }
    GuidedImport::Readers readers(ImportSource source)
    {
        GuidedImport::Readers table;
        // The reader captures the fixture by pointer, to note its reads and call the hook. The
        // table has an entry for this one source only.
        table[source] = [this](const QStringList &inputs, const QString &work, QStringList &issues,
                                const NoteImporter::ReadProgress &progress) {
            QList<StagedNote> notes;
            for (const QString &input : inputs) {
                reads << QFileInfo(input).fileName();
                if (whileReading)
                    whileReading(input);
                // Empty lines are skipped, so a newline at the end adds no note. The tests are
                // case by case: "!" counts only as a whole line, the other marks by their first
                // character or, for "|", anywhere in the line.
                for (const QString &line : QString::fromUtf8(contentOf(input)).split('\n', Qt::SkipEmptyParts)) {
                    if (line == "!")
                        throw NoteImporter::ImportError::unreadable("\u201C" + QFileInfo(input).fileName() + "\u201D is damaged.");
                    if (line.startsWith('?'))
                        issues << line.mid(1);
                    else if (line.startsWith('#')) // bytes read, of a hundred
                        progress(line.mid(1).toLongLong(), 100);
                    else if (line.contains('|')) // a note with one attachment of that name
                        notes << StagedNote{line.section('|', 0, 0), "[file](velt-attach://" + line.section('|', 1) + ")",
                                            {}, {}, {}, {}, {{line.section('|', 1), {}, "attached"}}, {}, {}};
                    else
                        notes << StagedNote{line, "Body of " + line + " [[missing]]\n", {}, {}, {}, {}, {}, {}, {}};
                }
            }
            Q_UNUSED(work);
            return notes;
        };
        return table;
    }
    std::unique_ptr<GuidedImport> job(ImportSource source, const QStringList &inputs)
    {
        // No title is given, so the notebook takes the default one of its source. The job makes
        // its work folder inside temp.
        return std::make_unique<GuidedImport>(source, inputs, readers(source), std::nullopt, temp);
    }
    // Hidden folders are left out, and with them .velt, so only notebooks show, sorted by name.
    QStringList notebooks() const { return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
};

// Each stage as it first showed; the reading of inputs at every input. The files reach the disk on a few
// threads, so how many have when it is first told varies.
QStringList stages(const QList<Progress> &seen)
{
    QStringList out;
    for (const Progress &p : seen) {
        const QString done = p.stage.startsWith("Saving") ? QStringLiteral("…") : QString::number(p.done);
        // A report is kept when its stage differs from the last one kept, so "Adding… 1/3" after
        // "Adding… 0/3" is dropped. The space after the stage stops one stage from matching
        // another whose text merely begins the same way.
        if (out.isEmpty() || !out.last().startsWith(p.stage + ' ') || p.stage.startsWith("Reading"))
            out << p.stage + QStringLiteral(" %1/%2").arg(done).arg(p.total);
    }
    return out;
}

} // namespace

class TestGuidedImport : public QObject {
    Q_OBJECT
private slots:
    void titlesFollowTheSource()
    {
        // The title is known without a run, and a title given to the constructor wins over the
        // source's own.
        QCOMPARE(GuidedImport(ImportSource::files, {}, {}).notebookTitle(), QStringLiteral("From your files"));
        QCOMPARE(GuidedImport(ImportSource::keep, {}, {}).notebookTitle(), QStringLiteral("From Google Keep"));
        QCOMPARE(GuidedImport(ImportSource::keep, {}, {}, QStringLiteral("Mine")).notebookTitle(), QStringLiteral("Mine"));
    }

    void inputsAreReadOneByOneThenAdded()
    {
        Fixture f;
        auto job = f.job(ImportSource::evernote, {f.input("1.enex", "One\n"), f.input("2.enex", "Two\n?Odd thing"),
                                                  f.input("3.enex", "Three\n")});
        QList<Progress> seen;
        // While reading, done counts the inputs already finished, so each report comes before its
        // input: 0, 1 and 2 of 3.
        const ImportOutcome outcome = job->run(f.library(), std::nullopt, [&](const Progress &p) { seen << p; });
        // The disk step counts every file it syncs, the folders' own files among them, and the folders holding them.
        QCOMPARE(stages(seen), (QStringList{"Reading your Evernote notes… 0/3", "Reading your Evernote notes… 1/3",
                                            "Reading your Evernote notes… 2/3", "Looking through the notes… 0/1",
                                            "Adding them to your library… 0/3", "Writing the pages… 0/3",
                                            "Saving them to the disk… …/7", "Done 1/1"}));
        QCOMPARE(outcome.pages, 3);
        QCOMPARE(outcome.notebookTitle, QStringLiteral("From Evernote"));
        QCOMPARE(f.notebooks(), QStringList{"From Evernote"});
        // Reader issues first, then the folder import's warnings, then the links it couldn't follow.
        // (Pages are planned in the order of their file names.)
        QCOMPARE(outcome.notConverted, (QStringList{"Odd thing", "Link not found — One: [[missing]]",
                                                    "Link not found — Three: [[missing]]",
                                                    "Link not found — Two: [[missing]]"}));
        QVERIFY(!outcome.notebookID.isEmpty());
    }

    // However large the folder, each stage counts its own items: never none of none ("147/0"), never a share
    // of the whole run ("10/1000" of 3,000 pages).
    void everyStageCountsItsOwnItems()
    {
        Fixture f;
        // One input with 300 titles, so the stages after reading have a total far larger than the
        // number of inputs.
        QByteArray titles;
        for (int i = 0; i < 300; ++i)
            titles += "Note " + QByteArray::number(i) + '\n';
        auto job = f.job(ImportSource::keep, {f.input("takeout", titles)});
        QList<Progress> seen;
        job->run(f.library(), std::nullopt, [&](const Progress &p) { seen << p; });
        QHash<QString, qsizetype> totals;
        for (const Progress &p : std::as_const(seen)) {
            // Holds for each single report, not just the last: a total is never zero and done
            // never goes past it.
            QVERIFY2(p.total > 0 && p.done <= p.total, qPrintable(p.stage + QStringLiteral(" %1/%2").arg(p.done).arg(p.total)));
            // Keeps the largest total a stage reported, so that a stage that counts its items in
            // smaller portions would fall short of 300 below.
            totals[p.stage] = std::max(totals.value(p.stage), p.total);
        }
        QCOMPARE(totals.value("Adding them to your library…"), 300);
        QCOMPARE(totals.value("Writing the pages…"), 300);
        // The last report can still be asked for after the run has returned.
        QCOMPARE(job->latestProgress(), (Progress{"Done", 1, 1}));
    }

    // A reader that counts its bytes shows one large input going on; among several, which one it is.
    void aReaderTellsHowFarItIsThroughItsInput()
    {
        Fixture f;
        QList<Progress> seen;
        // Each "#" line makes the reader report that many bytes of a hundred. With a single input
        // these figures simply replace "0 of 1" under the same stage text.
        f.job(ImportSource::evernote, {f.input("big.enex", "One\n#40\nTwo\n#100")})
            ->run(f.library(), std::nullopt, [&](const Progress &p) { seen << p; });
        QCOMPARE(seen.mid(0, 3), (QList<Progress>{{"Reading your Evernote notes…", 0, 1},
                                                  {"Reading your Evernote notes…", 40, 100},
                                                  {"Reading your Evernote notes…", 100, 100}}));
        seen.clear();
        f.job(ImportSource::evernote, {f.input("1.enex", "One"), f.input("2.enex", "Two\n#60")})
            ->run(f.library(), std::nullopt, [&](const Progress &p) { seen << p; });
        // With two inputs the byte counts would hide which input is being read, so the stage names
        // it: "2 of 2". The first input reports no bytes and shows only as the step from 0 to 1.
        QCOMPARE(seen.mid(0, 3), (QList<Progress>{{"Reading your Evernote notes…", 0, 2},
                                                  {"Reading your Evernote notes…", 1, 2},
                                                  {"Reading your Evernote notes, 2 of 2…", 60, 100}}));
    }

    void aTitleTakenByAnEarlierNotebookGoesOnToTheNextFreeOne_data()
    {
        QTest::addColumn<QStringList>("earlier"); // meta files of the library's notebooks, by path
        QTest::addColumn<QString>("titles");      // what each says its title is, "" for none
        QTest::addColumn<QString>("expected");
        QTest::newRow("an earlier import") << QStringList{"From Evernote"} << "" << "From Evernote 2";
        // The titles are split at commas, so "," stands for two notebooks that both state no
        // title, and their folder names count instead.
        QTest::newRow("two earlier imports") << QStringList{"From Evernote", "From Evernote 2"} << "," << "From Evernote 3";
        // Titles that differ only in case are the same title here.
        QTest::newRow("another case") << QStringList{"from evernote"} << "" << "From Evernote 2";
        // The folder is called Old, but the title in its meta file is taken all the same.
        QTest::newRow("the title of a folder named otherwise") << QStringList{"Old"} << "From Evernote" << "From Evernote 2";
        // A longer title that only begins with the wanted one doesn't take it.
        QTest::newRow("a free title") << QStringList{"From Evernote Archive"} << "" << "From Evernote";
    }
    void aTitleTakenByAnEarlierNotebookGoesOnToTheNextFreeOne()
    {
        QFETCH(QStringList, earlier);
        QFETCH(QString, titles);
        QFETCH(QString, expected);
        Fixture f;
        const QStringList said = titles.split(',');
        // Lays out each earlier notebook as a folder with a meta file. said.value(i) is empty for
        // a missing entry as well, and then no title line is written.
        for (qsizetype i = 0; i < earlier.size(); ++i)
            put(f.root + '/' + earlier[i] + "/.notebook.yml",
                said.value(i).isEmpty() ? QByteArray("id: E" + QByteArray::number(i) + "\n")
                                        : "id: E" + QByteArray::number(i) + "\ntitle: " + said.value(i).toUtf8() + "\n");
        const ImportOutcome outcome = f.job(ImportSource::evernote, {f.input("1.enex", "One\n")})->run(f.library(), std::nullopt, {});
        QCOMPARE(outcome.notebookTitle, expected);
        // The notebook's folder carries the numbered title too, not just the outcome.
        QVERIFY(f.notebooks().contains(expected));
        QVERIFY(outcome.summary().contains(" into \u201C" + expected + "\u201D."));
    }

    void aStopWhileReadingKeepsWhatWasRead()
    {
        Fixture f;
        auto job = f.job(ImportSource::evernote, {f.input("1.enex", "One"), f.input("2.enex", "Two"), f.input("3.enex", "Three")});
        job->stop(); // before any run: no effect on the first
        // The stop comes in the middle of the second input. The reader doesn't look for it and
        // finishes that input, and the run then ends before the third is opened.
        f.whileReading = [&](const QString &input) {
            if (input.endsWith("2.enex"))
                job->stop();
        };
        QList<Progress> seen;
        QVERIFY_THROWS_EXCEPTION(MarkdownFolderImporter::Cancelled,
                                 job->run(f.library(), std::nullopt, [&](const Progress &p) { seen << p; }));
        // Two inputs are done when the run ends, so the second one's notes are kept although the
        // stop fell while it was being read.
        QCOMPARE(seen.last(), (Progress{"Reading your Evernote notes…", 2, 3}));
        QCOMPARE(f.reads, (QStringList{"1.enex", "2.enex"}));
        QVERIFY(f.notebooks().isEmpty());

        seen.clear();
        f.whileReading = {};
        const ImportOutcome outcome = job->run(f.library(), std::nullopt, [&](const Progress &p) { seen << p; });
        // The second run carries on at 2 of 3 and opens only the third input, yet all three notes
        // reach the notebook.
        QCOMPARE(seen.first(), (Progress{"Reading your Evernote notes…", 2, 3}));
        QCOMPARE(f.reads, (QStringList{"1.enex", "2.enex", "3.enex"}));
        QCOMPARE(outcome.pages, 3);
    }

    void aStopWhileAddingLeavesNoNotebookAndResumesWithoutReading()
    {
        Fixture f;
        put(f.root + "/Old/.notebook.yml", "id: OLD\n");
        const auto before = picture(f.root);
        auto job = f.job(ImportSource::keep, {f.input("takeout", "One\nTwo")});
        // The ticket is taken before the run and handed to it. The stop comes later, from the
        // progress callback once one note has been added.
        const quint64 ticket = job->takeTicket();
        QVERIFY_THROWS_EXCEPTION(MarkdownFolderImporter::Cancelled, job->run(f.library(), ticket, [&](const Progress &p) {
            if (p.stage.startsWith("Adding") && p.done == 1)
                job->stop();
        }));
        // The library looks exactly as it did before the run, the older notebook included. What
        // had been added so far has left it, and one entry is found in the trash; hidden names are
        // listed too, so that it can't be overlooked.
        QCOMPARE(picture(f.root), before);
        QCOMPARE(QDir(f.trash).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);

        QList<Progress> seen;
        const ImportOutcome outcome = job->run(f.library(), std::nullopt, [&](const Progress &p) { seen << p; });
        // Still a single read after two runs: the staged notes outlive the stop, so the second run
        // starts directly with a later stage.
        QCOMPARE(f.reads, QStringList{"takeout"});
        QVERIFY(!seen.first().stage.startsWith("Reading"));
        QCOMPARE(outcome.pages, 2);
        QCOMPARE(f.notebooks(), (QStringList{"From Google Keep", "Old"}));
    }

    void stagedAttachmentsStayAttachmentsEvenWhenMarkdown()
    {
        Fixture f;
        // Both attachments end in .md, so the import could mistake them for pages, and the second
        // name tries to climb two folders up.
        auto job = f.job(ImportSource::bear, {f.input("export", "Trip|notes.md\nPlain|../../escape.md")});
        const ImportOutcome outcome = job->run(f.library(), std::nullopt, {});
        // Two notes, two pages: the attached Markdown files are counted as attachments only.
        QCOMPARE(outcome.pages, 2);
        QCOMPARE(outcome.attachments, 2);
        QVERIFY(outcome.notConverted.isEmpty());
        const QString notes = f.root + "/From Bear/Notes";
        QCOMPARE(contentOf(notes + "/Trip.assets/notes.md"), QByteArray("attached"));
        // The velt-attach address is rewritten to the attachment's place beside the page.
        QVERIFY(contentOf(notes + "/Trip.md").endsWith("[file](Trip.assets/notes.md)\n"));
        // From "../../escape.md" both slashes come out as dashes and the leading dots are gone, so
        // the name is one plain file name in the page's own folder.
        QCOMPARE(contentOf(notes + "/Plain.assets/-..-escape.md"), QByteArray("attached"));
        // Notes is the only folder in the notebook, so no attachment was put anywhere else in it.
        QCOMPARE(QDir(f.root + "/From Bear").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Notes"});
    }

    void aReaderFailureIsReadAgainNextTime()
    {
        Fixture f;
        // The "!" makes the reader throw on b.txt, after a.txt has been read successfully.
        auto job = f.job(ImportSource::files, {f.input("a.txt", "A"), f.input("b.txt", "!")});
        QVERIFY_THROWS_EXCEPTION(NoteImporter::ImportError, job->run(f.library(), std::nullopt, {}));
        put(f.dir.filePath("b.txt"), "B");
        QCOMPARE(job->run(f.library(), std::nullopt, {}).pages, 2);
        // The notes of a.txt are kept over the failure and only b.txt is read a second time, now
        // with its new content.
        QCOMPARE(f.reads, (QStringList{"a.txt", "b.txt", "b.txt"}));
    }

    void nothingFoundFailsWithTheIssues()
    {
        Fixture f;
        // Four issues and no note. The sentence below names the first three and leaves out "d.".
        auto job = f.job(ImportSource::keep, {f.input("takeout", "?a.\n?b.\n?c.\n?d.")});
        // The second run has to fail with the same sentence while the input is read only once, so
        // the issues are kept along with the empty result.
        for (int run = 0; run < 2; ++run) {
            try {
                job->run(f.library(), std::nullopt, {});
                QFAIL("imported");
            } catch (const NoteImporter::ImportError &error) {
                QCOMPARE(error.sentence(), QStringLiteral("No notes were found to import from Google Keep. a. b. c."));
            }
        }
        QCOMPARE(f.reads, QStringList{"takeout"});
    }

    void aVaultNeedsNoReader()
    {
        Fixture f;
        // Without any input there is no vault to import, which is an error and not an empty
        // import.
        QVERIFY_THROWS_EXCEPTION(NoteImporter::ImportError,
                                 GuidedImport(ImportSource::obsidian, {}, {}, std::nullopt, f.temp).run(f.library(), std::nullopt, {}));
        put(f.dir.filePath("Vault/a.md"), "[[gone]]");
        // A lone E9 byte is not valid UTF-8. The page is still imported, read as Latin 1, and the
        // outcome carries a warning.
        put(f.dir.filePath("Vault/b.md"), "\xE9");
        GuidedImport job(ImportSource::obsidian, {f.dir.filePath("Vault")}, {}, QStringLiteral("Vault"), f.temp);
        const ImportOutcome outcome = job.run(f.library(), std::nullopt, {});
        QCOMPARE(outcome.pages, 2);
        QCOMPARE(outcome.notConverted,
                 (QStringList{"\u201Cb.md\u201D wasn't UTF-8 text, so it was read as Windows Latin 1. Check its accented letters.",
                              "Link not found — a: [[gone]]"}));
        // Gives the error's sentence, or an empty string if nothing is thrown, which fails the
        // comparison below. The table has no reader for this source, and a.zip is never written,
        // so the message is about the source and not about the file.
        const QString unsupported = [&] {
            try {
                GuidedImport(ImportSource::notion, {f.dir.filePath("a.zip")}, {}, std::nullopt, f.temp).run(f.library(), std::nullopt, {});
            } catch (const NoteImporter::ImportError &error) {
                return error.sentence();
            }
            return QString();
        }();
        QCOMPARE(unsupported, QStringLiteral("Velt can't read notes from Notion yet."));
    }

    void aFullDiskStopsTheImportAndAddsNothing()
    {
        Fixture f;
        const auto before = picture(f.root);
        auto job = f.job(ImportSource::bear, {f.input("export", "One\nTwo\nThree")});
        // Declared before the scope object that uses it, so it is destroyed after it.
        FailingCalls failing;
        std::optional<FileOps::ScopedCalls> full;
        try {
            job->run(f.library(), std::nullopt, [&](const Progress &p) {
                // The file calls are replaced only once one page has been written, so the import
                // fails with part of its work already done.
                if (p.stage.startsWith("Writing") && p.done == 1) {
                    failing.writeError = ENOSPC;
                    full.emplace(failing);
                }
            });
            // Reaching this line, or the Cancelled handler below, fails the test: a full disk must
            // show as an error of its own and not as a stop by the user.
            QFAIL("imported");
        } catch (const MarkdownFolderImporter::Cancelled &) {
            QFAIL("cancelled");
        } catch (const VeltError &error) {
            QVERIFY2(error.sentence().startsWith("The import stopped: ") && error.sentence().contains("the disk is full"),
                     qPrintable(error.sentence()));
        }
        // Puts the normal file calls back before the library's files are looked at again.
        full.reset();
        QCOMPARE(picture(f.root), before);
    }

    void releasingTheJobRemovesItsWorkFolder()
    {
        Fixture f;
        QString work;
        {
            auto job = f.job(ImportSource::files, {f.input("a.txt", "A")});
            // The path is kept outside the block, to be checked after the job is gone.
            work = job->workFolder();
            job->run(f.library(), std::nullopt, {});
            // The folder is still there after a successful run; it is tied to the life of the job,
            // not to the run.
            QVERIFY(QFileInfo(work).isDir());
            QVERIFY(QFileInfo(work).fileName().startsWith("velt-guided-"));
        }
        QVERIFY(!QFileInfo::exists(work));
    }

    void asAJobItReportsAndStops()
    {
        Fixture f;
        JobRegistry registry(f.clock);
        QObject owner;
        // Shared ownership lets the import live on for as long as the started job needs it.
        auto import = std::shared_ptr<GuidedImport>(f.job(ImportSource::files, {f.input("a.txt", "A")}));
        Job *job = GuidedImport::start(import, f.library(), registry, &owner);
        std::optional<ImportOutcome> outcome;
        job->onPartial<ImportOutcome>(&owner, [&](const ImportOutcome &o) { outcome = o; });
        QSignalSpy finished(job, &Job::finished);
        // Waits with the event loop running, so that the job's signals can be delivered.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].value<Job::Outcome>(), Job::Outcome::done);
        QVERIFY(outcome);
        QCOMPARE(outcome->pages, 1);

        // Cancelled while its reader works: the run ends at its next check point and adds nothing.
        QSemaphore reading, goOn;
        // Two semaphores fix the order: reading tells the test that the reader has begun, and goOn
        // holds it there until the cancel is made. Without them the import could end before it is
        // cancelled.
        f.whileReading = [&](const QString &) {
            reading.release();
            goOn.acquire();
        };
        Job *second = GuidedImport::start(std::make_shared<GuidedImport>(ImportSource::files, QStringList{f.input("b.txt", "B")},
                                                                         f.readers(ImportSource::files), std::nullopt, f.temp),
                                          f.library(), registry, &owner);
        QSignalSpy secondFinished(second, &Job::finished);
        // Blocks this thread until the reader runs, which works only because the job does its
        // reading on another one.
        reading.acquire();
        second->cancel();
        goOn.release();
        // Compared at once, without waiting: a cancelled job counts as finished even though its
        // reader may still be at work.
        QCOMPARE(secondFinished.size(), 1);
        // The worker still uses the fixture through the reader, so the test waits for it to end
        // before the fixture is destroyed, for a minute at most.
        const QFuture<void> ended = registry.whenAllEnded(std::chrono::milliseconds(60000));
        QTRY_VERIFY(ended.isFinished());
        // The second import would have made a notebook of its own, "From your files 2", as the
        // first title is taken. Only the first one is there.
        QCOMPARE(f.notebooks(), QStringList{"From your files"});
    }
};

// The job test needs an event loop but no GUI, which a QCoreApplication provides.
QTEST_GUILESS_MAIN(TestGuidedImport)
#include "tst_guidedimport.moc"
