/*
 * Checks that SearchIndex::reconcile brings the database into line with the page files on disk.
 * The usual course is to index a library of two pages, p1 "Monday" and p2 "Tuesday", change files
 * or rows behind the index, scan again, and compare the returned counts with what the tables and a
 * search then show. Tests that need the scan and the disk to disagree take the snapshot first and
 * change the files afterwards. File access can be replaced for a while to make opening fail or to
 * stop the index halfway.
 */
#include "Index/SearchIndex.h"
#include "Platform/FileOps.h"
#include "Storage/LibraryScanner.h"
#include "Support/FailingCalls.h"
#include "Support/LibraryFixture.h"

#include <QTest>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

// The base class is built before the members, so the folder and the library root exist when the
// index is opened. The pointer lets a test put a second index in place of the first, as a new run
// of the program would.
struct ReconcileFixture : SmallLibrary {
    std::unique_ptr<SearchIndex> index =
        std::make_unique<SearchIndex>(dir.filePath(QStringLiteral("support/index.sqlite")), root);

    // Scans the disk anew on every call. A test that wants an older picture has to keep the
    // returned snapshot.
    LibrarySnapshot snapshot() { return store->scanner().scan(); }
    SearchIndex::Stats reconcile(std::optional<qint64> sequence = std::nullopt)
    {
        return index->reconcile(snapshot(), sequence);
    }
    // Sorted, so that the checks depend on which pages are found and not on their rank.
    QStringList ids(const QString &text)
    {
        SearchQuery query;
        query.text = text;
        QStringList out;
        for (const auto &result : index->search(query).results)
            out.append(result.id);
        out.sort();
        return out;
    }
    // Asks the tables directly, past the search, for one number.
    qint64 count(const QString &sql) { return index->read([&](SQLiteDB &db) { return db.scalarInt(sql); }); }
    // Moves the file's modification time without changing a byte.
    static void touch(const QString &path, int secondsLater)
    {
        // Whole seconds are added to the old time and the fraction is dropped. Even one second
        // more is therefore later than before, and no test has to sleep until the clock moves on.
        struct stat st;
        ::stat(QFile::encodeName(path).constData(), &st);
        struct timeval times[2] = {{st.st_atime, 0}, {st.st_mtime + secondsLater, 0}};
        ::utimes(QFile::encodeName(path).constData(), times);
    }
};

using Stats = SearchIndex::Stats;

} // namespace

namespace QTest {
// Lets a failing QCOMPARE print the counts, for example "added 2 updated 0 removed 0 unchanged 0".
// QtTest frees the text with delete[], hence the copy made by qstrdup.
template <>
char *toString(const SearchIndex::Stats &s)
{
    return qstrdup(QStringLiteral("added %1 updated %2 removed %3 unchanged %4%5")
                       .arg(s.added).arg(s.updated).arg(s.removed).arg(s.unchanged)
                       .arg(s.complete ? QString() : QStringLiteral(", stopped short")).toUtf8().constData());
}
} // namespace QTest

Q_DECLARE_METATYPE(SearchIndex::Stats)

