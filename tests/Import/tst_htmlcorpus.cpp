// Real HTML nobody here wrote, through the converter: OneNote pages against goldens read by hand, and every
// other page for its words. A page's words outside its head, scripts, styles, table captions and object
// fallbacks must all be in the Markdown as a CommonMark reader gives its text back.

#include "Import/OneNoteHTMLConverter.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

namespace {

const QString kCorpora = QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora");
const QString kPythonDocs = QStringLiteral("/usr/share/doc/python3.11/html");

// The words of the text a reader sees, gathered without recursion.
QStringList visibleWords(const QByteArray &html)
{
    htmlDocPtr doc = htmlReadMemory(html.constData(), int(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                                        XML_PARSE_HUGE);
    QStringList words;
    if (!doc)
        return words;
    static const QSet<QString> hidden = {QStringLiteral("head"),  QStringLiteral("script"), QStringLiteral("style"),
                                         QStringLiteral("caption"), QStringLiteral("object"), QStringLiteral("title"),
                                         QStringLiteral("template"), QStringLiteral("noscript")};
    static const QRegularExpression splitter(QStringLiteral("[^\\p{L}\\p{N}]+"));
    xmlNode *root = xmlDocGetRootElement(doc);
    xmlNode *node = root;
    while (node) {
        const bool element = node->type == XML_ELEMENT_NODE;
        if (element && hidden.contains(QString::fromUtf8(reinterpret_cast<const char *>(node->name)).toLower())) {
            // skip the subtree
        } else if (node->type == XML_TEXT_NODE) {
            for (const QString &word : QString::fromUtf8(reinterpret_cast<const char *>(node->content)).split(splitter, Qt::SkipEmptyParts))
                words.append(word);
        } else if (element && node->children) {
            node = node->children;
            continue;
        }
        while (node && node != root && !node->next)
            node = node->parent;
        if (!node || node == root)
            break;
        node = node->next;
    }
    xmlFreeDoc(doc);
    return words;
}

QString plainText(const QString &markdown)
{
    QProcess cmark;
    cmark.start(QStringLiteral("cmark-gfm"), {QStringLiteral("-t"), QStringLiteral("plaintext"), QStringLiteral("--width"),
                                              QStringLiteral("0")});
    cmark.write(markdown.toUtf8());
    cmark.closeWriteChannel();
    cmark.waitForFinished(60000);
    return QString::fromUtf8(cmark.readAllStandardOutput());
}

QStringList missingWords(const QByteArray &html)
{
    OneNoteHTMLConverter converter;
    converter.assetsPrefix = QStringLiteral("velt-attach://");
    const QString markdown = converter.convertHTML(html).markdown;
    // Line breaks are where a reader may fold the text; a word never spans one.
    const QString text = plainText(markdown).replace(u'\n', u' ');
    QStringList missing;
    for (const QString &word : visibleWords(html))
        if (!text.contains(word))
            missing.append(word);
    return missing;
}

struct Page {
    QString name;
    QByteArray html;
};

QList<Page> importPages()
{
    QList<Page> pages;
    const QString root = kCorpora + QStringLiteral("/import");
    for (QDirIterator it(root, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            pages.append({file.fileName(), file.readAll()});
    }
    // Evernote notes: each note's content is an HTML document of its own.
    for (QDirIterator it(root, {QStringLiteral("*.enex")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader xml(&file);
        int note = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"content")
                pages.append({file.fileName() + QStringLiteral(" #%1").arg(++note), xml.readElementText().toUtf8()});
        }
    }
    // HTML exports packed in zips, when the system can unpack them.
    if (!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
        for (QDirIterator it(root, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString zip = it.next();
            QProcess list;
            list.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
            list.waitForFinished(60000);
            for (const QString &entry : QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
                if (!entry.endsWith(QLatin1String(".html")))
                    continue;
                QProcess unpack;
                unpack.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, entry});
                unpack.waitForFinished(60000);
                pages.append({zip + QStringLiteral(" ▸ ") + entry, unpack.readAllStandardOutput()});
            }
        }
    }
    return pages;
}

void checkWords(const QList<Page> &pages)
{
    QStringList failures;
    for (const Page &page : pages) {
        const QStringList missing = missingWords(page.html);
        if (!missing.isEmpty())
            failures.append(page.name + QStringLiteral(": ") + missing.mid(0, 8).join(u' '));
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 20).join(u'\n')));
}

} // namespace

class TestHTMLCorpus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("cmark-gfm")).isEmpty())
            QSKIP("cmark-gfm is not installed (scripts/deps)");
    }

    void oneNotePagesConvertAsReviewed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("indented example") << "onenote-indented-example";
        QTest::newRow("indented lists") << "indented-lists";
    }
    void oneNotePagesConvertAsReviewed()
    {
        QFETCH(QString, name);
        QFile page(kCorpora + QStringLiteral("/onenote-html/") + name + QStringLiteral(".html"));
        if (!page.open(QIODevice::ReadOnly))
            QSKIP("the OneNote pages of ../shared/corpora are not here");
        QFile golden(QStringLiteral(VELT_SOURCE_DIR "/tests/Import/golden/") + name + QStringLiteral(".md"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        OneNoteHTMLConverter converter;
        converter.assetsPrefix = QStringLiteral("Test.assets/");
        const OneNoteHTMLConverter::Result result = converter.convertHTML(page.readAll());
        QString actual = result.markdown;
        for (const QString &issue : result.issues)
            actual += QStringLiteral("\n<!-- issue: ") + issue + QStringLiteral(" -->");
        QCOMPARE(actual, QString::fromUtf8(golden.readAll()));
    }

    void importPagesKeepEveryWord()
    {
        const QList<Page> pages = importPages();
        if (pages.isEmpty())
            QSKIP("the import pages of ../shared/corpora are not here");
        checkWords(pages);
    }

    void pythonDocumentationKeepsEveryWord()
    {
        QList<Page> pages;
        for (QDirIterator it(kPythonDocs, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                pages.append({file.fileName(), file.readAll()});
        }
        if (pages.isEmpty())
            QSKIP("python3.11-doc is not installed (scripts/deps)");
        checkWords(pages);
    }
};

QTEST_GUILESS_MAIN(TestHTMLCorpus)
#include "tst_htmlcorpus.moc"
