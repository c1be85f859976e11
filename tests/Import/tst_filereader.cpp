/*
 * Writes small files to temporary folders, passes them to FileReader::read, and compares the
 * staged notes and the issue sentences it hands back. The builders at the top make PDF, Word and
 * zip bytes in memory, so a table row can hold both its input and its expected result. Single
 * files come first, then batches, dates and the pictures of an HTML page; the corpus tests at the
 * end go through a GuidedImport job and skip when the corpus is absent. A read's work folder lies
 * inside the test's QTemporaryDir, so an attachment's data file has to be read before that object
 * goes out of scope.
 */
#include "Import/FileReader.h"
#include "Import/GuidedImport.h"
#include "Platform/Clock.h"
#include "Support/GuidedRun.h"
#include "Support/LibraryFiles.h"
#include "Support/ZipFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using LibraryFiles::contentOf;
using LibraryFiles::entries;
using LibraryFiles::put;

namespace {

// A one-page PDF showing `text` (none for a scan), its cross-reference table right; `locked` adds an
// encryption dictionary whose user password isn't the empty one.
QByteArray pdf(const QByteArray &text, bool locked = false)
{
    // An empty text gives an empty content stream, so the page has no text operator at all, as a
    // scan would. The text goes between the parentheses unescaped, so callers must not pass a
    // backslash or an unbalanced parenthesis.
    const QByteArray content = text.isEmpty() ? QByteArray() : "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
    // The position in this list decides the object number: entry i is written as object i + 1.
    // References such as "4 0 R" are typed by hand, so inserting or reordering entries means
    // renumbering them.
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    // Must stay the sixth entry, because the trailer names it as "6 0 R". The /O and /U strings
    // are 64 hex digits, which is the 32 bytes that revision 2 of the standard handler expects.
    if (locked)
        objects << "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + QByteArray(64, 'a') + "> /U <" + QByteArray(64, 'b') +
                       "> >>";
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so that it points at the first digit of "1 0 obj".
        // The header is 9 bytes long, so the first offset is 9.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // Remembered before the table is written, because startxref has to give the position of the
    // word "xref" itself.
    const qsizetype xref = out.size();
    // The count is one more than the objects, since the table also lists object 0, the head of the
    // free list: five objects give "0 6".
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // A table entry is exactly 20 bytes, so readers can jump straight to one. Offset 9 becomes
    // "0000000009", and the space before the line break makes up the twentieth byte.
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R";
    if (locked)
        out += " /Encrypt 6 0 R /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]";
    out += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Packs the body into the smallest package the reader is expected to take; there isn't even a
// content types part. The body must be complete WordprocessingML paragraphs using the w and r
// prefixes bound here. The relationships and core properties are left out of the zip when empty,
// which lets a test show what happens without them.
QByteArray docx(const QByteArray &body, const QByteArray &rels = {}, const QByteArray &core = {})
{
    QList<ZipFiles::Entry> entries{
        {"word/document.xml",
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)" +
             body + "</w:body></w:document>"}};
    if (!rels.isEmpty())
        entries << ZipFiles::Entry{"word/_rels/document.xml.rels", "<Relationships>" + rels + "</Relationships>"};
    if (!core.isEmpty())
        entries << ZipFiles::Entry{"docProps/core.xml", core};
    return ZipFiles::makeZip(entries);
}

// The reader's sentences use curly quotation marks, so a name in straight ones would fail the
// comparison.
QString quoted(const QString &name) { return u'\u201C' + name + u'\u201D'; }

// The extension is passed without its dot and in lower case, as the sentence shows it. The dot in
// front is fixed, so a file without one reads ".(no extension) files can't be imported".
QString notImportable(const QString &name, const QString &extension)
{
    return quoted(name) + QStringLiteral(": .") + extension +
           QStringLiteral(" files can't be imported (Word, PDF, HTML, text and Markdown can)");
}

// The day and time match the "-01-02T03:04:05Z" stamps written into the test documents, so only
// the year has to differ between a date from the document and one from the file.
QDateTime at(int year) { return QDateTime(QDate(year, 1, 2), QTime(3, 4, 5), Qt::UTC); }

// Call it after the content is written, since a later write would set the modification time anew.
// The file is opened first because setFileTime works only on an open file.
void touch(const QString &path, const QDateTime &modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The two helpers at the end are plain private
// functions, so they aren't run as tests.
class TestFileReader : public QObject {
    Q_OBJECT
private slots:
    // A null title (QString()) means the file gives no page, while an empty one ("") means a page
    // whose title is empty. The test counts pages by that difference, so the two can't be swapped.
    void eachFileIsOnePageOrOneSentence_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("issues");

        QTest::newRow("text, its extension in capitals") << "Notes.TXT" << QByteArray("Hello there") << "Notes"
                                                         << "Hello there" << QStringList();
        // The lone byte E9 is not valid UTF-8 but is an accented e in Latin 1, so the text is kept
        // and a sentence tells of the guess.
        QTest::newRow("text that isn't UTF-8") << "latin.text" << QByteArray("caf\xE9") << "latin" << "caf\u00E9"
                                               << QStringList{quoted("latin.text") + " wasn't UTF-8 text, so it was "
                                                              "read as Windows Latin 1. Check its accented letters."};
        // The byte order mark and the CRLF line ends must not hide the front matter's opening
        // dashes. The heading is cut from the body even though its text isn't used.
        QTest::newRow("the front matter's title wins over the heading, which still goes")
            << "front.md" << QByteArray("\xEF\xBB\xBF---\r\ntitle: \"From the front\"\r\n---\r\n# Heading\r\n\r\nBody")
            << "From the front" << "Body" << QStringList();
        // An empty title counts as given: neither the heading nor "empty-title" from the file's
        // name takes its place.
        QTest::newRow("an empty front matter title still counts")
            << "empty-title.md" << QByteArray("---\ntitle: \"\"\n---\n# Heading\n\nBody") << "" << "Body" << QStringList();
        QTest::newRow("a heading is the title without front matter")
            << "heading.markdown" << QByteArray("\xEF\xBB\xBF# The heading\r\n\r\nBody\r\n") << "The heading" << "Body"
            << QStringList();
        QTest::newRow("neither: the file's name") << "plain.md" << QByteArray("Just text") << "plain" << "Just text"
                                                  << QStringList();
        QTest::newRow("a dotted name keeps all but its extension")
            << "notes.2024.md" << QByteArray("x") << "notes.2024" << "x" << QStringList();
        // Naming the encoding doesn't silence the sentence: whatever isn't UTF-8 is reported,
        // whether the page declares its charset or not, as the next row shows.
        QTest::newRow("an HTML page in the encoding it names")
            << "menu.htm" << QByteArray("<html><head><meta charset=\"windows-1252\"></head><body><p>caf\xE9</p></body></html>")
            << "menu" << "caf\u00E9\n"
            << QStringList{quoted("menu.htm") + " wasn't UTF-8 text, so it was read as Windows Latin 1. Check its "
                                                "accented letters."};
        QTest::newRow("an HTML page that names none") << "menu.html" << QByteArray("<p>caf\xE9</p>") << "menu" << "caf\u00E9\n"
            << QStringList{quoted("menu.html") + " wasn't UTF-8 text, so it was read as Windows Latin 1. Check its "
                                                  "accented letters."};
        // The body is the text, a blank line and a link to the attached original, so nothing is
        // lost if the text comes out poorly.
        QTest::newRow("a PDF with text, the PDF attached")
            << "text.pdf" << pdf("Hello PDF") << "text" << "Hello PDF\n\n[text.pdf](velt-attach://text.pdf)"
            << QStringList();
        // With no text the body is just the separator and the link. The file's name is escaped
        // twice over in different ways: the label gets backslashes before its brackets, while the
        // address is percent-encoded, a space as %20 and the brackets as %5B and %5D.
        QTest::newRow("a PDF without text")
            << "scan [1].pdf" << pdf({}) << "scan [1]" << "\n\n[scan \\[1\\].pdf](velt-attach://scan%20%5B1%5D.pdf)"
            << QStringList{quoted("scan [1].pdf") + " has no text (a scan?) \u2014 attached as a PDF only"};
        // Unlike a scan, a PDF that can't be opened gives no page at all, not even one that holds
        // the attachment.
        QTest::newRow("a locked PDF") << "locked.pdf" << pdf("secret", true) << QString() << QString()
                                      << QStringList{quoted("locked.pdf") + " isn't a readable PDF"};
        QTest::newRow("a damaged PDF") << "damaged.pdf" << QByteArray("%PDF-1.4\nnothing") << QString() << QString()
                                       << QStringList{quoted("damaged.pdf") + " isn't a readable PDF"};
        // The picture's target climbs out of the package with "../..", so it isn't read, yet the
        // paragraph before it still makes a page. There are no core properties, so the title comes
        // from the file's name.
        QTest::newRow("a Word document") << "letter.docx"
                                         << docx("<w:p><w:r><w:t>Dear reader</w:t></w:r></w:p>"
                                                 "<w:p><w:r><w:drawing><x r:embed=\"rId1\"/></w:drawing></w:r></w:p>",
                                                 R"(<Relationship Id="rId1" Target="../../escape.png"/>)")
                                         << "letter" << "Dear reader"
                                         << QStringList{"letter.docx: an image couldn't be read"};
        // The zip opens well but has no word/document.xml, so the .docx extension alone doesn't
        // make it a Word document.
        QTest::newRow("a zip that is no Word document")
            << "fake.docx" << ZipFiles::makeZip({{"mimetype", "application/vnd.oasis.opendocument.text"}})
            << QString() << QString() << QStringList{quoted("fake.docx") + " couldn't be read as a Word document"};
        QTest::newRow("an RTF file") << "letter.rtf" << QByteArray("{\\rtf1 hi}") << QString() << QString()
                                     << QStringList{notImportable("letter.rtf", "rtf")};
        // The name is quoted as it was chosen while the extension is shown in lower case. The
        // extension decides here; the bytes give the same refusal as the RTF row.
        QTest::newRow("an old Word file") << "Old.DOC" << QByteArray("\xD0\xCF\x11\xE0") << QString() << QString()
                                          << QStringList{notImportable("Old.DOC", "doc")};
        // The archive holds a Markdown file that could be read by itself, but a chosen zip is
        // refused rather than unpacked.
        QTest::newRow("a zip") << "photos.zip" << ZipFiles::makeZip({{"a.md", "a"}}) << QString() << QString()
                               << QStringList{notImportable("photos.zip", "zip")};
        QTest::newRow("no extension") << "README" << QByteArray("read me") << QString() << QString()
                                      << QStringList{notImportable("README", "(no extension)")};
        // A leading dot doesn't start an extension; otherwise this file would be reported as a
        // ".notes" file.
        QTest::newRow("a name that only begins with a dot") << ".notes" << QByteArray("x") << QString() << QString()
                                                            << QStringList{notImportable(".notes", "(no extension)")};
    }
    void eachFileIsOnePageOrOneSentence()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QStringList, issues);
        QTemporaryDir dir;
        const QString file = dir.filePath(name);
        put(file, bytes);
        QStringList said;
        const QList<StagedNote> notes = FileReader::read({file}, dir.filePath("work"), said);
        QCOMPARE(said, issues);
        // Checks the number of pages before notes[0] is touched below. A null title stands for
        // none, so a row with an empty title still needs one page.
        QCOMPARE(notes.size(), title.isNull() ? 0 : 1);
        if (notes.isEmpty())
            return;
        QCOMPARE(notes[0].title, title);
        QCOMPARE(notes[0].body, body);
        // A file chosen by itself belongs to no folder and has no parent page.
        QVERIFY(notes[0].folder.isEmpty());
        QVERIFY(!notes[0].parentKey);
        for (const StagedNote::Attachment &attachment : notes[0].attachments)
            QCOMPARE(contentOf(attachment.dataFile), bytes); // the PDF itself, copied to the work folder
    }

    // Reads the same three empty files twice, directly and through a guided run, to show that the
    // sentences survive into the message of a run that fails.
    void emptyFilesChosenTogetherGiveNoPagesAndASentenceEach()
    {
        QTemporaryDir dir;
        QStringList files;
        for (const QString name : {"zero.html", "zero.txt", "zero.md"}) {
            files << dir.filePath(name);
            put(files.last(), {});
        }
        QStringList issues;
        QVERIFY(FileReader::read(files, dir.filePath("work"), issues).isEmpty());
        QCOMPARE(issues, (QStringList{quoted("zero.html") + " is empty, so no page was made of it",
                                      quoted("zero.txt") + " is empty, so no page was made of it",
                                      quoted("zero.md") + " is empty, so no page was made of it"}));

        // With no pages the run fails, and its message is the general sentence followed by the
        // reader's own ones in the order the files were chosen.
        GuidedRun run;
        QCOMPARE(run.failure(ImportSource::files, files),
                 "No notes were found to import from Files. " + quoted("zero.html") +
                     " is empty, so no page was made of it. " + quoted("zero.txt") +
                     " is empty, so no page was made of it. " + quoted("zero.md") +
                     " is empty, so no page was made of it.");
        // The failed run must leave the library as it was, with nothing beside its .velt folder.
        QCOMPARE(entries(run.library), QStringList{".velt"});
    }

    // The first file states its dates in both accepted spellings, bare and quoted. The second has
    // a creation date that can't be parsed and no modified key, so both of its dates fall back to
    // the file's.
    void markdownTakesItsFrontMatterOrTheFilesDates()
    {
        QTemporaryDir dir;
        const QString dated = dir.filePath("dated.md");
        put(dated, "---\ncreated: 2020-01-02T03:04:05Z\nmodified: \"2021-01-02T03:04:05Z\"\ntags: [one, two]\n---\nx");
        const QString undated = dir.filePath("undated.md");
        put(undated, "---\ncreated: the day before yesterday\ntags: []\n---\nx");
        // The year 2019 appears in neither front matter, so finding it below proves the date was
        // taken from the file.
        touch(undated, at(2019));
        QStringList issues;
        const QList<StagedNote> notes = FileReader::read({dated, undated}, dir.filePath("work"), issues);
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes[0].created, at(2020));
        QCOMPARE(notes[0].modified, at(2021));
        QCOMPARE(notes[0].tags, (QStringList{"one", "two"}));
        // The creation time can't be set from here, so the expected value is asked of the same
        // helper.
        QCOMPARE(notes[1].created, NoteImporter::fileDates(undated).created);
        QCOMPARE(notes[1].modified, at(2019));
        QVERIFY(notes[1].tags.isEmpty());
    }

    void aWordDocumentsTitleAndDatesComeFromItsProperties()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("report.docx");
        put(file, docx("<w:p><w:r><w:t>x</w:t></w:r></w:p>", {},
                       R"(<cp:coreProperties xmlns:cp="c" xmlns:dc="d" xmlns:dcterms="t"><dc:title>Yearly</dc:title>)"
                       R"(<dcterms:modified>2021-01-02T03:04:05Z</dcterms:modified></cp:coreProperties>)"));
        // Makes the file's own date differ from the one in the properties, so 2021 can only have
        // come from the document.
        touch(file, at(2019));
        QStringList issues;
        const QList<StagedNote> notes = FileReader::read({file}, dir.filePath("work"), issues);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].title, QStringLiteral("Yearly"));
        QCOMPARE(notes[0].modified, at(2021));
        // The properties hold no creation date, so this one falls back to the file's while the
        // modified date doesn't: the two are decided separately.
        QCOMPARE(notes[0].created, NoteImporter::fileDates(file).created);
    }

    // Files that can be read alternate with ones that can't, so a failure in the middle must
    // neither stop the batch nor leave an empty page in its place.
    void oneBatchKeepsItsOrderWithoutGaps()
    {
        QTemporaryDir dir;
        QStringList files;
        for (const auto &[name, bytes] : QList<std::pair<QString, QByteArray>>{{"a.txt", "A"},
                                                                               {"b.rtf", "{\\rtf1}"},
                                                                               {"c.md", "C"},
                                                                               {"d.docx", "not a zip"},
                                                                               {"e.pdf", "%PDF"},
                                                                               {"f.text", "F"}}) {
            files << dir.filePath(name);
            put(files.last(), bytes);
        }
        // This file is never written. Its extension is an accepted one, so the failure shows up as
        // unreadable text and not as a refused type.
        files << dir.filePath("missing.txt");
        QStringList issues;
        const QList<StagedNote> notes = FileReader::read(files, dir.filePath("work"), issues);
        QStringList titles;
        for (const StagedNote &note : notes)
            titles << note.title;
        QCOMPARE(titles, (QStringList{"a", "c", "f"}));
        QCOMPARE(issues, (QStringList{notImportable("b.rtf", "rtf"), quoted("d.docx") + " couldn't be read as a Word document",
                                      quoted("e.pdf") + " isn't a readable PDF",
                                      quoted("missing.txt") + " isn't readable text"}));
        // Cleared so that the check below sees just what the second call adds. Choosing nothing is
        // no error and gives no sentence.
        issues.clear();
        QVERIFY(FileReader::read({}, dir.filePath("work"), issues).isEmpty());
        QVERIFY(issues.isEmpty());
    }

    void aPagesPicturesComeOnlyFromItsOwnFolder()
    {
        QTemporaryDir dir;
        // This picture does exist, so leaving it out below is due to its place outside the page's
        // folder and not to a missing file.
        put(dir.filePath("secret.png"), "secret");
        // The name has a space and a number sign. The page writes the space as %20 but leaves "#"
        // bare, where a URL parser would see a fragment and look for "shot ". The picture must
        // still be found.
        put(dir.filePath("page/pictures/shot #1.png"), "shot");
        const QString page = dir.filePath("page/Trip.html");
        put(page, "<html><head><title>The trip</title></head><body><p>Look</p>"
                  "<img alt=\"a\" src=\"pictures/shot%20#1.png\">"
                  "<img src=\"../secret.png\"><img src=\"pictures/missing.png\">"
                  "<img src=\"https://example.com/remote.png\"><img src=\"/etc/hostname\">"
                  "<img src=\"data:image/png;base64,aW5saW5l\"></body></html>");
        QStringList issues;
        const QList<StagedNote> notes = FileReader::read({page}, dir.filePath("work"), issues);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].title, QStringLiteral("The trip"));
        // An attachment carries its content either in a file or in memory, and an empty dataFile
        // means the bytes are in data.
        QStringList attached;
        for (const StagedNote::Attachment &attachment : notes[0].attachments)
            attached << QString::fromUtf8(attachment.dataFile.isEmpty() ? attachment.data
                                                                        : contentOf(attachment.dataFile));
        // Two of the six sources come along, the local picture and the data: one. The numbering
        // counts only those, so the sixth source is image-2 in the body.
        QCOMPARE(attached, (QStringList{"shot", "inline"}));
        // Pictures that couldn't come keep the sources the page gave them; the marker never shows.
        QCOMPARE(notes[0].body, QStringLiteral("Look\n\n![a](velt-attach://image-1.png)\n\n![](../secret.png)\n\n"
                                               "![](pictures/missing.png)\n\n![](https://example.com/remote.png)\n\n"
                                               "![](velt-attach://image-2.png)\n"));
        // A source that names a file outside any page ("/etc/hostname") is dropped by the converter unread.
        QCOMPARE(issues, QStringList(3, "Trip: an image couldn't be brought over"));
    }

    // python-docx's test documents, made in Word: 29 pages. Only shp-inline-shape-access holds pictures: of
    // its five, two are embedded (a PNG and a JPEG); a linked picture, a diagram and a chart are the three
    // lines the report gives.
    void realWordDocumentsImportThroughTheGuidedRun()
    {
        const QStringList files = corpusFiles("python-docx/features/steps/test_files", "*.docx");
        if (files.isEmpty())
            QSKIP("the Word corpus isn't there");
        // Pins the size of the corpus itself, so a changed corpus fails here and not in the page
        // count below.
        QCOMPARE(files.size(), 29);
        const ImportOutcome outcome = importThroughGuidedRun(files);
        QCOMPARE(outcome.pages, 29);
        QCOMPARE(outcome.attachments, 2);
        QCOMPARE(outcome.notConverted,
                 QStringList(3, QStringLiteral("shp-inline-shape-access.docx: an image couldn't be read")));
    }

    void realHTMLPagesImportThroughTheGuidedRun()
    {
        const QStringList files = corpusFiles("obsidian-importer/tests/html", "*.html");
        if (files.isEmpty())
            QSKIP("the HTML pages of the importer corpus aren't there");
        const ImportOutcome outcome = importThroughGuidedRun(files);
        QCOMPARE(outcome.pages, 4);
        // Every local picture reference: three in dup-example (two files named image.jpg, one used twice), five
        // in embeds (image.png, image, image.badext and icon.png twice).
        QCOMPARE(outcome.attachments, 8);
        // What the pages explain: the converter's note on media elements, the one picture on the web (nothing is
        // downloaded), and links the pages make to each other's .html files, to files they only link to (audio,
        // the videos left out of the corpus) and to the missing 404.html.
        static const QRegularExpression explained(
            QStringLiteral("^(\\w[\\w-]*: Unsupported element <(figure|figcaption|audio|video)> .*"
                           "|embeds: an image couldn't be brought over"
                           "|Link not found \u2014 (embeds|links|special filename#)\\.html: .*)$"));
        // A sentence that the pattern doesn't cover fails the test, even a harmless new one, until
        // it is added to the pattern with its reason.
        QStringList unexplained;
        for (const QString &line : outcome.notConverted)
            if (!explained.match(line).hasMatch())
                unexplained << line;
        QCOMPARE(unexplained, QStringList());
        // The pattern accepts this line however often it comes, so the number of pictures that
        // stay behind is checked on its own.
        QCOMPARE(outcome.notConverted.count(QStringLiteral("embeds: an image couldn't be brought over")), 1);
    }

