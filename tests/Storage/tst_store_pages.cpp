/*
 * Runs LibraryStore's page operations on real files in a temporary directory and checks the
 * outcome as file bytes, folder listings and journal entries. init() clears the library and the
 * trash and builds a new store on a clock fixed at kNow, so expected dates can be spelled out in
 * full. Tests that look at the journal first give the store a new FileJournal, so its entries
 * cover only the calls made after that. Disk errors and sync counts come from FileOps::Calls
 * subclasses, which stay installed as long as a ScopedCalls object lives.
 */
#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Storage/FileJournal.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"
#include "Storage/SafeWrite.h"
#include "Support/FailingCalls.h"
#include "Support/LibraryFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace LibraryFiles;

namespace {

// Whole seconds in UTC, because the expected headers show this moment as 2025-03-04T10:20:30Z.
const QDateTime kNow(QDate(2025, 3, 4), QTime(10, 20, 30), Qt::UTC);

// The front text must end with its own line break, as the closing rule is appended directly: "id:
// p\n" gives "---\nid: p\n---\n\nBody\n". The blank line after the closing rule separates header
// and body; readPage() doesn't return it as part of the body.
QByteArray page(const QByteArray &front, const QByteArray &body = "Body\n")
{
    return "---\n" + front + "---\n\n" + body;
}

// Each key with the value it reads as, in key order: what a rewrite must keep, whatever order it writes.
QStringList valuesOf(const YAMLMap &map)
{
    QStringList out;
    // The value is looked up by key and not taken from the entry, so a key without a value comes
    // out as "key=".
    for (const YAMLMap::Entry &e : map.entries)
        out << e.key + u'=' + map.value(e.key).value_or(QString());
    out.sort();
    return out;
}

// Counts the file syncs that reach the disk, from any thread.
class CountingSyncs : public FileOps::Calls {
public:
    std::atomic<int> syncs = 0;
    int fsync(int fd) override
    {
        // Counted before the real call, so a sync that fails counts too. The call is still passed
        // on and its result returned.
        ++syncs;
        return Calls::fsync(fd);
    }
};

} // namespace

// Lets the enum be a column type for QTest::addColumn and QFETCH. It has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(LibraryStore::Writing)

class TestStorePages : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_root;
    QString m_section;
    // Declared before m_store and so destroyed after it: the clock outlives the store that was
    // built with it.
    ManualClock m_clock{kNow};
    std::unique_ptr<LibraryStore> m_store;

    // Usable only once init() has made the store.
    LibraryStore &store() { return *m_store; }

