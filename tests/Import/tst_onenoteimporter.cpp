/*
 * Runs whole OneNote imports from a fake service into a temporary library and checks what ends up
 * on disk and in the report. The Fixture signs in, lets a local stub answer requests from the fake
 * notebook, and builds a new client and importer for each run, so a later run knows only what the
 * earlier one left in the library. Most tests run once, change the remote pages, the local files
 * or the saved state, run again, and then compare counts, issues and files. Time comes from the
 * rig's clock and sleeper, so no test sits through a real back-off.
 */
#include "Import/OneNoteImporter.h"

#include "Storage/JsonSideFile.h"
#include "Storage/LibraryScanner.h"
#include "Support/FailingCalls.h"
#include "Support/FakeOneNote.h"
#include "Support/GraphRig.h"
#include "Support/StopInWait.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>


namespace {

// Both tokens contain the same marker word, so one search through the written files finds either
// of them.
const QString kAccess = QStringLiteral("access-token-SECRET-1");
const QString kRefresh = QStringLiteral("refresh-token-SECRET-2");

// The base class supplies the stub server, the sign-in, the transport, the clock and the stop
// signal used below. Each test makes its own Fixture, and with it an empty library that is deleted
// at the end.
struct Fixture : GraphRig {
    QTemporaryDir root;
    FakeOneNote onenote;
    // The one notebook that the runs import. Its name becomes the top folder of the library, and
    // its id is written into that folder's .notebook.yml.
    const ONItem notebook{"nb1", "Work", QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()), std::nullopt, 0, std::nullopt};

    // The handler looks at the fake notebook again for each request, so a test can change pages
    // between two runs without setting the handler anew. It holds a pointer to this Fixture, which
    // therefore must stay where it was made.
    Fixture()
    {
        signIn(kAccess, kRefresh);
        stub.setHandler([this](const GraphStub::Request &r) { return onenote.answer(r, stub.base().toString()); });
    }

    // One complete import. Client and importer are built anew each time, so nothing they keep in
    // memory reaches the next run. Progress is appended to the list only if the caller passes one,
    // and that list must live until the run returns.
    OneNoteImportReport run(QList<OneNoteImporter::Progress> *progress = nullptr)
    {
        GraphClient client(auth, transport, graphBase(), stop);
        client.minimumInterval = 0;
        client.sleeper = time.sleeper();
        client.now = time.clock();
        OneNoteImporter importer(client, root.path(), {time.clock(), {}});
        if (progress)
            importer.onProgress = [progress](const OneNoteImporter::Progress &p) { progress->append(p); };
        return importer.run({notebook});
    }

