/*
 * Drives SearchIndex against a real SQLite file and checks what ends up in it. Apart from the
 * tests of path hashing and of an unusable folder, a test builds its own IndexFixture, saves pages
 * through it, then looks at the result through the index's own methods or with SQL on its tables.
 * Writes go through a queue whose futures tell when they have landed, while reads use a connection
 * that refuses changes. Tests that reopen the index first reset the old object, because they alter
 * the file underneath it.
 */
#include "IndexFixture.h"

#include <QTest>

#include <sqlite3.h>

class TestSearchIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theLibraryHashIsFnvFromItsOwnStartInBase36()
    {
        QCOMPARE(SearchIndex::libraryHash(u"abc"), QStringLiteral("3fefj93c8lq0t"));
        // With no characters to mix in, the hash is just its start value in base 36. That start
        // has one digit less than the usual 64-bit FNV offset, so a stock FNV routine would give
        // other hashes.
        QCOMPARE(SearchIndex::libraryHash(u""), QString::number(1469598103934665603ULL, 36));
    }

    void eachLibraryFolderPathGetsItsOwnIndexFile()
    {
        const QString support = QStringLiteral("/support/Velt");
        const QString a = SearchIndex::defaultURL(QStringLiteral("/home/u/Notes"), support);
        QVERIFY(a.startsWith(QStringLiteral("/support/Velt/index-")) && a.endsWith(QStringLiteral(".sqlite")));
        // The `x/..` and the closing `/.` drop out before hashing, so both spellings come down to
        // /home/u/Notes and share one file.
        QCOMPARE(SearchIndex::defaultURL(QStringLiteral("/home/u/x/../Notes/."), support), a);
        QVERIFY(SearchIndex::defaultURL(QStringLiteral("/home/u/Link"), support) != a);
    }

    void aSavedPagesNewWordsAreFoundOnceItsUpdateLands()
    {
        IndexFixture f;
        f.add("p1", "Plan", "Old words only.\n");
        QCOMPARE(f.ids("zeppelin"), QStringList());
        PageInfo page = IndexFixture::info("p1", "Plan", f.pageURL("Plan"));
        f.index->update(page, "nb", "Now a zeppelin appears.\n");
        // The future of the update itself is dropped here. The flush is asked for after it, so
        // once the flush has finished the update must be in the file.
        QFuture<void> landed = f.index->flushAsync();
        QTRY_VERIFY(landed.isFinished());
        QCOMPARE(f.ids("zeppelin"), QStringList({"p1"}));
        // The new text replaces the old one in the full-text table, so words that left the page
        // stop matching.
        QCOMPARE(f.ids("old"), QStringList());
    }

    void aPageRowHoldsItsFactsCountsAndTags()
    {
        IndexFixture f;
        // "work" is given twice on purpose: the page row and the text row keep the list as given,
        // while the tags table holds one row per distinct tag.
        f.add("p1", "Plan", "Intro a == b and ==mark==.\n\n- [ ] open one\n- [x] done one\n- [ ] open two\n",
              {"work", "later", "work"}, [](PageInfo &p) {
                  p.pinned = true;
                  p.parentID = "p0";
                  p.mode = "meeting";
              });
        QCOMPARE(f.rows("SELECT title, tags, pinned, parent, mode, open_todos, done_todos, attachments, notebook_id "
                        "FROM pages"),
                 QList<QStringList>({{"Plan", "work later work", "1", "p0", "meeting", "2", "1", "0", "nb"}}));
        const QString plain = *f.index->plainText("p1");
        // Every `==` is taken out, also the one that marks nothing, which is why "a == b" leaves
        // two spaces between a and b.
        QVERIFY2(plain.startsWith(QStringLiteral("Intro a  b and mark.")), qPrintable(plain));
        QCOMPARE(f.rows("SELECT tag FROM tags ORDER BY tag"), QList<QStringList>({{"later"}, {"work"}}));
        QCOMPARE(f.rows("SELECT tags FROM fts"), QList<QStringList>({{"work later work"}}));
        // idx counts the boxes in page order from 0, open and done ones together.
        QCOMPARE(f.rows("SELECT idx, text, done, source FROM todos ORDER BY idx"),
                 QList<QStringList>({{"0", "open one", "0", "page"}, {"1", "done one", "1", "page"},
                                     {"2", "open two", "0", "page"}}));

        // Ticking a box moves one count from open to done.
        f.add("p1", "Plan", "- [x] open one\n- [x] done one\n- [ ] open two\n");
        QCOMPARE(f.rows("SELECT open_todos, done_todos FROM pages"), QList<QStringList>({{"1", "2"}}));
        f.add("p1", "Plan", "No boxes.\n");
        QCOMPARE(f.rows("SELECT open_todos, done_todos FROM pages"), QList<QStringList>({{"0", "0"}}));
        // A save without boxes must also clear the earlier to-do rows, not just set the two counts
        // to zero.
        QCOMPARE(f.count("SELECT count(*) FROM todos"), 0);
    }

    void savingAgainKeepsTheRowAndReplacesItsTextRow()
    {
        IndexFixture f;
        f.add("p1", "Plan", "first\n");
        f.add("p2", "Other", "second\n");
        const auto rid = f.rows("SELECT rid FROM pages WHERE id = 'p1'");
        f.add("p1", "Plan", "third\n");
        // The text row is found by the page's rid, so a save must update the page row in place; a
        // new rid would part the two.
        QCOMPARE(f.rows("SELECT rid FROM pages WHERE id = 'p1'"), rid);
        QCOMPARE(f.count("SELECT count(*) FROM fts"), 2);
        QCOMPARE(f.rows("SELECT body FROM fts WHERE rowid = " + rid[0][0]), QList<QStringList>({{"third"}}));
    }

    void attachmentsCountVisibleEntriesAndNameTheExtraText()
    {
        IndexFixture f;
        const QString assets = f.root + "/Work/Ideas/Plan.assets";
        // Names that start with a dot are not counted as attachments and stay out of the
        // searchable text.
        IndexFixture::write(assets + "/.advice.json", "{}");
        f.add("p1", "Plan", "text\n");
        QCOMPARE(f.rows("SELECT attachments FROM pages"), QList<QStringList>({{"0"}}));
        QCOMPARE(f.rows("SELECT extra FROM fts"), QList<QStringList>({{""}}));

        IndexFixture::write(assets + "/zebra.png", "x");
        IndexFixture::write(assets + "/Quarterly.pdf", "x");
        QDir().mkpath(assets + "/folder");
        // Folders count as entries too. The order is case-sensitive, with capital Q before small
        // f; ignoring case would put "folder" first.
        QCOMPARE(SearchIndex::attachmentFiles(f.pageURL("Plan")),
                 QStringList({assets + "/Quarterly.pdf", assets + "/folder", assets + "/zebra.png"}));
        // One row of extracted text is put in by hand. The count of 3 below therefore comes from
        // the entries on disk, not from rows in this table.
        f.index->write([&](SQLiteDB &db) {
            db.run("INSERT INTO attachments(page_id, path, kind, text) VALUES('p1', 'a', 'pdf', 'revenue grew')");
        });
        f.add("p1", "Plan", "text\n");
        QCOMPARE(f.rows("SELECT attachments FROM pages"), QList<QStringList>({{"3"}}));
        // The entry names come first, joined by spaces, then the extracted text on a line of its
        // own. That makes a page findable by words that stand only in its attachments.
        QCOMPARE(f.rows("SELECT extra FROM fts"),
                 QList<QStringList>({{"Quarterly.pdf folder zebra.png\nrevenue grew"}}));
        QVERIFY(f.rows("SELECT assets_mtime FROM pages")[0][0].toDouble() > 0);
        QCOMPARE(f.ids("revenue"), QStringList({"p1"}));
    }

    void aiRowsSurviveUpdatesButGoWithThePage()
    {
        IndexFixture f;
        f.add("p1", "Plan", "- [ ] mine\n");
        f.index->write([](SQLiteDB &db) {
            // This row has idx 0 just like the page's own first box, so idx tells rows apart only
            // within one source.
            db.run("INSERT INTO todos(page_id, idx, text, done, source) VALUES('p1', 0, 'call Ann', 0, 'claude')");
            db.run("INSERT INTO vectors(page_id, hash, dim) VALUES('p1', 'h', 3)");
        });
        // Saving rewrites the rows whose source is "page", here from one to two, and must leave
        // rows from other sources and the vectors alone.
        f.add("p1", "Plan", "- [ ] mine\n- [ ] more\n");
        QCOMPARE(f.count("SELECT count(*) FROM todos WHERE source = 'claude'"), 1);
        QCOMPARE(f.count("SELECT count(*) FROM todos WHERE source = 'page'"), 2);
        // removeLocked is called from inside a write and a transaction, so the rows in all six
        // tables go together or not at all.
        f.index->write([&](SQLiteDB &db) { db.transaction([&] { f.index->removeLocked("p1"); }); });
        for (const char *table : {"pages", "fts", "tags", "todos", "attachments", "vectors"})
            QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table)), 0);
    }

    void rowsAndTextsOfUnknownPagesAreNothing()
    {
        IndexFixture f;
        f.add("p1", "Plan", "", {"b", "a"});
        QCOMPARE(f.index->row("nope"), std::nullopt);
        QCOMPARE(f.index->plainText("nope"), std::nullopt);
        // A known page without text gives an empty string, which callers can tell from the nullopt
        // of an unknown page.
        QCOMPARE(f.index->plainText("p1"), QString());
        const auto row = f.index->row("p1");
        QVERIFY(row);
        QCOMPARE(row->title, QStringLiteral("Plan"));
        // Tags come back in the order they were given, not sorted.
        QCOMPARE(row->tags, QStringList({"b", "a"}));
        QCOMPARE(row->created, QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(f.index->pageCount(), 1);
        QFuture<qint64> counted = f.index->pageCountAsync();
        QTRY_VERIFY(counted.isFinished());
        QCOMPARE(counted.result(), 1);
    }

    void anUpdateOfADeletedFileStoresSizeZeroAndNow()
    {
        IndexFixture f;
        // No file is written for this page, so there is no size or modification time on disk to
        // take over.
        const PageInfo page = IndexFixture::info("p1", "Gone", f.pageURL("Gone"));
        const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        f.index->update(page, "nb", "text").waitForFinished();
        const auto stored = f.rows("SELECT size, mtime FROM pages");
        QCOMPARE(stored[0][0], QStringLiteral("0"));
        // Times are stored in seconds; one second of slack allows for rounding.
        QVERIFY(stored[0][1].toDouble() >= before - 1);
    }

    void tagCountsComeMostUsedFirst()
    {
        IndexFixture f;
        f.add("p1", "A", "", {"x", "b"});
        f.add("p2", "B", "", {"x", "a"});
        const auto counts = f.index->tagCounts();
        // Equal counts are ordered by name: a comes before b although b was saved first.
        QCOMPARE(counts, (QList<std::pair<QString, qint64>>{{"x", 2}, {"a", 1}, {"b", 1}}));
        QFuture<QList<std::pair<QString, qint64>>> later = f.index->tagCountsAsync();
        QTRY_VERIFY(later.isFinished());
        QCOMPARE(later.result(), counts);
    }

    void theReaderRefusesWrites()
    {
        IndexFixture f;
        // The error raised inside the callback has to pass through read() to the caller.
        QVERIFY_THROWS_EXCEPTION(SQLiteDB::DBError,
                                 f.index->read([](SQLiteDB &db) { db.run("DELETE FROM pages"); }));
    }

    void anIndexOfAnotherSchemaVersionOpensEmpty()
    {
        IndexFixture f;
        f.add("p1", "Plan", "text\n");
        f.index->write([](SQLiteDB &db) { db.exec("PRAGMA user_version = 3"); });
        // The old index must be closed first. make_unique runs before the assignment frees the old
        // object, so without this two indexes would have the file open at once.
        f.index.reset();
        f.index = std::make_unique<SearchIndex>(f.indexURL, f.root);
        QCOMPARE(f.index->pageCount(), 0);
        // The reopened file carries the current version again, so the next start will not empty it
        // once more.
        QCOMPARE(f.count("PRAGMA user_version"), 4);
        f.add("p1", "Plan", "text\n");
        QCOMPARE(f.ids("text"), QStringList({"p1"}));
    }

    // What the deep pass has yet to look at is kept in the file: a page written again while a pass runs
    // stays due after it, and in an index from before the list was kept every page is due until a pass finished.
    void pagesWrittenForTheDeepPassStayDueUntilItHasLookedAtThem()
    {
        IndexFixture f;
        f.add("p1", "Plan", "text\n");
        f.add("p2", "Goal", "text\n");
        const SearchIndex::WrittenPages written = f.index->writtenPages();
        QCOMPARE(written.ids, std::optional<QSet<QString>>(QSet<QString>{"p1", "p2"}));
        // This write comes after the mark in written.upTo, so forgetting up to that mark drops p2
        // but keeps p1 due.
        f.add("p1", "Plan", "more text\n");
        f.index->forgetWrittenPages(written.upTo);
        QCOMPARE(f.index->writtenPages().ids, std::optional<QSet<QString>>(QSet<QString>{"p1"}));

        f.index->forgetWrittenPages(f.index->writtenPages().upTo);
        // Dropping the table makes the file look like one from before the list was kept.
        f.index->write([](SQLiteDB &db) { db.exec("DROP TABLE deep_due"); });
        f.index.reset();
        f.index = std::make_unique<SearchIndex>(f.indexURL, f.root);
        const SearchIndex::WrittenPages every = f.index->writtenPages();
        // No set at all means every page is due, while an empty set means none is. Mixing them up
        // would skip the whole library.
        QVERIFY(!every.ids);
        QVERIFY(!f.index->writtenPages().ids); // until a pass has finished
        f.index->forgetWrittenPages(every.upTo);
        QCOMPARE(f.index->writtenPages().ids, std::optional<QSet<QString>>(QSet<QString>()));
    }

    void aFileThatIsNoDatabaseIsReplaced()
    {
        IndexFixture f;
        // Closed first, so that no open connection still works on the file while junk is written
        // over it.
        f.index.reset();
        IndexFixture::write(f.indexURL, QByteArray(4096, 'g'));
        IndexFixture::write(f.indexURL + "-wal", "junk");
        f.index = std::make_unique<SearchIndex>(f.indexURL, f.root);
        f.add("p1", "Plan", "text\n");
        QCOMPARE(f.ids("text"), QStringList({"p1"}));
    }

    void aFolderThatCannotHoldTheIndexIsAnError()
    {
        QTemporaryDir dir;
        // A plain file stands where the folder would have to be, so the path fails whatever rights
        // the user running the test has.
        IndexFixture::write(dir.filePath("file"), "x");
        QVERIFY_THROWS_EXCEPTION(VeltError, SearchIndex(dir.filePath("file/index.sqlite"), dir.path()));
    }

    void theGenerationMovesWithEveryUpdateAndTheVocabularyFollows()
    {
        IndexFixture f;
        // Only the difference matters, since the value after opening is not fixed.
        const quint64 start = f.index->generation();
        f.add("p1", "Plan", "alpha\n");
        QCOMPARE(f.index->generation(), start + 1);
        auto terms = [&] {
            QStringList out;
            for (const auto &entry : f.index->vocabulary())
                out.append(entry.term + u'=' + QString::number(entry.pages));
            return out;
        };
        QCOMPARE(terms(), QStringList({"alpha=1", "plan=1"}));
        f.add("p2", "Other", "Alpha Beta\n");
        // Terms are lower-cased, include title words and count pages: "alpha" and "Alpha" on two
        // pages give alpha=2.
        QCOMPARE(terms(), QStringList({"alpha=2", "beta=1", "other=1", "plan=1"}));
    }
};

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_searchindex.moc"
