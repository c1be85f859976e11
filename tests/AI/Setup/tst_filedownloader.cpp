/*
 * Runs FileDownloader against a scripted stub server on the loopback address and checks what is
 * left on disk. Each test that fetches builds a DownloadRig, whose target already holds "old
 * program", scripts the replies by path and starts the download. The rig's fetch turns the
 * finished future into a sentence, where empty means success. The tests then compare the target's
 * bytes and the folder's listing, so a failed download must leave the old copy whole and no stray
 * file beside it.
 */
#include "AI/Setup/FileDownloader.h"
#include "Platform/Error.h"
#include "Support/AIStub.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

namespace {

// The reply has an empty body, so only the Location header can lead on. The URL goes in its
// percent-encoded form, as a header needs.
AIStub::Reply sentOn(const QUrl &to) { return AIStub::Reply::body(302, "text/plain", {}).with("Location", to.toEncoded()); }

// A download into a folder of the test's own over a target that already holds an old copy.
struct DownloadRig {
    QTemporaryDir dir;
    AIStub server;
    // The stub is reached over plain http at this address. The default list refuses such a URL, as
    // the last test shows, so the rig has to name the host itself.
    FileDownloader downloader{{QStringLiteral("127.0.0.1")}};
    // Atomic, so the progress callback may store from whichever thread it runs on. The start value
    // -1 tells "no progress reported" apart from a report of 0 bytes.
    std::atomic<qint64> lastReceived{-1};