    QString path(const QString &relative) const { return root.path() + u'/' + relative; }
    // A file that can't be opened reads as empty text. A check that some text is absent would
    // therefore also pass for a missing file, so pair it with one that expects content.
    QString read(const QString &relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString dataFile(const QString &name) const { return read(QStringLiteral(".velt/import/") + name); }
    // Counts the downloads of page content among all requests the stub has seen so far. The number
    // covers earlier runs too, so a test notes it before a run and compares it afterwards.
    int contentRequests() const
    {
        int n = 0;
        for (const QByteArray &t : stub.targets())
            n += t.contains("/content?");
        return n;
    }
    // Every file of the library, for searching secrets in.
    QByteArray everythingWritten() const
    {
        QByteArray all;
        // The Hidden flag matters: the state and the report lie under .velt, whose name starts
        // with a dot, and would otherwise be skipped.
        for (QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }
};

// Joins place and message into one string, so that a test can compare a whole issue, or all of
// them in order, at once.
QStringList locations(const OneNoteImportReport &report)
{
    QStringList list;
    for (const auto &issue : report.issues)
        list.append(issue.location + QStringLiteral(": ") + issue.message);
    return list;
}

// Every folder and file of the library but its data folder, relative to the library, in order.
QStringList libraryEntries(const QString &root)
{
    QStringList entries;
    for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
        if (const QString relative = QDir(root).relativeFilePath(it.next()); !relative.startsWith(QLatin1String(".velt")))
            entries << relative;
    // QDirIterator promises no order, so two listings can be compared only after sorting.
    entries.sort();
    return entries;
}

// Replaces the whole file. A failed QVERIFY in here marks the test as failed but returns only from
// this helper, and the calling test goes on.
void writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

} // namespace

class TestOneNoteImporter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Follows one import from the counts through the pages and their assets to the state and the
    // report. The locked section gives an issue but no folder, no state entry and no place in the
    // section count.
    void aFirstRunBuildsFoldersPagesAssetsStateAndReport()
    {
        Fixture f;
        QList<OneNoteImporter::Progress> progress;
        const OneNoteImportReport report = f.run(&progress);

        QVERIFY(!report.cancelled);
        QCOMPARE(report.notebooks, 1);
        QCOMPARE(report.sections, 3);
        QCOMPARE(report.pagesImported, 4);
        QCOMPARE(report.resources, 2);
        QCOMPARE(locations(report), (QStringList{
                                        "Work › Locked: Password-protected section — unlock it in OneNote (or remove the password) and run the import again.",
                                        "Work › Clients › Beta › Ink: Ink drawings (1 stroke) could not be converted — open the page in OneNote to keep them.",
                                    }));

        const QString plan = f.read("Work/Acme/Plan.md");
        QVERIFY2(plan.contains(QStringLiteral("title: Plan\n")), qPrintable(plan));
        QVERIFY(plan.contains(QStringLiteral("onenote_id: p1\n")));
        QVERIFY(plan.contains(QStringLiteral("modified: 2025-02-01T10:00:00Z\n")));
        // The attachment's name was cleaned by the converter, and the link and the stored file
        // must agree on the result.
        QVERIFY(plan.contains(QStringLiteral("Hello **world**\n\n![](Plan.assets/image-1.png)\n\n[-..-Report.pdf](Plan.assets/-..-Report.pdf)")));
        QCOMPARE(f.read("Work/Acme/Plan.assets/image-1.png"), QString("PNGDATA"));
        QCOMPARE(f.read("Work/Acme/Plan.assets/-..-Report.pdf"), QString("%PDF-1.4"));
        // The file on disk gets OneNote's time of change, not the time of the import.
        QCOMPARE(QFileInfo(f.path("Work/Acme/Plan.md")).lastModified().toUTC(), f.onenote.modified);
        const PageDocument plainPlan = LibraryScanner::readHeader(f.path("Work/Acme/Plan.md"));
        // The subpage points to its parent by the local page id, not by the OneNote id. Giving
        // Plan a new id later would break this link.
        QCOMPARE(LibraryScanner::readHeader(f.path("Work/Acme/Sub.md")).parent(), plainPlan.id());
        QVERIFY(QFileInfo::exists(f.path("Work/Clients/Inner/Deep/Q3 *plan*.md")));
        QVERIFY(!QFileInfo::exists(f.path("Work/Locked")));
        QVERIFY(f.read("Work/.notebook.yml").contains(QStringLiteral("onenote_id: nb1")));

        const std::optional<OneNoteImportState> state = OneNoteImporter::readState(f.path(".velt"));
        QVERIFY(state);
        QCOMPARE(state->pages.size(), 4);
        // The state ties each OneNote id to the local page id and to the remote time of change.
        // The next run uses it to tell an unchanged page from a changed one.
        QCOMPARE(state->pages.value("p1").localID, *plainPlan.id());
        QCOMPARE(state->pages.value("p1").remoteModified, f.onenote.modified);
        QCOMPARE(state->sections.keys(), (QStringList{"s1", "s3", "s4"}));
        QCOMPARE(state->groups.keys(), (QStringList{"g1", "g2"}));
        QVERIFY(!state->runInProgress);
        QVERIFY(state->lastRunFinished);

        const QString text = f.dataFile("onenote-report.md");
        QVERIFY(text.startsWith(QStringLiteral("# OneNote import report\n\nRun: 2025-03-01T09:00:00Z\n\n- Notebooks: 1\n")));
        QVERIFY(text.contains(QStringLiteral("- **Work › Locked** — Password-protected section")));
        QCOMPARE(progress.first().phase, QString("Reading notebook structure…"));
        QCOMPARE(progress.last(), (OneNoteImporter::Progress{"Done", 4, 4, ""}));
        QVERIFY(!f.everythingWritten().contains("SECRET"));
    }

