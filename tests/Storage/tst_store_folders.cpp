/*
 * Runs LibraryStore's folder operations against real files in a temporary directory: creating,
 * renaming, moving, ordering, editing meta files and moving to the Trash. Before each test, init()
 * empties the library, resets the clock and builds a new store, so no cache or journal carries
 * over. Tests prepare folders by writing files directly, call the store, then compare the names on
 * disk, the raw meta text and, where it matters, the kinds and order of journal entries. Disk
 * errors and races are staged by installing replacement file calls through FileOps::ScopedCalls
 * for as long as that object lives.
 */
#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Platform/Trash.h"
#include "Storage/FileJournal.h"
#include "Storage/LibraryLayout.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"
#include "Support/FailingCalls.h"
#include "Support/LibraryFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace LibraryFiles;

namespace {

// The store's clock stands still at this moment, so a stamp it writes can be compared as exact
// text: 2025-03-04T10:20:30Z.
const QDateTime kNow(QDate(2025, 3, 4), QTime(10, 20, 30), Qt::UTC);

// Reads the meta file from disk, not through the store, so it shows what was really written. The
// kind picks the file name, so a folder holding two meta files can be read either way.
FolderMeta metaOf(const QString &folder, FolderKind kind)
{
    return FolderMeta::parse(QString::fromUtf8(contentOf(folder + u'/' + metaFileName(kind))));
}

// Bypasses the store, so nothing is journaled or stamped. Tests count on put making the missing
// parent folders, which is how a single call also creates the folder itself.
void putMeta(const QString &folder, FolderKind kind, const QByteArray &text)
{
    put(folder + u'/' + metaFileName(kind), text);
}

// Makes the name the store is about to move a new folder to appear just before it gets there.
class NameTakenMeanwhile : public FileOps::Calls {
public:
    // Full path of the name to occupy. Empty means no interference.
    QString takeAt;
    int renameNoReplace(const char *from, const char *to) override
    {
        if (!takeAt.isEmpty() && QFile::decodeName(to) == takeAt) {
            // The new folder is empty on purpose: a plain rename would silently replace it, while
            // a rename that refuses to replace must fail.
            QDir().mkpath(takeAt);
            // Strikes once only, so the store's next attempt under another name goes through.
            takeAt.clear();
        }
        // The real call still runs and meets the folder just made, so the store sees the error of
        // a true race rather than an invented one.
        return Calls::renameNoReplace(from, to);
    }
};

} // namespace

class TestStoreFolders : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // A subfolder of m_dir, so that a test can place other libraries, a Trash or stray files
    // beside the library without them showing up in its listing. Those neighbours stay between
    // tests, as init() clears the library alone.
    QString m_root;
    // Declared before m_store, so it is destroyed after the store that was built with it.
    ManualClock m_clock{kNow};
    std::unique_ptr<LibraryStore> m_store;

    // Valid only once init() has run, as m_store is null before that.
    LibraryStore &store() { return *m_store; }

