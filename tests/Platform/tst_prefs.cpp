/*
 * Checks that settings keep their values and types through a JSON file, and what happens when that
 * file can't be written or read. Values go in through Prefs::set, and a second Prefs on the same
 * path shows what reached the disk. Typed reads give an empty optional for a missing key or a
 * value of another type, and Setting turns that into its fallback. Each test works in a temporary
 * folder of its own.
 */
#include "Platform/Prefs.h"
#include "Platform/Setting.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestPrefs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typesSurviveAReload()
    {
        QTemporaryDir dir;
        // The folder cfg doesn't exist yet, so saving has to create it.
        const QString path = dir.filePath("cfg/settings.json");
        {
            // This Prefs is gone before the next one opens the file, so the values read below come
            // from the disk and not from memory.
            Prefs p(path);
            p.set("semanticSearch", false);
            p.set("typingPause", 5);
            p.set("editorFontScale", 1.25);
            p.set("proactivity", "false");
            p.set("expandedIDs", QStringList{"A", "B"});
            p.set("lastPage.X", QVariantMap{{"id", "P"}});
            QVERIFY(p.lastError().isEmpty());
        }
        Prefs p(path);
        QCOMPARE(p.boolean("semanticSearch"), std::optional<bool>(false));
        QCOMPARE(p.integer("typingPause"), std::optional<qint64>(5));
        QCOMPARE(p.number("editorFontScale"), std::optional<double>(1.25));
        // A string that reads like a boolean is still a string.
        QVERIFY(!p.boolean("proactivity").has_value());
        QCOMPARE(p.string("proactivity"), std::optional<QString>("false"));
        QCOMPARE(p.stringList("expandedIDs"), std::optional<QStringList>(QStringList{"A", "B"}));
        QCOMPARE(p.map("lastPage.X")->value("id").toString(), QString("P"));
        QVERIFY(!p.string("missing").has_value());
        // A number isn't turned into a list of one.
        QVERIFY(!p.stringList("typingPause").has_value());
    }

    // The file is written off the caller's thread: changes made meanwhile coalesce, and the last wins.
    void aBurstOfChangesReachesTheFileWithTheLastValues()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        Prefs p(path);
        for (int i = 0; i <= 200; ++i)
            p.set("selectedPage", QString::number(i));
        // Set and removed before the flush, the key must not be in the file.
        p.set("gone", true);
        p.remove("gone");
        // p is still alive when the file is read again, so the pending write has to be completed
        // by hand.
        p.flush();
        Prefs reread(path);
        QCOMPARE(reread.string("selectedPage"), std::optional<QString>("200"));
        QVERIFY(!reread.contains("gone"));
    }

    void aWriteThatFailsIsReportedInASentence()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("cfg"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        Prefs p(dir.filePath("cfg/settings.json"));
        p.set("theme.mode", "dark");
        // No flush comes first, so lastError itself has to account for the write that set began.
        QVERIFY2(p.lastError().startsWith("Velt could not save its settings: "), qPrintable(p.lastError()));
        QCOMPARE(p.string("theme.mode"), std::optional<QString>("dark")); // kept in memory all the same
    }

    void changesNotifyOnlyWhenTheValueChanges()
    {
        QTemporaryDir dir;
        Prefs p(dir.filePath("settings.json"));
        QSignalSpy spy(&p, &Prefs::changed);
        p.set("theme.mode", "dark");
        p.set("theme.mode", "dark");
        p.remove("theme.mode");
        p.remove("theme.mode");
        // Of the four calls, only the first set and the first remove change anything.
        QCOMPARE(spy.count(), 2);
    }

    // A switch stored as the text "false" is not a boolean: it reads as the setting's fallback.
    void aSettingReadsOnlyAValueOfItsOwnType_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<qint64>("number");
        // An invalid QVariant is passed to set like any other value, and both settings must then
        // read as their fallbacks.
        QTest::newRow("absent") << QVariant() << true << qint64(7);
        QTest::newRow("string false") << QVariant(QStringLiteral("false")) << true << qint64(7);
        QTest::newRow("false") << QVariant(false) << false << qint64(7);
        QTest::newRow("a number") << QVariant(3) << true << qint64(3);
    }
    void aSettingReadsOnlyAValueOfItsOwnType()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        QFETCH(qint64, number);
        QTemporaryDir dir;
        Prefs prefs(dir.filePath("settings.json"));
        const Setting<bool> semanticSearch{"semanticSearch", true};
        // Both settings share one key, so each stored value is tried against two types: a stored 3
        // gives true, the switch's fallback, and 3 for the limit; a stored false gives false and
        // the fallback 7.
        const Setting<int> limit{"semanticSearch", 7};
        prefs.set(QStringLiteral("semanticSearch"), stored);
        QCOMPARE(semanticSearch.read(prefs), expected);
        QCOMPARE(limit.read(prefs), number);
        // Writing replaces the stored value whatever its type was, so a key that held text or a
        // number now reads as a boolean.
        semanticSearch.write(prefs, false);
        QCOMPARE(prefs.boolean(QStringLiteral("semanticSearch")), std::optional<bool>(false));
    }

    void aDamagedFileIsKeptAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        {
            // The inner scope closes the file, which puts its bytes on disk before Prefs loads it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{ not json");
        }
        Prefs p(path);
        QVERIFY(!p.lastError().isEmpty());
        QVERIFY(QFile::exists(path + ".damaged"));
        p.set("hasSeenTour", true);
        // The error from loading goes away once a save succeeds.
        QVERIFY(p.lastError().isEmpty());
        QFile kept(path + ".damaged");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The copy still holds the damaged bytes after new settings were saved beside it.
        QCOMPARE(kept.readAll(), QByteArray("{ not json"));
    }
};

QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
