#include "AI/Backends/ClaudeTiming.h"
#include "Platform/Clock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestClaudeTiming : public QObject {
    Q_OBJECT
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void onlyTheOneCharacterTextOneSwitchesTheLogOn_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("true") << QByteArray("true") << false;
        QTest::newRow("01") << QByteArray("01") << false;
        QTest::newRow("1 and a blank") << QByteArray("1 ") << false;
        QTest::newRow("unset") << QByteArray() << false;
    }
    void onlyTheOneCharacterTextOneSwitchesTheLogOn()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, on);
        QCOMPARE(ClaudeTiming::switchedOnBy(value), on);
    }

    void anOffLogWritesNothingAndComposesNothing()
    {
        QTemporaryDir dir;
        ManualClock clock;
        ClaudeTiming timing(false, dir.filePath("Velt"), clock);
        bool composed = false;
        timing.log([&] {
            composed = true;
            return QStringLiteral("never");
        });
        timing.savePrompt("prompt-haiku-1-1.txt", "hello");
        QVERIFY(!composed);
        QVERIFY(!QFileInfo::exists(dir.filePath("Velt")));
    }

    void linesAreStampedAndAppendedAcrossRunsWithKeysRemoved()
    {
        QTemporaryDir dir;
        ManualClock clock(QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 42), Qt::UTC));
        const QString folder = dir.filePath("state/Velt");
        {
            ClaudeTiming first(true, folder, clock);
            first.log([] { return QStringLiteral("[haiku] launch #1: spawn 12 ms; args: -p"); });
        }
        clock.advance(std::chrono::milliseconds(1500));
        ClaudeTiming second(true, folder, clock);
        second.log([] { return QStringLiteral("key sk-ant-api03-AAAAAAAAAAAAAAAAAAAAAAAA echoed"); });
        QCOMPARE(read(second.logPath()), QByteArray("14:05:09.042 [haiku] launch #1: spawn 12 ms; args: -p\n"
                                                    "14:05:10.542 key [key removed] echoed\n"));
        second.savePrompt("prompt-haiku-1-1.txt", "first");
        second.savePrompt("prompt-haiku-1-1.txt", "the prompt");
        QCOMPARE(read(folder + "/prompt-haiku-1-1.txt"), QByteArray("the prompt"));
    }

    void aLogThatCannotBeWrittenIsSilent()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ManualClock clock;
        ClaudeTiming timing(true, dir.filePath("file/Velt"), clock);
        timing.log([] { return QStringLiteral("lost"); });
        timing.savePrompt("prompt.txt", "lost");
        QVERIFY(!QFileInfo::exists(timing.logPath()));
    }

    void theDefaultFolderIsVeltsStateFolder()
    {
        qputenv("XDG_STATE_HOME", "/tmp/state-here");
        QCOMPARE(ClaudeTiming::defaultFolder(), QStringLiteral("/tmp/state-here/Velt"));
        qputenv("XDG_STATE_HOME", "relative/state");
        QCOMPARE(ClaudeTiming::defaultFolder(), QDir::homePath() + "/.local/state/Velt");
        qunsetenv("XDG_STATE_HOME");
        QCOMPARE(ClaudeTiming::defaultFolder(), QDir::homePath() + "/.local/state/Velt");
    }
};

QTEST_GUILESS_MAIN(TestClaudeTiming)
#include "tst_claudetiming.moc"