private Q_SLOTS:
    // Qt Test calls this before each test function and, for tests with a data table, before each
    // row.
    void init()
    {
        // Needed because ensureLibraryMakesDataFolderAndSweeps moves the clock, and the same
        // object serves the tests that follow.
        m_clock.setNow(kNow);
        m_root = m_dir.path() + "/Library";
        QDir(m_root).removeRecursively();
        QVERIFY(QDir().mkpath(m_root));
        m_store = std::make_unique<LibraryStore>(m_root, m_clock);
        // Keeps trashed files inside the temporary directory. systemTrashAndFallback clears it
        // again to reach the system Trash.
        m_store->trashOverride = m_dir.path() + "/OverrideTrash";
    }

    void ensureLibraryMakesDataFolderAndSweeps()
    {
        QCOMPARE(store().dataDirectory(), m_root + "/.velt");
        // Stands for a folder creation that was cut short: new folders are built under a
        // .creating- name and then moved into place. The .tmp file below is the same for a
        // half-written page.
        put(m_root + "/Work/.creating-1234/.notebook.yml", "id: x\n");
        put(m_root + "/Work/.Plan.md.1F3A09BC.tmp", "half");
        put(m_root + "/Work/Plan.md", "page");
        // The file system stamps the leftovers with the real time, not with kNow. Setting the
        // clock two minutes past the real time makes them look old enough to be swept rather than
        // still in use.
        m_clock.setNow(QDateTime::currentDateTimeUtc().addSecs(120));
        store().ensureLibrary();
        QVERIFY(QFileInfo(m_root + "/.velt").isDir());
        QCOMPARE(entries(m_root + "/Work"), QStringList{"Plan.md"});

        // An older data folder stays in use; a data folder that can't be made is reported.
        const QString older = m_dir.path() + "/Older";
        QVERIFY(QDir().mkpath(older + "/.brindlow"));
        LibraryStore olderStore(older, m_clock);
        olderStore.ensureLibrary();
        QCOMPARE(olderStore.dataDirectory(), older + "/.brindlow");
        QVERIFY(!QFileInfo::exists(older + "/.velt"));

        const QString blocked = m_dir.path() + "/Blocked";
        // This also makes the Blocked folder itself, so the root exists and nothing but the data
        // folder stands in the way.
        put(blocked + "/.velt", "a file where the folder should be");
        LibraryStore blockedStore(blocked, m_clock);
        QVERIFY_THROWS_EXCEPTION(FileError, blockedStore.ensureLibrary());
    }

    void createFolderNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("expectedTitle"); // empty: no "title" key

        QTest::newRow("slash becomes hyphen") << "Q3/Q4 plans" << QStringList{} << "Q3-Q4 plans" << "Q3/Q4 plans";
        // Once the folder is called "Ideas 2", its name no longer gives the title asked for, so
        // the title has to be kept in the meta file.
        QTest::newRow("clash gets a number") << "Ideas" << QStringList{"Ideas"} << "Ideas 2" << "Ideas";
        // Names differing only in case count as taken, which also rules out "ideas 2" because of
        // "Ideas 2", and leaves 3 as the first free number.
        QTest::newRow("clash ignores case") << "ideas" << QStringList{"Ideas", "Ideas 2"} << "ideas 3" << "ideas";
        QTest::newRow("plain") << "Ideas" << QStringList{} << "Ideas" << "";
        // Trimming comes first; the result equals the folder name, so no title needs storing.
        QTest::newRow("trimmed") << "  Ideas \n" << QStringList{} << "Ideas" << "";
        // The colon is replaced in the folder name but kept in the title, which is quoted because
        // a colon followed by a space would otherwise read as a YAML key.
        QTest::newRow("quoted title") << "Plans: 2025" << QStringList{} << "Plans- 2025" << "\"Plans: 2025\"";
    }

    void createFolderNames()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, existing);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedTitle);
        // In rows with nothing existing, Work itself isn't there either, so createFolder also has
        // to make the missing parent.
        for (const QString &name : existing)
            QVERIFY(QDir().mkpath(m_root + "/Work/" + name));

        const QString made = store().createFolder(title, m_root + "/Work", FolderKind::section);
        QCOMPARE(made, m_root + "/Work/" + expectedName);
        const FolderMeta meta = metaOf(made, FolderKind::section);
        // The raw value keeps its quotes, so the quoting is checked as well. A missing key reads
        // as an empty string, which is how the table marks "no title".
        QCOMPARE(meta.map.raw(u"title").value_or(QString()), expectedTitle);
        QVERIFY(meta.id());
        QCOMPARE(meta.map.raw(u"created"), std::optional<QString>("2025-03-04T10:20:30Z"));
        QCOMPARE(meta.map.raw(u"modified"), meta.map.raw(u"created"));
        QCOMPARE(entries(made), QStringList{".section.yml"});
        // The folder used while building must be gone under its temporary name, not merely joined
        // by the finished one.
        QVERIFY(!entries(m_root + "/Work").join(' ').contains(".creating-"));
    }

    void createFolderMetaAndOrder()
    {
        // The colour, id and date given here take the place of a new id and the clock's time:
        // three days before kNow is 2025-03-01T10:20:30Z, used for both stamps. As the first
        // folder in the library it gets order 0.
        const QString notebook = store().createFolder("Work", m_root, FolderKind::notebook, QString("teal"),
                                                      QString("NB-1"), kNow.addDays(-3));
        QCOMPARE(contentOf(notebook + "/.notebook.yml"),
                 QByteArray("id: NB-1\ncreated: 2025-03-01T10:20:30Z\nmodified: 2025-03-01T10:20:30Z\n"
                            "color: teal\norder: 0\n"));

        putMeta(notebook + "/A", FolderKind::section, "id: a\norder: 4\n");
        putMeta(notebook + "/B", FolderKind::group, "id: b\norder: 7\n");
        putMeta(notebook + "/C", FolderKind::section, "id: c\norder: 9\n");
        // A sibling whose meta can't be parsed, and the hidden folder below, must neither stop the
        // creation nor affect the order.
        put(notebook + "/D/.section.yml", "order: [broken\n");
        QVERIFY(QDir().mkpath(notebook + "/.hidden"));
        const QString section = store().createFolder("New", notebook, FolderKind::section);
        // A new folder goes last, one past the highest order among its siblings: 4, 7 and 9 give
        // 10. Counting the siblings would give a number already passed.
        QCOMPARE(metaOf(section, FolderKind::section).order(), std::optional<qint64>(10));

        // The name is trimmed before the check, so one made of spaces and line breaks is refused
        // just like an empty one.
        QVERIFY_THROWS_EXCEPTION(LibraryStore::StoreError, store().createFolder(" \n", notebook, FolderKind::section));
        try {
            store().createFolder("", notebook, FolderKind::section);
        } catch (const LibraryStore::StoreError &error) {
            QCOMPARE(error.sentence(), QString("A name can't be empty."));
            QCOMPARE(error.kind(), LibraryStore::StoreError::Kind::invalid);
        }
    }

    // The store finds "Ideas" free, but the name is taken just before the final move. It has to
    // try again with the next number instead of failing or replacing the other folder.
    void createFolderWhenNameTakenMeanwhile()
    {
        NameTakenMeanwhile calls;
        calls.takeAt = m_root + "/Ideas";
        FileOps::ScopedCalls scoped(calls);
        const QString made = store().createFolder("Ideas", m_root, FolderKind::notebook);
        QCOMPARE(made, m_root + "/Ideas 2");
        // Under its first name the folder needed no title. The retry changed the name, so the meta
        // file must end up with the title that fits the final name.
        QCOMPARE(metaOf(made, FolderKind::notebook).title(), std::optional<QString>("Ideas"));
        // The other folder stays as it was: nothing of the new one was put into it.
        QCOMPARE(entries(m_root + "/Ideas"), QStringList{});
        QCOMPARE(entries(m_root), (QStringList{"Ideas", "Ideas 2"}));
    }

    // Each row makes one kind of call fail; 0 lets that call work. The first row stops before the
    // folder is complete, the second when it is complete but still under its temporary name.
    void createFolderFailureLeavesNothing_data()
    {
        QTest::addColumn<int>("openError");
        QTest::addColumn<int>("noReplaceError");
        QTest::newRow("disk full writing the meta file") << ENOSPC << 0;
        QTest::newRow("read-only volume on the final move") << 0 << EROFS;
    }

    void createFolderFailureLeavesNothing()
    {
        QFETCH(int, openError);
        QFETCH(int, noReplaceError);
        FailingCalls calls;
        calls.openError = openError;
        calls.noReplaceError = noReplaceError;
        {
            // The inner block ends the failing calls before the library is listed.
            FileOps::ScopedCalls scoped(calls);
            QVERIFY_THROWS_EXCEPTION(VeltError, store().createFolder("Work", m_root, FolderKind::notebook));
        }
        // The listing includes hidden names, so this also proves that the temporary folder was
        // cleared away.
        QCOMPARE(entries(m_root), QStringList{});
    }

    // Each row gives the folder's present name, its meta text and the title asked for. An empty
    // expectedTitle means the meta file must hold no title.
    void renameFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("expectedTitle");

        // The old title hid the folder's name. Now that the name itself matches what was asked
        // for, the key is removed.
        QTest::newRow("same name drops the title") << "Ideas" << QByteArray("id: s\ntitle: Old\n") << "Ideas"
                                                   << "Ideas" << "";
        // "Q3/Q4 plans" turns into the name the folder already has, so the title is written and no
        // move takes place.
        QTest::newRow("title the name can't hold stays in place")
            << "Q3-Q4 plans" << QByteArray("id: s\n") << "Q3/Q4 plans" << "Q3-Q4 plans" << "Q3/Q4 plans";
        // Names clash regardless of case, so the folder must not count as its own rival; otherwise
        // it would become "Work 2".
        QTest::newRow("letter case only") << "work" << QByteArray("id: s\n") << "Work" << "Work" << "";
        QTest::newRow("new name") << "Old" << QByteArray("id: s\ncolor: red\n") << "New" << "New" << "";
        // renameFolder() makes a folder called Taken next to the one being renamed, in every row.
        QTest::newRow("taken name gets a number")
            << "Old" << QByteArray("id: s\n") << "Taken" << "Taken 2" << "Taken";
    }

    void renameFolder()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, meta);
        QFETCH(QString, title);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedTitle);
        QVERIFY(QDir().mkpath(m_root + "/Work/Taken"));
        const QString folder = m_root + "/Work/" + name;
        putMeta(folder, FolderKind::section, meta);
        put(folder + "/Page.md", "---\nid: p\n---\nbody\n");

        store().journal = std::make_shared<FileJournal>();
        const QString renamed = store().renameFolder(folder, FolderKind::section, title);
        QCOMPARE(renamed, m_root + "/Work/" + expectedName);
        QVERIFY(QFileInfo(renamed + "/Page.md").isFile());
        // The listing is compared with exact case, so "work" must be gone once it has become
        // "Work". When the name stays the same, it must still be there.
        QCOMPARE(entries(m_root + "/Work").contains(name), name == expectedName);
        const FolderMeta after = metaOf(renamed, FolderKind::section);
        QCOMPARE(after.title().value_or(QString()), expectedTitle);
        // A rename counts as a change and stamps the folder, unlike moveFolder, which leaves
        // "modified" alone.
        QCOMPARE(after.map.raw(u"modified"), std::optional<QString>("2025-03-04T10:20:30Z"));
        QCOMPARE(after.id(), std::optional<QString>("s"));
        // The meta file is written first and the folder moved second. Anything that replays or
        // reverses the journal depends on this order, and no move is recorded when the name stays.
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), (name == expectedName ? QStringList{"write"} : QStringList{"write", "move"}));

        QVERIFY_THROWS_EXCEPTION(LibraryStore::StoreError, store().renameFolder(renamed, FolderKind::section, "  "));
        try {
            store().renameFolder(m_root + "/Gone", FolderKind::section, "X");
            QFAIL("renamed a missing folder");
        } catch (const LibraryStore::StoreError &error) {
            // The message names the last part of the path, not the full path.
            QCOMPARE(error.sentence(), QString("Gone no longer exists on disk."));
        }
    }

    // Because the meta file is written before the move, a failed move leaves the folder under its
    // old name but with the new title. EACCES is not a name clash, so the error gets out instead
    // of another number being tried.
    void renameFolderMoveFailureKeepsNewMeta()
    {
        putMeta(m_root + "/Old", FolderKind::notebook, "id: n\n");
        store().journal = std::make_shared<FileJournal>();
        FailingCalls calls;
        calls.noReplaceError = EACCES;
        {
            FileOps::ScopedCalls scoped(calls);
            QVERIFY_THROWS_EXCEPTION(FileError, store().renameFolder(m_root + "/Old", FolderKind::notebook, "Q3/Q4"));
        }
        QCOMPARE(metaOf(m_root + "/Old", FolderKind::notebook).title(), std::optional<QString>("Q3/Q4"));
        QCOMPARE(entries(m_root), QStringList{"Old"});
        // The journal lists what really happened: the write, without the move that failed.
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), QStringList{"write"});
    }

    void moveFolder()
    {
        putMeta(m_root + "/Work", FolderKind::notebook, "id: nb\n");
        putMeta(m_root + "/Work/Ideas", FolderKind::section, "id: s1\norder: 0\nmodified: 2020-01-01T00:00:00Z\n");
        putMeta(m_root + "/Work/Group", FolderKind::group, "id: g\norder: 1\n");
        putMeta(m_root + "/Work/Group/Ideas", FolderKind::section, "id: s2\norder: 5\n");

        // Into itself or below it: refused, nothing changed.
        for (const QString &into : QStringList{m_root + "/Work", m_root + "/Work/Ideas", m_root + "/Work/Ideas/Sub"}) {
            try {
                // The folder Sub doesn't exist, yet the same refusal is expected, so the check has
                // to work on the paths and come before any look at the target.
                store().moveFolder(m_root + "/Work", into);
                QFAIL("moved a folder into itself");
            } catch (const LibraryStore::StoreError &error) {
                QCOMPARE(error.sentence(), QString("Can't move a folder into itself."));
            }
        }

        // Into the folder that already holds it: nothing written.
        store().journal = std::make_shared<FileJournal>();
        const QByteArray before = contentOf(m_root + "/Work/Ideas/.section.yml");
        // Returns the unchanged path. Without this case the folder would clash with itself and
        // come out as "Ideas 2".
        QCOMPARE(store().moveFolder(m_root + "/Work/Ideas", m_root + "/Work"), m_root + "/Work/Ideas");
        QVERIFY(store().journal->isEmpty());
        QCOMPARE(contentOf(m_root + "/Work/Ideas/.section.yml"), before);

        // Into a group holding a namesake: numbered, placed last, "modified" untouched.
        const QString moved = store().moveFolder(m_root + "/Work/Ideas", m_root + "/Work/Group");
        QCOMPARE(moved, m_root + "/Work/Group/Ideas 2");
        const FolderMeta meta = metaOf(moved, FolderKind::section);
        // Placed one past the namesake's order of 5. The order of 0 it had in Work means nothing
        // among its new siblings.
        QCOMPARE(meta.order(), std::optional<qint64>(6));
        QCOMPARE(meta.map.raw(u"modified"), std::optional<QString>("2020-01-01T00:00:00Z"));
        // A number added by a move is not matched by a stored title, unlike in createFolder and
        // renameFolder.
        QVERIFY(!meta.title());
        // The reverse of a rename: the folder moves first, and its new order is then written at
        // the new place.
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), (QStringList{"move", "write"}));

        try {
            store().moveFolder(m_root + "/Nowhere", m_root + "/Work");
            QFAIL("moved a missing folder");
        } catch (const LibraryStore::StoreError &error) {
            QCOMPARE(error.kind(), LibraryStore::StoreError::Kind::notFound);
            QCOMPARE(error.value(), QString("Nowhere"));
        }
    }

    // Even an empty folder counts as a taken name, so the moved folder is numbered and the one
    // already there stays untouched.
    void moveFolderNeverReplaces()
    {
        putMeta(m_root + "/A/Ideas", FolderKind::section, "id: s1\n");
        QVERIFY(QDir().mkpath(m_root + "/B/Ideas")); // an empty folder that rename(2) would replace
        const QString moved = store().moveFolder(m_root + "/A/Ideas", m_root + "/B");
        QCOMPARE(moved, m_root + "/B/Ideas 2");
        QCOMPARE(entries(m_root + "/B/Ideas"), QStringList{});
    }

    void folderRenamesAndMovesEmptyTheCache()
    {
        putMeta(m_root + "/Work", FolderKind::notebook, "id: nb\n");
        putMeta(m_root + "/Work/Ideas", FolderKind::section, "id: s\n");
        putMeta(m_root + "/Work/Other", FolderKind::section, "id: o\n");
        const QString pageFile = m_root + "/Work/Other/Plan.md";
        put(pageFile, "---\nid: p\ntitle: Plan\ncreated: 2020-01-01T00:00:00Z\n---\n\nBody\n");
        // A failed QVERIFY in a lambda leaves just the lambda, not the test, but the failure is
        // still recorded.
        auto fill = [&] { QVERIFY(store().scanner().pageInfo(pageFile, "o")); };

        fill();
        // Editing a meta file changes no paths, so the cached page stays. Renames and moves do
        // change paths, and they empty the whole cache, even for a page in another folder.
        store().updateFolderMeta(m_root + "/Work/Ideas", FolderKind::section, false,
                                 [](YAMLMap &map) { map.setRaw("pinned", QString("true")); });
        QCOMPARE(store().scanner().cachedPaths(), QSet<QString>{pageFile});
        store().renameFolder(m_root + "/Work/Ideas", FolderKind::section, "Thoughts");
        QVERIFY(store().scanner().cachedPaths().isEmpty());

        // Filled again, since the rename has just emptied the cache and the check after the move
        // would otherwise prove nothing.
        fill();
        store().moveFolder(m_root + "/Work/Thoughts", m_root);
        QVERIFY(store().scanner().cachedPaths().isEmpty());
    }

    // Passing false keeps "modified" as it is, so pinning, colouring or choosing a sort doesn't
    // make a folder look recently changed.
    void folderMetaEditsLeaveModified()
    {
        putMeta(m_root + "/Work", FolderKind::notebook, "id: nb\nmodified: 2020-01-01T00:00:00Z\nfuture: kept\n");
        store().updateFolderMeta(m_root + "/Work", FolderKind::notebook, false, [](YAMLMap &map) {
            map.setRaw("pinned", QString("true"));
            map.setRaw("color", QString("teal"));
            map.setRaw("sort", toRaw(SortMode::manual));
        });
        // Known keys are written in a fixed order, not in the order they were set: color comes
        // before pinned. A key the program doesn't know is kept and goes last.
        QCOMPARE(contentOf(m_root + "/Work/.notebook.yml"),
                 QByteArray("id: nb\nmodified: 2020-01-01T00:00:00Z\ncolor: teal\npinned: true\nsort: manual\n"
                            "future: kept\n"));

        try {
            store().updateFolderMeta(m_root + "/Gone", FolderKind::section, false, [](YAMLMap &) {});
            QFAIL("edited a missing folder");
        } catch (const LibraryStore::StoreError &error) {
            QCOMPARE(error.sentence(), QString("Gone no longer exists on disk."));
        }
        // The failed edit must not bring the folder back by writing a meta file into it.
        QVERIFY(!QFileInfo::exists(m_root + "/Gone"));
    }

    void libraryMeta()
    {
        store().ensureLibrary();
        // Set after ensureLibrary, so the journal starts with the edit under test.
        store().journal = std::make_shared<FileJournal>();
        store().updateLibraryMeta([](YAMLMap &map) { map.setRaw("sort", toRaw(SortMode::titleAscending)); });
        QCOMPARE(contentOf(m_root + "/.velt/library.yml"), QByteArray("sort: az\n"));
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), QStringList{"write"});
        const auto &write = std::get<FileJournal::Write>(store().journal->entries().front());
        // There was no library.yml before, so the entry holds no earlier content. This is what
        // tells a newly made file from a changed one.
        QVERIFY(!write.before.data);
    }

    void folderOrderWritesOnlyChanges()
    {
        for (int i = 0; i < 3; ++i)
            putMeta(m_root + "/N" + QString::number(i), FolderKind::notebook, "id: n" + QByteArray::number(i) +
                                                                                   "\norder: " + QByteArray::number(i) + "\n");
        // G has no order yet, and it also gets a notebook meta file that must be neither used nor
        // written.
        putMeta(m_root + "/N0/G", FolderKind::group, "id: g\n");
        putMeta(m_root + "/N0/G", FolderKind::notebook, "id: wrong\n"); // a group, since it holds .group.yml

        store().journal = std::make_shared<FileJournal>();
        // Each folder's place in the list becomes its order. These already hold 0, 1 and 2, so
        // nothing is written.
        store().setFolderOrder({m_root + "/N0", m_root + "/N1", m_root + "/N2"});
        QVERIFY(store().journal->isEmpty());

        store().setFolderOrder({m_root + "/N2", m_root + "/N1", m_root + "/N0", m_root + "/N0/G"});
        // N1 stays at 1, so three of the four folders are written: N2 to 0, N0 to 2 and G to 3.
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), (QStringList{"write", "write", "write"}));
        QCOMPARE(metaOf(m_root + "/N2", FolderKind::notebook).order(), std::optional<qint64>(0));
        QCOMPARE(metaOf(m_root + "/N0", FolderKind::notebook).order(), std::optional<qint64>(2));
        QCOMPARE(metaOf(m_root + "/N0/G", FolderKind::group).order(), std::optional<qint64>(3));
        QCOMPARE(metaOf(m_root + "/N0/G", FolderKind::notebook).order(), std::nullopt);
    }

    void trashOverride()
    {
        put(m_root + "/Work/Plan.md", "plan");
        const QString landed = store().moveToTrash(m_root + "/Work/Plan.md");
        // The store puts something of its own before "-Plan.md", so the test checks just the
        // folder and the end of the name.
        QVERIFY2(landed.startsWith(m_dir.path() + "/OverrideTrash/") && landed.endsWith("-Plan.md"),
                 qPrintable(landed));
        QCOMPARE(contentOf(landed), QByteArray("plan"));
        QVERIFY(!QFileInfo::exists(m_root + "/Work/Plan.md"));
    }

    void systemTrashAndFallback()
    {
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        // A failed check returns from the test early; the guard restores the environment then too,
        // so later tests aren't affected.
        auto restoreEnvironment = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            qputenv("XDG_DATA_HOME", savedData);
        });
        store().trashOverride.reset();
        qputenv("HOME", m_dir.path().toUtf8());
        // The system Trash is found through XDG_DATA_HOME, so pointing it into the temporary
        // directory keeps the user's own Trash out of the test.
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/share").toUtf8());

        put(m_root + "/Work/Plan.md", "plan");
        const QString landed = store().moveToTrash(m_root + "/Work/Plan.md");
        QVERIFY2(landed.startsWith(m_dir.path() + "/share/Trash/files/"), qPrintable(landed));
        QVERIFY(Trash::infoFile(landed));

        // A Trash that can't be made (its folder is a file here) refuses: the library keeps its own.
        put(m_dir.path() + "/nodata", "a file");
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/nodata").toUtf8());
        put(m_root + "/Work/Plan.md", "first");
        // The data folder doesn't exist yet, as ensureLibrary wasn't called, so the fallback has
        // to make it together with its Trash.
        QCOMPARE(store().moveToTrash(m_root + "/Work/Plan.md"), m_root + "/.velt/Trash/Plan.md");
        put(m_root + "/Work/Plan.md", "second");
        // The number goes before the extension, and the file trashed earlier is kept.
        QCOMPARE(store().moveToTrash(m_root + "/Work/Plan.md"), m_root + "/.velt/Trash/Plan 2.md");
        QCOMPARE(contentOf(m_root + "/.velt/Trash/Plan 2.md"), QByteArray("second"));
    }

    // A group's meta file outranks a notebook's, and a folder with no meta file counts as a
    // section. The .brindlow folder is used only as long as there is no .velt beside it.
    void kindAndDataFolderRules()
    {
        putMeta(m_root + "/Both", FolderKind::group, "id: g\n");
        putMeta(m_root + "/Both", FolderKind::notebook, "id: n\n");
        QVERIFY(QDir().mkpath(m_root + "/Bare"));
        QCOMPARE(LibraryStore::kind(m_root + "/Both"), FolderKind::group);
        QCOMPARE(LibraryStore::kind(m_root + "/Bare"), FolderKind::section);
        QVERIFY(QDir().mkpath(m_root + "/.brindlow"));
        QCOMPARE(LibraryLayout::dataDirectory(m_root), m_root + "/.brindlow");
        QVERIFY(QDir().mkpath(m_root + "/.velt"));
        QCOMPARE(LibraryLayout::dataDirectory(m_root), m_root + "/.velt");
    }
};

QTEST_GUILESS_MAIN(TestStoreFolders)
#include "tst_store_folders.moc"
