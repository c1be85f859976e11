/*
 * Tests the order in which Collation sorts titles: numbers by value, with case, accents and
 * character width ignored. The order can be had from compare() or by comparing the bytes of
 * sortKey(), and the two must agree. The last test sorts the same titles on several threads, by
 * both ways at once, against a reference made beforehand.
 */
#include "Platform/Collation.h"

#include <QtTest>

#include <algorithm>
#include <thread>

namespace {
// The two overloads bring the ordering from Collation::compare() and the int from comparing key
// bytes to the same -1, 0 or 1.
int sign(std::weak_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }
int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }
} // namespace

class TestCollation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void compare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        // Compared character by character, "10" would come before "2", because '1' is less than
        // '2'.
        QTest::newRow("numbers by value") << "page 2" << "Page 10" << -1;
        QTest::newRow("longer digit runs") << "Item 100" << "item 20" << 1;
        QTest::newRow("case ignored") << "Ideas" << "ideas" << 0;
        QTest::newRow("accents ignored") << u"Résumé"_qs << "resume" << 0;
        QTest::newRow("width ignored") << u"ＡＢＣ ２"_qs << "abc 2" << 0;
        QTest::newRow("letters before case") << "apple" << "Banana" << -1;
        QTest::newRow("prefix first") << "Plan" << "Plan B" << -1;
        QTest::newRow("empty first") << "" << "a" << -1;
        QTest::newRow("accented letter in alphabet") << u"Éclair"_qs << "Zebra" << -1;
        // By code point "z" (U+007A) comes before "Ä" (U+00C4). Here "Ä" sorts with "A", so "zeta"
        // comes last.
        QTest::newRow("not plain code point order") << "zeta" << u"Ärger"_qs << 1;
    }

    void compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(sign(Collation::compare(a, b)), expected);
        // Swapping the arguments must mirror the result, as a sort relies on it.
        QCOMPARE(sign(Collation::compare(b, a)), -expected);
        QCOMPARE(Collation::equivalent(a, b), expected == 0);
        // Sorting by keys must give exactly the order of the comparison.
        QCOMPARE(sign(Collation::sortKey(a).compare(Collation::sortKey(b))), expected);
    }

    void sortKeyHandlesLongText()
    {
        // 25 characters repeated 200 times make 5000, so a key cut to a small fixed size would be
        // noticed.
        const QString longTitle = QStringLiteral("Überlange Überschrift 12 ").repeated(200);
        const QByteArray key = Collation::sortKey(longTitle);
        QVERIFY(key.size() > 100);
        QVERIFY(!key.endsWith('\0'));
        QCOMPARE(key, Collation::sortKey(longTitle.toUpper()));
    }

    void threadsSortIndependently()
    {
        QStringList titles;
        for (int i = 0; i < 400; ++i)
            titles << QStringLiteral("%1 Note %2").arg(i % 2 ? u"é"_qs : u"E"_qs).arg((i * 7919) % 1000);
        QStringList reference = titles;
        std::stable_sort(reference.begin(), reference.end(),
                         [](const QString &a, const QString &b) { return Collation::compare(a, b) < 0; });

        // One element for each thread, made before they start, so no two write to the same one.
        QList<QStringList> results(4);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 5; ++round) {
                    QStringList mine = titles;
                    // Odd threads sort by comparison and even ones by keys, so both kinds of call
                    // overlap in time.
                    if (t % 2) {
                        std::stable_sort(mine.begin(), mine.end(), [](const QString &a, const QString &b) {
                            return Collation::compare(a, b) < 0;
                        });
                    } else {
                        std::vector<std::pair<QByteArray, QString>> keyed;
                        for (const QString &s : mine)
                            keyed.emplace_back(Collation::sortKey(s), s);
                        std::stable_sort(keyed.begin(), keyed.end(),
                                         [](const auto &x, const auto &y) { return x.first < y.first; });
                        mine.clear();
                        for (auto &k : keyed)
                            mine << k.second;
                    }
                    results[t] = mine;
                }
            });
        }
        for (auto &th : threads)
            th.join();
        for (const QStringList &r : results)
            QCOMPARE(r, reference);
    }
};

QTEST_GUILESS_MAIN(TestCollation)
#include "tst_collation.moc"
