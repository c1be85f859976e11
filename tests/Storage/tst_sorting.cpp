/*
 * Checks the order in which Sorting lists pages, folders and notebooks, and how it nests subpages
 * under their parents. Small builders make the records in memory, with folder details parsed from
 * YAML text, so no library on disk is needed. Page lists go through Sorting::pageRows and come
 * back as ids, with or without depth, for comparison. Folders and notebooks go through
 * Sorting::sorted, while Sorting::key and Sorting::latestPageChange are also checked directly to
 * show where the sort dates come from.
 */
#include "Storage/Sorting.h"

#include <QtTest>

namespace {

// Takes a day of January 2024, so d must lie in 1 to 31; anything else gives an invalid QDateTime.
// The fixed noon in UTC lets a test write the same instant as text, as in 2024-01-10T12:00:00Z for
// day(10).
QDateTime day(int d) { return QDateTime(QDate(2024, 1, d), QTime(12, 0), Qt::UTC); }

// An empty title falls back to the id. Both dates default to day 1, so pages tie on date unless a
// test sets them apart, and the tie-breaking rules then decide.
PageInfo page(const QString &id, const QString &title = {}, int createdDay = 1, int modifiedDay = 1)
{
    PageInfo p;
    p.id = id;
    p.title = title.isEmpty() ? id : title;
    p.created = day(createdDay);
    p.modified = day(modifiedDay);
    return p;
}

PageInfo withOrder(PageInfo p, qint64 order)
{
    p.order = order;
    return p;
}

PageInfo pinned(PageInfo p)
{
    p.pinned = true;
    return p;
}

PageInfo childOf(PageInfo p, const QString &parent)
{
    p.parentID = parent;
    return p;
}

// Keeps just the ids from the rows and drops the depth. It suits pages without a parent;
// subpages() builds its own text to check depth too.
QStringList order(const QList<PageInfo> &pages, SortMode mode)
{
    QStringList out;
    for (const Sorting::PageRow &row : Sorting::pageRows(pages, mode))
        out.append(row.page.id);
    return out;
}

FolderMeta meta(const QString &text) { return FolderMeta::parse(text); }

// The title is taken from the id, not from metaText, so sections that tie on date are ordered by
// their id as title.
SectionInfo section(const QString &id, const QString &metaText, const QList<PageInfo> &pages = {})
{
    SectionInfo s;
    s.id = id;
    s.title = id;
    s.meta = meta(metaText);
    s.pages = pages;
    return s;
}

QStringList ids(const QList<ContainerChild> &children)
{
    QStringList out;
    for (const ContainerChild &c : children)
        out.append(c.id());
    return out;
}

} // namespace

// QTest keeps table cells by metatype, so SortMode is registered for addColumn and QFETCH. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(SortMode)