    // With the state in place, a second run lists the pages but fetches the content of none. A
    // folder called "Work 2" would mean that the notebook wasn't recognised and was imported again
    // under a free name.
    void anUnchangedSecondRunDownloadsNoPageContent()
    {
        Fixture f;
        f.run();
        const int before = f.contentRequests();
        const OneNoteImportReport second = f.run();
        QCOMPARE(f.contentRequests(), before);
        QCOMPARE(second.pagesUnchanged, 4);
        QCOMPARE(second.pagesImported, 0);
        QCOMPARE(second.notebooks, 1);
        QVERIFY(!QFileInfo::exists(f.path("Work 2")));
    }

    // A local edit counts only if it lies more than one second after the time known from the
    // import. With 1500 ms both versions are kept; with exactly 1000 ms the page counts as
    // untouched and OneNote's version replaces it.
    void aPageEditedOnBothSidesIsKeptTwice_data()
    {
        QTest::addColumn<int>("editedAfterMs");
        QTest::addColumn<bool>("keptTwice");
        QTest::newRow("1.5 s after the import") << 1500 << true;
        QTest::newRow("exactly 1 s after") << 1000 << false;
    }
    void aPageEditedOnBothSidesIsKeptTwice()
    {
        QFETCH(int, editedAfterMs);
        QFETCH(bool, keptTwice);
        Fixture f;
        f.run();
        const QString plan = f.path("Work/Acme/Plan.md");
        QString text = f.read("Work/Acme/Plan.md");
        // Moves the time in the page's own header, from 10:00:00 to 10:00:01.500 in the first row.
        // The file is written anew in both rows, so its time on disk can't be what tells them
        // apart.
        const QString edited = f.onenote.modified.addMSecs(editedAfterMs).toString(Qt::ISODateWithMs);
        text.replace(QStringLiteral("modified: 2025-02-01T10:00:00Z"), QStringLiteral("modified: ") + edited);
        text.replace(QStringLiteral("Hello"), QStringLiteral("Mine"));
        QFile file(plan);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        // The OneNote side has to change as well. Otherwise the page would be unchanged there, and
        // there would be no second version to keep.
        f.onenote.modified = f.onenote.modified.addSecs(60);
        f.onenote.setPages("s1", {f.onenote.page("p1", "Plan", 0, 0), f.onenote.page("p2", "Sub", 1, 1)});

        const OneNoteImportReport report = f.run();
        QCOMPARE(report.pagesConflicted, keptTwice ? 1 : 0);
        QCOMPARE(f.read("Work/Acme/Plan.md").contains(QStringLiteral("Mine")), keptTwice);
        QCOMPARE(QFileInfo::exists(f.path("Work/Acme/Plan (from OneNote).md")), keptTwice);
        if (keptTwice) {
            QVERIFY(locations(report).contains(QStringLiteral(
                "Work › Acme › Plan: Edited in Velt and in OneNote since the last import — both versions kept (“Plan (from OneNote)”).")));
            // The second version has its own assets folder, named after it, so its pictures can't
            // overwrite those of the local page. The space and brackets of that name are encoded
            // in the link.
            QVERIFY(f.read("Work/Acme/Plan (from OneNote).md").contains(QStringLiteral("Plan%20%28from%20OneNote%29.assets/image-1.png")));
        }
    }

