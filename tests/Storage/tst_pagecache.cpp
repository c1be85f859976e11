/*
 * Checks how LibraryScanner turns a folder of Markdown files into pages, by writing real files to
 * a temporary folder, scanning them and then comparing both the returned PageInfo values and the
 * bytes left on disk. Files whose front matter lacks a usable id, title or created date get
 * repaired in place, and the tests pin what such a repair may change and what must survive it.
 * Other tests cover the cache: a page is read again when its file's stamp changes, and otherwise
 * served from memory. Several tests scan more than once with the same scanner, since the order of
 * writes, timestamps and scans is what they test.
 */
#include "Storage/DateCoding.h"
#include "Storage/LibraryScanner.h"

#include "Platform/FileOps.h"
#include "Support/FailingCalls.h"
#include "Support/PageFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace PageFiles;
using namespace Qt::Literals::StringLiterals;

namespace {

// Front matter that needs no repair: id, title and a readable created date are all there. It ends
// with the blank line that separates the front matter from the body, so a test appends its body
// text directly. Files built from it share the id P1, which makes two of them in one section
// duplicates.
const QByteArray kComplete = "---\nid: P1\ntitle: Plan\ncreated: 2024-01-02T03:04:05Z\nmodified: 2024-02-03T04:05:06Z\n---\n\n";

// Keeps the scanner's order and any repeated ids, so a comparison with a list also checks sorting
// and count.
QStringList ids(const QList<PageInfo> &pages)
{
    QStringList out;
    for (const PageInfo &p : pages)
        out.append(p.id);
    return out;
}

// Takes the file name from the page's path, not from its title, so the spelling on disk is what
// gets compared.
QStringList names(const QList<PageInfo> &pages)
{
    QStringList out;
    for (const PageInfo &p : pages)
        out.append(QFileInfo(p.url).fileName());
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data fills a table. A failed QVERIFY or QCOMPARE returns only from the function it stands in,
// so inside a lambda it does not end the test.
class TestPageCache : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The folder the current test or row works in, set again by init() before each run. The
    // temporary folder above it is shared by the whole class, so files of earlier tests are still
    // there.
    QString m_section;

private Q_SLOTS:
    // Gives each test function, and each row of it, a folder of its own, so that neither files nor
    // P1 ids left by one run reach the next. The row "blank id" of whatCountsAsComplete, for
    // example, works in whatCountsAsComplete/Section-blank_id.
    void init()
    {
        m_section = m_dir.path() + QStringLiteral("/%1/Section").arg(QTest::currentTestFunction());
        // The tag is null in a test without a data table, and the path then stays without a
        // suffix.
        if (const char *row = QTest::currentDataTag())
            m_section += QStringLiteral("-%1").arg(QString::fromUtf8(row).replace(u' ', u'_'));
        QVERIFY(QDir().mkpath(m_section));
    }

    // A page is a visible file whose name ends in .md in any case. A further suffix, a leading
    // dot, another extension or the bare name "md" rules a file out.
    void whichFilesArePages()
    {
        for (const char *name : {"b.md", "A.MD", "c.Md", "notes.md.bak", ".hidden.md", "plain.txt", "md"})
            QVERIFY(put(m_section + u'/' + QString::fromLatin1(name), kComplete));
        // A folder with a matching name must not be listed, while a symbolic link to a page file
        // must be.
        QVERIFY(QDir().mkpath(m_section + QStringLiteral("/Folder.md")));
        QVERIFY(QFile::link(m_section + QStringLiteral("/b.md"), m_section + QStringLiteral("/link.md")));

        LibraryScanner scanner(m_dir.path());
        // With adoption off the listing can be checked alone, although all these files carry the
        // same id.
        scanner.adoptsUnknownFiles = false;
        // Plain code point order: upper case first.
        QCOMPARE(names(scanner.pages(m_section, QStringLiteral("S"))),
                 (QStringList{"A.MD", "b.md", "c.Md", "link.md"}));
    }

    // Names beyond ASCII sort by the code points of their composed form, and keep their own spelling in
    // the page's path, on a first scan and on a rescan that hands the section on.
    void namesBeyondAscii()
    {
        // An e followed by a combining acute accent, which composes to U+00E9. Sorted by its raw
        // code points the name would start with U+0065 and come before U+00C9; composed, it comes
        // after.
        const QString decomposed = u"e\u0301cole.md"_s;
        const QStringList files = {u"\u00C9mile.md"_s, u"apple.md"_s, decomposed, u"Zebra.md"_s, u"\u00E9t\u00E9.md"_s};
        const QString root = m_dir.path() + QStringLiteral("/ascii");
        for (const QString &name : files)
            QVERIFY(put(root + QStringLiteral("/N/S/") + name, kComplete));
        LibraryScanner scanner(root);
        scanner.adoptsUnknownFiles = false;
        // The first characters compare as Z U+005A, a U+0061, U+00C9, then U+00E9 twice. The last
        // two names are decided by their second character, c before t.
        const QStringList order = {u"Zebra.md"_s, u"apple.md"_s, u"\u00C9mile.md"_s, decomposed, u"\u00E9t\u00E9.md"_s};
        const LibrarySnapshot first = scanner.scan();
        QCOMPARE(names(first.allPages()), order);
        // A path rebuilt from the composed name could miss the file on a file system that compares
        // names byte by byte, so each returned path has to exist as it is.
        for (const PageInfo &page : first.allPages())
            QVERIFY2(QFileInfo::exists(page.url), qPrintable(page.url));
        QCOMPARE(names(scanner.scan().allPages()), order);
    }

    // A file without front matter gets an id, a title from its file name, and both dates, while
    // its body and its modification time stay as they were to the nanosecond.
    void plainFileGainsFrontMatterAndKeepsItsTime()
    {
        const QString path = m_section + QStringLiteral("/Meeting notes.md");
        // The body contains a rule of its own, so the parse further down also shows that only the
        // first closing line ends the front matter.
        const QByteArray body = "# Notes\n\n- first\n- second\n\n---\n\nafter a rule\n";
        QVERIFY(put(path, body));
        // 1700000000 seconds is 2023-11-14T22:13:20Z, the text expected in the modified line. The
        // nanoseconds have no place in that text and are checked on the file itself.
        QVERIFY(setMtime(path, 1700000000, 123456789));
        // The file the page is written into is a new one; "created" keeps when the user's file was made.
        const std::optional<QDateTime> born = FileOps::birthTime(path);

        LibraryScanner scanner(m_dir.path());
        const QList<PageInfo> pages = scanner.pages(m_section, QStringLiteral("S"));
        QCOMPARE(pages.size(), 1);
        const PageInfo &page = pages.first();

        const QByteArray text = get(path);
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines[0], QByteArray("---"));
        QCOMPARE(lines[1], "id: " + page.id.toUtf8());
        QCOMPARE(lines[2], QByteArray("title: Meeting notes"));
        QVERIFY(lines[3].startsWith("created: "));
        QCOMPARE(lines[4], QByteArray("modified: 2023-11-14T22:13:20Z"));
        QCOMPARE(lines[5], QByteArray("---"));
        // The old text follows the closing line and one blank line, byte for byte.
        QVERIFY(text.endsWith(QByteArray("---\n\n" + body)));
        QCOMPARE(PageDocument::parse(QString::fromUtf8(text)).body, QString::fromUtf8(body));

        const struct timespec after = mtime(path);
        QCOMPARE(after.tv_sec, 1700000000);
        QCOMPARE(after.tv_nsec, 123456789L);

        // 36 characters is the length of a UUID written with hyphens and without braces.
        QCOMPARE(page.id.size(), 36);
        QCOMPARE(page.title, QStringLiteral("Meeting notes"));
        QCOMPARE(page.modified, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        // Not every file system records creation times; without one, only the presence of the
        // created line is checked.
        if (born)
            QCOMPARE(lines[3], "created: " + DateCoding::internet(*born).toUtf8());
    }

    // The front matter lacks a created date, so the file is rewritten. The rewrite has to keep the
    // byte-order mark at the start and use the file's own line ends for the line it adds.
    void byteOrderMarkAndCrlf()
    {
        const QString path = m_section + QStringLiteral("/Windows.md");
        QVERIFY(put(path, "\xEF\xBB\xBF---\r\nid: W1\r\ntitle: From Windows\r\n---\r\n\r\nLine one\r\nLine two\r\n"));

        LibraryScanner scanner(m_dir.path());
        const QList<PageInfo> pages = scanner.pages(m_section, QStringLiteral("S"));
        QCOMPARE(ids(pages), QStringList{"W1"});
        QCOMPARE(pages.first().title, QStringLiteral("From Windows"));

        const QByteArray text = get(path);
        QVERIFY(text.startsWith("\xEF\xBB\xBF---\r\nid: W1\r\ntitle: From Windows\r\ncreated: "));
        // Equal counts mean that no bare line feed slipped in among the CRLF line ends.
        QCOMPARE(text.count('\n'), text.count("\r\n"));
        QVERIFY(text.endsWith("---\r\n\r\nLine one\r\nLine two\r\n"));
    }

    // A file is left alone when it has a non-blank id, a title key, even an empty one, and a
    // created value that reads as a date. A missing modified key is no reason to write. The title
    // column holds "Page" where the title has to come from the file name Page.md.
    void whatCountsAsComplete_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("title");

        QTest::newRow("complete") << kComplete << false << "Plan";
        QTest::newRow("empty title is a title")
            << QByteArray("---\nid: P1\ntitle:\ncreated: 2024-01-02T03:04:05Z\n---\nx\n") << false << "";
        QTest::newRow("no modified is fine")
            << QByteArray("---\nid: P1\ntitle: T\ncreated: 2024-01-02T03:04:05Z\n---\nx\n") << false << "T";
        QTest::newRow("blank id") << QByteArray("---\nid: \"\"\ntitle: T\ncreated: 2024-01-02T03:04:05Z\n---\nx\n")
                                  << true << "T";
        QTest::newRow("created is no date")
            << QByteArray("---\nid: P1\ntitle: T\ncreated: last week\n---\nx\n") << true << "T";
        QTest::newRow("no title") << QByteArray("---\nid: P1\ncreated: 2024-01-02T03:04:05Z\n---\nx\n") << true
                                  << "Page";
        QTest::newRow("rule, not front matter") << QByteArray("---\n\nJust a rule.\n\n---\n") << true << "Page";
    }
    void whatCountsAsComplete()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, written);
        QFETCH(QString, title);
        const QString path = m_section + QStringLiteral("/Page.md");
        QVERIFY(put(path, content));
        QVERIFY(setMtime(path, 1600000000));
        const auto before = versions(m_section);

        LibraryScanner scanner(m_dir.path());
        const QList<PageInfo> pages = scanner.pages(m_section, QStringLiteral("S"));
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages.first().title, title);
        QVERIFY(!pages.first().id.isEmpty());
        // Compares the state of the folder before and after the scan, so a needless rewrite fails
        // the test even if it produced the same text.
        QCOMPARE(versions(m_section) != before, written);
        if (!written) {
            QCOMPARE(get(path), content);
            // Without a modified key the page takes the file's modification time instead.
            if (!content.contains("modified"))
                QCOMPARE(pages.first().modified, QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
            return;
        }
        const PageDocument doc = PageDocument::parse(QString::fromUtf8(get(path)));
        QCOMPARE(doc.id().value_or(QString()), pages.first().id);
        QVERIFY(doc.created().has_value());
        QCOMPARE(mtime(path).tv_sec, 1600000000);
        // In the row with only rules the whole original text counts as body, so the repair must
        // put new front matter above it and lose none of it.
        QCOMPARE(doc.body, PageDocument::parse(QString::fromUtf8(content)).body);
    }

    // Shows that size and modification time decide whether a file is read again, by changing the
    // text behind the scanner's back while keeping both.
    void unchangedPagesAreNotReadAgain()
    {
        const QString path = m_section + QStringLiteral("/Plan.md");
        QVERIFY(put(path, kComplete + "body"));
        QVERIFY(setMtime(path, 1600000000, 5));
        LibraryScanner scanner(m_dir.path());
        QCOMPARE(ids(scanner.pages(m_section, QStringLiteral("S"))), QStringList{"P1"});

        // Same size, same time, other text: only a read of the file could notice.
        QByteArray other = kComplete + "body";
        // P1 and P2 are equally long, so the size does not give the change away.
        other.replace("id: P1", "id: P2");
        QVERIFY(put(path, other));
        QVERIFY(setMtime(path, 1600000000, 5));
        const QList<PageInfo> cached = scanner.pages(m_section, QStringLiteral("T"));
        QCOMPARE(ids(cached), QStringList{"P1"});
        // The section id comes from the caller on each request and must not be served from the
        // cached page.
        QCOMPARE(cached.first().sectionID, QStringLiteral("T"));

        // One nanosecond is a change.
        QVERIFY(setMtime(path, 1600000000, 6));
        QCOMPARE(ids(scanner.pages(m_section, QStringLiteral("S"))), QStringList{"P2"});

        scanner.forgetAllPages();
        QVERIFY(scanner.cachedPaths().isEmpty());
    }

    // A repair changes the file that was just read. If the cache kept the stamp from before it,
    // the second call would see a changed file and read it again.
    void repairedPagesAreNotReadAgain()
    {
        for (int i = 0; i < 3; ++i)
            QVERIFY(put(m_section + QStringLiteral("/p%1.md").arg(i), "no front matter " + QByteArray::number(i)));
        LibraryScanner scanner(m_dir.path());
        const QList<PageInfo> first = scanner.pages(m_section, QStringLiteral("S"));
        const auto after = versions(m_section);
        QCOMPARE(scanner.pages(m_section, QStringLiteral("S")), first);
        QCOMPARE(versions(m_section), after);
        // The cache entry was stamped after the repair, so a fresh scanner reads the same ids from disk.
        LibraryScanner fresh(m_dir.path());
        QCOMPARE(ids(fresh.pages(m_section, QStringLiteral("S"))), ids(first));
    }

    // Where several files share an id, one keeps it and the others get new ones. A page the cache
    // already knows wins first, then a name that does not look like a copy, then the older file.
    // In the third row neither name is a copy, so b.md wins by age although a.md sorts first.
    void duplicatesInOneSection_data()
    {
        QTest::addColumn<QStringList>("files"); // created in this order; all share one id
        QTest::addColumn<QString>("readFirst"); // a file the cache knows before the others appear
        QTest::addColumn<QString>("keeper");

        QTest::newRow("the copy loses although it is older and sorts first")
            << QStringList{"Plan copy.md", "Plan.md"} << QString() << "Plan.md";
        QTest::newRow("numbered copy in any case")
            << QStringList{"Plan COPY 2.md", "Plan.md"} << QString() << "Plan.md";
        QTest::newRow("older file keeps it") << QStringList{"b.md", "a.md"} << QString() << "b.md";
        QTest::newRow("known page wins over the name")
            << QStringList{"Plan copy.md", "Plan.md"} << "Plan copy.md" << "Plan copy.md";
        // The word "copy" has to stand alone: "My copyist.md" is an ordinary name and keeps the
        // id, although "My copy.md" is older.
        QTest::newRow("copyist is no copy") << QStringList{"My copy.md", "My copyist.md"} << QString()
                                           << "My copyist.md";
    }
    void duplicatesInOneSection()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, readFirst);
        QFETCH(QString, keeper);
        if (!FileOps::birthTime(m_section))
            QSKIP("This file system records no creation times.");

        LibraryScanner scanner(m_dir.path());
        // Scanning this file alone first puts it in the cache as the holder of P1, before a rival
        // exists.
        if (!readFirst.isEmpty()) {
            QVERIFY(put(m_section + u'/' + readFirst, kComplete + "first"));
            QCOMPARE(scanner.pages(m_section, QStringLiteral("S")).size(), 1);
        }
        for (const QString &name : files) {
            if (name != readFirst)
                QVERIFY(put(m_section + u'/' + name, kComplete + name.toUtf8()));
            // Creation times have to differ for age to decide, so the next file is made only once
            // the clock has moved past this one's.
            QVERIFY(waitPastCreationOf(m_section + u'/' + name));
        }
        const QList<PageInfo> pages = scanner.pages(m_section, QStringLiteral("S"));
        QCOMPARE(pages.size(), files.size());
        QSet<QString> seen;
        for (const PageInfo &page : pages) {
            QVERIFY(!seen.contains(page.id));
            seen.insert(page.id);
            const bool isKeeper = QFileInfo(page.url).fileName() == keeper;
            // Exactly the expected file may still carry P1. The next check makes sure a new id was
            // also written to disk and not just handed out in memory.
            QCOMPARE(page.id == QStringLiteral("P1"), isKeeper);
            QCOMPARE(PageDocument::parse(QString::fromUtf8(get(page.url))).id().value_or(QString()), page.id);
        }
    }

    // Giving b.md a new id would mean decoding and rewriting its text, and the byte E9 followed by
    // a space is not valid UTF-8, so that byte would be lost. Both pages therefore keep P1 and
    // neither file is touched.
    void undecodableDuplicateKeepsItsID()
    {
        QVERIFY(put(m_section + QStringLiteral("/a.md"), kComplete + "fine"));
        // Makes a.md clearly the older file, so that b.md is the one that would have to change.
        QVERIFY(waitPastCreationOf(m_section + QStringLiteral("/a.md")));
        QVERIFY(put(m_section + QStringLiteral("/b.md"), kComplete + "caf\xE9 in Latin-1"));
        const auto before = versions(m_section);
        LibraryScanner scanner(m_dir.path());
        QCOMPARE(ids(scanner.pages(m_section, QStringLiteral("S"))), (QStringList{"P1", "P1"}));
        QCOMPARE(versions(m_section), before);
    }

    // Two rows are sized to meet the end of a 4096-byte block. In the longer rule row, 14 bytes
    // before the value plus 4078 make 4092, and a line feed with three dashes fills the block
    // exactly. In the multi-byte row, 17 plus 4078 make 4095, so the first byte of the two-byte
    // character ends one block and its second starts the next.
    void readHeader_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("id"); // empty: no front matter found

        const QByteArray longValue(20000, 'x');
        QTest::newRow("small") << kComplete << "P1";
        QTest::newRow("closing line beyond the first block")
            << QByteArray("---\nid: L1\nnote: " + longValue + "\n---\nbody") << "L1";
        // No line end follows the dashes here; the end of the file closes the line as well.
        QTest::newRow("file ends at the closing dashes") << QByteArray("---\nid: E1\n---") << "E1";
        // The first block ends on "\n---", but the line goes on: it is a longer rule, which is no closing
        // line and makes the block no front matter at all.
        QTest::newRow("a longer rule across the block boundary")
            << QByteArray("---\nid: R1\nx: " + QByteArray(4078, 'a') + "\n-----\n---\n") << QString();
        QTest::newRow("multi-byte character on the block boundary")
            << QByteArray("---\nid: U1\nnote: " + QByteArray(4078, 'a') + "\xC3\xA9\n---\n") << "U1";
        // One undecodable value must not hide the keys around it: the id is still found.
        QTest::newRow("not UTF-8 in the front matter")
            << QByteArray("---\nid: N1\ntitle: caf\xE9\n---\nbody") << "N1";
        QTest::newRow("CRLF") << QByteArray("---\r\nid: C1\r\ntitle: T\r\n---\r\nbody\r\n") << "C1";
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF---\nid: B1\n---\n") << "B1";
        // Two opening lines in a row enclose no keys, so the id below them is body text.
        QTest::newRow("empty front matter") << QByteArray("---\n---\nid: X\n") << QString();
        QTest::newRow("dashes then text") << QByteArray("---x\nid: X\n---\n") << QString();
        QTest::newRow("no front matter") << QByteArray("# Title\n\n---\nid: X\n---\n") << QString();
        QTest::newRow("empty file") << QByteArray() << QString();
        QTest::newRow("never closes") << QByteArray("---\nid: X\n" + QByteArray(300000, 'y')) << QString();
        QTest::newRow("closes only after four million bytes")
            << QByteArray("---\nid: X\nnote: " + QByteArray(4001800, 'z') + "\n---\n") << QString();
    }
    // An id that is absent compares as an empty string, which is how the rows without front matter
    // are recognized. A missing file gives an empty header too, not an error.
    void readHeader()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, id);
        const QString path = m_section + QStringLiteral("/h.md");
        QVERIFY(put(path, content));
        const PageDocument header = LibraryScanner::readHeader(path);
        QCOMPARE(header.id().value_or(QString()), id);
        QVERIFY(LibraryScanner::readHeader(m_section + QStringLiteral("/missing.md")).meta.isEmpty());
    }

    // The header read gives up on front matter that does not close within its limit; the repair must
    // then work from the front matter in the file, not write a fresh one over it.
    void frontMatterBeyondTheHeaderIsKept_data()
    {
        QTest::addColumn<bool>("complete");
        QTest::newRow("complete") << true;
        QTest::newRow("missing created") << false;
    }
    void frontMatterBeyondTheHeaderIsKept()
    {
        QFETCH(bool, complete);
        const QString path = m_section + QStringLiteral("/Huge.md");
        QByteArray content = "---\nid: BIG\ntitle: Huge\n";
        if (complete)
            content += "created: 2024-01-02T03:04:05Z\n";
        // Places the closing line more than 4,100,000 bytes into the file, further than in the
        // readHeader row that already finds no front matter.
        content += "attachment: " + QByteArray(4100000, 'a') + "\n---\n\nThe body.\n";
        QVERIFY(put(path, content));
        QVERIFY(setMtime(path, 1600000000));

        LibraryScanner scanner(m_dir.path());
        const QList<PageInfo> pages = scanner.pages(m_section, QStringLiteral("S"));
        QCOMPARE(ids(pages), QStringList{"BIG"});
        QCOMPARE(pages.first().title, QStringLiteral("Huge"));

        const QByteArray after = get(path);
        // With all needed keys present the file must stay as it is, even though the header read
        // alone could not find them.
        if (complete) {
            QCOMPARE(after, content);
            return;
        }
        const PageDocument doc = PageDocument::parse(QString::fromUtf8(after));
        QCOMPARE(doc.id().value_or(QString()), QStringLiteral("BIG"));
        // The long value has to come through the rewrite at full length, next to the id and title
        // that were already there.
        QCOMPARE(doc.meta.value(u"attachment")->size(), 4100000);
        QVERIFY(doc.created().has_value());
        QCOMPARE(doc.body, QStringLiteral("The body.\n"));
        QCOMPARE(mtime(path).tv_sec, 1600000000);
    }

    // Another program saves the page between the scanner's read and its repair: the save must survive.
    void pageChangedDuringRepairIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<bool>("duplicate");
        QTest::newRow("missing keys") << QByteArray("old text\n") << false;
        QTest::newRow("duplicate id") << kComplete + "old text\n" << true;
    }
    // Covers both reasons for a repair, missing keys and a duplicate id. In the duplicate row
    // Keeper.md is the older file, so Live.md is the one to be given a new id.
    void pageChangedDuringRepairIsLeftAlone()
    {
        QFETCH(QByteArray, original);
        QFETCH(bool, duplicate);
        const QString path = m_section + QStringLiteral("/Live.md");
        if (duplicate)
            QVERIFY(put(m_section + QStringLiteral("/Keeper.md"), kComplete));
        QVERIFY(waitPastCreationOf(m_section + QStringLiteral("/Keeper.md")));
        QVERIFY(put(path, original));
        // Has an id and a title but no created date, so the following scan has a reason to repair
        // it.
        const QByteArray saved = "---\nid: OTHER\ntitle: Saved\n---\nnew text written meanwhile\n";

        LibraryScanner scanner(m_dir.path());
        int calls = 0;
        // Runs just before the scanner writes a repair. Only calls for Live.md are counted, and
        // only the first one replaces the file; on the later scan the count is already 1, so that
        // repair goes through undisturbed.
        scanner.beforeRepairWrite = [&](const QString &p) {
            if (p == path && calls++ == 0)
                QVERIFY(put(path, saved));
        };
        scanner.pages(m_section, QStringLiteral("S"));
        // One call means the scanner did try to repair the file and did not try again within the
        // same scan.
        QCOMPARE(calls, 1);
        QCOMPARE(get(path), saved);

        // The next scan sees the change and repairs the new text.
        const QList<PageInfo> pages = scanner.pages(m_section, QStringLiteral("S"));
        const PageDocument doc = PageDocument::parse(QString::fromUtf8(get(path)));
        QCOMPARE(doc.id().value_or(QString()), QStringLiteral("OTHER"));
        QVERIFY(doc.created().has_value());
        QVERIFY(doc.body.startsWith(u"new text written meanwhile"));
        QVERIFY(ids(pages).contains(QStringLiteral("OTHER")));
    }

    // When the repair cannot be written, the new id lives only in the cache. Repeated requests
    // must return that same id, or the page would change identity on each scan.
    void failedRepairHoldsInMemory()
    {
        const QString path = m_section + QStringLiteral("/Locked.md");
        QVERIFY(put(path, "text\n"));
        FailingCalls failing;
        failing.openError = EACCES;
        // Stays in force until the function returns. Locals are destroyed in reverse order, so it
        // ends before the object it was given.
        FileOps::ScopedCalls scope(failing);

        LibraryScanner scanner(m_dir.path());
        const QString id = scanner.pages(m_section, QStringLiteral("S")).value(0).id;
        QVERIFY(!id.isEmpty());
        QCOMPARE(get(path), QByteArray("text\n"));
        QCOMPARE(ids(scanner.pages(m_section, QStringLiteral("S"))), QStringList{id});
        QCOMPARE(scanner.pageInfo(path, QStringLiteral("S"))->id, id);
        // The detour through ".." names the same entry once the path is cleaned up. With the entry
        // gone and no id on disk, the next request has to make up a different one.
        scanner.forgetPage(path + QStringLiteral("/../Locked.md"));
        QVERIFY(scanner.pageInfo(path, QStringLiteral("S"))->id != id);
    }

    // A missing file yields an empty result from both calls, so callers have to check before using
    // the value.
    void pageInfoOfMissingFile()
    {
        LibraryScanner scanner(m_dir.path());
        QVERIFY(!scanner.pageInfo(m_section + QStringLiteral("/gone.md"), QStringLiteral("S")));
        QVERIFY(!FileStamp::of(m_section + QStringLiteral("/gone.md")));
    }

    // Reads every field from one header. 03:04:05 at +02:00 becomes 01:04:05 UTC, a date without a
    // time becomes midnight UTC, and tags are lowercased, lose their leading # and are dropped
    // when empty. The quoted title keeps its outer spaces.
    void pageFields()
    {
        const QString path = m_section + QStringLiteral("/Fields.md");
        QVERIFY(put(path, "---\nid: \"F 1\"\ntitle: '  Spaced  '\ncreated: 2024-01-02T03:04:05+02:00\n"
                          "modified: 2024-03-01\ntags: [Work, \"#Home\", \"\"]\norder: 7\npinned: true\n"
                          "color: blue\nparent: P0\nmode: meeting\n---\nbody\n"));
        LibraryScanner scanner(m_dir.path());
        const std::optional<PageInfo> page = scanner.pageInfo(path, QStringLiteral("S"));
        QVERIFY(page);
        QCOMPARE(page->id, QStringLiteral("F 1"));
        QCOMPARE(page->title, QStringLiteral("  Spaced  "));
        QCOMPARE(page->created, QDateTime(QDate(2024, 1, 2), QTime(1, 4, 5), Qt::UTC));
        QCOMPARE(page->modified, QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(page->tags, (QStringList{"work", "home"}));
        QCOMPARE(page->order.value_or(-1), 7);
        QVERIFY(page->pinned);
        QCOMPARE(page->color.value_or(QString()), QStringLiteral("blue"));
        QCOMPARE(page->parentID.value_or(QString()), QStringLiteral("P0"));
        QCOMPARE(page->mode.value_or(QString()), QStringLiteral("meeting"));
        QCOMPARE(page->url, path);
        QCOMPARE(page->sectionID, QStringLiteral("S"));
    }

    // Most front matter is read straight from its lines, the rest through the full map: a page must come
    // out the same either way.
    void pageFieldsWhateverTheForm_data()
    {
        QTest::addColumn<QByteArray>("front");
        const QByteArray keys = "id: \"F 1\"\ntitle: '  Spaced  '\ncreated: 2024-01-02T03:04:05+02:00\nmodified: 2024-03-01\n"
                                "tags: [Work, \"#Home\", \"\"]\norder: 7\npinned: true\ncolor: blue\nparent: P0\nmode: meeting\n";
        QTest::newRow("one line per key") << keys;
        // Each variant below rewrites the same keys in another form, so the expected values stay
        // the same for all rows.
        QByteArray block = keys;
        block.replace("tags: [Work, \"#Home\", \"\"]", "tags:\n  - Work\n  - \"#Home\"");
        QTest::newRow("block list") << block;
        QByteArray crlf = keys;
        // Only the keys get CRLF; the test adds the dashes around them with plain line feeds, so
        // this row also mixes line ends.
        crlf.replace("\n", "\r\n");
        QTest::newRow("carriage returns") << crlf;
        QByteArray decorated = keys;
        decorated.replace("created: 2024-01-02T03:04:05+02:00", "created: \"2024-01-02T03:04:05+02:00\"");
        decorated.replace("modified: 2024-03-01", "modified: 2024-03-01 # day only");
        // Of two order lines the first counts, so the expected value stays 7.
        decorated.replace("order: 7", "# position\norder: 7\norder: 8");
        QTest::newRow("quotes, comments and a repeated key") << decorated;
    }
    void pageFieldsWhateverTheForm()
    {
        QFETCH(QByteArray, front);
        const QString path = m_section + QStringLiteral("/Fields.md");
        QVERIFY(put(path, "---\n" + front + "---\nbody\n"));
        const auto before = versions(m_section);
        LibraryScanner scanner(m_dir.path());
        const QList<PageInfo> pages = scanner.pages(m_section, QStringLiteral("S"));
        QCOMPARE(pages.size(), 1);
        const PageInfo &page = pages.first();
        QCOMPARE(page.id, QStringLiteral("F 1"));
        QCOMPARE(page.title, QStringLiteral("  Spaced  "));
        QCOMPARE(page.created, QDateTime(QDate(2024, 1, 2), QTime(1, 4, 5), Qt::UTC));
        QCOMPARE(page.modified, QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(page.tags, (QStringList{"work", "home"}));
        QCOMPARE(page.order.value_or(-1), 7);
        QVERIFY(page.pinned);
        QCOMPARE(page.color.value_or(QString()), QStringLiteral("blue"));
        QCOMPARE(page.parentID.value_or(QString()), QStringLiteral("P0"));
        QCOMPARE(page.mode.value_or(QString()), QStringLiteral("meeting"));
        // None of these forms may count as incomplete, or a scan would rewrite a file the user
        // merely formatted differently.
        QCOMPARE(versions(m_section), before);
    }

    // Cache entries keep their pages inside the section's page list. When a rescan builds that list again
    // (pages added before them, changed, removed), each entry must still give its own page.
    void entriesFollowTheirPagesWhenTheListIsRebuilt()
    {
        const QString root = m_dir.path() + QStringLiteral("/rebuilt");
        const QString s = root + QStringLiteral("/N/S");
        // With the return type spelled out, the joined parts become a real QString before their
        // temporaries are gone, even where Qt's string builder makes + return a proxy.
        auto file = [&](const char *name) -> QString { return s + u'/' + QLatin1String(name) + QStringLiteral(".md"); };
        auto text = [](const char *id, const char *title) -> QByteArray {
            return "---\nid: " + QByteArray(id) + "\ntitle: " + title + "\ncreated: 2024-01-01T00:00:00Z\n---\n\n";
        };
        QVERIFY(put(file("b"), text("B", "Bee")));
        QVERIFY(put(file("d"), text("D", "Dee")));
        QVERIFY(put(file("f"), text("F", "Eff")));
        LibraryScanner scanner(root);
        scanner.scan();
        // Kept from before the removal, so the file can later be put back with the very same
        // stamp.
        const struct timespec fTime = mtime(file("f"));

        QVERIFY(put(file("a"), text("A", "Ay")));         // every later page moves down one place
        // The longer title changes the file's size, so the change is noticed whatever the clock's
        // resolution.
        QVERIFY(put(file("d"), text("D", "Dee again")));
        scanner.scan();
        QVERIFY(QFile::remove(file("f")));
        const LibrarySnapshot snap = scanner.scan();
        QCOMPARE(snap.allPages().size(), 3);
        // An entry still pointing at its old place would return a neighbour: with a.md added, b
        // moves from place 0 to 1 and d from 1 to 2.
        for (const PageInfo &page : snap.allPages())
            QCOMPARE(scanner.pageInfo(page.url, page.sectionID), std::optional<PageInfo>(page));
        QCOMPARE(snap.pagesByID.value(QStringLiteral("D")).title, QStringLiteral("Dee again"));

        // The removed page's entry stays; the same file back, same size and time, is found in it.
        QVERIFY(scanner.cachedPaths().contains(file("f")));
        QVERIFY(put(file("f"), text("F", "Eff")));
        QVERIFY(setMtime(file("f"), fTime.tv_sec, fTime.tv_nsec));
        const std::optional<PageInfo> back = scanner.pageInfo(file("f"), QStringLiteral("S"));
        QVERIFY(back);
        QCOMPARE(back->id, QStringLiteral("F"));
        QCOMPARE(back->title, QStringLiteral("Eff"));
        // The scanner that lived through all these changes must agree with a new one that has only
        // seen the final files.
        QCOMPARE(scanner.scan().allPages(), LibraryScanner(root).scan().allPages());
    }
};

QTEST_GUILESS_MAIN(TestPageCache)
#include "tst_pagecache.moc"
