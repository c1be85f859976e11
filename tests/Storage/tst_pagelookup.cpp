/*
 * Checks that PageLookup answers like a QHash from page id to PageInfo, whether pages are inserted
 * one by one or filed by their position in a list. The helper page() makes sample values and
 * asHash() turns a lookup back into a plain hash, so contents can be compared whatever order they
 * iterate in. The larger tests make the same changes to a lookup and to a plain hash and then
 * compare the two. Each test builds its own containers, so no state passes between them.
 */
#include "Storage/PageLookup.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

namespace {

// Without a title one is derived from the id: page("a") is titled "Title of a" and has the url
// "/lib/nb/s/a.md". Equal arguments give equal pages, which the comparisons below rely on.
PageInfo page(const QString &id, const QString &title = QString())
{
    PageInfo p;
    p.id = id;
    p.title = title.isEmpty() ? QStringLiteral("Title of ") + id : title;
    p.url = QStringLiteral("/lib/nb/s/") + id + QStringLiteral(".md");
    return p;
}

// The lookup's pages as a plain hash, read through its iterators.
QHash<QString, PageInfo> asHash(const PageLookup &lookup)
{
    QHash<QString, PageInfo> out;
    for (auto it = lookup.constBegin(); it != lookup.constEnd(); ++it) {
        // Inserting a repeated key would silently overwrite it, so the check comes first. QVERIFY
        // can't be used here, as it returns no value on failure.
        if (out.contains(it.key()))
            qFatal("a page met twice while iterating");
        out.insert(it.key(), *it);
    }
    return out;
}

} // namespace

class TestPageLookup : public QObject {
    Q_OBJECT
private slots:
    // A random run of inserts, replacements and removals, checked against a plain hash after every step.
    void readsLikeAHashThroughEveryChange()
    {
        // The fixed seed repeats the same run each time, so a failing step can be reproduced.
        QRandomGenerator random(7);
        PageLookup lookup;
        QHash<QString, PageInfo> truth;
        for (int step = 0; step < 3000; ++step) {
            // With 400 ids over 3000 steps an id comes up about seven times, so replacements,
            // removals and misses all occur.
            const QString id = QStringLiteral("ID-%1").arg(random.bounded(400));
            switch (random.bounded(4)) {
            case 0:
            case 1: {
                // The step in the title makes a replacement differ from the page it replaces, so a
                // stale value shows.
                const PageInfo p = page(id, QStringLiteral("v%1").arg(step));
                lookup.insert(id, p);
                truth.insert(id, p);
                break;
            }
            case 2:
                QCOMPARE(lookup.remove(id), truth.remove(id));
                break;
            default:
                if (const auto it = lookup.constFind(id); it != lookup.constEnd()) {
                    QCOMPARE(it.key(), id);
                    lookup.erase(it);
                    truth.remove(id);
                } else {
                    QVERIFY(!truth.contains(id));
                }
            }
            QCOMPARE(lookup.size(), truth.size());
            QCOMPARE(lookup.contains(id), truth.contains(id));
            // For an absent id QHash gives a default-made PageInfo, and the lookup must do the
            // same.
            QCOMPARE(lookup.value(id), truth.value(id));
        }
        QCOMPARE(asHash(lookup), truth);
        const QList<QString> keys = lookup.keys();
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()), QSet<QString>(truth.keyBegin(), truth.keyEnd()));
        int seen = 0;
        for (const PageInfo &p : lookup) {
            QCOMPARE(truth.value(p.id), p);
            // The count catches a loop that ends early, which comparing the values alone would let
            // pass.
            ++seen;
        }
        QCOMPARE(seen, truth.size());
    }

    void anEmptyLookupHasNothingToIterateOrFind()
    {
        PageLookup lookup;
        QVERIFY(lookup.isEmpty());
        QVERIFY(lookup.constBegin() == lookup.constEnd());
        QVERIFY(lookup.constFind(QStringLiteral("x")) == lookup.cend());
        QCOMPARE(lookup.value(QStringLiteral("x")), PageInfo());
        lookup.insert(QStringLiteral("x"), page(QStringLiteral("x")));
        lookup.clear();
        QVERIFY(lookup.isEmpty());
        QVERIFY(lookup.constBegin() == lookup.constEnd());
    }

    // Snapshots are copied and patched on other threads while the window reads the old one.
    void aChangedCopyLeavesTheOriginalAsItWas()
    {
        QHash<QString, PageInfo> truth;
        PageLookup original;
        original.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            truth.insert(QString::number(i), page(QString::number(i)));
            original.insert(QString::number(i), page(QString::number(i)));
        }
        QCOMPARE(asHash(original), truth);

        PageLookup copy = original;
        QVERIFY(copy == original);
        copy.insert(QStringLiteral("5"), page(QStringLiteral("5"), QStringLiteral("Renamed")));
        copy.remove(QStringLiteral("6"));
        copy.insert(QStringLiteral("new"), page(QStringLiteral("new")));
        QVERIFY(!(copy == original));
        QCOMPARE(asHash(original), truth);
        QCOMPARE(copy.value(QStringLiteral("5")).title, QStringLiteral("Renamed"));
        QVERIFY(!copy.contains(QStringLiteral("6")));
        // One page was removed and one added, and replacing "5" adds none: 1000 - 1 + 1 is again
        // 1000.
        QCOMPARE(copy.size(), original.size());
    }

    // A section's list is filed as it is, shared: the list changed afterwards (a detached copy) leaves the
    // lookup with the pages it was given, and it reads the same as a lookup of copies.
    void pagesFiledFromAListKeepTheirValuesWhenTheListChanges()
    {
        QList<PageInfo> section{page(QStringLiteral("a")), page(QStringLiteral("b"))};
        PageLookup filed, copied;
        for (qsizetype i = 0; i < section.size(); ++i) {
            filed.insert(section.at(i).id, section, i);
            copied.insert(section.at(i).id, section.at(i));
        }
        QVERIFY(filed == copied);
        section[0].title = QStringLiteral("Changed");
        // Puts "c" in the slot that held "b", so a lookup that still read the changed list by
        // position would answer "c" for "b".
        section.removeLast();
        section.append(page(QStringLiteral("c")));
        QCOMPARE(filed.value(QStringLiteral("a")), page(QStringLiteral("a")));
        QCOMPARE(filed.constFind(QStringLiteral("b"))->title, page(QStringLiteral("b")).title);
        QVERIFY(!filed.contains(QStringLiteral("c")));
        QCOMPARE(asHash(filed), asHash(copied));
        // Filing under an id that is already there replaces its page, now with the changed one at
        // position 0.
        filed.insert(QStringLiteral("a"), section, 0);
        QCOMPARE(filed.value(QStringLiteral("a")).title, QStringLiteral("Changed"));
        QVERIFY(!(filed == copied));
    }
};

QTEST_GUILESS_MAIN(TestPageLookup)
#include "tst_pagelookup.moc"
