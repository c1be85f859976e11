#include "Platform/InotifyWatcher.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

void writeFile(const QString &path, const QByteArray &content = "text\n")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(content);
}

QSet<QString> asSet(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

} // namespace

class TestInotifyWatcher : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_root;
    QList<QStringList> m_batches;
    QStringList m_problems;

    bool seen(const QString &path) const
    {
        return std::any_of(m_batches.cbegin(), m_batches.cend(), [&](const QStringList &b) { return b.contains(path); });
    }

    std::unique_ptr<InotifyWatcher> makeWatcher(std::chrono::milliseconds latency, Clock &clock = Clock::system())
    {
        auto w = std::make_unique<InotifyWatcher>(
            m_root, latency, [this](const QStringList &paths) { m_batches << paths; }, clock);
        w->setProblemHandler([this](const QString &s) { m_problems << s; });
        return w;
    }

private Q_SLOTS:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_root = m_temp->path() + "/Library";
        QVERIFY(QDir().mkpath(m_root + "/Notebook/Section"));
        QVERIFY(QDir().mkpath(m_root + "/Other"));
        m_batches.clear();
        m_problems.clear();
    }

    void cleanup() { m_temp.reset(); }

    void firstChangeAtOnceThenOneBatchPerLatency()
    {
        ManualClock clock;
        auto watcher = makeWatcher(300ms, clock);
        QVERIFY(watcher->start());

        // After a quiet spell nothing is held back, without the clock moving.
        writeFile(m_root + "/a.md");
        QTRY_COMPARE(m_batches.size(), 1);
        QVERIFY(m_batches.at(0).contains(m_root + "/a.md"));

        writeFile(m_root + "/b.md");
        writeFile(m_root + "/Notebook/Section/c.md");
        writeFile(m_root + "/a.md");
        const QSet<QString> expected{m_root + "/a.md", m_root + "/b.md", m_root + "/Notebook/Section/c.md"};
        QTRY_COMPARE(asSet(watcher->pendingPaths()), expected);
        clock.advance(299ms);
        QCOMPARE(m_batches.size(), 1);
        clock.advance(1ms);
        QCOMPARE(m_batches.size(), 2);
        QCOMPARE(asSet(m_batches.at(1)), expected);
        QCOMPARE(m_batches.at(1).size(), expected.size()); // each path once per batch

        QTest::qWait(50); // well inside the latency: lets the writes' last events arrive
        clock.advance(1s);
        writeFile(m_root + "/d.md");
        QTRY_VERIFY(seen(m_root + "/d.md"));
    }

    void clockSetBackDoesNotHoldBatches()
    {
        ManualClock clock;
        auto watcher = makeWatcher(300ms, clock);
        QVERIFY(watcher->start());
        writeFile(m_root + "/a.md");
        QTRY_VERIFY(seen(m_root + "/a.md"));
        QTest::qWait(50); // well inside the latency: lets the write's last events arrive
        clock.advance(1s);
        QVERIFY(watcher->pendingPaths().isEmpty());

        clock.setNow(clock.now().addSecs(-3600));
        writeFile(m_root + "/b.md");
        QTRY_VERIFY(seen(m_root + "/b.md"));
    }

    void stopDropsWhatIsNotHandedOver()
    {
        ManualClock clock;
        auto watcher = makeWatcher(300ms, clock);
        QVERIFY(watcher->start());
        writeFile(m_root + "/a.md");
        QTRY_COMPARE(m_batches.size(), 1);
        writeFile(m_root + "/b.md");
        QTRY_VERIFY(watcher->pendingPaths().contains(m_root + "/b.md"));
        watcher->stop();
        clock.advance(1s);
        QCOMPARE(m_batches.size(), 1);
        QVERIFY(watcher->pendingPaths().isEmpty());
        QCOMPARE(clock.pendingCount(), 0);
    }

    void watchLimitDegradesButKeepsWatching()
    {
        auto watcher = makeWatcher(20ms);
        watcher->setMaxWatches(2);
        QVERIFY(watcher->start());
        QTRY_VERIFY(watcher->hasWalked());
        QCOMPARE(watcher->watchCount(), 2);
        QCOMPARE(m_problems.size(), 1);
        QVERIFY(m_problems.at(0).contains("limit"));
        QCOMPARE(*watcher->problem(), m_problems.at(0));

        // The root is always among the watched folders, and a folder arriving there is still reported with its
        // contents, though it can't be watched itself.
        writeFile(m_temp->path() + "/New/Sub/page.md");
        QVERIFY(QDir().rename(m_temp->path() + "/New", m_root + "/New"));
        writeFile(m_root + "/top.md");
        QTRY_VERIFY(seen(m_root + "/top.md"));
        QTRY_VERIFY(seen(m_root + "/New"));
        QTRY_VERIFY(seen(m_root + "/New/Sub/page.md"));
        writeFile(m_root + "/last.md");
        QTRY_VERIFY(seen(m_root + "/last.md"));
        QCOMPARE(m_problems.size(), 1); // said once, not per folder
        QCOMPARE(watcher->watchCount(), 2);
    }

    void overflowReportsTheRootAndWatchesWhatWasMissed()
    {
        QFile limitFile("/proc/sys/fs/inotify/max_queued_events");
        if (!limitFile.open(QIODevice::ReadOnly))
            QSKIP("the kernel's event queue size is unknown");
        const int queueLimit = limitFile.readAll().trimmed().toInt();
        if (queueLimit <= 0 || queueLimit > 40000)
            QSKIP("the kernel's event queue is too large to fill quickly");

        auto watcher = makeWatcher(20ms);
        QVERIFY(watcher->start());
        QTRY_VERIFY(watcher->hasWalked());
        watcher->setReadingPausedForTesting(true);
        // Each new file queues three events (create, modify, close); the folder made last is lost in the overflow.
        for (int i = 0; i < queueLimit / 3 + 100; ++i)
            writeFile(m_root + QStringLiteral("/Other/f%1").arg(i));
        QVERIFY(QDir().mkpath(m_root + "/Fresh"));
        watcher->setReadingPausedForTesting(false);
        QTRY_VERIFY(seen(m_root));

        writeFile(m_root + "/Fresh/page.md");
        QTRY_VERIFY(seen(m_root + "/Fresh/page.md"));
    }

    void changesBeforeTheWalkReachesAFolderAreReportedAndNothingOlder()
    {
        writeFile(m_root + "/Notebook/Section/edited.md");
        writeFile(m_root + "/Notebook/Section/deleted.md");
        writeFile(m_root + "/Notebook/Section/untouched.md");
        writeFile(m_root + "/Other/untouched.md");
        auto watcher = makeWatcher(20ms);
        watcher->setReadingPausedForTesting(true);
        QVERIFY(watcher->start());
        QCOMPARE(watcher->watchCount(), 1); // the root, watched before start() returns

        // None of these folders is watched yet, so no event tells of these changes.
        writeFile(m_root + "/Notebook/Section/edited.md", "edited\n");
        QVERIFY(QFile::remove(m_root + "/Notebook/Section/deleted.md"));
        writeFile(m_root + "/Notebook/Section/Deeper/page.md");
        watcher->setReadingPausedForTesting(false);
        QTRY_VERIFY(watcher->hasWalked());

        QTRY_VERIFY(seen(m_root + "/Notebook/Section/edited.md"));
        QTRY_VERIFY(seen(m_root + "/Notebook/Section/Deeper/page.md"));
        QTRY_VERIFY(seen(m_root + "/Notebook/Section")); // where the deleted page was, since it can't be named
        QCOMPARE(watcher->watchCount(), 5);
        for (const QString &old : {u"/Notebook/Section/untouched.md"_qs, u"/Other/untouched.md"_qs, u"/Other"_qs})
            QVERIFY2(!seen(m_root + old), qPrintable(old));

        // The folder made while the walk was held is watched like any other.
        writeFile(m_root + "/Notebook/Section/Deeper/later.md");
        QTRY_VERIFY(seen(m_root + "/Notebook/Section/Deeper/later.md"));
    }

    void theFirstWalkReportsNothing()
    {
        writeFile(m_root + "/Notebook/Section/page.md");
        auto watcher = makeWatcher(20ms);
        QVERIFY(watcher->start());
        QTRY_VERIFY(watcher->hasWalked());
        QCOMPARE(watcher->watchCount(), 4);
        writeFile(m_root + "/marker.md");
        QTRY_VERIFY(seen(m_root + "/marker.md"));
        QCOMPARE(m_batches, QList<QStringList>{{m_root + "/marker.md"}});
    }

    void stopDuringTheWalkEndsItAndStartWalksAgain()
    {
        auto watcher = makeWatcher(20ms);
        watcher->setReadingPausedForTesting(true);
        QVERIFY(watcher->start());
        writeFile(m_root + "/Notebook/page.md");
        // Held in the walk: a stop that waited for the walk to end would never return.
        watcher->stop();
        QVERIFY(!watcher->isRunning());
        QCoreApplication::processEvents();
        QVERIFY(!watcher->hasWalked());
        QVERIFY(m_batches.isEmpty());
        QVERIFY(m_problems.isEmpty());

        watcher->setReadingPausedForTesting(false);
        QVERIFY(watcher->start());
        QTRY_VERIFY(watcher->hasWalked());
        QCOMPARE(watcher->watchCount(), 4);
        QVERIFY(m_batches.isEmpty()); // written before this start
        writeFile(m_root + "/Notebook/Section/next.md");
        QTRY_VERIFY(seen(m_root + "/Notebook/Section/next.md"));
    }

    void rootMovedAwayIsReported()
    {
        auto watcher = makeWatcher(20ms);
        QVERIFY(watcher->start());
        QVERIFY(QDir().rename(m_root, m_temp->path() + "/Elsewhere"));
        QTRY_VERIFY(seen(m_root));
        QTRY_COMPARE(m_problems.size(), 1);
        QVERIFY(m_problems.at(0).contains(u"“Library” was moved or deleted"_qs));
        QCOMPARE(watcher->watchCount(), 0);
        // Changes in the moved folder no longer masquerade as changes in the library.
        writeFile(m_temp->path() + "/Elsewhere/Notebook/x.md");
        QTest::qWait(40);
        QVERIFY(!seen(m_root + "/Notebook/x.md"));
    }
};

QTEST_GUILESS_MAIN(TestInotifyWatcher)
#include "tst_inotifywatcher.moc"
