/*
 * Builds .docx files with DocxWriter and has outside programs open them, to show that the output
 * can be read by more than the code that wrote it. The archive and python-docx tests each write a
 * fresh fixture document into their own temporary folder. The LibreOffice tests share the text
 * files that initTestCase converts once into m_dir, so they read the members it filled and change
 * none of them. runTool starts each program and hands back its exit code with its output.
 */
#include "Export/DocxWriter.h"
#include "Markdown/MarkdownText.h"
#include "Platform/Clock.h"
#include "Support/LibraryFiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The Word documents are judged by readers that are not ours: the archive tools, python-docx and LibreOffice.
// A test whose reader is not installed skips.
namespace {

struct Result {
    // -1 stands for a run that gave no usable exit code, such as one that was killed or crashed.
    int exitCode = -1;
    QString out;
};

// Runs a program to its end and returns both output streams as one text, standard output first. A
// non-empty home replaces HOME for that process alone; the rest of the environment is passed on.
Result runTool(const QString &program, const QStringList &arguments, const QString &home = {})
{
    QProcess process;
    if (!home.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        process.setProcessEnvironment(env);
    }
    process.start(program, arguments);
    // The limit is 240000 ms, four minutes. After kill() the second wait lets the process end
    // before the QProcess is destroyed.
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("timed out: ") + program};
    }
    // After a crash exitCode() means nothing, so -1 is returned and a check for 0 fails.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// Debian's own Python, where python3-docx is installed, whatever Python comes first on the path.
