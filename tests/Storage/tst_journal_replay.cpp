/*
 * Drives FileJournal::replay against a small library in a temporary directory. Typically a test
 * writes files with put, runs store calls inside step to collect the journal entries they leave,
 * and replays those entries with false to undo or true to redo. A replay returns problems, the
 * sentences meant for the user, and entries, which are the input for a replay in the other
 * direction. Outcomes are judged by comparing a picture of the tree, or the content of single
 * files, before and after. The directory outlives the single test, so init rebuilds the library,
 * the trash folder and the store each time.
 */
#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Platform/FileStamp.h"
#include "Platform/Trash.h"
#include "Storage/FileJournal.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"
#include "Support/FailingCalls.h"
#include "Support/LibraryFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace LibraryFiles;
using Entries = std::vector<FileJournal::Entry>;

namespace {

// Handed to the ManualClock, so the store does not work from the real time of day.
const QDateTime kNow(QDate(2025, 3, 4), QTime(10, 20, 30), Qt::UTC);
// Lies years before the run, so a file that a step has rewritten can't carry this date again
// unless the replay put it back.
const QDateTime kOld(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC);

// The front matter must end in a newline, because the closing fence is appended straight after it.
// For example page("id: p\n") gives "---", "id: p", "---", an empty line and "Body".
QByteArray page(const QByteArray &front, const QByteArray &body = "Body\n")
{
    return "---\n" + front + "---\n\n" + body;
}

} // namespace

// Qt Test runs init before each test, and a slot ending in _data supplies the rows for the test of
// the same name. Members are destroyed in reverse order, so the store goes before the clock and
// the directory it was built on; keep m_store last.
class TestJournalReplay : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_root;
    QString m_work;
    ManualClock m_clock{kNow};
    std::unique_ptr<LibraryStore> m_store;

    // Valid once init has run. Each init replaces the store, so a reference must not be kept from
    // one test to the next.
    LibraryStore &store() { return *m_store; }

    // Runs one undoable step and hands back what it recorded.
    Entries step(const std::function<void()> &change)
    {
        // A fresh journal for each step keeps the changes of earlier steps out of the returned
        // entries.
        store().journal = std::make_shared<FileJournal>();
        change();
        // The entries are copied out before the store lets go of the journal. Detaching it keeps
        // later store calls in the test from being recorded as part of this step.
        Entries entries = store().journal->entries();
        store().journal.reset();
        return entries;
    }

    // Puts a page in the scanner's cache, so that tests can see whether the cache was emptied.
    void cache(const QString &url)
    {
        // A failed QVERIFY returns from this helper alone: the test is marked as failed, but its
        // body goes on.
        QVERIFY(store().scanner().pageInfo(url, "S"));
        QVERIFY(store().scanner().cachedPaths().contains(url));
    }