class TestSorting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pages_data()
    {
        QTest::addColumn<QList<PageInfo>>("pages");
        QTest::addColumn<SortMode>("mode");
        QTest::addColumn<QStringList>("expected");

        // Page a has an order and the earlier dates; b has no order and the later dates. The modes
        // therefore disagree about a and b, while z has to lead regardless.
        const QList<PageInfo> withPin = {withOrder(page("a", "Alpha", 1, 1), 1), page("b", "Beta", 2, 2),
                                         pinned(page("z", "Zulu", 1, 1))};

        // The pinned page is oldest, last by title and has no order, yet it leads in every mode.
        for (SortMode mode : allSortModes()) {
            // Manual puts a first because it has an order, and ascending titles because Alpha
            // precedes Beta. The remaining modes expect b first, by its later date or its later
            // title.
            const bool byTitle = mode == SortMode::manual || mode == SortMode::titleAscending;
            QTest::addRow("pinned first, %s", qPrintable(toRaw(mode)))
                << withPin << mode << (byTitle ? QStringList{"z", "a", "b"} : QStringList{"z", "b", "a"});
        }

        // Ordered pages come first: 1, 2, then the two with order 3, which share day 5 and fall
        // back to title A before B. Unordered pages follow from oldest to newest: n0 and n1 of day
        // 1 by title, then t1 and t2 of day 3, equal in title and so split by id.
        QTest::newRow("manual: orders, then created, title, id")
            << QList<PageInfo>{page("n1", "Later", 1), withOrder(page("o2", "X"), 2), withOrder(page("o1", "Y"), 1),
                               page("n0", "Early", 1), page("t2", "Same", 3), page("t1", "Same", 3),
                               withOrder(page("e2", "B", 5), 3), withOrder(page("e1", "A", 5), 3)}
            << SortMode::manual << QStringList{"o1", "o2", "e1", "e2", "n0", "n1", "t1", "t2"};
        // Digits compare as numbers, so 2 comes before 10; comparing character by character would
        // put "Page 10" ahead of "page 2".
        QTest::newRow("numeric and case-blind titles")
            << QList<PageInfo>{page("1", "Page 10"), page("2", "page 2"), page("3", "Page 1")}
            << SortMode::titleAscending << QStringList{"3", "2", "1"};
        QTest::newRow("accents and case compare the same, then id")
            << QList<PageInfo>{page("B", "Résumé"), page("A", "resume"), page("C", "RESUME")}
            << SortMode::titleAscending << QStringList{"A", "B", "C"};
        // Descending is not the ascending list turned round. That would give B, A, C, but pages
        // with equal titles keep ascending ids here too.
        QTest::newRow("descending keeps ids ascending")
            << QList<PageInfo>{page("B", "résumé"), page("A", "Resume"), page("C", "Apple")}
            << SortMode::titleDescending << QStringList{"A", "B", "C"};
        // Only the date runs downwards. The two pages of day 1 still go Alpha, then Bravo.
        QTest::newRow("created: newest first, ties A to Z")
            << QList<PageInfo>{page("x", "Bravo", 1), page("y", "Alpha", 1), page("w", "Zed", 9)}
            << SortMode::created << QStringList{"w", "y", "x"};
        // Page w was created last, on day 9, but modified first, on day 2, so it would lead if the
        // wrong date were used.
        QTest::newRow("modified: newest first, ties A to Z")
            << QList<PageInfo>{page("x", "Bravo", 1, 4), page("y", "Alpha", 1, 4), page("w", "Zed", 9, 2)}
            << SortMode::modified << QStringList{"y", "x", "w"};
        QTest::newRow("empty") << QList<PageInfo>{} << SortMode::manual << QStringList{};
    }
    void pages()
    {
        QFETCH(QList<PageInfo>, pages);
        QFETCH(SortMode, mode);
        QFETCH(QStringList, expected);
        QCOMPARE(order(pages, mode), expected);
        // Input order never matters.
        QList<PageInfo> reversed(pages.crbegin(), pages.crend());
        // Catches a comparison that calls two different pages equal: a stable sort would then
        // leave them in input order, and one of the two runs would differ.
        QCOMPARE(order(reversed, mode), expected);
    }

    // There is no mode column, since subpages() sorts by ascending title throughout.
    void subpages_data()
    {
        QTest::addColumn<QList<PageInfo>>("pages");
        QTest::addColumn<QStringList>("expected"); // id:depth

        // Rows run depth first: g follows its parent c2 at depth 2 before the next top-level page
        // q. Siblings keep the sort order, so One comes before Two whatever the input order.
        QTest::newRow("children follow their parent")
            << QList<PageInfo>{childOf(page("c2", "Two"), "p"), page("q", "Q"), childOf(page("c1", "One"), "p"),
                               page("p", "P"), childOf(page("g", "Grand"), "c2")}
            << QStringList{"p:0", "c1:1", "c2:1", "g:2", "q:0"};
        QTest::newRow("missing or own parent means top level")
            << QList<PageInfo>{childOf(page("a", "A"), "elsewhere"), childOf(page("b", "B"), "b")}
            << QStringList{"a:0", "b:0"};
        // Pages x and y name each other as parent, so neither can be reached from a top-level
        // page. They must still be listed: X sorts before Y, so x is placed at depth 0 and y
        // becomes its child.
        QTest::newRow("cycle comes last, first in sort order on top")
            << QList<PageInfo>{childOf(page("y", "Y"), "x"), page("top", "Top"), childOf(page("x", "X"), "y")}
            << QStringList{"top:0", "x:0", "y:1"};
        QTest::newRow("same id twice gives one row")
            << QList<PageInfo>{page("d", "First"), page("d", "Second")} << QStringList{"d:0"};

        QList<PageInfo> chain;
        QStringList depths;
        for (int i = 0; i < 11; ++i) {
            PageInfo p = page(QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')));
            if (i > 0)
                p.parentID = QStringLiteral("c%1").arg(i - 1, 2, 10, QLatin1Char('0'));
            // Prepending puts each child ahead of its parent in the input, so the rows can't come
            // out right by following input order.
            chain.prepend(p);
            // Depth grows to 8 and then stays there: c07:7, c08:8, c09:8, c10:8. The deeper pages
            // are still listed, in chain order.
            depths.append(QStringLiteral("%1:%2").arg(p.id).arg(std::min(i, 8)));
        }
        QTest::newRow("depth stops at eight") << chain << depths;
    }
    void subpages()
    {
        QFETCH(QList<PageInfo>, pages);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const Sorting::PageRow &row : Sorting::pageRows(pages, SortMode::titleAscending))
            got.append(QStringLiteral("%1:%2").arg(row.page.id).arg(row.depth));
        QCOMPARE(got, expected);
    }

    // Each page is the child of the one before, 50000 levels deep. A walk that called itself once
    // per level could exhaust the stack, so nesting has to be followed with a loop.
    void longChainDoesNotRecurse()
    {
        QList<PageInfo> chain;
        for (int i = 0; i < 50000; ++i) {
            PageInfo p = page(QString::number(i));
            if (i > 0)
                p.parentID = QString::number(i - 1);
            chain.append(p);
        }
        const QList<Sorting::PageRow> rows = Sorting::pageRows(chain, SortMode::manual);
        QCOMPARE(rows.size(), 50000);
        QCOMPARE(rows.last().depth, 8);
    }

    // A folder without "modified" uses "created" in its place, and one with neither gets
    // distantPast(). With no pages inside, its activity is the same as its modified date.
    void folderKeys()
    {
        const SectionInfo dated = section("dated", "created: 2024-01-05T00:00:00Z\n");
        const SectionInfo undated = section("undated", "title: x\n");
        const SectionInfo both = section("both", "created: 2024-01-01T00:00:00Z\nmodified: 2024-01-09T00:00:00Z\n"
                                                  "order: 4\npinned: true\n");
        Sorting::Key k = Sorting::key(ContainerChild(dated));
        QCOMPARE(k.modified, QDateTime(QDate(2024, 1, 5), QTime(0, 0), Qt::UTC));
        QCOMPARE(k.activity, k.modified);
        k = Sorting::key(ContainerChild(undated));
        QCOMPARE(k.created, Sorting::distantPast());
        QCOMPARE(k.modified, Sorting::distantPast());
        k = Sorting::key(ContainerChild(both));
        // The fallback of -1 makes a missing order show up as a failed comparison instead of
        // reading an empty optional.
        QCOMPARE(k.order.value_or(-1), 4);
        QVERIFY(k.pinned);
        QCOMPARE(k.modified, QDateTime(QDate(2024, 1, 9), QTime(0, 0), Qt::UTC));

        // Undated folders sort after dated ones by modified, and among themselves by title.
        QList<ContainerChild> children = {ContainerChild(section("Zed", "")), ContainerChild(dated),
                                          ContainerChild(section("Abe", ""))};
        QCOMPARE(ids(Sorting::sorted(children, SortMode::modified)), (QStringList{"dated", "Abe", "Zed"}));
    }

    // Under recent, the dates of the pages inside outrank the folder's own "modified". Section
    // yesterday claims 20 January but its page is from the 10th, so it comes last; today claims
    // 2020 but its page is from the 11th.
    void recentFollowsPages()
    {
        const SectionInfo yesterday = section("yesterday", "modified: 2024-01-20T00:00:00Z\n",
                                              {page("p1", "P", 1, 10)});
        const SectionInfo today = section("today", "modified: 2020-01-01T00:00:00Z\n", {page("p2", "P", 1, 11)});
        // Without pages, the folder's own date counts. It equals day(10), the date of the page in
        // yesterday, so the tie is settled by title.
        const SectionInfo empty = section("empty", "modified: 2024-01-10T12:00:00Z\n");
        // The page of day 12 sits in a section inside a group inside another group, so the search
        // for the latest change has to go down through nested groups.
        GroupInfo inner;
        inner.id = QStringLiteral("inner");
        inner.children = {ContainerChild(section("deep", "", {page("p3", "P", 1, 12)}))};
        GroupInfo group;
        group.id = QStringLiteral("group");
        group.title = QStringLiteral("Group");
        group.children = {ContainerChild(inner)};

        QCOMPARE(Sorting::latestPageChange(ContainerChild(group)), day(12));
        // No pages means no value at all, which lets the sort tell this case apart and fall back
        // to the folder's own date.
        QVERIFY(!Sorting::latestPageChange(ContainerChild(empty)));
        const QList<ContainerChild> children = {ContainerChild(yesterday), ContainerChild(empty),
                                                ContainerChild(today), ContainerChild(group)};
        QCOMPARE(ids(Sorting::sorted(children, SortMode::recent)),
                 (QStringList{"group", "today", "empty", "yesterday"}));
        QVERIFY(Sorting::sorted(QList<ContainerChild>{}, SortMode::recent).isEmpty());
    }

    void notebooks()
    {
        auto notebook = [](const QString &id, const QString &title, const QString &metaText) {
            NotebookInfo nb;
            nb.id = id;
            nb.title = title;
            nb.meta = meta(metaText);
            return nb;
        };
        const QList<NotebookInfo> list = {notebook("3", "beta", "modified: 2024-05-01T00:00:00Z\n"),
                                          notebook("2", "Alpha", ""), notebook("1", "alpha", ""),
                                          notebook("4", "Zulu", "pinned: true\n")};
        QStringList got;
        // Notebooks have no activity of their own: recent falls back to title, then id.
        for (const NotebookInfo &nb : Sorting::sorted(list, SortMode::recent))
            got.append(nb.id);
        QCOMPARE(got, (QStringList{"4", "1", "2", "3"}));
        got.clear();
        // Only "beta" has a date, so it follows the pinned notebook; the two undated ones tie on
        // date and on case-blind title, and go by id.
        for (const NotebookInfo &nb : Sorting::sorted(list, SortMode::modified))
            got.append(nb.id);
        QCOMPARE(got, (QStringList{"4", "3", "1", "2"}));
    }

    // Depth is part of equality, so a page that moves to another level counts as a changed row.
    // Equal rows must also hash alike, or hashed containers would fail to find them.
    void rowsCompareByPageAndDepth()
    {
        const Sorting::PageRow a{page("x"), 1};
        Sorting::PageRow b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.depth = 2;
        QVERIFY(!(a == b));
        QCOMPARE(b.id(), QStringLiteral("x"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSorting)
#include "tst_sorting.moc"