QString debianPython()
{
    // Without either Python the result is an empty string, which the callers treat as not
    // installed.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// The tests below look for exact pieces of this text, so a change here needs the matching change
// there. The picture paths are relative to the page folder that is handed to addPage.
const QString kFixture = QStringLiteral(
    "Intro with **bold**, *italic* and ==marked== words.\n\n"
    "A [link](https://example.com/?a=1&b=2) to the web.\n\n"
    "## Shopping & <errands>\n\n"
    "- Bread\n- [ ] Milk\n- [x] Eggs\n  1. nested first\n  2. nested second\n\n"
    "3. third step\n4. fourth step\n\n"
    "> A quote\n\n"
    "| Column A | Column B |\n|---|---|\n| cell one | cell two |\n\n"
    "```\ncode line\n```\n\n"
    "![Chart](Plan.assets/chart.png) ![gif](Plan.assets/anim.gif)\n");

// Two pages with every kind of block, a picture of each stored kind, and titles that need escaping.
QByteArray fixtureDocument(const QString &library)
{
    // The pictures are on disk before the page that names them is added to the writer.
    const QString folder = library + QStringLiteral("/Notebook");
    QDir().mkpath(folder + QStringLiteral("/Plan.assets"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.save(folder + QStringLiteral("/Plan.assets/chart.png"), "PNG");
    // Qt reads GIF but cannot write it: one white pixel, by hand.
    LibraryFiles::put(folder + QStringLiteral("/Plan.assets/anim.gif"),
              QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b"));
    ManualClock clock;
    DocxWriter writer(library, clock);
    writer.setTitle(QStringLiteral("Plans & <Ideas>"));
    writer.addPage(QStringLiteral("Plan & \"Budget\""), QStringLiteral("Created 1 Jan 2025 \u00B7 #home"), kFixture,
                   folder);
    // This page has no meta text and no pictures; its title lets a reader check that a second page
    // gets a Title paragraph of its own.
    writer.addPage(QStringLiteral("Second page"), QString(), QStringLiteral("Closing words."), folder);
    return writer.data();
}

} // namespace

class TestDocxReaders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void archiveToolsTestThePackageClean();
    void pythonDocxReadsStylesParagraphsAndListItems();
    void libreOfficeTextHoldsEveryTitleAndListItem();
    void everyChapterTitleOfABookReachesTheText();

private:
    QString convertedText(const QString &name) const;

    QTemporaryDir m_dir;
    // True once soffice has been run, whether or not it succeeded; a failed run shows up as an
    // empty text in the tests.
    bool m_converted = false;
    // What soffice printed, shown when a converted text is missing or empty.
    QString m_libreOfficeSaid;
    // One title per chapter file, in the order of the file names; empty when the corpus is not
    // found.
    QStringList m_chapterTitles;
};

void TestDocxReaders::archiveToolsTestThePackageClean()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Plan.docx"));
    LibraryFiles::put(path, fixtureDocument(dir.filePath(QStringLiteral("Library"))));
    // One tool is enough for the test to count; it skips when neither was found.
    bool ran = false;
    if (const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip")); !unzip.isEmpty()) {
        const Result r = runTool(unzip, {QStringLiteral("-t"), path});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        ran = true;
    }
    if (const QString python = debianPython(); !python.isEmpty()) {
        const Result r = runTool(python, {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-t"), path});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        ran = true;
    }
    if (!ran)
        QSKIP("neither unzip nor python3 is installed");
}

void TestDocxReaders::pythonDocxReadsStylesParagraphsAndListItems()
{
    const QString python = debianPython();
    // Python alone is not enough, so importing docx is tried as well. The order of the two
    // conditions keeps an empty program name from being run.
    if (python.isEmpty() || runTool(python, {QStringLiteral("-c"), QStringLiteral("import docx")}).exitCode != 0)
        QSKIP("python3-docx is not installed");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Plan.docx"));
    LibraryFiles::put(path, fixtureDocument(dir.filePath(QStringLiteral("Library"))));
    // One line per paragraph: its style's name, whether it is numbered, its text; then the styles and pictures.
    const QString script = QStringLiteral(
        "import sys, docx\n"
        "d = docx.Document(sys.argv[1])\n"
        "for p in d.paragraphs:\n"
        "    numbered = p._p.pPr is not None and p._p.pPr.numPr is not None\n"
        "    print('P|%s|%s|%s' % (p.style.name, 'numbered' if numbered else '', p.text))\n"
        "print('TITLE|' + d.core_properties.title)\n"
        "print('STYLES|' + ','.join(sorted(s.name for s in d.styles)))\n"
        "print('TABLE|' + '/'.join(c.text for r in d.tables[0].rows for c in r.cells))\n"
        "print('PICTURES|%d' % len(d.inline_shapes))\n"
        "for r in d.part.rels.values():\n"
        "    if r.is_external:\n"
        "        print('LINK|' + r.target_ref)\n");
    // With -c the script is the program text, so path arrives in it as sys.argv[1].
    const Result r = runTool(python, {QStringLiteral("-c"), script, path});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    // Compares whole lines, so a wrong style, a lost numbering or extra text in a paragraph fails
    // the check.
    const auto has = [&](const QString &line) { return lines.contains(line); };
    QVERIFY2(has(QStringLiteral("P|Title||Plan & \"Budget\"")), qPrintable(r.out));
    QVERIFY(has(QStringLiteral("P|Subtitle||Created 1 Jan 2025 \u00B7 #home")));
    QVERIFY(has(QStringLiteral("P|Heading 2||Shopping & <errands>")));
    QVERIFY(has(QStringLiteral("P|Normal||Intro with bold, italic and marked words.")));
    QVERIFY(has(QStringLiteral("LINK|https://example.com/?a=1&b=2")));
    QVERIFY(has(QStringLiteral("P|List Paragraph|numbered|Bread")));
    // A task item keeps its numbering and starts with a box character: U+2610 for an open task,
    // U+2611 for a done one.
    QVERIFY(has(QStringLiteral("P|List Paragraph|numbered|\u2610 Milk")));
    QVERIFY(has(QStringLiteral("P|List Paragraph|numbered|\u2611 Eggs")));
    QVERIFY(has(QStringLiteral("P|List Paragraph|numbered|nested second")));
    QVERIFY(has(QStringLiteral("P|List Paragraph|numbered|fourth step")));
    QVERIFY(has(QStringLiteral("P|Quote||A quote")));
    QVERIFY(has(QStringLiteral("P|Code||code line")));
    QVERIFY(has(QStringLiteral("P|Title||Second page")));
    QVERIFY(has(QStringLiteral("TITLE|Plans & <Ideas>")));
    // The script joins the cells row by row, so this fixes their order too.
    QVERIFY(has(QStringLiteral("TABLE|Column A/Column B/cell one/cell two")));
    // chart.png and anim.gif make two.
    QVERIFY2(has(QStringLiteral("PICTURES|2")), qPrintable(r.out));
    // If no line matches, indexOf gives -1 and value(-1) an empty string, so the checks below fail
    // instead of reading out of range.
    const QString styles = lines.value(lines.indexOf(QRegularExpression(QStringLiteral("^STYLES\\|.*"))));
    for (const char *name : {"Normal", "Title", "Subtitle", "Heading 1", "Heading 6", "List Paragraph", "Quote",
                             "Code", "Hyperlink", "Table Grid"})
        QVERIFY2(styles.contains(QLatin1String(name)), name);
}

// LibreOffice takes seconds to start, so both documents are converted by one run of it.
void TestDocxReaders::initTestCase()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // Leaving here is not a failure: m_converted stays false and the tests that need it skip.
    if (soffice.isEmpty() || !m_dir.isValid())
        return;
    LibraryFiles::put(m_dir.filePath(QStringLiteral("Plan.docx")), fixtureDocument(m_dir.filePath(QStringLiteral("Library"))));
    QStringList documents{m_dir.filePath(QStringLiteral("Plan.docx"))};

    const QDir book(QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/rust-book"));
    const QStringList chapters = book.entryList({QStringLiteral("*.md")}, QDir::Files,
                                                QDir::Name);
    // Without the corpus only Plan.docx is converted, and the book test skips on the empty title
    // list.
    if (!chapters.isEmpty()) {
        ManualClock clock;
        DocxWriter writer(book.path(), clock);
        for (const QString &name : chapters) {
            QFile file(book.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString markdown = QString::fromUtf8(file.readAll());
            // A chapter's title is its first heading, as a page's title would be.
            const QString title = MarkdownFacts(markdown).headings.value(0, QFileInfo(name).completeBaseName());
            // A chapter without headings is listed under its file name without the extension, so
            // there is one entry per file.
            m_chapterTitles << title;
            writer.addPage(title, QStringLiteral("Created 1 Jan 2025"), markdown, book.path());
        }
        LibraryFiles::put(m_dir.filePath(QStringLiteral("Book.docx")), writer.data());
        documents << m_dir.filePath(QStringLiteral("Book.docx"));
    }
    // soffice gets m_dir as its HOME, so what it keeps there lands in the temporary folder and not
    // with the user's settings. Each result takes the base name of its document: Plan.docx becomes
    // Plan.txt.
    const Result r = runTool(soffice,
                             QStringList{QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                         QStringLiteral("txt:Text"), QStringLiteral("--outdir"), m_dir.path()} +
                                 documents,
                             m_dir.path());
    m_libreOfficeSaid = r.out;
    m_converted = true;
}

QString TestDocxReaders::convertedText(const QString &name) const
{
    // A file that cannot be opened gives the same empty string as an empty one; the callers fail
    // on both.
    QFile text(m_dir.filePath(name));
    return text.open(QIODevice::ReadOnly) ? QString::fromUtf8(text.readAll()) : QString();
}

void TestDocxReaders::libreOfficeTextHoldsEveryTitleAndListItem()
{
    if (!m_converted)
        QSKIP("LibreOffice is not installed");
    const QString converted = convertedText(QStringLiteral("Plan.txt"));
    QVERIFY2(!converted.isEmpty(), qPrintable(m_libreOfficeSaid));
    // Searched as substrings, since the line of a list item may begin with its bullet or number.
    for (const QString &expected : {QStringLiteral("Plan & \"Budget\""), QStringLiteral("Second page"),
                                    QStringLiteral("Shopping & <errands>"), QStringLiteral("Bread"),
                                    QStringLiteral("\u2610 Milk"), QStringLiteral("\u2611 Eggs"),
                                    QStringLiteral("nested first"), QStringLiteral("nested second"),
                                    QStringLiteral("third step"), QStringLiteral("fourth step"),
                                    QStringLiteral("cell two"), QStringLiteral("code line")})
        QVERIFY2(converted.contains(expected), qPrintable(expected + QStringLiteral(" in:\n") + converted));
}

void TestDocxReaders::everyChapterTitleOfABookReachesTheText()
{
    if (!m_converted)
        QSKIP("LibreOffice is not installed");
    if (m_chapterTitles.isEmpty())
        QSKIP("the rust-book corpus is not there");
    const QString converted = convertedText(QStringLiteral("Book.txt"));
    QVERIFY2(!converted.isEmpty(), qPrintable(m_libreOfficeSaid));
    // A title must be a line of its own here; being part of a sentence is not enough.
    const QStringList lines = converted.split(QLatin1Char('\n'));
    // One title per chapter file, so adding a file to the corpus or taking one away changes this
    // number.
    QCOMPARE(m_chapterTitles.size(), 112);
    for (const QString &title : std::as_const(m_chapterTitles))
        QVERIFY2(lines.contains(title), qPrintable(title));
}

QTEST_GUILESS_MAIN(TestDocxReaders)
#include "tst_docxreaders.moc"
