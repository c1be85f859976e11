#include "Import/EvernoteReader.h"
#include "Import/GuidedImport.h"
#include "Platform/Clock.h"
#include "Support/LibraryFiles.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace LibraryFiles;

namespace {

const QString kExports = QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/import/obsidian-importer/tests/evernote");

// An export holding the given <note> elements, the way the program writes them.
QByteArray enex(const QByteArray &notes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export3.dtd\">\n"
           "<en-export export-date=\"20240101T000000Z\" application=\"Evernote\">\n" +
           notes + "</en-export>\n";
}

QByteArray note(const QByteArray &title, const QByteArray &body, const QByteArray &more = {})
{
    return "<note><title>" + title + "</title><content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note>" + body +
           "</en-note>]]></content>" + more + "</note>\n";
}

QByteArray resource(const QByteArray &bytes, const QByteArray &mime, const QByteArray &name = {})
{
    return "<resource><data encoding=\"base64\">\n" + bytes.toBase64() + "\n</data><mime>" + mime + "</mime>" +
           (name.isEmpty() ? QByteArray() : "<resource-attributes><file-name>" + name + "</file-name></resource-attributes>") +
           "</resource>";
}

QByteArray md5(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex(); }

struct Read {
    QList<StagedNote> notes;
    QStringList issues;
};

Read readExport(const QTemporaryDir &dir, const QByteArray &text, const QString &work = {})
{
    put(dir.filePath("Trip.enex"), text);
    Read read;
    read.notes = EvernoteReader::read({dir.filePath("Trip.enex")}, work, read.issues);
    return read;
}

QStringList names(const StagedNote &staged)
{
    QStringList out;
    for (const StagedNote::Attachment &a : staged.attachments)
        out << a.name;
    return out;
}

} // namespace