private:
    // The files of a folder of the shared import corpus; none when it isn't there.
    static QStringList corpusFiles(const QString &folder, const QString &pattern)
    {
        // The macro must expand to a string literal, since it is joined to the next literal at
        // compile time.
        const QString path = QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/import/") + folder;
        QStringList files;
        // A folder that doesn't exist lists no names, which is what makes the callers skip. Names
        // come without their path and sorted, so the batch has the same order on each run.
        for (const QString &name : QDir(path).entryList({pattern}, QDir::Files, QDir::Name))
            files << path + u'/' + name;
        return files;
    }

    // Runs a whole import into a fresh library and hands back just the outcome. The temporary
    // folder is deleted on return, so callers can check counts and sentences but not the imported
    // files.
    ImportOutcome importThroughGuidedRun(const QStringList &files)
    {
        QTemporaryDir dir;
        const QString root = QDir::cleanPath(dir.filePath("Library"));
        QDir().mkpath(root + "/.velt");
        QDir().mkpath(dir.filePath("tmp"));
        // A fixed time keeps the run independent of the day it is made on.
        ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)};
        GuidedImport job(ImportSource::files, files, GuidedImport::builtInReaders(), std::nullopt, dir.filePath("tmp"));
        return job.run({root, &clock, QDir::cleanPath(dir.filePath("Trash"))}, std::nullopt, {});
    }
};

// Starts a QCoreApplication without a GUI, so the tests need no display. The moc file is included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestFileReader)
#include "tst_filereader.moc"
