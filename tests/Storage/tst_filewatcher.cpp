/*
 * Runs a FileWatcher on a real folder tree and compares the paths it reports with changes made by
 * small scripts. The handler appends each batch to m_rec, and the tests wait on that record with
 * QTRY macros, which keep the event loop turning. A path that must not be reported is checked
 * after settle(), since its absence means little while events are still queued. init() and
 * cleanup() give each row its own temporary folder, with the watched root and an unwatched folder
 * side by side.
 */
#include "Storage/FileWatcher.h"

#include <QtTest>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

// Given to the watchers as their latency. Short, to keep the tests quick;
// handlerMayDropTheWatcher() measures its wait by it.
constexpr auto kLatency = 50ms;

void writeFile(const QString &path, const QByteArray &content = "text\n")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(content);
}

// Every batch the handler received, in order.
struct Recorder {
    // Batches are kept apart rather than merged, because the tests also check each batch for
    // repeated paths and count how many arrived.
    QList<QStringList> batches;
    // Matches whole absolute paths in any batch so far, so a path reported early in a test stays
    // seen until init() clears the record.
    bool seen(const QString &path) const
    {
        return std::any_of(batches.cbegin(), batches.cend(), [&](const QStringList &b) { return b.contains(path); });
    }
    // Joined for failure messages, repeats included.
    QStringList all() const
    {
        QStringList out;
        for (const QStringList &b : batches)
            out += b;
        return out;
    }
};

} // namespace

class TestFileWatcher : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_root;
    // In the same temporary folder as the root, so rename(2) can move folders between the two
    // without crossing to another disk.
    QString m_outside;
    Recorder m_rec;
    std::unique_ptr<FileWatcher> m_watcher;

    // Cleaning resolves "..", so "../outside/Gone" becomes the folder beside the root, in the same
    // form as the paths it is compared with.
    QString abs(const QString &rel) const { return QDir::cleanPath(m_root + u'/' + rel); }

    // Reads m_root when called, so a test that changes the root has to do so first.
    std::unique_ptr<FileWatcher> makeWatcher()
    {
        return std::make_unique<FileWatcher>(m_root, kLatency, [this](const QStringList &paths) { m_rec.batches << paths; });
    }

    // Writes a file at the root and waits for it: every event queued before it has then been handed over.
    void settle()
    {
        // Static, so each call gets a file name not used before; a reused name could already be in
        // the record and end the wait too soon.
        static int n = 0;
        const QString sentinel = abs(QStringLiteral("sentinel-%1").arg(++n));
        writeFile(sentinel);
        QTRY_VERIFY(m_rec.seen(sentinel));
    }

    // One line per step: "write P", "mkdir P", "mv A B", "rm P", "wait P" (until P is reported). Paths are under the
    // root; "../outside/…" is beside it.
    void run(const QStringList &script)
    {
        // Steps are split at blanks, so paths in a script can't contain one. A failing step
        // returns from run() alone, which is why the caller asks currentTestFailed() afterwards.
        for (const QString &line : script) {
            const QStringList w = line.split(u' ');
            const QString op = w.at(0);
            if (op == "write") {
                writeFile(abs(w.at(1)));
            } else if (op == "mkdir") {
                // mkpath also makes missing parents: "mkdir New/Deep/Deeper" creates Deep as well,
                // and the row that uses it expects both to be reported.
                QVERIFY(QDir().mkpath(abs(w.at(1))));
            } else if (op == "mv") {
                // rename(2), as an editor's atomic save does: it replaces what is at the target.
                QVERIFY2(std::rename(QFile::encodeName(abs(w.at(1))), QFile::encodeName(abs(w.at(2)))) == 0,
                         qPrintable(line));
            } else if (op == "rm") {
                // The kind is read before removing, as a folder needs a recursive delete and a
                // file a plain one.
                const QFileInfo info(abs(w.at(1)));
                QVERIFY(info.isDir() ? QDir(info.filePath()).removeRecursively() : QFile::remove(info.filePath()));
            } else if (op == "wait") {
                QTRY_VERIFY2(m_rec.seen(abs(w.at(1))), qPrintable(line));
            } else {
                QFAIL(qPrintable("unknown step " + line));
            }
        }
    }

