#include "Export/ZipWriter.h"
#include "Platform/Error.h"
#include "Support/LibraryFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {
using LibraryFiles::put;

quint32 le32(const QByteArray &b, qsizetype at)
{
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16 |
           quint32(uchar(b[at + 3])) << 24;
}
quint16 le16(const QByteArray &b, qsizetype at) { return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8); }

// The entry names of a finished archive, read from its central directory.
QStringList namesIn(const QByteArray &zip)
{
    const qsizetype end = zip.size() - 22;
    const quint16 count = le16(zip, end + 10);
    qsizetype at = le32(zip, end + 16);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const quint16 nameLength = le16(zip, at + 28);
        names << QString::fromUtf8(zip.mid(at + 46, nameLength));
        at += 46 + nameLength;
    }
    return names;
}

QByteArray inflateRaw(const QByteArray &stream, qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return result == Z_STREAM_END ? out : QByteArray("<not a raw deflate stream>");
}

// 12:34:56 on 2024-05-06, local time (the tests run in UTC).
QDateTime sampleMoment() { return QDateTime(QDate(2024, 5, 6), QTime(12, 34, 56)); }

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
} // namespace

class TestZipWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("TZ", "UTC"); tzset(); }

    void anEmptyArchiveIsTheEndRecordAlone()
    {
        ZipWriter zip;
        QCOMPARE(zip.finish(), hex("504b0506 0000 0000 0000 0000 00000000 00000000 0000"));
        QVERIFY(!zip.tooBig());
    }

    // Every field of the three records, byte for byte, for one stored entry with a UTF-8 name.
    void aStoredEntryIsWrittenInTheClassicLayout()
    {
        ZipWriter zip;
        zip.add(QString::fromUtf8("ä.txt"), QByteArray("x"), sampleMoment());
        // 12:34:56 → 12·2048 + 34·32 + 28 = 0x645C; 2024-05-06 → 44·512 + 5·32 + 6 = 0x58A6; crc("x") = 0x8CDC1683.
        const QByteArray local = hex("504b0304 1400 0008 0000 5c64 a658 8316dc8c 01000000 01000000 0600 0000") +
                                 QByteArray("\xC3\xA4.txt") + "x";
        const QByteArray central = hex("504b0102 1e03 1400 0008 0000 5c64 a658 8316dc8c 01000000 01000000 "
                                       "0600 0000 0000 0000 0000 0000a481 00000000") +
                                   QByteArray("\xC3\xA4.txt");
        const QByteArray end = hex("504b0506 0000 0000 0100 0100 34000000 25000000 0000");
        QCOMPARE(zip.finish(), local + central + end);
    }

    void crc32_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<quint32>("crc");
        QTest::newRow("empty") << QByteArray() << 0u;
        QTest::newRow("check value") << QByteArray("123456789") << 0xCBF43926u;
        QTest::newRow("one byte") << QByteArray("x") << 0x8CDC1683u;
    }
    void crc32()
    {
        QFETCH(QByteArray, input);
        QFETCH(quint32, crc);
        QCOMPARE(ZipWriter::crc32(input), crc);
    }

    void dosDateTime_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<quint16>("time");
        QTest::addColumn<quint16>("date");
        QTest::newRow("the format's first day") << QDateTime(QDate(1980, 1, 1), QTime(0, 0)) << quint16(0)
                                                << quint16(0x21);
        QTest::newRow("before 1980 is 1980") << QDateTime(QDate(1975, 7, 4), QTime(13, 14, 15)) << quint16(0)
                                             << quint16(0x21);
        QTest::newRow("an odd second is rounded down") << QDateTime(QDate(2024, 5, 6), QTime(12, 34, 59))
                                                       << quint16(12 * 2048 + 34 * 32 + 29) << quint16(0x58A6);
        QTest::newRow("after 2107 is its last moment") << QDateTime(QDate(2200, 1, 1), QTime(1, 2, 3))
                                                       << quint16(23 * 2048 + 59 * 32 + 29)
                                                       << quint16(127 * 512 + 12 * 32 + 31);
        QTest::newRow("a UTC moment is recorded in local time")
            << QDateTime(QDate(2024, 5, 6), QTime(12, 34, 56), Qt::UTC) << quint16(0x645C) << quint16(0x58A6);
    }
    void dosDateTime()
    {
        QFETCH(QDateTime, moment);
        QFETCH(quint16, time);
        QFETCH(quint16, date);
        QCOMPARE(ZipWriter::dosDateTime(moment), std::make_pair(time, date));
    }

    void aPayloadIsDeflatedOnlyWhenThatIsSmallerAndAllowed_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("store");
        QTest::addColumn<int>("method");
        const QByteArray text = QByteArray("the quick brown fox jumps over the lazy dog\n").repeated(50);
        QByteArray noise(4096, Qt::Uninitialized);
        quint32 seed = 7;
        for (char &c : noise)
            c = char((seed = seed * 1103515245 + 12345) >> 16);
        QTest::newRow("empty") << QByteArray() << false << 0;
        QTest::newRow("one byte") << QByteArray("x") << false << 0;
        QTest::newRow("noise does not shrink") << noise << false << 0;
        QTest::newRow("text shrinks") << text << false << 8;
        QTest::newRow("text with store set") << text << true << 0;
    }
    void aPayloadIsDeflatedOnlyWhenThatIsSmallerAndAllowed()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, store);
        QFETCH(int, method);
        ZipWriter zip;
        zip.add("f", content, sampleMoment(), store);
        const QByteArray archive = zip.finish();
        QCOMPARE(int(le16(archive, 8)), method);
        QCOMPARE(le32(archive, 14), ZipWriter::crc32(content));
        QCOMPARE(qsizetype(le32(archive, 22)), content.size());
        const QByteArray payload = archive.mid(31, le32(archive, 18));
        QCOMPARE(method == 8 ? inflateRaw(payload, content.size()) : payload, content);
        if (method == 8)
            QVERIFY(payload.size() < content.size());
    }

    void aFolderIsWalkedInNameOrderWithHiddenItemsAndEmptyFoldersLeftOut()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/Export";
        put(root + "/b.txt", "b");
        put(root + "/.hidden", "h");
        put(root + "/.section.yml", "id: s");
        put(root + "/a/z.md", "z");
        put(root + "/B.txt", "upper case first");
        QVERIFY(QDir().mkpath(root + "/c"));
        QVERIFY(QDir().mkpath(root + "/.git/objects"));
        put(root + "/.git/objects/x", "x");
        ZipWriter zip;
        zip.addContentsOf(root, "Export");
        QCOMPARE(namesIn(zip.finish()),
                 QStringList({"Export/.section.yml", "Export/B.txt", "Export/a/z.md", "Export/b.txt"}));

        ZipWriter bare;
        bare.addContentsOf(root + "/a", "");
        QCOMPARE(namesIn(bare.finish()), QStringList({"z.md"}));
    }

    void aMissingLocationAddsNothing()
    {
        QTemporaryDir dir;
        ZipWriter zip;
        zip.addContentsOf(dir.path() + "/nothing here", "x");
        QCOMPARE(zip.finish().size(), 22);
    }

    void aFileKeepsItsModificationTime()
    {
        QTemporaryDir dir;
        put(dir.path() + "/old.txt", "old");
        QFile f(dir.path() + "/old.txt");
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(QDate(1975, 1, 2), QTime(3, 4, 5), Qt::UTC),
                              QFileDevice::FileModificationTime));
        f.close();
        ZipWriter zip;
        zip.addContentsOf(dir.path() + "/old.txt", "old.txt");
        const QByteArray archive = zip.finish();
        QCOMPARE(le16(archive, 10), quint16(0));
        QCOMPARE(le16(archive, 12), quint16(0x21));
    }

    // Links that lead out of the walked folder, back up into it and in circles add nothing; a link to a file
    // beside it inside the folder adds that file; a pipe is never opened (reading it would wait for ever).
    void linksAreFollowedOnlyInsideTheFolderAndNeverInCircles()
    {
        QTemporaryDir dir;
        put(dir.path() + "/secret/id_rsa", "private");
        const QString root = dir.path() + "/Export";
        put(root + "/page.md", "page");
        put(root + "/assets/pic.png", "png");
        QVERIFY(QFile::link(dir.path() + "/secret/id_rsa", root + "/assets/key"));
        QVERIFY(QFile::link(dir.path() + "/secret", root + "/assets/outside"));
        QVERIFY(QFile::link(root, root + "/assets/up"));
        QVERIFY(QFile::link(root + "/assets/loop", root + "/assets/loop"));
        QVERIFY(QFile::link(root + "/page.md", root + "/assets/same.md"));
        QCOMPARE(::mkfifo(QFile::encodeName(root + "/assets/pipe").constData(), 0600), 0);
        ZipWriter zip;
        zip.addContentsOf(root, "E");
        QCOMPARE(namesIn(zip.finish()), QStringList({"E/assets/pic.png", "E/assets/same.md", "E/page.md"}));
    }

    void theLastEntryTheFormatCountsIsAllowedAndOneMoreIsTooMany()
    {
        ZipWriter zip;
        const QDateTime moment = sampleMoment();
        for (int i = 0; i < 0xFFFF; ++i)
            zip.add(QString::number(i), QByteArrayView(), moment);
        const QByteArray full = zip.finish();
        QVERIFY(!zip.tooBig());
        QCOMPARE(le16(full, full.size() - 22 + 10), quint16(0xFFFF));
        zip.add("one more", QByteArrayView(), moment);
        zip.finish();
        QVERIFY(zip.tooBig());
        QVERIFY_THROWS_EXCEPTION(ZipWriter::TooBig, zip.throwIfTooBig());
    }

    // The content of 4 GiB is judged by its length alone and never read.
    void anEntryBeyondTheLimitsIsLeftOutAndTheRestGoesOn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("name of 65,536 bytes") << QString(0x10000, u'n') << qsizetype(1);
        QTest::newRow("content of 4 GiB") << QString("huge") << qsizetype(0x100000000LL);
    }
    void anEntryBeyondTheLimitsIsLeftOutAndTheRestGoesOn()
    {
        QFETCH(QString, name);
        QFETCH(qsizetype, size);
        static const char byte = 'x';
        ZipWriter zip;
        zip.add(name, QByteArrayView(&byte, size), sampleMoment());
        QVERIFY(zip.tooBig());
        zip.add("next", QByteArray("n"), sampleMoment());
        QCOMPARE(namesIn(zip.finish()), QStringList({"next"}));
        try {
            zip.throwIfTooBig();
            QFAIL("no error");
        } catch (const ZipWriter::TooBig &error) {
            QCOMPARE(error.sentence(), QString("This export is too big for a ZIP file (more than 65,535 files or "
                                               "4 GB). Export a smaller part, or export as Markdown."));
            QVERIFY(!error.details().isEmpty());
        }
    }

    void finishingTwiceGivesTheSameBytes()
    {
        ZipWriter zip;
        zip.add("a.txt", QString("alpha"));
        zip.add("b/c.txt", QByteArray("gamma").repeated(100), sampleMoment());
        QCOMPARE(zip.finish(), zip.finish());
    }

    // Parts compressed on their own and joined give the archive the same entries added in one writer would.
    void partsJoinedAreTheArchiveOfTheirEntriesAddedInTurn()
    {
        const QDateTime moment = sampleMoment();
        const QByteArray text = QByteArray("compressible ").repeated(500);
        const QByteArray other = text + QByteArray("!");
        ZipWriter whole;
        whole.add("E/a.md", text, moment);
        whole.add("E/b.bin", QByteArray("\x01\x02"), moment);
        whole.add("E/c.html", other, moment);
        ZipWriter first, second, empty, third;
        first.add("E/a.md", text, moment);
        second.add("E/b.bin", QByteArray("\x01\x02"), moment);
        third.add("E/c.html", other, moment);
        ZipWriter joined;
        for (const ZipWriter *part : {&first, &empty, &second, &third})
            joined.append(*part);
        QCOMPARE(joined.finish(), whole.finish());
        QVERIFY(!joined.tooBig());

        static const char byte = 'x';
        ZipWriter tooBig;
        tooBig.add("huge", QByteArrayView(&byte, qsizetype(0x100000000LL)), moment);
        joined.append(tooBig);
        QVERIFY_THROWS_EXCEPTION(ZipWriter::TooBig, joined.throwIfTooBig());
    }

    void anUnreadableFileIsThrownWithItsName()
    {
        if (::geteuid() == 0)
            QSKIP("root reads any file");
        QTemporaryDir dir;
        put(dir.path() + "/locked.txt", "x");
        QVERIFY(QFile::setPermissions(dir.path() + "/locked.txt", QFileDevice::Permissions()));
        ZipWriter zip;
        try {
            zip.addContentsOf(dir.path(), "E");
            QFAIL("no error");
        } catch (const VeltError &error) {
            QVERIFY2(error.sentence().contains(QString::fromUtf8("\u201Clocked.txt\u201D")), error.what());
            QVERIFY(error.details().contains("locked.txt"));
        }
    }

    // The archive tools people open exports with find every entry intact.
    void archiveToolsTestTheArchiveClean_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unzip -t") << "unzip" << QStringList{"-t"};
        QTest::newRow("zipinfo") << "zipinfo" << QStringList{"-v"};
        QTest::newRow("python zipfile") << "python3" << QStringList{"-m", "zipfile", "-t"};
    }
    void archiveToolsTestTheArchiveClean()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("the archive tool is not installed");
        QTemporaryDir dir;
        const QString root = dir.path() + "/Plan";
        put(root + "/Markdown/Plan/Notes.md", QByteArray("# Notes\n\n").append(QByteArray("- item\n").repeated(200)));
        put(root + QString::fromUtf8("/Markdown/Plan/Caf\u00E9 \u2014 menu.md"), "menu");
        put(root + "/Markdown/Plan/Notes.assets/pic.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, '\0'));
        put(root + "/Markdown/Plan/empty.md", "");
        ZipWriter zip;
        zip.addContentsOf(root, "Plan");
        zip.add("Plan/extra.txt", QString("text entry"));
        const QByteArray archive = zip.finish();
        QVERIFY(!zip.tooBig());
        QFile out(dir.path() + "/Plan.zip");
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(archive);
        out.close();
        QProcess tool;
        tool.start(program, arguments << out.fileName());
        QVERIFY(tool.waitForFinished(60000));
        const QByteArray said = QByteArray(tool.readAllStandardOutput() + tool.readAllStandardError()).replace("No errors", "");
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, said.constData());
        QVERIFY2(!said.contains("error") && !said.contains("warning"), said.constData());
        if (program == "python3") {
            QProcess check;
            check.start("python3", {"-c", "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                          "print('\\n'.join(z.namelist())); "
                                          "print(len(z.read('Plan/Markdown/Plan/Notes.md')))",
                                    out.fileName()});
            QVERIFY(check.waitForFinished(60000));
            QCOMPARE(QString::fromUtf8(check.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                     QStringList({QString::fromUtf8("Plan/Markdown/Plan/Caf\u00E9 \u2014 menu.md"),
                                  "Plan/Markdown/Plan/Notes.assets/pic.png", "Plan/Markdown/Plan/Notes.md",
                                  "Plan/Markdown/Plan/empty.md", "Plan/extra.txt", "1409"}));
        }
    }
};

QTEST_GUILESS_MAIN(TestZipWriter)
#include "tst_zipwriter.moc"