    // Covers an edit that arrives after the page's content was fetched and before the page is
    // written. The importer has to notice that the file changed in between; the appended line
    // leaves the modified time in the header as it was, so that time alone can't show it.
    void aPageSavedWhileItsPicturesDownloadIsKeptTwice()
    {
        Fixture f;
        f.run();
        f.onenote.modified = f.onenote.modified.addSecs(60);
        f.onenote.setPages("s1", {f.onenote.page("p1", "Plan", 0, 0)});
        const QString plan = f.path("Work/Acme/Plan.md");
        // The user saves the page just as its picture is being fetched.
        f.stub.setHandler([&f, plan](const GraphStub::Request &r) {
            if (r.target.endsWith("/res/1/$value")) {
                QFile file(plan);
                if (file.open(QIODevice::Append))
                    file.write("\nTyped meanwhile\n");
            }
            return f.onenote.answer(r, f.stub.base().toString());
        });
        const OneNoteImportReport report = f.run();
        QCOMPARE(report.pagesConflicted, 1);
        QVERIFY(f.read("Work/Acme/Plan.md").contains(QStringLiteral("Typed meanwhile")));
        QVERIFY(f.read("Work/Acme/Plan (from OneNote).md").contains(QStringLiteral("Hello **world**")));
        QCOMPARE(f.read("Work/Acme/Plan (from OneNote).assets/image-1.png"), QString("PNGDATA"));
    }

    // A 429 reply with a wait of 300 seconds holds the run at the second page, and the stop comes
    // during that wait. The run must end without an issue for the stop, save what it has, and
    // leave the rest to the next run.
    void aStopDuringALongBackOffEndsTheRunAndTheNextRunResumes()
    {
        Fixture f;
        StopInWait stopper(f.stop);
        f.stub.setHandler([&](const GraphStub::Request &r) {
            if (r.target.contains("/pages/p2/content"))
                return Reply::json("{}", 429).with("Retry-After", "300");
            return f.onenote.answer(r, f.stub.base().toString());
        });
        // Builds the client by hand because run() would use the rig's ordinary sleeper, which
        // brings no stop.
        GraphClient client(f.auth, f.transport, f.graphBase(), f.stop);
        client.minimumInterval = 0;
        client.sleeper = stopper.sleeper();
        OneNoteImporter importer(client, f.root.path(), {f.time.clock(), {}});
        const OneNoteImportReport report = importer.run({f.notebook});
        QVERIFY(report.cancelled);
        QCOMPARE(report.issues.size(), 1); // the protected section, nothing for the stop
        QCOMPARE(importer.progress().phase, QString("Stopped"));
        QVERIFY(f.dataFile("onenote-report.md").contains(QStringLiteral("(stopped early — run again to resume)")));
        std::optional<OneNoteImportState> state = OneNoteImporter::readState(f.path(".velt"));
        // The flag stays set in the saved state, which marks the run as unfinished. Only the page
        // completed before the wait is recorded.
        QVERIFY(state->runInProgress);
        QCOMPARE(state->pages.keys(), QStringList{"p1"});

        Fixture &g = f;
        // The old signal is still raised and would end the next run too, so it is replaced before
        // run() hands it to a new client.
        g.stop = StopSignal();
        g.stub.setHandler([&g](const GraphStub::Request &r) { return g.onenote.answer(r, g.stub.base().toString()); });
        const OneNoteImportReport resumed = g.run();
        QVERIFY(!resumed.cancelled);
        // The page recorded before the stop counts as unchanged, and the other three are imported
        // now: 1 + 3 gives the full four.
        QCOMPARE(resumed.pagesUnchanged, 1);
        QCOMPARE(resumed.pagesImported, 3);
    }

