#include "Import/BearReader.h"
#include "Import/GuidedImport.h"
#include "Platform/Clock.h"
#include "Storage/PageDocument.h"
#include "Support/LibraryFiles.h"
#include "Support/ZipFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace LibraryFiles;

namespace {

const QString kBear = QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/import/obsidian-importer/tests");
const QByteArray kPicture = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

struct Read {
    QList<StagedNote> notes;
    QStringList issues;
};

Read readFolder(const QString &folder, const QString &work = {})
{
    Read read;
    read.notes = BearReader::read({folder}, work, read.issues);
    return read;
}

QStringList titles(const QList<StagedNote> &notes)
{
    QStringList out;
    for (const StagedNote &note : notes)
        out << note.title;
    return out;
}

// Bear's facts about one note as its backup writes them.
QByteArray bearInfo(const QByteArray &facts)
{
    return R"({"type":"net.daringfireball.markdown","version":2,"net.shinyfrog.bear":{)" + facts + "}}";
}

} // namespace

class TestBearReader : public QObject {
    Q_OBJECT
private slots:
    void tagsAreTextBetweenTwoHashes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("words between hashes") << "Plans #work in progress# and #home#" << QStringList{"work in progress", "home"};
        QTest::newRow("a word character before") << "issue#42#" << QStringList{};
        QTest::newRow("a word character after") << "#a#b" << QStringList{};
        QTest::newRow("a letter of another script before") << "é#x#" << QStringList{};
        QTest::newRow("a simple tag stays text") << "#simple and more" << QStringList{};
        QTest::newRow("space before the closing hash") << "#ends in space # here" << QStringList{};
        QTest::newRow("backslash before the closing hash") << "#escaped\\# here" << QStringList{};
        QTest::newRow("never across lines") << "#first\nsecond#" << QStringList{};
        QTest::newRow("a heading's hashes") << "text\n## Heading ##" << QStringList{};
        QTest::newRow("other scripts, repeats kept") << "#项目 计划# #two words# #项目 计划#"
                                                   << QStringList{"项目 计划", "two words", "项目 计划"};
        QTest::newRow("inside code too") << "`#in code#` and\n```\n#fenced tag#\n```" << QStringList{"in code", "fenced tag"};
    }
    void tagsAreTextBetweenTwoHashes()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tags);
        QTemporaryDir dir;
        put(dir.filePath("Note.md"), text.toUtf8());
        const Read read = readFolder(dir.path());
        QCOMPARE(read.notes.size(), 1);
        QCOMPARE(read.notes[0].tags, tags);
        QCOMPARE(read.notes[0].body, text); // the tags stay in the text
    }

    void aTextBundleIsOneNoteWithThePicturesItLinks_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("read");
        QTest::newRow("text.markdown, titled after the bundle") << QStringList{"text.markdown"} << "Day one" << "Trip"
                                                                << "text.markdown";
        QTest::newRow("a heading is the title") << QStringList{"text.markdown"} << "# Beach days" << "Beach days"
                                                << "text.markdown";
        QTest::newRow("text.md before text.markdown") << QStringList{"text.markdown", "text.md"} << "Day one" << "Trip"
                                                      << "text.md";
        QTest::newRow("text.txt last") << QStringList{"text.txt"} << "Day one" << "Trip" << "text.txt";
        QTest::newRow("an empty heading leaves the bundle's name") << QStringList{"text.md"} << "# " << "Trip" << "text.md";
    }
    void aTextBundleIsOneNoteWithThePicturesItLinks()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, firstLine);
        QFETCH(QString, title);
        QFETCH(QString, read);
        QTemporaryDir dir;
        const QString bundle = dir.filePath("Holidays/Trip.TextBundle");
        for (const QString &text : texts)
            put(bundle + '/' + text, (firstLine + "\nRead from " + text + "\n\n![](assets/beach.png)\n").toUtf8());
        put(bundle + "/assets/beach.png", kPicture);
        put(bundle + "/assets/notes.md", "inside the bundle, never a note of its own");
        put(bundle + "/info.json", "{}");

        const Read got = readFolder(dir.path());
        QCOMPARE(titles(got.notes), QStringList{title});
        const StagedNote &note = got.notes[0];
        QVERIFY2(note.body.contains("Read from " + read), qPrintable(note.body));
        QVERIFY(note.body.contains("![](velt-attach://beach.png)"));
        QCOMPARE(note.attachments.size(), 1);
        QCOMPARE(note.attachments[0].name, QStringLiteral("beach.png"));
        QCOMPARE(contentOf(note.attachments[0].dataFile), kPicture);
        QVERIFY(note.folder.isEmpty() && note.key.isEmpty() && !note.parentKey);
        QVERIFY(note.modified);
        QCOMPARE(got.issues, QStringList{});
    }

    void theWalkTakesOnlyNotesInsideTheExport()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("export");
        put(root + "/Note 10.md", "ten");
        put(root + "/Note 9.MARKDOWN", "nine");
        put(root + "/Deeper/Inner.md", "# Inner title\nbody");
        put(root + "/.hidden.md", "hidden");
        put(root + "/.hidden folder/Secret.md", "hidden");
        put(root + "/Loose.txt", "text outside a bundle");
        put(root + "/Page.html", "<p>html</p>");
        put(root + "/__MACOSX/Shadow.textbundle/._text.md", "resource fork");
        put(root + "/Old.latin1.md", "caf\xE9");
        QDir().mkpath(root + "/Empty.textbundle/assets");
        put(dir.filePath("outside.md"), "outside");
        put(dir.filePath("outside.png"), kPicture);
        QVERIFY(QFile::link(dir.filePath("outside.md"), root + "/Linked.md"));
        QVERIFY(QFile::link(dir.path(), root + "/Loop"));
        put(root + "/Links.md", "![](../outside.png) and [next](Note%2010.md)");
        QVERIFY(::mkfifo(QFile::encodeName(root + "/Broken.md").constData(), 0644) == 0);

        const Read read = readFolder(root);
        QCOMPARE(titles(read.notes), (QStringList{"Broken", "Inner title", "Links", "Note 9", "Note 10", "Old.latin1"}));
        QCOMPARE(read.notes[0].body, QString()); // a note that can't be read still comes, empty
        QCOMPARE(read.notes[1].body, QStringLiteral("body"));
        QCOMPARE(read.notes[2].body, QStringLiteral("![](../outside.png) and [next](Note%2010.md)"));
        QCOMPARE(read.notes[5].body, QStringLiteral("café"));
        QCOMPARE(read.issues, (QStringList{"“Empty.textbundle” had no text",
                                           "Links: “../outside.png” wasn't in the export",
                                           "“Old.latin1.md” wasn't UTF-8 text, so it was read as Windows Latin 1. "
                                           "Check its accented letters."}));
    }

    void onlyTheFirstChoiceIsRead()
    {
        QTemporaryDir dir;
        put(dir.filePath("one/A.md"), "a");
        put(dir.filePath("two/B.md"), "b");
        QStringList issues;
        QCOMPARE(titles(BearReader::read({dir.filePath("one"), dir.filePath("two")}, {}, issues)), QStringList{"A"});
        try {
            BearReader::read({}, {}, issues);
            QFAIL("nothing chosen was read");
        } catch (const NoteImporter::ImportError &error) {
            QCOMPARE(error.kind(), NoteImporter::ImportError::Kind::nothingChosen);
        }
        put(dir.filePath("notes.txt"), "not an export");
        try {
            BearReader::read({dir.filePath("notes.txt")}, dir.filePath("work"), issues);
            QFAIL("a text file was read as a backup");
        } catch (const NoteImporter::ImportError &error) {
            QCOMPARE(error.sentence(), QStringLiteral("“notes.txt” isn't a Bear export. Choose the folder of .md or "
                                                      ".textbundle files, or a Bear backup."));
        }
        QVERIFY(issues.isEmpty());
    }

    void aChosenBundleIsTheOneNote()
    {
        QTemporaryDir dir;
        put(dir.filePath("Alone.textbundle/text.md"), "![](assets/a.png)");
        put(dir.filePath("Alone.textbundle/assets/a.png"), kPicture);
        const Read read = readFolder(dir.filePath("Alone.textbundle"));
        QCOMPARE(titles(read.notes), QStringList{"Alone"});
        QCOMPARE(read.notes[0].attachments.size(), 1);
    }

    void aBackupIsUnpackedAndKeepsBearsDates_data()
    {
        QTest::addColumn<QByteArray>("top");
        QTest::newRow("bundles at the top") << QByteArray();
        QTest::newRow("bundles in a folder") << QByteArray("Bear Notes 2023-10-11 at 10.12.bear2bk/");
    }
    void aBackupIsUnpackedAndKeepsBearsDates()
    {
        QFETCH(QByteArray, top);
        QTemporaryDir dir;
        const QByteArray dated = R"("creationDate":"2023-10-11T08:08:52Z","modificationDate":"2023-10-11T08:10:40+02:00")";
        put(dir.filePath("notes.bear2bk"),
            ZipFiles::makeZip({{top + "Kept.textbundle/text.md", "# Kept\nwith a picture ![](assets/p.png)"},
                               {top + "Kept.textbundle/assets/p.png", kPicture},
                               {top + "Kept.textbundle/info.json", bearInfo(dated + R"(,"archived":1)")},
                               {top + "Gone.textbundle/text.md", "# Gone"},
                               {top + "Gone.textbundle/info.json", bearInfo(R"("trashed":1)")},
                               {top + "Also gone.textbundle/text.md", "# Also gone"},
                               {top + "Also gone.textbundle/info.json", bearInfo(R"("trashed":1)")},
                               {top + "Secret.textbundle/text.md", ""},
                               {top + "Secret.textbundle/info.json", bearInfo(R"("encrypted":1,"title":"Secret")")},
                               {top + "tags.json", "{}"}}));
        QDir().mkpath(dir.filePath("work"));
        const Read read = readFolder(dir.filePath("notes.bear2bk"), dir.filePath("work"));
        QCOMPARE(titles(read.notes), QStringList{"Kept"});
        QCOMPARE(read.notes[0].created.value_or(QDateTime()), QDateTime(QDate(2023, 10, 11), QTime(8, 8, 52), Qt::UTC));
        QCOMPARE(read.notes[0].modified.value_or(QDateTime()),
                 QDateTime(QDate(2023, 10, 11), QTime(8, 10, 40), Qt::OffsetFromUTC, 7200));
        QCOMPARE(read.notes[0].attachments.size(), 1);
        QVERIFY(read.notes[0].attachments[0].dataFile.startsWith(QDir::cleanPath(dir.filePath("work")) + '/'));
        QCOMPARE(read.issues, (QStringList{"Secret: it's locked in Bear, so its text wasn't in the export",
                                           "2 notes in Bear's trash weren't imported"}));
    }

    // The public importer's Bear backups and TextBundle examples, through the whole import into a library.
    void realExportsImportWithTheirPagesAndPictures_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("attachments");
        QTest::addColumn<QStringList>("notConverted");
        // Both backups hold one trashed and one locked note (its text.md empty in the backup).
        const QStringList trashedAndLocked{"Encrypted File: it's locked in Bear, so its text wasn't in the export",
                                           "1 note in Bear's trash wasn't imported"};
        QTest::newRow("backup in a folder") << "bear/backup.bear2bk" << 4 << 1 << trashedAndLocked;
        QTest::newRow("backup with two large pictures") << "bear/backup-2.bear2bk" << 5 << 3
                                                        << trashedAndLocked;
        QTest::newRow("backup without a folder") << "bear/tags.bear2bk" << 2 << 0 << QStringList{};
        // The two unpacked bundles; the zipped ones beside them are files, not notes.
        QTest::newRow("bundle folder") << "textbundle" << 2 << 2 << QStringList{};
        QTest::newRow("zipped bundle") << "textbundle/example.textpack" << 1 << 1 << QStringList{};
        // Its "__MACOSX" shadows are left out; one note links "Test" and "test", files it never had, which the
        // reader and then the folder import each report.
        QTest::newRow("bundles from another writer") << "textbundle/Ulysses Export.zip" << 2 << 0
            << QStringList{"Search – and Find: “Test” wasn't in the export", "Search – and Find: “test” wasn't in the export",
                           "Link not found — Search – and Find: Test", "Link not found — Search – and Find: test"};
    }
    void realExportsImportWithTheirPagesAndPictures()
    {
        QFETCH(QString, input);
        QFETCH(int, pages);
        QFETCH(int, attachments);
        QFETCH(QStringList, notConverted);
        if (!QFileInfo::exists(kBear + '/' + input))
            QSKIP("the import exports of ../shared/corpora are not here");
        QTemporaryDir dir;
        const QString root = QDir::cleanPath(dir.filePath("Library"));
        QDir().mkpath(root + "/.velt");
        QDir().mkpath(dir.filePath("tmp"));
        ManualClock clock(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        GuidedImport job(ImportSource::bear, {kBear + '/' + input}, GuidedImport::builtInReaders(), std::nullopt, dir.filePath("tmp"));
        const ImportOutcome outcome = job.run({root, &clock, dir.filePath("Trash")}, std::nullopt, {});
        QCOMPARE(outcome.pages, pages);
        QCOMPARE(outcome.attachments, attachments);
        QCOMPARE(outcome.notConverted.join("\n"), notConverted.join("\n"));
    }

    void multiWordTagsReachThePage()
    {
        const QString backup = kBear + "/bear/tags.bear2bk";
        if (!QFileInfo::exists(backup))
            QSKIP("the import exports of ../shared/corpora are not here");
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("work"));
        const Read read = readFolder(backup, dir.filePath("work"));
        QCOMPARE(titles(read.notes), (QStringList{"Tag forms Bear writes", "Tags in other scripts"}));
        // Simple tags, and "#中文，标签 " whose last character is a space, are no tags of this kind.
        QCOMPARE(read.notes[0].tags, (QStringList{"two words", "项目 计划"}));
        QCOMPARE(read.notes[1].tags, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestBearReader)
#include "tst_bearreader.moc"