class TestReconcile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSecondReconcileOfTheSameLibraryFindsNothingToDo()
    {
        ReconcileFixture f;
        // The numbers stand for added, updated, removed and unchanged. The fifth field, complete,
        // is left at its default, which means that the run went through to its end.
        QCOMPARE(f.reconcile(), (Stats{2, 0, 0, 0}));
        QCOMPARE(f.ids("monday"), QStringList({"p1"}));
        // The generation tells whether the index was changed. A run that finds nothing to do must
        // leave it alone, or whoever watches it would refresh for nothing.
        const quint64 generation = f.index->generation();
        QCOMPARE(f.reconcile(), (Stats{0, 0, 0, 2}));
        QCOMPARE(f.index->generation(), generation);
        QCOMPARE(f.count("SELECT count(*) FROM pages WHERE notebook_id = 'nb' AND section_id = 's1'"), 2);
    }

    void aTouchedFileOrANewAttachmentUpdatesThePage()
    {
        ReconcileFixture f;
        f.reconcile();
        // Not a byte differs, yet the page counts as updated: the time is compared, not the
        // content.
        ReconcileFixture::touch(f.p1, 5);
        QCOMPARE(f.reconcile(), (Stats{0, 1, 0, 1}));
        // Cuts off "md" and its dot, so the folder lies beside the page under the same name.
        const QString assets = f.p2.chopped(3) + ".assets";
        QDir().mkpath(assets);
        LibraryFixture::write(assets + "/Budget sheet.csv", "1,2");
        // The page file itself is not touched here; the later time of its attachment folder has to
        // be enough to update it.
        ReconcileFixture::touch(assets, 5);
        QCOMPARE(f.reconcile(), (Stats{0, 1, 0, 1}));
        QCOMPARE(f.count("SELECT attachments FROM pages WHERE id = 'p2'"), 1);
        // The word occurs in the attachment's name, not in its content "1,2".
        QCOMPARE(f.ids("sheet"), QStringList({"p2"}));
    }

    void outsideEditsMovesAndDeletionsReachTheIndex()
    {
        ReconcileFixture f;
        f.reconcile();
        QByteArray text = LibraryFixture::read(f.p1);
        // The front matter stays, so the file still says id p1 and counts as the same page.
        text.replace("Text of Monday", "Quarterly kayak review");
        LibraryFixture::write(f.p1, text);
        // Puts the time clearly past the indexed one, as a write right after indexing could
        // otherwise leave it almost the same.
        ReconcileFixture::touch(f.p1, 3);
        QVERIFY(QFile::rename(f.p2, f.root + "/Work/Ideas/Tuesday.md"));
        // A page is known by its id, not its path. The moved p2 is therefore one update and not a
        // removal and an addition.
        QCOMPARE(f.reconcile(), (Stats{0, 2, 0, 0}));
        QCOMPARE(f.ids("kayak"), QStringList({"p1"}));
        QCOMPARE(f.count("SELECT count(*) FROM pages WHERE id = 'p2' AND section_id = 's2'"), 1);
        QVERIFY(QFile::remove(f.p1));
        QCOMPARE(f.reconcile(), (Stats{0, 0, 1, 1}));
        QCOMPARE(f.ids("kayak"), QStringList());
    }

    // After a change inside a few sections only their pages are compared with the files; a page moved
    // between two named sections follows, and one gone from a named section is removed.
    void aReconcileOfNamedSectionsComparesOnlyTheirPages()
    {
        ReconcileFixture f;
        f.reconcile();
        ReconcileFixture::touch(f.p1, 3);
        // The touched page lies in s1, which is not named. It is left out altogether and doesn't
        // even count as unchanged.
        QCOMPARE(f.index->reconcile(f.snapshot(), std::nullopt, QSet<QString>{"s2"}), (Stats{0, 0, 0, 0}));
        QVERIFY(QFile::rename(f.p2, f.root + "/Work/Ideas/Tuesday.md"));
        // Both ends of the move are named. The two updates are the moved p2 and p1, whose later
        // time was passed over by the call before.
        const Stats moved = f.index->reconcile(f.snapshot(), std::nullopt, QSet<QString>{"s1", "s2"});
        QCOMPARE(moved, (Stats{0, 2, 0, 0}));
        QVERIFY(moved.complete);
        QCOMPARE(f.count("SELECT count(*) FROM pages WHERE id = 'p2' AND section_id = 's2'"), 1);
        QVERIFY(QFile::remove(f.p1));
        // p2 now belongs to s2 and is not looked at, so its missing from s1 doesn't remove it and
        // it is not counted either.
        QCOMPARE(f.index->reconcile(f.snapshot(), std::nullopt, QSet<QString>{"s1"}), (Stats{0, 0, 1, 0}));
        QCOMPARE(f.count("SELECT count(*) FROM pages"), 1);
    }

    void rowsChangedBehindTheIndexAreNoticedByTheNextReconcile()
    {
        ReconcileFixture f;
        f.reconcile();
        // The file stays as it was and only the row is wrong. The size is thus compared as well as
        // the time.
        f.index->write([](SQLiteDB &db) { db.run("UPDATE pages SET size = 1 WHERE id = 'p1'"); });
        QCOMPARE(f.reconcile(), (Stats{0, 1, 0, 1}));
        // removeLocked is called from inside write, which supplies the connection, and within a
        // transaction, so the removal is done as a whole.
        f.index->write([&](SQLiteDB &db) {
            db.transaction([&] { f.index->removeLocked("p2"); });
        });
        // With its row gone the page counts as new, although its file never changed.
        QCOMPARE(f.reconcile(), (Stats{1, 0, 0, 1}));
        QCOMPARE(f.ids("tuesday"), QStringList({"p2"}));
    }

    // A folder's id lives in its own small file, not in the pages: pages indexed before their section or
    // notebook had its lasting id keep unchanged files, and their rows must still follow.
    void pagesWhoseFolderGotAnotherIdAreMovedWithoutBeingReadAgain_data()
    {
        QTest::addColumn<QString>("metaFile");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("moved");
        // Each row gives the folder's file, the text to replace in it, and a query that counts
        // pages carrying the new id together with the unchanged id of the other folder.
        QTest::newRow("section") << "Work/Meetings/.section.yml" << QByteArray("id: s1") << QByteArray("id: s9")
                                 << "SELECT count(*) FROM pages WHERE section_id = 's9' AND notebook_id = 'nb'";
        QTest::newRow("notebook") << "Work/.notebook.yml" << QByteArray("id: nb") << QByteArray("id: nb9")
                                  << "SELECT count(*) FROM pages WHERE section_id = 's1' AND notebook_id = 'nb9'";
    }
    void pagesWhoseFolderGotAnotherIdAreMovedWithoutBeingReadAgain()
    {
        QFETCH(QString, metaFile);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, moved);
        ReconcileFixture f;
        QCOMPARE(f.reconcile(), (Stats{2, 0, 0, 0}));
        const QString meta = f.root + u'/' + metaFile;
        QByteArray text = LibraryFixture::read(meta);
        // Replacing text that is not there would change nothing, and the failure further down
        // would then point to the wrong place.
        QVERIFY(text.contains(from));
        LibraryFixture::write(meta, text.replace(from, to));
        const quint64 generation = f.index->generation();
        // Neither page file was written, so comparing times and sizes alone would report two
        // unchanged pages.
        QCOMPARE(f.reconcile(), (Stats{0, 2, 0, 0}));
        // Rows were moved, so the generation has to grow even though no text changed.
        QVERIFY(f.index->generation() > generation);
        QCOMPARE(f.count(moved), 2);
        // A second run finds the ids settled; otherwise every run would move the same pages again.
        QCOMPARE(f.reconcile(), (Stats{0, 0, 0, 2}));
        QCOMPARE(f.ids("monday"), QStringList({"p1"}));
    }

    void aPageWhoseIdChangedIsAddedAndTheOldIdRemoved()
    {
        ReconcileFixture f;
        f.reconcile();
        QByteArray text = LibraryFixture::read(f.p1);
        // The path stays the same, but no row has the id p9, so the page is added. The row of p1
        // has no page in the snapshot any more and goes.
        text.replace("id: p1", "id: p9");
        LibraryFixture::write(f.p1, text);
        QCOMPARE(f.reconcile(), (Stats{1, 0, 1, 1}));
        QCOMPARE(f.ids("monday"), QStringList({"p9"}));
    }

    void anOlderRequestArrivingLateDoesNothing()
    {
        ReconcileFixture f;
        QCOMPARE(f.reconcile(7), (Stats{2, 0, 0, 0}));
        f.page("p3", "Wednesday", f.s1);
        // 5 is lower than the 7 already handled, so p3 is not taken in although the snapshot shows
        // it.
        QCOMPARE(f.reconcile(5), Stats{});
        QCOMPARE(f.ids("wednesday"), QStringList());
        // The same number again is accepted; only a lower one is turned away. A request without a
        // number, as below, runs too.
        QCOMPARE(f.reconcile(7), (Stats{1, 0, 0, 2}));
        QCOMPARE(f.reconcile(), (Stats{0, 0, 0, 3}));
    }

    void aByteOrderMarkAndCrLfAreIndexedAsPlainText()
    {
        ReconcileFixture f;
        // The two pages differ in the byte order mark, the line ends, the id and the title, while
        // their bodies read the same. Any trace of the mark or of a carriage return would show in
        // the comparison below.
        LibraryFixture::write(f.p1, "\xEF\xBB\xBF---\r\nid: p1\r\ntitle: Monday\r\n---\r\n\r\n- [ ] crlf task\r\n");
        LibraryFixture::write(f.p2, "---\nid: p2\ntitle: Tuesday\n---\n\n- [ ] crlf task\n");
        f.reconcile();
        const auto plain1 = f.index->plainText("p1");
        QCOMPARE(plain1, f.index->plainText("p2"));
        QCOMPARE(f.count("SELECT count(*) FROM todos WHERE text = 'crlf task'"), 2);
    }

    void anUnreadablePageIsNeitherCountedNorRemoved()
    {
        ReconcileFixture f;
        f.reconcile();
        // Scanned while files can still be opened; the failure is meant for the index, not for the
        // scan.
        const LibrarySnapshot snapshot = f.snapshot();
        ReconcileFixture::touch(f.p1, 4);
        FailingCalls unreadable;
        unreadable.openError = EACCES;
        // The failing calls are in force until this object goes out of scope at the end of the
        // test.
        FileOps::ScopedCalls scoped(unreadable);
        // The one unchanged page is p2, which needs no reading. p1 appears in no count and keeps
        // its old rows, because a file that can't be read for now is not a deleted one.
        QCOMPARE(f.index->reconcile(snapshot), (Stats{0, 0, 0, 1}));
        QCOMPARE(f.ids("monday"), QStringList({"p1"}));
    }

    void aVanishedFileStillInTheSnapshotKeepsItsRows()
    {
        ReconcileFixture f;
        f.reconcile();
        // The snapshot still lists p1. The index removes a page when a snapshot no longer has it,
        // so a file missing at the moment of reading leaves its rows alone until the next scan.
        const LibrarySnapshot snapshot = f.snapshot();
        QVERIFY(QFile::remove(f.p1));
        QCOMPARE(f.index->reconcile(snapshot), (Stats{0, 0, 0, 1}));
        QCOMPARE(f.ids("monday"), QStringList({"p1"}));
    }

    void aThousandAndOneNewPagesAreAllIndexed()
    {
        ReconcileFixture f;
        for (int i = 0; i < 1001; ++i)
            LibraryFixture::write(f.root + QStringLiteral("/Work/Ideas/n%1.md").arg(i),
                                  QStringLiteral("---\nid: n%1\ntitle: Note %1\n---\n\nword%1 common\n")
                                      .arg(i)
                                      .toUtf8());
        // The 1001 new pages and the two the library starts with.
        QCOMPARE(f.reconcile(), (Stats{1003, 0, 0, 0}));
        QCOMPARE(f.count("SELECT count(*) FROM fts WHERE fts MATCH 'common'"), 1001);
        // The last page written. A search takes its last word as a prefix, and "word1000" begins
        // no other word here, so one page is the whole answer.
        QCOMPARE(f.ids("word1000"), QStringList({"n1000"}));
    }

    // A quit during the first build of a large library stops it before its next page: the pages written so
    // far stay, later requests do nothing, and the next run's reconcile adds only the rest.
    void aStoppedReconcileKeepsWhatItWroteAndTheNextRunGoesOnFromThere()
    {
        ReconcileFixture f;
        for (int i = 0; i < 8; ++i)
            LibraryFixture::write(f.root + QStringLiteral("/Work/Ideas/n%1.md").arg(i),
                                  QStringLiteral("---\nid: n%1\ntitle: Note %1\n---\n\nword%1\n").arg(i).toUtf8());
        // Taken before the calls are replaced, so that the scan's own reading is not counted among
        // the opened pages.
        const LibrarySnapshot snapshot = f.snapshot();
        // The quit comes while the third page is read.
        struct StopAtThirdPage : FileOps::Calls {
            SearchIndex *index = nullptr;
            int pagesOpened = 0;
            int open(const char *path, int flags, mode_t mode) override
            {
                // Only page files are counted, and the count equals 3 once. The open then goes
                // ahead as usual, so the third page is still read and written, and the run ends
                // before the fourth.
                if (QByteArray(path).endsWith(".md") && ++pagesOpened == 3)
                    index->stop();
                return Calls::open(path, flags, mode);
            }
        } calls;
        calls.index = f.index.get();
        {
            FileOps::ScopedCalls scoped(calls);
            // The last value says that the run stopped short, so the caller can't take three pages
            // for the whole library.
            QCOMPARE(f.index->reconcile(snapshot), (Stats{3, 0, 0, 0, false}));
            QCOMPARE(f.index->reconcile(snapshot), (Stats{0, 0, 0, 0, false}));
            // A rebuild after the stop must not even empty the index: the three pages are still
            // there below.
            QCOMPARE(f.index->rebuild(snapshot), (Stats{0, 0, 0, 0, false}));
        }
        QCOMPARE(f.count("SELECT count(*) FROM pages"), 3);
        // The stop belonged to the old object. The new one opens the same database and is free to
        // work.
        f.index = std::make_unique<SearchIndex>(f.dir.filePath(QStringLiteral("support/index.sqlite")), f.root);
        // Ten pages in all, the eight written here and the first two: three were kept and seven
        // are left to add.
        QCOMPARE(f.index->reconcile(snapshot), (Stats{7, 0, 0, 3}));
        QCOMPARE(f.ids("word7"), QStringList({"n7"}));
    }

    void aRebuildStartsFromNothingAndDropsTheAisRows()
    {
        ReconcileFixture f;
        f.reconcile();
        f.index->write([](SQLiteDB &db) {
            db.run("INSERT INTO todos(page_id, idx, text, done, source) VALUES('p1', 0, 'call', 0, 'claude')");
            db.run("INSERT INTO meta(key, value) VALUES('k', 'v')");
        });
        QCOMPARE(f.index->rebuild(f.snapshot()), (Stats{2, 0, 0, 0}));
        QCOMPARE(f.count("SELECT count(*) FROM todos WHERE source = 'claude'"), 0);
        QCOMPARE(f.count("SELECT count(*) FROM meta"), 1);
        QCOMPARE(f.ids("tuesday"), QStringList({"p2"}));
    }
};

QTEST_GUILESS_MAIN(TestReconcile)
#include "tst_reconcile.moc"