    // The state is saved in batches, so a run that ends abruptly may leave pages on disk that the saved state
    // does not name yet (here: only the folders made before the first page). The next run finds each by its
    // OneNote id and brings it up to date in place.
    void aPageWrittenButNotYetInTheSavedStateIsUpdatedNotDuplicated()
    {
        Fixture f;
        f.run();
        std::optional<OneNoteImportState> state = OneNoteImporter::readState(f.path(".velt"));
        // Imitates the abrupt end by clearing the page records and setting the flag, while the
        // page files and the folder records stay.
        state->pages.clear();
        state->runInProgress = true;
        JsonSideFile::save(state->toJson(), f.path(".velt/") + OneNoteImportState::fileName());
        const QStringList before = [&f] {
            QStringList files;
            for (QDirIterator it(f.root.path(), {"*.md"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
                files << it.next();
            files.sort();
            return files;
        }();
        const QString planID = *LibraryScanner::readHeader(f.path("Work/Acme/Plan.md")).id();

        const OneNoteImportReport again = f.run();
        QCOMPARE(again.pagesImported, 0);
        // All four count as updated and none as imported, since each file was found and reused.
        // The unchanged list of files and the unchanged id of Plan confirm it.
        QCOMPARE(again.pagesUpdated, 4);
        QCOMPARE(again.pagesConflicted, 0);
        QStringList after;
        for (QDirIterator it(f.root.path(), {"*.md"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            after << it.next();
        after.sort();
        QCOMPARE(after, before);
        QCOMPARE(*LibraryScanner::readHeader(f.path("Work/Acme/Plan.md")).id(), planID);
        QCOMPARE(OneNoteImporter::readState(f.path(".velt"))->pages.size(), 4);
    }

    // Losing the state completely and finding a broken one must have the same outcome. The second
    // row is JSON that ends in the middle.
    void aLostStateFindsEveryNotebookSectionAndPageAgain_data()
    {
        QTest::addColumn<QByteArray>("stateLeft"); // what is left where the state was; empty: nothing
        QTest::newRow("deleted") << QByteArray();
        QTest::newRow("unreadable") << QByteArray("{\"notebooks\": [");
    }
    void aLostStateFindsEveryNotebookSectionAndPageAgain()
    {
        QFETCH(QByteArray, stateLeft);
        Fixture f;
        f.run();
        const OneNoteImportState first = *OneNoteImporter::readState(f.path(".velt"));
        const QStringList before = libraryEntries(f.root.path());
        QVERIFY(QFile::remove(f.path(".velt/import/onenote-state.json")));
        if (!stateLeft.isEmpty())
            writeFile(f.path(".velt/import/onenote-state.json"), QString::fromUtf8(stateLeft));

        const OneNoteImportReport again = f.run();
        QCOMPARE(again.pagesImported, 0);
        QCOMPARE(again.pagesConflicted, 0);
        QCOMPARE(again.pagesUpdated, 4);
        // The data folder is left out of this comparison because an unreadable state is kept there
        // under another name, which adds a file.
        QCOMPARE(libraryEntries(f.root.path()), before);
        const OneNoteImportState found = *OneNoteImporter::readState(f.path(".velt"));
        QCOMPARE(found.notebooks, first.notebooks);
        QCOMPARE(found.groups, first.groups);
        QCOMPARE(found.sections, first.sections);
        // The notebook, group and section records must match in full, but the pages are compared
        // only by their OneNote ids and local ids.
        QCOMPARE(found.pages.keys(), first.pages.keys());
        for (const QString &page : first.pages.keys())
            QCOMPARE(found.pages.value(page).localID, first.pages.value(page).localID);
        // The state is whole again: the next run fetches nothing.
        const int fetched = f.contentRequests();
        QCOMPARE(f.run().pagesUnchanged, 4);
        QCOMPARE(f.contentRequests(), fetched);
    }

    // A run that changes nothing writes the state once, at its end; a first run far less than once per page.
    void theStateIsSavedInBatchesAndAtTheEnd()
    {
        Fixture f;
        // Client and importer are built here because the test asks the importer for its byte count
        // after the run, and run() gives back only the report.
        GraphClient client(f.auth, f.transport, f.graphBase(), f.stop);
        client.minimumInterval = 0;
        client.sleeper = f.time.sleeper();
        OneNoteImporter first(client, f.root.path(), {f.time.clock(), {}});
        first.run({f.notebook});
        const qint64 size = QFileInfo(f.path(".velt/") + OneNoteImportState::fileName()).size();
        // Once the folders are made and at the end: two saves, the first the smaller.
        QVERIFY2(first.stateBytesWritten() <= 2 * size, qPrintable(QString::number(first.stateBytesWritten())));
        OneNoteImporter unchanged(client, f.root.path(), {f.time.clock(), {}});
        unchanged.run({f.notebook});
        // The count adds up all saves, so a total equal to the size of the file means that it was
        // written exactly once.
        QCOMPARE(unchanged.stateBytesWritten(), QFileInfo(f.path(".velt/") + OneNoteImportState::fileName()).size());
    }

    // Valid JSON isn't enough for a readable state: the page record here has only a local id. The
    // run must go through as a first import, with the old text still there under the new name.
    void anUnreadableStateFileIsKeptAsideBeforeItIsReplaced()
    {
        Fixture f;
        // Before the first run there is no data folder yet, and opening a file for writing doesn't
        // create one.
        QDir().mkpath(f.path(".velt/import"));
        QFile bad(f.path(".velt/import/onenote-state.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("{\"notebooks\": {\"nb1\": \"x\"}, \"pages\": {\"p\": {\"localID\": \"a\"}}}");
        bad.close();
        f.run();
        QVERIFY(f.dataFile("onenote-state (unreadable).json").contains(QStringLiteral("\"nb1\"")));
        QVERIFY(OneNoteImporter::readState(f.path(".velt")));
    }

    // The keys are request paths with their query, so they have to match what the importer asks
    // for. The section keeps the id s1 and therefore its pages, which is why Plan appears in the
    // Untitled folder.
    void aFolderNamedOnlyWithSpacesIsUntitled()
    {
        Fixture f;
        const QString select = QStringLiteral("?$select=id,displayName,createdDateTime,lastModifiedDateTime");
        f.onenote.lists["/me/onenote/notebooks/nb1/sections" + select] = {folderItem("s1", "   ")};
        f.onenote.lists["/me/onenote/notebooks/nb1/sectionGroups" + select] = {};
        const OneNoteImportReport report = f.run();
        QVERIFY(!report.cancelled);
        QVERIFY(QFileInfo::exists(f.path("Work/Untitled/Plan.md")));
    }

    // The first picture can't be decoded and the second can. The broken one keeps its number, so
    // the good one is still image-2, and only that one counts as a resource.
    void anUndecodableInlineImageIsReportedAndNotStored()
    {
        Fixture f;
        f.onenote.contents["p1"] = FakeOneNote::html("<html><body><p>x</p><img src=\"data:image/png;base64,@@not base64@@\"/>"
                                                    "<img src=\"data:image/gif;base64,R0lG\"/></body></html>");
        const OneNoteImportReport report = f.run();
        QCOMPARE(report.resources, 1);
        QVERIFY(!QFileInfo::exists(f.path("Work/Acme/Plan.assets/image-1.png")));
        QCOMPARE(f.read("Work/Acme/Plan.assets/image-2.gif").toLatin1(), QByteArray::fromBase64("R0lG"));
        QVERIFY(locations(report).contains(QStringLiteral(
            "Work › Acme › Plan: Image “image-1.png” could not be stored: its data in the page is not valid Base64.")));
    }

    // One missing picture costs neither the page nor the run. The link stays in the text, and the
    // issue names the file it points to and the service's answer.
    void aFailedDownloadNamesTheFileAndThePageIsStillWritten()
    {
        Fixture f;
        f.onenote.resources.remove("/res/1/$value");
        const OneNoteImportReport report = f.run();
        QCOMPARE(report.pagesImported, 4);
        QVERIFY(locations(report).contains(QStringLiteral(
            "Work › Acme › Plan: Image “image-1.png” could not be downloaded: No such thing (HTTP 404, itemNotFound)")));
        QVERIFY(f.read("Work/Acme/Plan.md").contains(QStringLiteral("Plan.assets/image-1.png")));
    }

    // The access token ran out five seconds before the rig's current time and nothing is stored to
    // renew it. The run must stop with a single issue about the sign-in, not one for each page.
    void aSignInFailureStopsTheRunAtSignIn()
    {
        Fixture f;
        f.storeTokens({kAccess, std::nullopt, f.time.now().addSecs(-5), std::nullopt});
        const OneNoteImportReport report = f.run();
        QVERIFY(report.cancelled);
        QCOMPARE(locations(report), QStringList{"Sign-in: Not signed in to Microsoft."});
        QCOMPARE(report.pagesImported, 0);
    }

    // The service's error text repeats both tokens, and that text goes into the issue and so into
    // the report on disk. The tokens have to be replaced before the message is stored anywhere.
    void anErrorOnAnyReplyNeverPutsASecretInTheLibrary()
    {
        Fixture f;
        f.onenote.contents["p2"] = Reply::json(
            QJsonObject{{"error", QJsonObject{{"message", QString("Token " + kAccess + " and " + kRefresh + " refused")}}}}, 400);
        const OneNoteImportReport report = f.run();
        QVERIFY(locations(report).contains(
            QStringLiteral("Work › Acme › Sub: Page could not be downloaded: Token [key removed] and [key removed] refused (HTTP 400)")));
        QVERIFY(!f.everythingWritten().contains("SECRET"));
    }

    void aFullDiskStopsTheRunWithItsSentenceAndKeepsTheSavedState()
    {
        Fixture f;
        f.run();
        // Gives the second run a changed page, so that it has something to write when the disk is
        // full.
        f.onenote.modified = f.onenote.modified.addSecs(60);
        f.onenote.setPages("s1", {f.onenote.page("p1", "Plan", 0, 0)});
        const QByteArray stateBefore = f.dataFile("onenote-state.json").toUtf8();
        const QString pageBefore = f.read("Work/Acme/Plan.md");
        FailingCalls calls;
        calls.writeError = ENOSPC;
        // Makes file writes fail from here to the end of the test, so the first run has to be
        // finished before it and the checks below only read. The guard is declared after the calls
        // it uses, so it is removed before they are.
        FileOps::ScopedCalls guard(calls);
        const OneNoteImportReport report = f.run();
        QVERIFY(report.cancelled);
        QCOMPARE(report.issues.last().location, QString("Import"));
        QVERIFY2(report.issues.last().message.contains(QStringLiteral("disk is full")), qPrintable(report.issues.last().message));
        QCOMPARE(f.read("Work/Acme/Plan.md"), pageBefore);
        // Neither the page nor the state may be left half written: both must be the same as before
        // the failed run.
        QCOMPARE(f.dataFile("onenote-state.json").toUtf8(), stateBefore);
    }
    // Without a page record there is no earlier import time to compare with, so OneNote's own time
    // of change takes its place. A header two seconds later counts as a local edit. A time that
    // can't be read counts as none, and the page is simply updated.
    void aPageFoundOnlyByItsOneNoteIDIsComparedWithOneNotesTime_data()
    {
        QTest::addColumn<QString>("localModified");
        QTest::addColumn<bool>("keptTwice");
        QTest::newRow("edited after OneNote's time") << "2025-02-01T10:00:02Z" << true;
        QTest::newRow("no readable time") << "someday" << false;
    }
    void aPageFoundOnlyByItsOneNoteIDIsComparedWithOneNotesTime()
    {
        QFETCH(QString, localModified);
        QFETCH(bool, keptTwice);
        Fixture f;
        f.run();
        // The page records are lost; the folders are still known.
        OneNoteImportState state = *OneNoteImporter::readState(f.path(".velt"));
        state.pages.clear();
        JsonSideFile::save(state.toJson(), f.path(".velt/import/onenote-state.json"));
        QString text = f.read("Work/Acme/Plan.md");
        text.replace(QStringLiteral("modified: 2025-02-01T10:00:00Z"), QStringLiteral("modified: ") + localModified);
        writeFile(f.path("Work/Acme/Plan.md"), text);

        const OneNoteImportReport report = f.run();
        QCOMPARE(report.pagesConflicted, keptTwice ? 1 : 0);
        // The page kept twice counts only as conflicted, which leaves three of the four as
        // updated.
        QCOMPARE(report.pagesUpdated, keptTwice ? 3 : 4);
        if (keptTwice)
            QVERIFY(locations(report).contains(QStringLiteral(
                "Work › Acme › Plan: Edited in Velt since it came from OneNote — both versions kept (“Plan (from OneNote)”).")));
    }

    // The title, the level and so the parent come from OneNote, while tags and other header fields
    // stay as the user left them. The file keeps the name Sub.md even though its title is now
    // Renamed.
    void anUpdateTakesOneNotesNameAndPlaceAndKeepsEverythingElse()
    {
        Fixture f;
        f.run();
        QString text = f.read("Work/Acme/Sub.md");
        // The header's modified time is left alone on purpose here; a later one would make this a
        // conflict instead of an update.
        text.replace(QStringLiteral("tags: []"), QStringLiteral("tags: [keep]\npinned: true"));
        writeFile(f.path("Work/Acme/Sub.md"), text);
        f.onenote.modified = f.onenote.modified.addSecs(60);
        f.onenote.setPages("s1", {f.onenote.page("p1", "Plan", 0, 0), f.onenote.page("p2", "Renamed", 0, 1)});
        const OneNoteImportReport report = f.run();
        QCOMPARE(report.pagesUpdated, 2);
        const PageDocument sub = LibraryScanner::readHeader(f.path("Work/Acme/Sub.md"));
        QCOMPARE(sub.meta.value(u"title"), QString("Renamed"));
        QCOMPARE(sub.tags(), QStringList{"keep"});
        QCOMPARE(sub.meta.value(u"pinned"), QString("true"));
        QVERIFY(!sub.parent());
    }

    // Only the places of the two pages change, not their time, so no content is needed. The new
    // order and the missing parent are still written into the headers.
    void anUnchangedPageOnlyMovesInItsSectionAndKeepsItsFileTime()
    {
        Fixture f;
        f.run();
        const QDateTime stamp = QFileInfo(f.path("Work/Acme/Sub.md")).lastModified();
        f.onenote.setPages("s1", {f.onenote.page("p2", "Sub", 0, 0), f.onenote.page("p1", "Plan", 0, 1)});
        const OneNoteImportReport report = f.run();
        QCOMPARE(report.pagesUnchanged, 4);
        const PageDocument sub = LibraryScanner::readHeader(f.path("Work/Acme/Sub.md"));
        QCOMPARE(sub.meta.intValue(u"order"), 0);
        QVERIFY(!sub.parent());
        QCOMPARE(sub.meta.value(u"modified"), QString("2025-02-01T10:00:00Z"));
        // Writing the header would normally give the file a new time, so the importer has to put
        // the old one back.
        QCOMPARE(QFileInfo(f.path("Work/Acme/Sub.md")).lastModified(), stamp);
        QCOMPARE(LibraryScanner::readHeader(f.path("Work/Acme/Plan.md")).meta.intValue(u"order"), 1);
    }
};

// Runs without a display, like the converter tests. The tests do need the event system of
// QCoreApplication for the local stub and the requests to it.
QTEST_GUILESS_MAIN(TestOneNoteImporter)
#include "tst_onenoteimporter.moc"
