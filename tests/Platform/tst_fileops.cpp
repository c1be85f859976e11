#include "Platform/FileOps.h"
#include "Support/FailingCalls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {
void put(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestFileOps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void moveNoReplace_data()
    {
        QTest::addColumn<bool>("noFlag"); // the file system refuses RENAME_NOREPLACE
        QTest::newRow("renameat2") << false;
        QTest::newRow("fallback without the flag") << true;
    }

    // POSIX rename would silently replace the file or the empty folder at the destination.
    void moveNoReplace()
    {
        QFETCH(bool, noFlag);
        FailingCalls calls;
        calls.noReplaceError = noFlag ? EINVAL : 0;
        FileOps::ScopedCalls guard(calls);
        QTemporaryDir dir;
        const QString a = dir.filePath("a.md"), b = dir.filePath("b.md");
        put(a, "mine");
        put(b, "theirs");

        QCOMPARE(FileOps::moveNoReplace(a, b), EEXIST);
        QCOMPARE(contentOf(a), QByteArray("mine"));
        QCOMPARE(contentOf(b), QByteArray("theirs"));

        QVERIFY(QDir(dir.path()).mkdir("Empty"));
        QVERIFY(QDir(dir.path()).mkdir("Section"));
        put(dir.filePath("Section/p.md"), "page");
        QVERIFY(FileOps::moveNoReplace(dir.filePath("Section"), dir.filePath("Empty")) != 0);
        QCOMPARE(contentOf(dir.filePath("Section/p.md")), QByteArray("page"));
        QVERIFY(QFileInfo(dir.filePath("Empty")).isDir());

        QCOMPARE(FileOps::moveNoReplace(a, dir.filePath("c.md")), 0);
        QVERIFY(!QFile::exists(a));
        QCOMPARE(contentOf(dir.filePath("c.md")), QByteArray("mine"));
        QCOMPARE(FileOps::moveNoReplace(dir.filePath("Section"), dir.filePath("Moved")), 0);
        QCOMPARE(contentOf(dir.filePath("Moved/p.md")), QByteArray("page"));

        QCOMPARE(FileOps::moveNoReplace(dir.filePath("missing"), dir.filePath("x")), ENOENT);
    }

    void makePathCreatesParentsAndReportsWhatIsInTheWay()
    {
        QTemporaryDir dir;
        QCOMPARE(FileOps::makePath(dir.filePath("a/b/c")), 0);
        QVERIFY(QFileInfo(dir.filePath("a/b/c")).isDir());
        QCOMPARE(FileOps::makePath(dir.filePath("a/b/c")), 0);
        put(dir.filePath("file"), "x");
        QCOMPARE(FileOps::makePath(dir.filePath("file/sub")), ENOTDIR);
        QCOMPARE(FileOps::makePath(dir.filePath("file")), ENOTDIR);
    }

    void resolveLinksFollowsChainsAndDanglingLinks()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("elsewhere"));
        put(dir.filePath("elsewhere/real.md"), "x");
        QVERIFY(QFile::link("elsewhere/real.md", dir.filePath("one.md"))); // relative
        QVERIFY(QFile::link(dir.filePath("one.md"), dir.filePath("two.md")));
        QVERIFY(QFile::link("nowhere.md", dir.filePath("dangling.md")));

        QCOMPARE(FileOps::resolveLinks(dir.filePath("two.md")), dir.filePath("elsewhere/real.md"));
        QCOMPARE(FileOps::resolveLinks(dir.filePath("dangling.md")), dir.filePath("nowhere.md"));
        QCOMPARE(FileOps::resolveLinks(dir.filePath("elsewhere/real.md")), dir.filePath("elsewhere/real.md"));
    }

    void timesOfAFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.md");
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-5);
        put(path, "x");
        const auto modified = FileOps::modificationTime(path);
        QVERIFY(modified);
        QCOMPARE(modified->timeSpec(), Qt::UTC);
        QVERIFY(*modified >= before);
        // Birth time exists only where the file system records it.
        if (const auto born = FileOps::birthTime(path))
            QVERIFY(*born >= before && *born <= QDateTime::currentDateTimeUtc().addSecs(5));
        QVERIFY(!FileOps::modificationTime(dir.filePath("missing")));
        QVERIFY(!FileOps::birthTime(dir.filePath("missing")));
    }

    // The lease that tells whether a file is open elsewhere is broken by the kernel with a signal
    // whenever someone opens the file while it is held; that signal's default ends the process.
    void askingWhetherAFileIsOpenElsewhereSurvivesAnotherReaderOpeningItMeanwhile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("page.md");
        put(path, "text");
        std::atomic<bool> done = false;
        std::thread reader([&] {
            const QByteArray native = QFile::encodeName(path);
            while (!done.load()) {
                const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        });
        for (int i = 0; i < 20000; ++i)
            FileOps::isOpenElsewhere(path);
        done = true;
        reader.join();
        QVERIFY(!FileOps::isOpenElsewhere(path));
    }

    void fileErrorSentences()
    {
        const FileError taken(FileError::Operation::move, "/lib/Work/a.md", EEXIST, "/lib/Work/b.md");
        QCOMPARE(taken.sentence(),
                 QString::fromUtf8("Velt could not move “a.md” because “b.md” already exists there. "
                                   "Choose another name and try again."));
        const FileError denied(FileError::Operation::move, "/lib/Work/a.md", EACCES, "/lib/Home/a.md");
        QCOMPARE(denied.sentence(),
                 QString::fromUtf8("Velt could not move “a.md” into “Home”: permission was denied."));
        QCOMPARE(denied.details(), QString::fromUtf8("rename /lib/Work/a.md → /lib/Home/a.md: errno 13 (") +
                                       FileOps::errorText(EACCES) + ')');
        const FileError folder(FileError::Operation::createFolder, "/lib/New", ENOSPC);
        QCOMPARE(folder.errorNumber(), ENOSPC);
        QCOMPARE(folder.sentence(), QString::fromUtf8("Velt could not create the folder “New”: the disk is full."));
    }
};

QTEST_GUILESS_MAIN(TestFileOps)
#include "tst_fileops.moc"