    DownloadRig() { write(target(), "old program"); }
    QString target() const { return dir.filePath(QStringLiteral("bin/codex")); }
    // Creates the parent folder first, because QFile opens a file for writing but doesn't make
    // missing folders, and the target sits in "bin" inside a fresh temporary folder.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing target reads as an empty array. The tests compare with non-empty contents, so a
    // target that was deleted fails them just as a wrong one does.
    QByteArray targetBytes() const
    {
        QFile file(target());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The sentence of the failure, empty when the download succeeded.
    QString fetch(const QUrl &from)
    {
        QFuture<void> done = downloader.download(from, target(), [this](qint64 received, qint64) { lastReceived = received; });
        // qWaitFor keeps the event loop turning while it waits, which a blocking waitForFinished
        // would not. After ten seconds the test gets a sentence that no row expects.
        if (!QTest::qWaitFor([&] { return done.isFinished(); }, 10000))
            return QStringLiteral("never finished");
        try {
            // The future has finished by now, so this doesn't block. It is called because it
            // rethrows the exception stored in the future, which is how a failure reaches the
            // catch below.
            done.waitForFinished();
            return {};
        } catch (const VeltError &e) {
            return e.sentence();
        }
    }
    // Hidden files are listed too, so a partial download left under a dotted name would show up in
    // the comparison.
    QStringList filesBesideTarget() const { return QDir(QFileInfo(target()).absolutePath()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

class TestFileDownloader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aDownloadAnswered200ReplacesTheTarget()
    {
        DownloadRig rig;
        const QByteArray program(300'000, 'x');
        rig.server.script("/codex.tar.gz", {AIStub::Reply::body(200, "application/gzip", program)});
        QCOMPARE(rig.fetch(rig.server.url("/codex.tar.gz")), QString());
        QCOMPARE(rig.targetBytes(), program);
        // The last progress report has to equal the whole body, here 300,000 bytes.
        QCOMPARE(rig.lastReceived.load(), qint64(program.size()));
        QCOMPARE(rig.filesBesideTarget(), QStringList{"codex"});
    }

    void aDownloadThatIsNotAnsweredWith200LeavesTheTargetUntouched_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("not found") << 404 << "The server answered HTTP 404.";
        QTest::newRow("server error") << 500 << "The server answered HTTP 500.";
    }
    void aDownloadThatIsNotAnsweredWith200LeavesTheTargetUntouched()
    {
        QFETCH(int, status);
        QFETCH(QString, sentence);
        DownloadRig rig;
        // The error reply carries a page of its own, so the test would notice if that body were
        // written over the program.
        rig.server.script("/codex.tar.gz", {AIStub::Reply::body(status, "text/html", "<h1>no such release</h1>")});
        QCOMPARE(rig.fetch(rig.server.url("/codex.tar.gz")), sentence);
        QCOMPARE(rig.targetBytes(), QByteArray("old program"));
        QCOMPARE(rig.filesBesideTarget(), QStringList{"codex"});
    }

    void redirectsAreFollowedOnlyToAllowedAddressesAndAtMostFiveTimes_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<QString>("lastHop"); // where the last redirect points; empty: the next stub path
        QTest::addColumn<QString>("sentence");
        // With five hops, /hop0 to /hop4 redirect and /hop5 answers 200. The next row adds one
        // more redirect and crosses the limit.
        QTest::newRow("five hops") << 5 << "" << "";
        QTest::newRow("six hops") << 6 << "" << "The download was sent on too many times.";
        QTest::newRow("to a host not allowed") << 1 << "https://downloads.example.com/codex.tar.gz"
                                              << "The download would come from an address Velt doesn't allow.";
        QTest::newRow("to plain http elsewhere") << 1 << "http://github.com/codex.tar.gz"
                                                << "The download would come from an address Velt doesn't allow.";
        QTest::newRow("to the loopback by another name") << 1 << "http://localhost:1/codex.tar.gz"
                                                        << "The download would come from an address Velt doesn't allow.";
    }
    void redirectsAreFollowedOnlyToAllowedAddressesAndAtMostFiveTimes()
    {
        QFETCH(int, hops);
        QFETCH(QString, lastHop);
        QFETCH(QString, sentence);
        DownloadRig rig;
        // Builds the chain one path at a time. With one hop and a lastHop, /hop0 points straight
        // at lastHop, and the 200 scripted below for /hop1 must never be fetched.
        for (int hop = 0; hop < hops; ++hop) {
            const bool last = hop == hops - 1;
            const QUrl next = last && !lastHop.isEmpty() ? QUrl(lastHop)
                                                         : rig.server.url(QStringLiteral("/hop%1").arg(hop + 1));
            rig.server.script(QStringLiteral("/hop%1").arg(hop).toUtf8(), {sentOn(next)});
        }
        rig.server.script(QStringLiteral("/hop%1").arg(hops).toUtf8(),
                          {AIStub::Reply::body(200, "application/gzip", "new program")});
        QCOMPARE(rig.fetch(rig.server.url("/hop0")), sentence);
        // An empty sentence means success, so the same column also decides which contents the
        // target must hold.
        QCOMPARE(rig.targetBytes(), sentence.isEmpty() ? QByteArray("new program") : QByteArray("old program"));
        QCOMPARE(rig.filesBesideTarget(), QStringList{"codex"});
    }

    void theShippedHostsRefusePlainHttpEvenOnThisComputer()
    {
        DownloadRig rig;
        rig.server.script("/codex.tar.gz", {AIStub::Reply::body(200, "application/gzip", "new program")});
        // Built without a host list, so it uses the default one rather than the rig's.
        FileDownloader shipped;
        QVERIFY(!shipped.allows(rig.server.url("/codex.tar.gz")));
        QVERIFY(!shipped.allows(QUrl("http://github.com/openai/codex/releases/download/x/codex.tar.gz")));
        QVERIFY(shipped.allows(QUrl("https://github.com/openai/codex/releases/download/x/codex.tar.gz")));
        // The host only begins with an allowed name and belongs to another domain, so a comparison
        // by prefix would wrongly let it through.
        QVERIFY(!shipped.allows(QUrl("https://github.com.example.net/codex.tar.gz")));
        QFuture<void> refused = shipped.download(rig.server.url("/codex.tar.gz"), rig.target(), {});
        QTRY_VERIFY(refused.isFinished());
        // No request arrived at all, so the address is checked before anything is sent and not
        // after the answer.
        QVERIFY(rig.server.requests().isEmpty());
        QCOMPARE(rig.targetBytes(), QByteArray("old program"));
    }
};

QTEST_GUILESS_MAIN(TestFileDownloader)
#include "tst_filedownloader.moc"
