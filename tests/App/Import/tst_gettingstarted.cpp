#include "App/Import/GettingStarted.h"
#include "Platform/Prefs.h"

#include <QTemporaryDir>
#include <QtTest>

class TestGettingStarted : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theChecklistFollowsItsSettings_data()
    {
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<QList<bool>>("done");
        QTest::addColumn<bool>("visible");
        QTest::newRow("a fresh installation") << QStringList() << QList<bool>{false, false, false, false} << true;
        QTest::newRow("an import done") << QStringList{"start.imported"} << QList<bool>{false, true, false, false} << true;
        QTest::newRow("all four done")
            << QStringList{"aiSetup.everConnected", "start.imported", "start.clean", "start.research"}
            << QList<bool>{true, true, true, true} << false;
        QTest::newRow("dismissed with items open") << QStringList{"start.dismissed"}
                                                   << QList<bool>{false, false, false, false} << false;
    }
    void theChecklistFollowsItsSettings()
    {
        QFETCH(QStringList, set);
        QFETCH(QList<bool>, done);
        QFETCH(bool, visible);
        QTemporaryDir dir;
        Prefs prefs(dir.filePath("settings.json"));
        // Another type under a key reads as never written.
        prefs.set("start.clean", QStringLiteral("yes"));
        for (const QString &key : set)
            prefs.set(key, true);
        const QList<GettingStarted::Item> items = GettingStarted::items(prefs);
        QStringList titles;
        QList<bool> states;
        for (const GettingStarted::Item &item : items) {
            titles << item.title;
            states << item.done;
        }
        QCOMPARE(titles, (QStringList{"Connect your AI", "Bring your notes", "See a note's Clean view", "Research something"}));
        QCOMPARE(states, done);
        QCOMPARE(GettingStarted::visible(prefs), visible);
    }
};

QTEST_GUILESS_MAIN(TestGettingStarted)
#include "tst_gettingstarted.moc"
