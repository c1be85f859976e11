/*
 * Builds small zip files in a temporary folder and checks what NoteImporter::unzip() makes of
 * them: which entries reach the disk, which are left out with an issue, and when it throws an
 * ImportError instead. A left-out entry does not stop the import, while a damaged or oversized zip
 * does. The last test runs the same calls over a real export, if one is there. The tests share no
 * state, since each has its own QTemporaryDir.
 */
#include "Import/NoteImporter.h"
#include "Support/LibraryFiles.h"
#include "Support/ZipFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace LibraryFiles;
using ZipFiles::Entry;
using ZipFiles::makeZip;

class TestZipReader : public QObject {
    Q_OBJECT
private slots:
    // The outer zip mixes good entries with a climbing path, an absolute path, a symbolic link and
    // a file named like a folder. The zip inside it brings one more climbing path.
    void entriesStayInsideTheirFolder()
    {
        QTemporaryDir dir;
        const QString work = QDir::cleanPath(dir.filePath("work"));
        // This zip is unpacked where it lies, in notes/, so three steps up from there lead to the
        // temporary folder, just as two steps do for ../../escaped in the outer zip.
        const QByteArray inner = makeZip({{"deep/inner.md", "inner"}, {"../../../escaped-inner", "x"}});
        put(dir.filePath("export.zip"),
                          makeZip({{"notes/a.md", "A"},
                                   {"../../escaped", "x"},
                                   {"/tmp/absolute-escape", "x"},
                                   {"notes/link", {}, AE_IFLNK, "/etc/passwd"},
                                   {"notes/inner.zip", inner},
                                   {"notes/deep/", {}, AE_IFDIR},
                                   {"notes/deep", "a file named as a folder"}}));
        QStringList issues;
        const QString folder = NoteImporter::unzip(dir.filePath("export.zip"), work, issues);
        QVERIFY(folder.startsWith(work + "/unzipped-"));
        const auto tree = picture(folder);
        // The inner zip itself stays in the tree, and its deep/inner.md lands beside it in
        // notes/deep/.
        QCOMPARE(tree.keys(), (QStringList{"notes/", "notes/a.md", "notes/deep/", "notes/deep/inner.md", "notes/inner.zip"}));
        QCOMPARE(contentOf(folder + "/notes/deep/inner.md"), QByteArray("inner"));
        // Nothing was written anywhere but the job's work folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2);
        QVERIFY(!QFileInfo::exists("/tmp/absolute-escape"));
        // Four entries of the outer zip and one of the inner zip were refused.
        QCOMPARE(issues.size(), 5);
        QVERIFY(issues[0].startsWith("\u201Cexport.zip\u201D: \u201C../../escaped\u201D was left out: its path leads out"));
        // An issue names the zip that held the entry, here the inner one.
        QVERIFY(issues.last().startsWith("\u201Cinner.zip\u201D: \u201C../../../escaped-inner\u201D was left out"));
        QCOMPARE(NoteImporter::zipNames(dir.filePath("export.zip"))->first(), QStringLiteral("notes/a.md"));
    }

    void aBombStopsCleanly_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("entries");
        // The first two files come to 1200 bytes, which passes 1000, while four entries stay far
        // below 100.
        QTest::newRow("too many bytes") << qint64(1000) << qint64(100);
        // Here the 1202 bytes are no matter, but the fourth entry is one more than the three
        // allowed.
        QTest::newRow("too many entries") << qint64(1 << 30) << qint64(3);
    }
    void aBombStopsCleanly()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, entries);
        QTemporaryDir dir;
        const QString work = dir.filePath("work");
        // Zeros pack tightly: a small zip that unpacks to much more than it holds.
        put(dir.filePath("bomb.zip"), makeZip({{"a", QByteArray(600, '\0')},
                                                             {"b", QByteArray(600, '\0')},
                                                             {"c", "c"},
                                                             {"d", "d"}}));
        QStringList issues;
        // QFAIL returns from the test, so the check after the catch is reached only when unzip()
        // threw.
        try {
            NoteImporter::unzip(dir.filePath("bomb.zip"), work, issues, {bytes, entries, 3});
            QFAIL("unpacked");
        } catch (const NoteImporter::ImportError &error) {
            QCOMPARE(error.kind(), NoteImporter::ImportError::Kind::unreadable);
            QCOMPARE(error.sentence(),
                     QStringLiteral("\u201Cbomb.zip\u201D unpacks to far more than it holds, so Velt stopped reading it."));
        }
        // QDir::isEmpty() also holds for a folder that does not exist, so the work folder may be
        // bare or gone.
        QVERIFY(QDir(work).isEmpty());
    }

    void aDamagedZipSaysSo()
    {
        QTemporaryDir dir;
        // The bytes open with a zip's local file header signature, but no archive follows.
        put(dir.filePath("Export.zip"), "PK\x03\x04 not really a zip");
        QStringList issues;
        try {
            NoteImporter::unzip(dir.filePath("Export.zip"), dir.filePath("work"), issues);
            QFAIL("unpacked");
        } catch (const NoteImporter::ImportError &error) {
            QCOMPARE(error.sentence(), QStringLiteral("\u201CExport.zip\u201D couldn't be opened as a zip file."));
        }
        QVERIFY(!NoteImporter::zipNames(dir.filePath("Export.zip")));
    }

    void aRealExportWithAZipInside()
    {
        const QString zip = QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/import/obsidian-importer/tests/notion/Notion.Test.Export.zip");
        if (!QFileInfo::exists(zip))
            QSKIP("the shared corpora are absent");
        QTemporaryDir dir;
        QStringList issues;
        const QString folder = NoteImporter::unzip(zip, dir.filePath("work"), issues);
        // No issue means that nothing in the export was left out.
        QVERIFY(issues.isEmpty());
        QVERIFY(NoteImporter::files(folder, {"md"}).size() > 3);
        QVERIFY(!NoteImporter::files(folder, {"csv"}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestZipReader)
#include "tst_zipreader.moc"