private Q_SLOTS:
    void init()
    {
        m_root = m_dir.path() + "/Library";
        // The temporary directory is shared by all tests, so whatever the last one left in the
        // library and the trash has to go first.
        QDir(m_root).removeRecursively();
        QDir(m_dir.path() + "/Trash").removeRecursively();
        m_work = m_root + "/Work";
        put(m_work + "/.notebook.yml", "id: nb\n");
        put(m_work + "/Ideas/.section.yml", "id: s1\norder: 0\n");
        put(m_work + "/Other/.section.yml", "id: s2\norder: 1\n");
        m_store = std::make_unique<LibraryStore>(m_root, m_clock);
        // Deleted items land beside the library, not in it, so picture(m_root) doesn't include
        // them and the tester's own Trash stays out of play.
        m_store->trashOverride = m_dir.path() + "/Trash";
        m_store->ensureLibrary();
    }

    // An empty list counts as an accepted replay: it reports nothing and leaves the disk alone,
    // yet the scanner's cache is emptied. A refused replay, by contrast, keeps the cache, as
    // createdFileUndo checks.
    void emptyReplayEmptiesCache()
    {
        put(m_work + "/Ideas/Plan.md", page("id: p\ntitle: Plan\ncreated: 2020-01-01T00:00:00Z\n"));
        cache(m_work + "/Ideas/Plan.md");
        const auto before = picture(m_root);
        const FileJournal::ReplayResult result = FileJournal::replay({}, false, store());
        QVERIFY(result.entries.empty());
        QVERIFY(result.problems.isEmpty());
        QVERIFY(store().scanner().cachedPaths().isEmpty());
        QCOMPARE(picture(m_root), before);
    }

    // The heart of undo: a step that renames, moves, reorders and deletes comes back byte for byte
    // and date for date, and goes forward again the same way, as often as asked.
    void roundTripRestoresBytesAndDates()
    {
        const QString ideas = m_work + "/Ideas";
        // The body links into Trip.assets, so renaming the page to Road Trip has both a link and a
        // folder to bring along.
        put(ideas + "/Trip.md", page("id: t\ntitle: Trip\norder: 0\n", "![m](Trip.assets/map.png)\n"));
        put(ideas + "/Trip.assets/map.png", "png");
        put(ideas + "/Notes.md", page("id: n\ntitle: Notes\norder: 1\n"));
        put(ideas + "/Gone.md", page("id: g\ntitle: Gone\norder: 2\n"));
        put(ideas + "/Gone.assets/a.txt", "a");
        // This page has the id "o" that SetParent names below, which makes it the parent of the
        // moved page. It shares the file name Trip.md with the page that is moved in, which is
        // renamed first.
        put(m_work + "/Other/Trip.md", page("id: o\ntitle: Trip\norder: 3\n"));
        // Old dates are set after all files are written, since a later put would give a file a new
        // date.
        for (const QString &file : QStringList{ideas + "/Trip.md", ideas + "/Notes.md", ideas + "/Gone.md",
                                    ideas + "/.section.yml", m_work + "/Other/.section.yml"})
            setMtime(file, kOld);
        const auto before = picture(m_root);

        // Later calls build on earlier ones: movePage needs the path renamePage returned, and
        // moveFolder the one from renameFolder. Undo therefore has to take the entries from last
        // to first, or it would look for items at paths that don't exist yet.
        const Entries entries = step([&] {
            const QString renamed = store().renamePage(ideas + "/Trip.md", "Road Trip");
            store().movePage(renamed, m_work + "/Other", LibraryStore::SetParent{"o"});
            store().setPageOrder({ideas + "/Notes.md"});
            store().trash(ideas + "/Gone.md");
            // Ideas and ideas differ in letter case alone, so on a file system that ignores case
            // the old and new names mean the same folder.
            const QString folder = store().renameFolder(ideas, FolderKind::section, "ideas");
            store().moveFolder(folder, m_root);
            store().updateLibraryMeta([](YAMLMap &map) { map.setRaw("sort", QString("za")); });
        });
        QVERIFY(QFileInfo::exists(m_work + "/Other/Road Trip.assets/map.png"));
        QVERIFY(QFileInfo::exists(m_root + "/ideas/Notes.md"));
        const auto after = picture(m_root);

        auto result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems, QStringList{});
        QCOMPARE(picture(m_root), before);
        // The step was what created library.yml, so undo has to remove it and not merely restore
        // some earlier content.
        QVERIFY(!QFileInfo::exists(m_root + "/.velt/library.yml"));

        // Each replay takes the entries of the one before, not the recorded ones, because a redo
        // may put a deleted page at a new place in the Trash.
        result = FileJournal::replay(result.entries, true, store());
        QCOMPARE(result.problems, QStringList{});
        QCOMPARE(picture(m_root), after);

        result = FileJournal::replay(result.entries, false, store());
        QCOMPARE(result.problems, QStringList{});
        QCOMPARE(picture(m_root), before);
    }

    // The same step is undone twice: once with the file it created as it was left, once with that
    // file rewritten by someone else.
    void createdFileUndo_data()
    {
        QTest::addColumn<bool>("editedSince");
        QTest::newRow("unchanged: removed") << false;
        QTest::newRow("edited since: whole undo refused") << true;
    }

    void createdFileUndo()
    {
        const QString file = m_root + "/.velt/library.yml";
        put(m_work + "/Ideas/Plan.md", page("id: p\ntitle: Plan\ncreated: 2020-01-01T00:00:00Z\n"));
        // The folder rename could be undone in both rows. It is there to show that one changed
        // file holds back the entire undo, not just its own entry.
        const Entries entries = step([&] {
            store().renameFolder(m_work + "/Ideas", FolderKind::section, "Thoughts");
            store().updateLibraryMeta([](YAMLMap &map) { map.setRaw("sort", QString("az")); });
        });
        QFETCH(bool, editedSince);
        // The step wrote "az", so "za" is content that the journal doesn't know and undo must not
        // delete.
        if (editedSince)
            put(file, "sort: za\n");
        // Cached under the new folder name and after the step, so that what remains in the cache
        // afterwards is the replay's doing.
        cache(m_work + "/Thoughts/Plan.md");
        const auto before = picture(m_root);

        const auto result = FileJournal::replay(entries, false, store());
        if (editedSince) {
            QCOMPARE(result.problems, QStringList{"\u201Clibrary.yml\u201D has changed since, so nothing was changed."});
            QCOMPARE(contentOf(file), QByteArray("sort: za\n"));
            QCOMPARE(picture(m_root), before);
            QVERIFY(!store().scanner().cachedPaths().isEmpty()); // a refused replay touches nothing
            // A refused replay hands back the entries it was given, so the same undo can be tried
            // again later.
            QCOMPARE(result.entries, entries);
        } else {
            QCOMPARE(result.problems, QStringList{});
            QVERIFY(!QFileInfo::exists(file));
            QVERIFY(QFileInfo::exists(m_work + "/Ideas/Plan.md"));
        }
    }

    // Undo checks the meta file where the moved folder now is; redo checks it where the undo left it.
    void folderMoveThenMetaWrite()
    {
        const auto before = picture(m_root);
        const Entries entries = step([&] { store().moveFolder(m_work + "/Ideas", m_work + "/Other"); });
        // One call leaves two entries, because the section changes place and its order goes from 0
        // to 1. The meta file was written at the new path, so undo has to deal with it before
        // moving the folder back, and redo after moving it forward.
        QCOMPARE(entries.size(), size_t(2));
        const auto after = picture(m_root);
        auto result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems, QStringList{});
        QCOMPARE(picture(m_root), before);
        result = FileJournal::replay(result.entries, true, store());
        QCOMPARE(result.problems, QStringList{});
        QCOMPARE(picture(m_root), after);
        QCOMPARE(contentOf(m_work + "/Other/Ideas/.section.yml"), QByteArray("id: s1\norder: 1\n"));
    }

    // Each write starts from what the other left: undo goes from three over two to one, and redo
    // the opposite way. Comparing every entry with the disk before anything runs would refuse
    // this, since the file holds "three" while the first write left "two". The check has to follow
    // the content through the entries.
    void twoWritesOfOneFile()
    {
        const QString url = m_work + "/Ideas/Plan.md";
        put(url, page("id: p\n", "one\n"));
        const Entries entries = step([&] {
            PageDocument document = store().readPage(url);
            document.body = "two\n";
            store().writePage(document, url);
            document.body = "three\n";
            store().writePage(document, url);
        });
        auto result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems, QStringList{});
        QCOMPARE(contentOf(url), page("id: p\n", "one\n"));
        result = FileJournal::replay(result.entries, true, store());
        QCOMPARE(result.problems, QStringList{});
        QCOMPARE(contentOf(url), page("id: p\n", "three\n"));
    }

    void renamedPageEditedSince()
    {
        put(m_work + "/Ideas/Trip.md", page("id: t\ntitle: Trip\n"));
        const Entries entries = step([&] { store().renamePage(m_work + "/Ideas/Trip.md", "Trip Plans"); });
        // Stands for an edit typed after the rename. Moving the page back and restoring its former
        // text would lose that edit, so the undo is refused as a whole. The message uses the old
        // name, Trip, although the file is now called Trip Plans.md.
        put(m_work + "/Ideas/Trip Plans.md", page("id: t\ntitle: Trip Plans\n", "typed later\n"));
        const auto before = picture(m_root);
        const auto result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems, QStringList{"\u201CTrip\u201D has changed since, so nothing was changed."});
        QCOMPARE(picture(m_root), before);
    }

    // Where the file system ignores case, notes.md seems to exist already while the page is called
    // Notes.md. The undo must not take the page itself for something in its way.
    void letterCaseRenameUndo()
    {
        put(m_work + "/Ideas/notes.md", page("id: n\ntitle: notes\n"));
        const Entries entries = step([&] { store().renamePage(m_work + "/Ideas/notes.md", "Notes"); });
        const auto result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems, QStringList{});
        // The folder listing shows the spelling on disk. An exists check could succeed for either
        // spelling and prove nothing.
        QCOMPARE(LibraryFiles::entries(m_work + "/Ideas"), (QStringList{".section.yml", "notes.md"}));
    }

    void deleteUndoWhenPlaceTaken()
    {
        put(m_work + "/Ideas/Plan.md", page("id: p\n"));
        put(m_work + "/Ideas/Plan.assets/a.png", "png");
        const Entries entries = step([&] { store().trash(m_work + "/Ideas/Plan.md"); });
        // Takes the page's old place, while the place of its assets folder stays free.
        put(m_work + "/Ideas/Plan.md", "a new page\n");

        const auto result = FileJournal::replay(entries, false, store());
        // An occupied place costs just the entry concerned: it is reported and the others still
        // run. This differs from content that has changed since, which stops the replay before it
        // starts.
        QCOMPARE(result.problems,
                 QStringList{"Something else is now where \u201CPlan\u201D was, so it was left in the Trash."});
        QCOMPARE(contentOf(m_work + "/Ideas/Plan.md"), QByteArray("a new page\n"));
        QCOMPARE(contentOf(m_work + "/Ideas/Plan.assets/a.png"), QByteArray("png")); // the other entry ran
        // The last entry is the page's own. Its assets are back in the library by now, but the
        // page must still be in the Trash, or its text would be lost.
        QVERIFY(QFileInfo::exists(std::get<FileJournal::Trash>(entries.back()).to));
    }

    // A redo deletes only what the step deleted: not another program's file that now stands at the page's
    // place after a partial undo, nor the page once it was saved again since the undo.
    void deleteRedoChecksWhatItTrashes_data()
    {
        QTest::addColumn<bool>("partialUndo");
        QTest::newRow("another program's file in its place") << true;
        QTest::newRow("the page saved again since") << false;
    }

    // Both rows end with a Plan.md that is not the one the step deleted, reached in two ways. The
    // redo must notice by content, as the path is the same.
    void deleteRedoChecksWhatItTrashes()
    {
        QFETCH(bool, partialUndo);
        const QString plan = m_work + "/Ideas/Plan.md";
        put(plan, page("id: p\n"));
        put(m_work + "/Ideas/Plan.assets/a.png", "png");
        const Entries entries = step([&] { store().trash(plan); });
        // With the place taken before the undo, the assets come back and the page stays in the
        // Trash. That gives the single problem counted below.
        if (partialUndo)
            put(plan, page("id: other\n", "another program's page\n"));
        auto result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems.size(), partialUndo ? 1 : 0);
        // Here the undo succeeds in full, and the page is then saved with other text at the same
        // path.
        if (!partialUndo)
            put(plan, page("id: p\n", "typed after the undo\n"));
        const auto before = picture(m_root);

        result = FileJournal::replay(result.entries, true, store());
        QCOMPARE(result.problems, QStringList{"\u201CPlan\u201D has changed since, so nothing was changed."});
        QCOMPARE(picture(m_root), before);
        // The assets folder is unchanged and could be deleted again, but the refusal covers it
        // too, so page and attachments are not torn apart.
        QVERIFY(QFileInfo::exists(m_work + "/Ideas/Plan.assets/a.png"));
    }

    // Undo gives a file back its modification time to the nanosecond, not just to the millisecond.
    void undoRestoresTimesExactly()
    {
        const QString url = m_work + "/Ideas/Plan.md";
        put(url, page("id: p\n", "one\n"));
        // Set after put, which would give the file a new date. The last six digits are what
        // counts: a time kept in milliseconds would come back as 1600000000123000000 and fail the
        // comparison at the end.
        QCOMPARE(FileOps::setModificationTime(url, 1600000000123456789), 0);
        const Entries entries = step([&] {
            PageDocument document = store().readPage(url);
            document.body = "two\n";
            store().writePage(document, url);
        });
        const auto result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems, QStringList{});
        QCOMPARE(FileStamp::of(url)->mtimeNanoseconds, 1600000000123456789);
    }

    // Deleting again puts the page at another path in the Trash. If the redo returned the old
    // entry, the next undo would look for the page where it no longer is.
    void deleteRedoRecordsNewPlace()
    {
        put(m_work + "/Ideas/Plan.md", page("id: p\n"));
        const Entries entries = step([&] { store().trash(m_work + "/Ideas/Plan.md"); });
        auto result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems, QStringList{});
        result = FileJournal::replay(result.entries, true, store());
        QCOMPARE(result.problems, QStringList{});
        // This refers into result.entries, so it must not be used once result is assigned again
        // below.
        const auto &redone = std::get<FileJournal::Trash>(result.entries.front());
        QVERIFY(redone.to != std::get<FileJournal::Trash>(entries.front()).to);
        QCOMPARE(redone.from, m_work + "/Ideas/Plan.md");
        QVERIFY(QFileInfo::exists(redone.to));
        result = FileJournal::replay(result.entries, false, store());
        QCOMPARE(result.problems, QStringList{});
        QCOMPARE(contentOf(m_work + "/Ideas/Plan.md"), page("id: p\n"));
    }

    // Three obstacles are met in turn with one list of entries. None of the replays moves the
    // page, so the recorded entries stay good for the next one.
    void trashReplayProblems()
    {
        const QString plan = m_work + "/Ideas/Plan.md";
        put(plan, page("id: p\n"));
        const Entries entries = step([&] { store().trash(plan); });
        const QString inTrash = std::get<FileJournal::Trash>(entries.front()).to;

        // The page is already in the Trash, so a redo finds nothing at its place.
        auto result = FileJournal::replay(entries, true, store());
        QCOMPARE(result.problems, QStringList{"\u201CPlan\u201D is no longer there, so it wasn't deleted again."});

        // With the folder gone the page has nowhere to return to. The undo says so and leaves the
        // page in the Trash.
        QVERIFY(QDir(m_work + "/Ideas").removeRecursively());
        result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems,
                 QStringList{"The folder \u201CPlan\u201D was in is gone, so it was left in the Trash."});
        QVERIFY(QFileInfo::exists(inTrash));

        // The folder is still missing as well, so two obstacles now apply. The message names the
        // missing Trash item, which shows that this one takes precedence.
        QVERIFY(QFile::remove(inTrash));
        result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems,
                 QStringList{"\u201CPlan\u201D is no longer in the Trash, so it couldn't be put back."});
    }

    void moveReplayNeverReplaces()
    {
        const QString a = m_work + "/Ideas/A.md";
        const QString b = m_work + "/Ideas/B.md";
        // Written by hand as a move from A to B, so undo has to take B back to A. No step ran, and
        // the test can set up both places freely.
        const Entries entries{FileJournal::Move{a, b}};

        put(a, "now at the old place");
        put(b, "moved page");
        auto result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems,
                 QStringList{"Something else is now at \u201CA\u201D's old place, so it wasn't moved."});
        QCOMPARE(contentOf(a), QByteArray("now at the old place"));
        QCOMPARE(contentOf(b), QByteArray("moved page"));

        // A.md still occupies the old place, but the message is now about the missing B.md:
        // without a source, the occupied target no longer matters. The missing item is named after
        // where it should be, the occupied place after where the page came from.
        QVERIFY(QFile::remove(b));
        result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems,
                 QStringList{"\u201CB\u201D is no longer where it was, so it couldn't be moved back."});
    }

    void itemInTheWayIsNeverReplaced()
    {
        const Entries entries = step([&] { store().createPage({.title = "Plan"}, m_work + "/Ideas"); });
        const QString url = m_work + "/Ideas/Plan.md";
        // Undoing a creation removes the page, so the redo has to create it again and expects its
        // place to be empty.
        auto result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems, QStringList{});
        QVERIFY(!QFileInfo::exists(url));

        // A folder now stands where the page was created: the redo leaves it alone.
        put(url + "/inside.txt", "keep");
        result = FileJournal::replay(result.entries, true, store());
        QCOMPARE(result.problems, QStringList{"\u201CPlan\u201D has changed since, so nothing was changed."});
        QCOMPARE(contentOf(url + "/inside.txt"), QByteArray("keep"));
    }

    // Each row makes one system call fail with the given errno. The problems come with library.yml
    // first, though the page was written first, because undo takes the newest entry first. A page
    // that is read-only has its own wording, without the file's name.
    void failedRestoresAreReported_data()
    {
        QTest::addColumn<int>("accessError");
        QTest::addColumn<int>("openError");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("read-only") << EACCES << 0
                                   << QStringList{"\u201Clibrary.yml\u201D is read-only, so it wasn't changed.",
                                                  "This page is read-only, so your changes weren't saved. "
                                                  "Copy your text before closing."};
        QTest::newRow("disk full") << 0 << ENOSPC
                                   << QStringList{"Velt couldn't save \u201Clibrary.yml\u201D: " +
                                                      errnoReason(ENOSPC) + ".",
                                                  "Velt couldn't save \u201CPlan.md\u201D: " +
                                                      errnoReason(ENOSPC) + "."};
    }

    void failedRestoresAreReported()
    {
        QFETCH(int, accessError);
        QFETCH(int, openError);
        QFETCH(QStringList, problems);
        const QString url = m_work + "/Ideas/Plan.md";
        put(url, page("id: p\n", "one\n"));
        put(m_root + "/.velt/library.yml", "sort: az\n");
        const Entries entries = step([&] {
            PageDocument document = store().readPage(url);
            document.body = "two\n";
            store().writePage(document, url);
            store().updateLibraryMeta([](YAMLMap &map) { map.setRaw("sort", QString("za")); });
        });
        // Declared before the guard that installs it, so it is still alive when the guard is
        // destroyed.
        FailingCalls calls;
        calls.accessError = accessError;
        calls.openError = openError;
        // Installed after the step, so that the step's own writes succeed and the replay alone
        // meets the failure.
        FileOps::ScopedCalls scoped(calls);
        const auto result = FileJournal::replay(entries, false, store());
        // Two problems mean that the replay went on to the page after library.yml had failed.
        QCOMPARE(result.problems, problems);
        QCOMPARE(contentOf(url), page("id: p\n", "two\n"));
    }

    // Uses the system Trash, which keeps a record file for each deleted item. An undo that moved
    // the item back but left the record would leave the Trash listing something it no longer
    // holds.
    void undoFromSystemTrashDropsItsRecord()
    {
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        // A failing QVERIFY or QCOMPARE returns from the test at once. The guard runs on that way
        // out too, so later tests don't inherit the changed variables.
        auto restoreEnvironment = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            qputenv("XDG_DATA_HOME", savedData);
        });
        // Both variables point into the temporary directory before anything is deleted, so the
        // system Trash used here is not the tester's own.
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/share").toUtf8());
        store().trashOverride.reset();

        put(m_work + "/Ideas/Plan.md", page("id: p\n"));
        put(m_work + "/Ideas/Plan.assets/a.png", "png");
        const Entries entries = step([&] { store().trash(m_work + "/Ideas/Plan.md"); });
        QStringList records;
        // The records are looked up while the items still lie in the Trash. Page and assets have
        // one each, and both must be gone after the undo.
        for (const auto &entry : entries) {
            const auto info = Trash::infoFile(std::get<FileJournal::Trash>(entry).to);
            QVERIFY(info);
            records << *info;
        }
        const auto result = FileJournal::replay(entries, false, store());
        QCOMPARE(result.problems, QStringList{});
        QCOMPARE(contentOf(m_work + "/Ideas/Plan.assets/a.png"), QByteArray("png"));
        for (const QString &record : records)
            QVERIFY2(!QFileInfo::exists(record), qPrintable(record));
    }

    // A page drops its .md, and just the final one, so v1.2.md becomes v1.2. The match is exact:
    // photo.MD keeps its ending, as do attachments. The quotation marks are part of the name.
    void displayNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("page") << "/L/Work/Plan.md" << "\u201CPlan\u201D";
        QTest::newRow("upper-case extension") << "/L/Work/photo.MD" << "\u201Cphoto.MD\u201D";
        QTest::newRow("folder") << "/L/Work" << "\u201CWork\u201D";
        QTest::newRow("dotted page") << "/L/Work/v1.2.md" << "\u201Cv1.2\u201D";
        QTest::newRow("attachment") << "/L/Work/Plan.assets/a.png" << "\u201Ca.png\u201D";
    }

    void displayNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(FileJournal::name(path), name);
    }
};

// Runs the tests without a GUI, so no display is needed. The moc include below is required because
// the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestJournalReplay)
#include "tst_journal_replay.moc"