class TestEvernoteReader : public QObject {
    Q_OBJECT
private slots:
    void notesBecomeStagedNotes_data()
    {
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("attachments");
        QTest::addColumn<QStringList>("issues");

        QTest::newRow("a blank title") << note(" \n ", "<div>Hi</div>") << "Untitled" << "Hi\n" << QStringList{} << QStringList{};
        QTest::newRow("no title") << QByteArray("<note><content>&lt;en-note&gt;Hi&lt;/en-note&gt;</content></note>")
                                  << "Untitled" << "Hi\n" << QStringList{} << QStringList{};
        QTest::newRow("to-dos") << note("T", "<div><en-todo checked=\"true\"/>Done</div><div><en-todo checked=\"false\"></en-todo>Open</div>"
                                             "<div>Buy <en-todo checked=\"true\"/>milk <en-todo/>eggs</div>")
                                << "T" << "- [x] Done\n- [ ] Open\n\nBuy \u2611 milk \u2610 eggs\n" << QStringList{} << QStringList{};
        QTest::newRow("checklists of the newer program")
            << note("T", "<ul style=\"--en-todo:true;\"><li style=\"--en-checked:true;\"><div>Done</div></li>"
                         "<li class=\"x\" style=\"--en-checked:false;\"><div>Open</div></li></ul>")
            << "T" << "- [x] Done\n- [ ] Open\n" << QStringList{} << QStringList{};
        QTest::newRow("boxes at the start of list items")
            << note("T", "<ul><li><en-todo checked=\"false\"/>Open</li><li><div><en-todo checked=\"true\"/><b>Done</b></div></li>"
                         "<li> <en-todo/>Bare</li></ul>")
            << "T" << "- [ ] Open\n- [x] **Done**\n- [ ] Bare\n" << QStringList{} << QStringList{};
        const QByteArray png = "\x89PNG picture";
        QTest::newRow("a picture named by an upper-case hash")
            << note("T", "<en-media hash=\"" + md5(png).toUpper() + "\" type=\"image/jpeg\"/>", resource(png, "image/jpeg", "p.jpg"))
            << "T" << "![](velt-attach://image-1.jpg)\n" << QStringList{"image-1.jpg"} << QStringList{};
        QTest::newRow("resources no en-media names")
            << note("T", "<div>Text</div>", resource("A", "text/plain") + resource("B", "text/plain", "b.txt") + resource("B", "text/plain", "b.txt"))
            << "T" << "Text\n\n[attachment-1](velt-attach://attachment-1)\n\n[b.txt](velt-attach://b.txt)\n\n[b 2.txt](velt-attach://b%202.txt)"
            << QStringList{"attachment-1", "b.txt", "b 2.txt"} << QStringList{};
        QTest::newRow("resources without data")
            << note("T", "<en-media hash=\"" + md5("") + "\" type=\"image/png\"/>",
                    "<resource><data></data><mime>image/png</mime></resource><resource><data>!!!</data>"
                    "<resource-attributes><file-name>x.png</file-name></resource-attributes></resource>")
            << "T" << "" << QStringList{}
            << QStringList{"T: an attachment had no data", "T: an attachment (x.png) had no data",
                           "T: an image couldn't be brought over"};
        QTest::newRow("encrypted blocks") << note("Secret", "<div>a</div><en-crypt cipher=\"AES\">QUJD\nREVG</en-crypt>"
                                                            "<en-crypt>R0hJ</en-crypt>")
                                          << "Secret" << "a\n\n\\[encrypted text\\]\n\n\\[encrypted text\\]\n" << QStringList{}
                                          << QStringList{"Secret: encrypted text can't be decrypted and was left out"};
        // The file's name reaches an HTML attribute: it must stay a name, never become a picture of its own.
        const QByteArray hostile = "x&quot;&gt;&lt;img src=&quot;https://example.com/p.png&quot;&gt;";
        QTest::newRow("a hostile file name")
            << note("T", "<en-media hash=\"" + md5("PDF") + "\" type=\"application/pdf\"/>", resource("PDF", "application/pdf", hostile))
            << "T" << "[x\">\\<img src=\"https---example.com-p.png\">](velt-attach://x%22%3E%3Cimg%20src=%22https---example.com-p.png%22%3E)\n"
            << QStringList{"x\"><img src=\"https---example.com-p.png\">"} << QStringList{};
    }
    void notesBecomeStagedNotes()
    {
        QFETCH(QByteArray, note);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QStringList, attachments);
        QFETCH(QStringList, issues);
        QTemporaryDir dir;
        const Read read = readExport(dir, enex(note));
        QCOMPARE(read.issues, issues);
        QCOMPARE(read.notes.size(), 1);
        QCOMPARE(read.notes[0].title, title);
        QCOMPARE(read.notes[0].body, body);
        QCOMPARE(names(read.notes[0]), attachments);
        QCOMPARE(read.notes[0].folder, QStringLiteral("Trip"));
    }

    void datesTagsAndBytes()
    {
        QTemporaryDir dir;
        const QByteArray pdf = QByteArray(5000, 'p');
        const Read read = readExport(
            dir,
            enex(note("T", "<en-media hash=\"" + md5(pdf) + "\" type=\"application/pdf\"/>",
                      "<created>20240131T235959Z</created><updated>2024-01-31T23:59:59Z</updated>"
                      "<tag> Work </tag><tag></tag><tag>#b</tag>" + resource(pdf, "application/pdf", "plan.pdf"))),
            dir.filePath("work"));
        QCOMPARE(read.notes[0].created, QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC));
        QVERIFY(!read.notes[0].modified);
        QCOMPARE(read.notes[0].tags, (QStringList{" Work ", "#b"}));
        // With a work folder the bytes wait on disk, not in the note.
        const StagedNote::Attachment &attachment = read.notes[0].attachments.value(0);
        QCOMPARE(attachment.name, QStringLiteral("plan.pdf"));
        QVERIFY(attachment.data.isEmpty());
        QVERIFY(attachment.dataFile.startsWith(dir.filePath("work/")));
        QCOMPARE(contentOf(attachment.dataFile), pdf);
    }

    // Notes are converted several at a time; what comes out still follows the file, sentences included, and
    // a picture shared by notes converted side by side is whole for each of them.
    void manyNotesKeepTheOrderOfTheFile()
    {
        QTemporaryDir dir;
        const QByteArray shared(20000, 's');
        QByteArray notes;
        QStringList titles;
        QStringList expectedIssues;
        for (int n = 0; n < 40; ++n) {
            const QByteArray title = "Note " + QByteArray::number(n);
            titles << QString::fromLatin1(title);
            if (n % 7 == 3) {
                notes += note(title, "<div>text</div>", "<resource><data encoding=\"base64\"></data><mime>image/png</mime></resource>");
                expectedIssues << QString::fromLatin1(title) + QStringLiteral(": an attachment had no data");
            } else {
                notes += note(title, "<en-media hash=\"" + md5(shared) + "\" type=\"image/png\"/>", resource(shared, "image/png"));
            }
        }
        const Read read = readExport(dir, enex(notes), dir.filePath("work"));
        QStringList seen;
        for (const StagedNote &staged : read.notes) {
            seen << staged.title;
            if (!staged.attachments.isEmpty())
                QCOMPARE(contentOf(staged.attachments[0].dataFile), shared);
        }
        QCOMPARE(seen, titles);
        QCOMPARE(read.issues, expectedIssues);
    }

    // One large file is one input: only its bytes read show the reading going on, up to the whole file.
    void aLargeFileTellsTheBytesReadAsItGoes()
    {
        QTemporaryDir dir;
        QByteArray notes;
        for (int i = 0; i < 40; ++i)
            notes += note("N" + QByteArray::number(i), "<div>" + QByteArray(100 * 1024, 'x') + "</div>");
        put(dir.filePath("Big.enex"), enex(notes));
        const qint64 size = QFileInfo(dir.filePath("Big.enex")).size();
        QList<QPair<qint64, qint64>> told;
        QStringList issues;
        const QList<StagedNote> read = EvernoteReader::read({dir.filePath("Big.enex")}, {}, issues,
                                                            [&](qint64 done, qint64 total) { told.append({done, total}); });
        QCOMPARE(read.size(), 40);
        QVERIFY2(told.size() >= 3, qPrintable(QString::number(told.size())));
        for (qsizetype i = 0; i < told.size(); ++i) {
            QCOMPARE(told[i].second, size);
            QVERIFY(told[i].first <= size && (i == 0 || told[i].first >= told[i - 1].first));
        }
        QVERIFY(told.first().first < size);
        QCOMPARE(told.last().first, size);
    }

    void datesInOtherFormsAreNone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ISO form") << "2024-01-31T23:59:59Z";
        QTest::newRow("no zone") << "20240131T235959";
        QTest::newRow("no such day") << "20240230T120000Z";
        QTest::newRow("spaces inside") << "20240131T 35959Z";
    }
    void datesInOtherFormsAreNone()
    {
        QFETCH(QString, text);
        QVERIFY(!EvernoteReader::date(text));
    }

    void everyFileIsOneSectionAndBadFilesOneSentence()
    {
        QTemporaryDir dir;
        put(dir.filePath("Exports/Work.enex"), enex(note("A", "a") + note("B", "b")));
        put(dir.filePath("Exports/deeper/Home.v2.enex"), enex(note("C", "c")));
        put(dir.filePath("Exports/notes.txt"), "not an export");
        put(dir.filePath("Exports/Empty.enex"), "<?xml version=\"1.0\"?><en-export></en-export>");
        put(dir.filePath("Broken.enex"), "this is no XML");
        put(dir.filePath("Nothing.enex"), "");
        // A file cut off in its second note keeps the first.
        const QByteArray whole = enex(note("Kept", "k") + note("Lost", "l"));
        put(dir.filePath("Cut.enex"), whole.left(whole.indexOf("Lost") + 10));
        QStringList issues;
        const QList<StagedNote> notes = EvernoteReader::read(
            {dir.filePath("Exports"), dir.filePath("Broken.enex"), dir.filePath("Nothing.enex"), dir.filePath("Cut.enex")}, {}, issues);
        QStringList placed;
        for (const StagedNote &n : notes)
            placed << n.folder + "/" + n.title;
        QCOMPARE(placed, (QStringList{"Home.v2/C", "Work/A", "Work/B", "Cut/Kept"}));
        QCOMPARE(issues, (QStringList{"\u201CBroken.enex\u201D isn't a readable Evernote export",
                                      "\u201CNothing.enex\u201D isn't a readable Evernote export",
                                      "\u201CCut.enex\u201D isn't a readable Evernote export"}));
    }

    void deeplyNestedElementsKeepTheirText()
    {
        QTemporaryDir dir;
        const int levels = 200000;
        QByteArray title = "<title>a";
        for (int i = 0; i < levels; ++i)
            title += "<b>";
        title += "b";
        for (int i = 0; i < levels; ++i)
            title += "</b>";
        title += "c</title>";
        const Read read = readExport(dir, enex("<note>" + title + "</note>"));
        QCOMPARE(read.notes.size(), 1);
        QCOMPARE(read.notes[0].title, QStringLiteral("abc"));
    }

    void noDocumentTypeOrEntityIsFetched()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QByteArray address = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
        QTemporaryDir dir;
        const Read read = readExport(dir, "<?xml version=\"1.0\"?>\n<!DOCTYPE en-export SYSTEM \"" + address +
                                              "/export.dtd\" [<!ENTITY remote SYSTEM \"" + address + "/e\">]>\n"
                                              "<en-export>" + note("Hi &remote; there", "x") + "</en-export>");
        QVERIFY(!server.waitForNewConnection(0));
        QCOMPARE(read.notes.size(), 1);
        QCOMPARE(read.notes[0].title, QStringLiteral("Hi  there"));
    }

    // The real exports: every note a page, every en-media an attachment (image-size.enex shows its one picture
    // five times, so 11 in all), and among the things not converted only what the exports explain:
    // test-encryption.enex's encrypted block and test-task-lists.enex's two numbered lists of to-dos (a checklist
    // and boxes on numbered items), which keep their numbers and show their boxes as symbols; its bulleted boxes
    // are tasks. The telephone link of "link to telephone 202-555-0179.enex" is no file, so nothing is missing.
    void realExportsImport()
    {
        if (!QFileInfo::exists(kExports))
            QSKIP("the Evernote exports of ../shared/corpora are not here");
        QStringList files;
        int expectedPages = 0;
        for (QDirIterator it(kExports, {"*.enex"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            files << it.next();
            expectedPages += int(contentOf(files.last()).count("<note>"));
        }
        QCOMPARE(files.size(), 51);
        QTemporaryDir dir;
        const QString library = dir.filePath("Library");
        QDir().mkpath(library + "/.velt");
        ManualClock clock(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        GuidedImport job(ImportSource::evernote, files, GuidedImport::builtInReaders(), std::nullopt, dir.filePath("tmp"));
        const ImportOutcome outcome = job.run({library, &clock, dir.filePath("Trash")}, std::nullopt, [](const auto &) {});
        QCOMPARE(outcome.pages, expectedPages);
        QCOMPARE(outcome.attachments, 11);
        QCOMPARE(outcome.notConverted,
                 (QStringList{"Encryption: encrypted text can't be decrypted and was left out",
                              "Task lists: 2 lists mixed to-do and plain items; the to-dos there are shown as \u2610/\u2611 symbols."}));
    }
};

QTEST_GUILESS_MAIN(TestEvernoteReader)
#include "tst_evernotereader.moc"