private Q_SLOTS:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_root = m_temp->path() + "/Library";
        m_outside = m_temp->path() + "/outside";
        QVERIFY(QDir().mkpath(m_root + "/Notebook/Section"));
        QVERIFY(QDir().mkpath(m_outside));
        m_rec = {};
    }

    // The watcher goes first, so that it is no longer running when the temporary folder is deleted
    // under it.
    void cleanup()
    {
        m_watcher.reset();
        m_temp.reset();
    }

    void reportsOutsideChanges_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QStringList>("script");
        // A lower bound, not the full list: further paths may be reported as long as they aren't
        // in the unexpected column.
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("unexpected");

        QTest::newRow("edit of a page is reported by the file's own path")
            << QStringList{"write Notebook/Section/Plan.md"} << QStringList{"write Notebook/Section/Plan.md"}
            << QStringList{"Notebook/Section/Plan.md"} << QStringList{};
        QTest::newRow("creation and deletion")
            << QStringList{"write Notebook/Section/Old.md"}
            << QStringList{"write Notebook/Section/New.md", "rm Notebook/Section/Old.md"}
            << QStringList{"Notebook/Section/New.md", "Notebook/Section/Old.md"} << QStringList{};
        QTest::newRow("rename reports old and new path")
            << QStringList{"write Notebook/Section/A.md"} << QStringList{"mv Notebook/Section/A.md Notebook/Section/B.md"}
            << QStringList{"Notebook/Section/A.md", "Notebook/Section/B.md"} << QStringList{};
        QTest::newRow("atomic save through a temporary file")
            << QStringList{"write Notebook/Plan.md"}
            << QStringList{"write Notebook/.Plan.md.0a1b2c3d.tmp", "mv Notebook/.Plan.md.0a1b2c3d.tmp Notebook/Plan.md"}
            << QStringList{"Notebook/.Plan.md.0a1b2c3d.tmp", "Notebook/Plan.md"} << QStringList{};
        // The files may land before the new folders are watched; a scan of each new folder finds them.
        QTest::newRow("files made at once in new folders")
            << QStringList{}
            << QStringList{"mkdir New", "write New/a.md", "mkdir New/Deep/Deeper", "write New/Deep/Deeper/b.md"}
            << QStringList{"New", "New/a.md", "New/Deep", "New/Deep/Deeper", "New/Deep/Deeper/b.md"} << QStringList{};
        // The wait puts the edit after the report of the new folder, so this covers the lasting
        // watch and not the first scan.
        QTest::newRow("later edits in a folder made after start")
            << QStringList{} << QStringList{"mkdir Later/Sub", "wait Later/Sub", "write Later/Sub/page.md"}
            << QStringList{"Later/Sub/page.md"} << QStringList{};
        QTest::newRow("folder made under a temporary name and renamed at once")
            << QStringList{}
            << QStringList{"mkdir Notebook/.creating-1", "write Notebook/.creating-1/.section.yml",
                           "mv Notebook/.creating-1 Notebook/Made", "wait Notebook/Made", "write Notebook/Made/later.md"}
            << QStringList{"Notebook/Made", "Notebook/Made/later.md"} << QStringList{};
        // After the rename an edit must come under the new path. Section/x.md would show that the
        // watcher still used the folder's old name.
        QTest::newRow("renamed folder is followed at its new path")
            << QStringList{"write Notebook/Section/x.md"}
            << QStringList{"mv Notebook/Section Notebook/Renamed", "wait Notebook/Renamed",
                           "write Notebook/Renamed/x.md"}
            << QStringList{"Notebook/Section", "Notebook/Renamed", "Notebook/Renamed/x.md"}
            << QStringList{"Notebook/Section/x.md"};
        // Here the renamed folder is two levels above the file, so the paths of the folders nested
        // inside must change along with it.
        QTest::newRow("nested folders of a renamed folder follow it")
            << QStringList{"write Notebook/Section/Inner/y.md"}
            << QStringList{"mv Notebook Book", "wait Book", "write Book/Section/Inner/y.md"}
            << QStringList{"Book/Section/Inner/y.md"} << QStringList{"Notebook/Section/Inner/y.md"};
        // Once the move is reported, the write outside must show up neither under the old name nor
        // under the new one.
        QTest::newRow("folder moved out is no longer followed")
            << QStringList{"write Notebook/Gone/x.md"}
            << QStringList{"mv Notebook/Gone ../outside/Gone", "wait Notebook/Gone", "write ../outside/Gone/x.md"}
            << QStringList{"Notebook/Gone"} << QStringList{"Notebook/Gone/x.md", "../outside/Gone/x.md"};
        // Files that came along with the folder raise no events of their own, so they have to be
        // found by looking into it. The last step then edits inside a nested folder that was moved
        // in.
        QTest::newRow("folder moved in brings its contents")
            << QStringList{"write ../outside/In/p.md", "write ../outside/In/Sub/q.md"}
            << QStringList{"mv ../outside/In Notebook/In", "wait Notebook/In/Sub/q.md", "write Notebook/In/Sub/new.md"}
            << QStringList{"Notebook/In", "Notebook/In/p.md", "Notebook/In/Sub", "Notebook/In/Sub/q.md",
                           "Notebook/In/Sub/new.md"}
            << QStringList{};
        QTest::newRow("deleted folder and its contents")
            << QStringList{"write Notebook/Section/a.md"} << QStringList{"rm Notebook/Section"}
            << QStringList{"Notebook/Section/a.md", "Notebook/Section"} << QStringList{};
    }

    void reportsOutsideChanges()
    {
        QFETCH(QStringList, setup);
        QFETCH(QStringList, script);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, unexpected);
        // Done before the watcher exists, so these steps are not among the reported changes.
        run(setup);
        m_watcher = makeWatcher();
        m_watcher->start();
        QVERIFY(m_watcher->isWatching());
        QTRY_VERIFY(m_watcher->hasWalked()); // from then on every change has its own name
        run(script);
        if (QTest::currentTestFailed())
            return;
        for (const QString &rel : expected)
            QTRY_VERIFY2(m_rec.seen(abs(rel)), qPrintable(rel + " not reported; got " + m_rec.all().join(", ")));
        // The sentinel comes back after the events queued before it, so from here a path missing
        // from the record really was not reported.
        settle();
        for (const QString &rel : unexpected)
            QVERIFY2(!m_rec.seen(abs(rel)), qPrintable(rel + " was reported"));
        for (const QStringList &batch : std::as_const(m_rec.batches)) {
            QVERIFY(!batch.isEmpty());
            // Turning the batch into a set drops repeats; equal sizes mean that no path was listed
            // twice in it.
            QCOMPARE(QSet<QString>(batch.cbegin(), batch.cend()).size(), batch.size());
        }
    }

    void onlyChangesWhileWatchingAreReported()
    {
        writeFile(abs("before.md"));
        m_watcher = makeWatcher();
        m_watcher->start();
        m_watcher->start(); // a second start adds nothing: one stop must end the watch
        settle();
        // The file was there before the watch began, and settle() has already flushed anything
        // that could have reported it.
        QVERIFY(!m_rec.seen(abs("before.md")));

        m_watcher->stop();
        QVERIFY(!m_watcher->isWatching());
        writeFile(abs("while-stopped.md"));

        m_watcher->start();
        writeFile(abs("after-restart.md"));
        QTRY_VERIFY(m_rec.seen(abs("after-restart.md")));
        // Checked after a later file has been reported, so a leftover event for the earlier one
        // would have had time to arrive.
        QVERIFY(!m_rec.seen(abs("while-stopped.md")));
    }

    void handlerMayDropTheWatcher()
    {
        m_watcher = std::make_unique<FileWatcher>(m_root, kLatency, [this](const QStringList &paths) {
            // Recorded before the reset: paths is a reference, and destroying the watcher may end
            // what it refers to. After the reset the handler touches nothing more.
            m_rec.batches << paths;
            m_watcher.reset(); // the model replaces its watcher from inside its handling
        });
        m_watcher->start();
        writeFile(abs("one.md"));
        QTRY_VERIFY(m_rec.seen(abs("one.md")));
        QVERIFY(!m_watcher);
        writeFile(abs("two.md"));
        // Twice the latency gives a late batch time to appear; the count must still be the one
        // batch from before the drop.
        QTest::qWait(int(kLatency.count()) * 2);
        QCOMPARE(m_rec.batches.size(), 1);
    }

    void missingRootIsReportedNotWatched()
    {
        // The folder isn't created, and abs() follows the new root from here on.
        m_root = m_temp->path() + "/No Such Library";
        m_watcher = makeWatcher();
        QString told;
        m_watcher->setProblemHandler([&](const QString &s) { told = s; });
        m_watcher->start();
        QVERIFY(!m_watcher->isWatching());
        QVERIFY(m_watcher->problem());
        QVERIFY2(m_watcher->problem()->contains(u"“No Such Library”"_qs), qPrintable(*m_watcher->problem()));
        // The handler may be told after start() has returned, so this waits for the message
        // instead of expecting it at once.
        QTRY_COMPARE(told, *m_watcher->problem());

        QVERIFY(QDir().mkpath(m_root)); // once the folder exists, a new start works
        m_watcher->start();
        QVERIFY(m_watcher->isWatching());
        writeFile(abs("page.md"));
        QTRY_VERIFY(m_rec.seen(abs("page.md")));
    }
};

QTEST_GUILESS_MAIN(TestFileWatcher)
#include "tst_filewatcher.moc"