private Q_SLOTS:
    // Qt Test calls this before each test function, and again before each data row, so rows can
    // reuse the same file names.
    void init()
    {
        m_root = m_dir.path() + "/Library";
        // m_dir lives as long as the test object, so files of an earlier test would still be here.
        // A leftover Trip.md, for one, would turn the next "Trip" into "Trip 2.md".
        QDir(m_root).removeRecursively();
        QDir(m_dir.path() + "/Trash").removeRecursively();
        m_section = m_root + "/Work/Ideas";
        QVERIFY(QDir().mkpath(m_section));
        m_store = std::make_unique<LibraryStore>(m_root, m_clock);
        // Trashed files go to a folder inside m_dir, where trashPage() can list and count them.
        m_store->trashOverride = m_dir.path() + "/Trash";
    }

    void createPageNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expectedFile");
        QTest::addColumn<QString>("expectedTitle");

        // The title is trimmed, and ':' and '/' each become '-' in the file name, giving "Plan- Q3
        // - Q4". The existing file differs only in the case of its first letter, which still
        // counts as a clash, so " 2" is added. The title in the header keeps its own characters
        // and is quoted because of the ": ".
        QTest::newRow("clash after cleaning") << "  Plan: Q3 / Q4  " << QStringList{"plan- Q3 - Q4.md"}
                                              << "Plan- Q3 - Q4 2.md" << "\"Plan: Q3 / Q4\"";
        QTest::newRow("empty title") << "" << QStringList{} << "Untitled.md" << "Untitled";
        // No Trip.md exists, but a page of that name would take over the attachments in
        // Trip.assets, so the file is numbered. The title stays "Trip": the number belongs to the
        // file name only.
        QTest::newRow("attachment folder takes the name")
            << "Trip" << QStringList{"Trip.assets/"} << "Trip 2.md" << "Trip";
    }

    void createPageNames()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, existing);
        QFETCH(QString, expectedFile);
        QFETCH(QString, expectedTitle);
        for (const QString &name : existing) {
            // In the data rows a trailing slash marks a folder; other names become files.
            if (name.endsWith('/'))
                QVERIFY(QDir().mkpath(m_section + "/" + name));
            else
                put(m_section + "/" + name, "no front matter\n");
        }
        const auto [url, id] = store().createPage({.title = title}, m_section);
        QCOMPARE(url, m_section + "/" + expectedFile);
        // raw() gives the value as it stands in the file, so the expected title includes the
        // quotes.
        QCOMPARE(PageDocument::parse(QString::fromUtf8(contentOf(url))).meta.raw(u"title"),
                 std::optional<QString>(expectedTitle));
        // No id was passed in, so the store made one; its value can't be known here, only its
        // length.
        QCOMPARE(id.size(), 36);
    }

    void createPageFrontMatter()
    {
        put(m_section + "/A.md", page("id: a\norder: 3\n"));
        put(m_section + "/B.md", page("id: b\norder: 7\n"));
        // The hidden page and the text file carry higher orders than the two real pages, so
        // counting either would show. The highest order that counts is 7, which gives the new page
        // 8.
        put(m_section + "/.hidden.md", page("id: h\norder: 50\n"));
        put(m_section + "/Notes.txt", page("id: t\norder: 60\n"));

        LibraryStore::NewPage newPage;
        newPage.title = "Trip";
        newPage.body = "# Trip\n";
        newPage.id = "P-1";
        newPage.parentID = "PARENT";
        // Tags are written without the leading '#', trimmed and in lower case: "#Work" becomes
        // work and " Travel " becomes travel.
        newPage.tags = {"#Work", " Travel "};
        newPage.created = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
        newPage.mode = "meeting";
        // An extra key that matches a standard one replaces its value in place, so "Chosen" wins
        // over "Trip". The others follow the standard keys in alphabetical order, alpha before
        // zeta, and "a: b" is quoted because it holds a colon and a space.
        newPage.extra = {{"zeta", "z"}, {"alpha", "a: b"}, {"title", "Chosen"}};

        store().journal = std::make_shared<FileJournal>();
        const auto [url, id] = store().createPage(newPage, m_section);
        QCOMPARE(id, QString("P-1"));
        QCOMPARE(contentOf(url), QByteArray("---\nid: P-1\ntitle: Chosen\ncreated: 2025-01-02T03:04:05Z\n"
                                            "modified: 2025-01-02T03:04:05Z\ntags: [work, travel]\norder: 8\n"
                                            "parent: PARENT\nmode: meeting\nalpha: \"a: b\"\nzeta: z\n---\n\n# Trip\n"));
        // The file's date is the page's; the journal keeps the same date for a redo.
        QCOMPARE(mtimeOf(url), *newPage.created);
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), QStringList{"write"});
        const auto &write = std::get<FileJournal::Write>(store().journal->entries().front());
        // The page is new, so the entry has no earlier content.
        QVERIFY(!write.before.data);
        // The journal counts in nanoseconds and QDateTime in milliseconds, hence the factor of
        // 1000000.
        QCOMPARE(write.after.modifiedNanoseconds, newPage.created->toMSecsSinceEpoch() * 1000000);

        // Without dates: now; tags always written; first page of an empty section is 0.
        const QString empty = m_root + "/Work/Empty";
        QVERIFY(QDir().mkpath(empty));
        const auto [plain, plainID] = store().createPage({.title = "Plain"}, empty);
        QCOMPARE(contentOf(plain), "---\nid: " + plainID.toUtf8() +
                                       "\ntitle: Plain\ncreated: 2025-03-04T10:20:30Z\nmodified: 2025-03-04T10:20:30Z\n"
                                       "tags: []\norder: 0\n---\n\n");

        // Caught by hand because the wording is checked as well as the type. The sentence names
        // only the last part of the path.
        try {
            store().createPage({.title = "X"}, m_root + "/Work/Gone");
            QFAIL("created a page in a missing section");
        } catch (const LibraryStore::StoreError &error) {
            QCOMPARE(error.sentence(), QString("Gone no longer exists on disk."));
        }
    }

    void readPageCleansLineEnds()
    {
        put(m_section + "/Clean.md", page("id: a\ntitle: T\n", "line one\nline two\n"));
        // The same page as Clean.md, but with a byte order mark and CR LF line ends. Both must
        // read as equal header and body.
        put(m_section + "/Windows.md", "\xEF\xBB\xBF---\r\nid: a\r\ntitle: T\r\n---\r\n\r\nline one\r\nline two\r\n");
        const PageDocument windows = store().readPage(m_section + "/Windows.md");
        const PageDocument clean = store().readPage(m_section + "/Clean.md");
        QCOMPARE(windows.meta, clean.meta);
        QCOMPARE(windows.body, clean.body);
        // A CR without an LF is not treated as a line end and stays in the body.
        put(m_section + "/Lone.md", "a\rb\n");
        QCOMPARE(store().readPage(m_section + "/Lone.md").body, QString("a\rb\n"));

        try {
            store().readPage(m_section + "/Plan.md");
            QFAIL("read a missing page");
        } catch (const LibraryStore::StoreError &error) {
            QCOMPARE(error.sentence(), QString("Plan.md no longer exists on disk."));
        }
        // The byte E9 followed by a line break is not valid UTF-8. Reading must throw: if the byte
        // were replaced by a substitute character, the next save would put that in the file for
        // good.
        put(m_section + "/Latin.md", "caf\xE9\n");
        QVERIFY_THROWS_EXCEPTION(VeltError, store().readPage(m_section + "/Latin.md"));
    }

    void writePageKeepsKeysAndReportsReadOnly()
    {
        const QString url = m_section + "/Plan.md";
        put(url, page("id: p\nmodified: 2020-01-01T00:00:00Z\n"));
        PageDocument document = store().readPage(url);
        document.body = "New body\n";
        store().journal = std::make_shared<FileJournal>();
        store().writePage(document, url);
        // writePage() saves the document as given: "modified" keeps its 2020 date although the
        // clock stands in 2025. Only the body differs.
        QCOMPARE(contentOf(url), page("id: p\nmodified: 2020-01-01T00:00:00Z\n", "New body\n"));

        FailingCalls calls;
        // The access check is made to fail, so the result doesn't depend on file permissions or on
        // the user who runs the tests.
        calls.accessError = EACCES;
        FileOps::ScopedCalls scoped(calls);
        document.body = "Lost?\n";
        try {
            store().writePage(document, url);
            QFAIL("wrote a read-only page");
        } catch (const SafeWrite::Failure &failure) {
            QCOMPARE(failure.kind(), SafeWrite::Failure::Kind::readOnly);
        }
        QCOMPARE(contentOf(url), page("id: p\nmodified: 2020-01-01T00:00:00Z\n", "New body\n"));
        // Still the one entry of the first save: a refused write records nothing.
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), QStringList{"write"});
    }

    // Another program rewrites the page while an edit of its header is under way, once or every time.
    void aHeaderEditNeverWritesOverAnotherProgramsChange_data()
    {
        QTest::addColumn<int>("outsideChanges");
        QTest::newRow("once: edited again on top of it") << 1;
        // The count has to be higher than the number of attempts rewritePage() makes. Otherwise a
        // late attempt would go undisturbed and succeed, and no exception would come.
        QTest::newRow("every time: left as that program wrote it") << 100;
    }
    void aHeaderEditNeverWritesOverAnotherProgramsChange()
    {
        QFETCH(int, outsideChanges);
        const QString url = m_section + "/Plan.md";
        put(url, page("id: p\n", "Ours\n"));
        store().journal = std::make_shared<FileJournal>();
        int edits = 0;
        // Plays both sides. It edits the document the store has already read, then replaces the
        // file on disk before the store can write its result.
        auto tagAndInterfere = [&](PageDocument &doc) {
            doc.meta.setList("tags", QStringList{"work"});
            // The counter goes up inside the test, so the first outside text is "Theirs 1", and
            // afterwards edits equals the number of times the store asked for the edit.
            if (edits++ < outsideChanges)
                put(url, page("id: p\n", "Theirs " + QByteArray::number(edits) + "\n"));
            return true;
        };
        if (outsideChanges == 1) {
            QVERIFY(store().rewritePage(url, tagAndInterfere));
            // The first edit was based on "Ours" and is dropped; the second ran on the other
            // program's text. The result has both the new tag and "Theirs 1".
            QCOMPARE(contentOf(url), page("id: p\ntags: [work]\n", "Theirs 1\n"));
            QCOMPARE(LibraryFiles::journalKinds(*store().journal), QStringList{"write"});
        } else {
            QVERIFY_THROWS_EXCEPTION(VeltError, store().rewritePage(url, tagAndInterfere));
            // Here edits is the number of the last attempt, so the file must hold exactly what was
            // put there during that attempt, without the tag.
            QCOMPARE(contentOf(url), page("id: p\n", "Theirs " + QByteArray::number(edits) + "\n"));
            QCOMPARE(LibraryFiles::journalKinds(*store().journal), QStringList());
        }
        // Hidden files are listed too, so a temporary file left behind by a dropped attempt would
        // show up.
        QCOMPARE(QDir(m_section).entryList(QDir::Files | QDir::Hidden), QStringList{"Plan.md"});
    }

    // Saving a page through the store must not change what the scanner reads of it (its id, title, dates
    // and tags), and the store must read the header as the scanner does.
    void savedPagesKeepTheirHeader_data()
    {
        QTest::addColumn<QByteArray>("file");
        // Each row mixes these keys with one oddity of layout. The id stays P1 throughout, which
        // the test relies on.
        const QByteArray keys = "id: P1\ntitle: Plan\ncreated: 2024-01-01T00:00:00Z\nmodified: 2024-01-02T00:00:00Z\n"
                                "tags: [work]\n";
        QTest::newRow("value opening with a dash, continued")
            << page(keys + "summary: -5 % budget,\n  agreed by all\n");
        QTest::newRow("dash key line first") << page("- note: keep me\n" + keys + "color: red\n");
        QTest::newRow("indented first key with a colon") << page("  a:b: c\n" + keys);
        QTest::newRow("indented first key with quotes") << page("  \"a\": c\n" + keys);
        QTest::newRow("indented empty key") << page("  : c\n" + keys);
        QTest::newRow("quoted key") << page("\"my key\": v\n" + keys);
        // page() puts the opening rule first, so here the mark sits inside the front matter,
        // directly before "id". In the next row both marks come before the opening rule.
        QTest::newRow("BOM at the first front-matter line") << page("\xEF\xBB\xBF" + keys);
        QTest::newRow("two BOMs before the text") << "\xEF\xBB\xBF\xEF\xBB\xBF" + page(keys);
        QTest::newRow("CR CR LF in the body") << page(keys, "one\r\r\ntwo\r\r\n");
    }
    void savedPagesKeepTheirHeader()
    {
        QFETCH(QByteArray, file);
        const QString url = m_section + "/Plan.md";
        put(url, file);
        // A scanner separate from the store's own, so the store's reading of the header is
        // compared with an independent one.
        LibraryScanner scanner(m_root);
        scanner.adoptsUnknownFiles = false;
        const std::optional<PageInfo> before = scanner.pageInfo(url, "S");
        QVERIFY(before);
        QCOMPARE(before->id, QString("P1"));

        const PageDocument read = store().readPage(url);
        QCOMPARE(read.id(), std::optional<QString>(before->id));
        QCOMPARE(read.tags(), before->tags);

        store().writePage(read, url);
        const QByteArray saved = contentOf(url);
        // Drops what the scanner remembers of the page, so that the comparison below is with the
        // saved file and not with the earlier reading.
        scanner.forgetPage(url);
        QCOMPARE(scanner.pageInfo(url, "S"), before);
        const PageDocument again = store().readPage(url);
        // Compared as sorted pairs, since a save may put the keys in another order.
        QCOMPARE(valuesOf(again.meta), valuesOf(read.meta));
        QCOMPARE(again.body, read.body);
        QCOMPARE(again.byteOrderMark, read.byteOrderMark);
        store().writePage(again, url);
        // The first save may tidy the layout, but a second one must not change a byte; otherwise a
        // page would go on changing each time it is saved.
        QCOMPARE(contentOf(url), saved);
    }

    // "---" twice at the top of a page are two rules of its body, and a save keeps them.
    void twoRulesAtTheTopStayInTheBody()
    {
        const QString url = m_section + "/Rules.md";
        put(url, "---\n---\n\nBody\n");
        PageDocument document = store().readPage(url);
        QVERIFY(document.meta.isEmpty());
        QCOMPARE(document.body, QString("---\n---\n\nBody\n"));
        // With no keys in the header, no front matter block is written, and the file stays as it
        // was.
        store().writePage(document, url);
        QCOMPARE(contentOf(url), QByteArray("---\n---\n\nBody\n"));

        // Once there is a key, a real header goes in front. The two rules must then still read as
        // body and not as a second header.
        document.meta.setRaw("id", "R1");
        store().writePage(document, url);
        QCOMPARE(contentOf(url), page("id: R1\n", "---\n---\n\nBody\n"));
        QCOMPARE(store().readPage(url).body, QString("---\n---\n\nBody\n"));
    }

    void renamePageOnlyFrontMatter()
    {
        const QString url = m_section + "/Q3-Q4.md";
        put(url, page("id: p\ntitle: Q3/Q4\n"));
        store().journal = std::make_shared<FileJournal>();
        // "Q3/Q4" and "Q3:Q4" both turn into the file name Q3-Q4, so the path stays the same and
        // only the header is written. Unlike writePage(), a rename sets "modified" from the clock.
        QCOMPARE(store().renamePage(url, "Q3:Q4"), url);
        QCOMPARE(contentOf(url), page("id: p\ntitle: \"Q3:Q4\"\nmodified: 2025-03-04T10:20:30Z\n"));
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), QStringList{"write"});

        try {
            // Spaces and tabs alone count as no title.
            store().renamePage(url, " \t ");
            QFAIL("accepted an empty title");
        } catch (const LibraryStore::StoreError &error) {
            QCOMPARE(error.sentence(), QString("A page title can't be empty."));
        }
    }

    void renamePageWithAttachments()
    {
        const QString url = m_section + "/Trip.md";
        // Four ways to mention an attachment: image, link in angle brackets, HTML src and
        // reference definition. The first three follow the rename; the reference definition keeps
        // the old folder name.
        put(url, page("id: p\ntitle: Trip\n",
                      "![map](Trip.assets/map.png)\n[doc](<Trip.assets/a b.pdf>)\n<img src=\"Trip.assets/x.png\">\n"
                      "[ref]: Trip.assets/map.png\n"));
        put(m_section + "/Trip.assets/map.png", "png");
        store().journal = std::make_shared<FileJournal>();
        const QString renamed = store().renamePage(url, "Trip Plans");
        QCOMPARE(renamed, m_section + "/Trip Plans.md");
        QCOMPARE(entries(m_section), (QStringList{"Trip Plans.assets", "Trip Plans.md"}));
        QCOMPARE(store().readPage(renamed).body,
                 QString("![map](Trip%20Plans.assets/map.png)\n[doc](<Trip%20Plans.assets/a b.pdf>)\n"
                         "<img src=\"Trip%20Plans.assets/x.png\">\n[ref]: Trip.assets/map.png\n"));
        // The order matters to anyone who replays or undoes the journal: the attachment folder
        // moves first, then the page's text is written under its old name, and the page file moves
        // last.
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), (QStringList{"move", "write", "move"}));
    }

    void renamePageLetterCase()
    {
        put(m_section + "/notes.md", page("id: p\ntitle: notes\n"));
        put(m_section + "/notes.assets/a.png", "png");
        // The names differ only in case, so on a disk that ignores case the page would clash with
        // itself. It must become "Notes.md" and not "Notes 2.md", and its attachment folder
        // follows.
        const QString renamed = store().renamePage(m_section + "/notes.md", "Notes");
        QCOMPARE(renamed, m_section + "/Notes.md");
        QCOMPARE(entries(m_section), (QStringList{"Notes.assets", "Notes.md"}));
    }

    void renamePageFailuresHalfWay()
    {
        // The page can't be written after its attachment folder moved: the folder keeps its new
        // name, the page its old name and content, and the move stays recorded.
        const QString url = m_section + "/Trip.md";
        const QByteArray original = page("id: p\ntitle: Trip\n", "![m](Trip.assets/m.png)\n");
        put(url, original);
        put(m_section + "/Trip.assets/m.png", "png");
        store().journal = std::make_shared<FileJournal>();
        FailingCalls calls;
        // Opening a file fails but moving one doesn't, so the rename gets past the attachment
        // folder and stops at writing the page.
        calls.openError = ENOSPC;
        {
            // The inner block ends the simulated error before the checks and the later setup touch
            // the disk.
            FileOps::ScopedCalls scoped(calls);
            QVERIFY_THROWS_EXCEPTION(SafeWrite::Failure, store().renamePage(url, "Road"));
        }
        QCOMPARE(entries(m_section), (QStringList{"Road.assets", "Trip.md"}));
        QCOMPARE(contentOf(url), original);
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), QStringList{"move"});

        // Moving the attachment folder fails: nothing changes.
        calls.openError = 0;
        // Now the move itself is refused. With openError back at 0, this is the only failure left.
        calls.noReplaceError = EACCES;
        store().journal = std::make_shared<FileJournal>();
        // Puts the folder back through Qt and not through the store, so the new journal stays
        // empty until the rename under test.
        QVERIFY(QDir().rename(m_section + "/Road.assets", m_section + "/Trip.assets"));
        {
            FileOps::ScopedCalls scoped(calls);
            QVERIFY_THROWS_EXCEPTION(FileError, store().renamePage(url, "Road"));
        }
        QCOMPARE(entries(m_section), (QStringList{"Trip.assets", "Trip.md"}));
        QCOMPARE(contentOf(url), original);
        QVERIFY(store().journal->isEmpty());
    }

    void movePage()
    {
        const QString other = m_root + "/Work/Other";
        put(other + "/Name.md", page("id: o\norder: 4\n"));
        const QString url = m_section + "/Name.md";
        // The header has a value for each rule checked below: order must change, parent must go
        // and modified must stay.
        put(url, page("id: p\nmodified: 2020-01-01T00:00:00Z\norder: 0\nparent: X\n", "![i](Name.assets/i.png)\n"));
        put(m_section + "/Name.assets/i.png", "png");

        // Within its own folder with no change of parent: nothing written.
        store().journal = std::make_shared<FileJournal>();
        // Leaving out the third argument means the parent is kept, which is different from
        // RemoveParent.
        QCOMPARE(store().movePage(url, m_section), url);
        QVERIFY(store().journal->isEmpty());

        // A change of parent in place: only the page is written.
        QCOMPARE(store().movePage(url, m_section, LibraryStore::SetParent{"Y Z"}), url);
        QCOMPARE(store().readPage(url).meta.raw(u"parent"), std::optional<QString>("Y Z"));
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), QStringList{"write"});

        // Into a folder holding a namesake: numbered, attachments and links follow, placed last.
        store().journal = std::make_shared<FileJournal>();
        // Name.md is taken in the target, so the page becomes "Name 2.md" and its folder "Name
        // 2.assets", written as Name%202.assets in links. The highest order there is 4, so the
        // page gets 5.
        const QString moved = store().movePage(url, other, LibraryStore::RemoveParent{});
        QCOMPARE(moved, other + "/Name 2.md");
        QCOMPARE(entries(other), (QStringList{"Name 2.assets", "Name 2.md", "Name.md"}));
        QCOMPARE(entries(m_section), QStringList{});
        const PageDocument document = store().readPage(moved);
        QCOMPARE(document.body, QString("![i](Name%202.assets/i.png)\n"));
        QCOMPARE(document.meta.intValue(u"order"), std::optional<qint64>(5));
        QVERIFY(!document.meta.contains(u"parent"));
        // Moving a page doesn't count as changing it, so the date stays, whereas a rename updates
        // it.
        QCOMPARE(document.meta.raw(u"modified"), std::optional<QString>("2020-01-01T00:00:00Z"));
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), (QStringList{"move", "write", "move"}));

        // The page is no longer at its old path, so moving it again from there must throw.
        QVERIFY_THROWS_EXCEPTION(LibraryStore::StoreError, store().movePage(url, other));
    }

    void trashPage()
    {
        const QString url = m_section + "/Plan.md";
        put(url, page("id: p\n"));
        put(m_section + "/Plan.assets/a.png", "png");
        // Begins with the same letters as Plan.md but is a different page, so it must stay behind.
        put(m_section + "/Planet.md", page("id: q\n"));
        store().journal = std::make_shared<FileJournal>();
        store().trash(url);
        QCOMPARE(entries(m_section), QStringList{"Planet.md"});
        QCOMPARE(entries(m_dir.path() + "/Trash").size(), 2);
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), (QStringList{"trash", "trash"}));
        // The attachment folder goes to the trash before the page, each with an entry of its own.
        const auto &first = std::get<FileJournal::Trash>(store().journal->entries().front());
        QCOMPARE(first.from, m_section + "/Plan.assets");
        QVERIFY(QFileInfo(first.to + "/a.png").isFile());

        try {
            store().trash(url);
            QFAIL("trashed a missing page");
        } catch (const LibraryStore::StoreError &error) {
            QCOMPARE(error.sentence(), QString("Plan.md no longer exists on disk."));
        }

        // A folder goes whole.
        store().trash(m_root + "/Work");
        QVERIFY(!QFileInfo::exists(m_root + "/Work"));
    }

    void pageOrderWritesOnlyChanges()
    {
        put(m_section + "/A.md", page("id: a\norder: 0\n"));
        put(m_section + "/B.md", page("id: b\norder: 1\nmodified: 2020-01-01T00:00:00Z\n"));
        put(m_section + "/C.md", "no front matter\n");
        store().journal = std::make_shared<FileJournal>();
        // A is already 0 and B already 1, matching their places in the list, so neither file is
        // touched.
        store().setPageOrder({m_section + "/A.md", m_section + "/B.md"});
        QVERIFY(store().journal->isEmpty());

        // All three change: C gets 0, A goes from 0 to 1 and B from 1 to 2.
        store().setPageOrder({m_section + "/C.md", m_section + "/A.md", m_section + "/B.md"});
        QCOMPARE(LibraryFiles::journalKinds(*store().journal), (QStringList{"write", "write", "write"}));
        // A page without front matter gains a header with the order alone; no id or title is made
        // up for it.
        QCOMPARE(contentOf(m_section + "/C.md"), page("order: 0\n", "no front matter\n"));
        // The order key now comes after "modified", because a save writes the keys in its own
        // sequence. The date itself is kept.
        QCOMPARE(contentOf(m_section + "/B.md"), page("id: b\nmodified: 2020-01-01T00:00:00Z\norder: 2\n"));

        // The first failure ends the loop; earlier pages keep their new order.
        store().journal = std::make_shared<FileJournal>();
        // B is written as 0, then the missing page at place 1 throws. A would have become 2 but
        // isn't reached, so it keeps the 1 from the call before.
        QVERIFY_THROWS_EXCEPTION(LibraryStore::StoreError,
                                 store().setPageOrder({m_section + "/B.md", m_section + "/Gone.md", m_section + "/A.md"}));
        QCOMPARE(store().readPage(m_section + "/B.md").meta.intValue(u"order"), std::optional<qint64>(0));
        QCOMPARE(store().readPage(m_section + "/A.md").meta.intValue(u"order"), std::optional<qint64>(1));
    }

    void attachments()
    {
        const QString url = m_section + "/My Notes.md";
        put(url, page("id: p\n"));
        store().journal = std::make_shared<FileJournal>();
        // The result is a link relative to the page's folder, percent-encoded for use in Markdown.
        // The file on disk keeps the plain name, as the check of "image 2.png" shows.
        QCOMPARE(store().addAttachment(url, "one", "image.png"), QString("My%20Notes.assets/image.png"));
        QCOMPARE(store().addAttachment(url, "two", "image.png"), QString("My%20Notes.assets/image%202.png"));
        // Parentheses are encoded along with the spaces, since a ')' could end a Markdown link
        // early. The é becomes its two UTF-8 bytes, %C3%A9.
        QCOMPARE(store().addAttachment(url, "three", "photo (1) é.png"),
                 QString("My%20Notes.assets/photo%20%281%29%20%C3%A9.png"));
        // '/' and ':' become '-', so a suggested name can't lead into a subfolder.
        QCOMPARE(store().addAttachment(url, "four", "a/b:c"), QString("My%20Notes.assets/a-b-c"));
        QCOMPARE(contentOf(m_section + "/My Notes.assets/image 2.png"), QByteArray("two"));

        put(m_dir.path() + "/source/Scan.PDF", "pdf bytes");
        put(m_dir.path() + "/source/empty", "");
        QCOMPARE(store().addAttachmentCopying(url, m_dir.path() + "/source/Scan.PDF"),
                 QString("My%20Notes.assets/Scan.PDF"));
        QCOMPARE(contentOf(m_section + "/My Notes.assets/Scan.PDF"), QByteArray("pdf bytes"));
        QCOMPARE(store().addAttachmentCopying(url, m_dir.path() + "/source/empty"), QString("My%20Notes.assets/empty"));
        QCOMPARE(contentOf(m_section + "/My Notes.assets/empty"), QByteArray());
        // Adding attachments is not journaled, neither from bytes nor by copying.
        QVERIFY(store().journal->isEmpty());
        QVERIFY_THROWS_EXCEPTION(VeltError, store().addAttachmentCopying(url, m_dir.path() + "/source/missing"));

        // A full disk leaves the folder but no partial file.
        FailingCalls calls;
        calls.writeError = ENOSPC;
        // Two of the five bytes get through before the error, so a partial file really exists for
        // the store to remove.
        calls.bytesBeforeWriteError = 2;
        FileOps::ScopedCalls scoped(calls);
        QVERIFY_THROWS_EXCEPTION(SafeWrite::Failure, store().addAttachment(m_section + "/Other.md", "12345", "x.bin"));
        QCOMPARE(entries(m_section + "/Other.assets"), QStringList{});
    }

    void changedPagesLeaveTheCache()
    {
        const QString a = m_section + "/A.md";
        const QString b = m_section + "/B.md";
        const QString c = m_section + "/C.md";
        for (const QString &url : {a, b, c})
            put(url, page("id: " + QFileInfo(url).baseName().toUtf8() + "\ntitle: T\ncreated: 2020-01-01T00:00:00Z\n"));
        // Reading each page through the store's scanner fills the cache that the steps below empty
        // again.
        for (const QString &url : {a, b, c})
            QVERIFY(store().scanner().pageInfo(url, "S"));

        store().writePage(store().readPage(a), a);
        // Only the page that was written leaves the cache; the others needn't be read again.
        QCOMPARE(store().scanner().cachedPaths(), (QSet<QString>{b, c}));
        store().renamePage(b, "Renamed");
        QCOMPARE(store().scanner().cachedPaths(), QSet<QString>{c});
        // Caches the page under its new name, so that the last step can show that a move drops it
        // too.
        QVERIFY(store().scanner().pageInfo(m_section + "/Renamed.md", "S"));
        store().trash(c);
        QCOMPARE(store().scanner().cachedPaths(), QSet<QString>{m_section + "/Renamed.md"});
        store().movePage(m_section + "/Renamed.md", m_root + "/Work");
        // Neither the old path nor the new one is cached; the moved page is read again when next
        // asked for.
        QCOMPARE(store().scanner().cachedPaths(), QSet<QString>{});
    }

    void assetLinkRewrite_data()
    {
        QTest::addColumn<QString>("body");
        // Both names are given without ".assets"; rewrite() looks for the folder that belongs to
        // the name.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("expected");

        QTest::newRow("image, encoded old")
            << "![a](Old%20Trip.assets/a.png)" << "Old Trip" << "New" << "![a](New.assets/a.png)";
        QTest::newRow("unencoded old") << "![a](Old Trip.assets/a.png)" << "Old Trip" << "New" << "![a](New.assets/a.png)";
        // Only the folder name is replaced and encoded. The rest of the path, "x y.pdf", stays as
        // it was written.
        QTest::newRow("angle brackets get encoded")
            << "[d](<Trip.assets/x y.pdf>)" << "Trip" << "Trip Plans" << "[d](<Trip%20Plans.assets/x y.pdf>)";
        QTest::newRow("html src") << "<img src=\"Trip.assets/m.png\">" << "Trip" << "Road"
                                  << "<img src=\"Road.assets/m.png\">";
        // Plain text, reference definitions and paths starting with "./" are left alone.
        QTest::newRow("other mentions stay")
            << "see Trip.assets/m.png and [r]: Trip.assets/m.png and ](./Trip.assets/m.png)" << "Trip" << "Road"
            << "see Trip.assets/m.png and [r]: Trip.assets/m.png and ](./Trip.assets/m.png)";
        QTest::newRow("case-sensitive") << "![a](trip.assets/a.png)" << "Trip" << "Road" << "![a](trip.assets/a.png)";
        // Without encoding, the ')' in "Trip (2)" would close the link too early.
        QTest::newRow("parentheses are encoded")
            << "![a](Trip.assets/a.png)" << "Trip" << "Trip (2)" << "![a](Trip%20%282%29.assets/a.png)";
    }

    void assetLinkRewrite()
    {
        QFETCH(QString, body);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, expected);
        QCOMPARE(AssetLinks::rewrite(body, from, to), expected);
    }

    void aStoreMadeToWriteOutOfSightWaitsForTheDiskOnlyWhenAskedASyncedOneAtOnce_data()
    {
        QTest::addColumn<LibraryStore::Writing>("writing");
        QTest::newRow("synced") << LibraryStore::Writing::synced;
        QTest::newRow("out of sight") << LibraryStore::Writing::outOfSight;
    }
    void aStoreMadeToWriteOutOfSightWaitsForTheDiskOnlyWhenAskedASyncedOneAtOnce()
    {
        QFETCH(LibraryStore::Writing, writing);
        const QString building = store().createBuildingFolder();
        // A second store on the same library, in the mode under test. The building folder itself
        // comes from the ordinary store.
        LibraryStore writer(m_root, m_clock, writing);
        const QString section = writer.createFolder("Notes", building, FolderKind::section);
        Naming::Folder names(section);
        const LibraryStore::CreatedPage named = writer.namePage("Trip", section, names);
        // Built from text with the id that namePage() handed out, as the page doesn't exist on
        // disk yet.
        const PageDocument doc = PageDocument::parse("---\nid: " + named.id + "\n---\n\nPacking list\n");

        // Counting starts after the section was created, so any syncs made for it don't enter the
        // first count.
        CountingSyncs calls;
        FileOps::ScopedCalls guard(calls);
        writer.writePage(doc, named.url);
        writer.addAttachment(named.url, "bytes", "map.png");
        // The content can be read back at once in both modes; only the wait for the disk differs.
        QCOMPARE(contentOf(named.url), doc.serialized().toUtf8());
        const bool outOfSight = writing == LibraryStore::Writing::outOfSight;
        // Out of sight, not one sync may have happened by now; in synced mode there must be at
        // least one.
        QCOMPARE(calls.syncs == 0, outOfSight);
        // Kept so that the syncs made by syncWritten() can be counted apart from those made while
        // writing.
        const int written = calls.syncs;
        writer.syncWritten(building, {});
        // The page, the picture and the section's own file, made out of sight too (their folders are synced
        // past this seam).
        QCOMPARE(calls.syncs - written, outOfSight ? 3 : 0);
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestStorePages)
#include "tst_store_pages.moc"
