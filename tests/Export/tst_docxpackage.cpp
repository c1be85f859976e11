#include "Export/DocxWriter.h"
#include "Export/ZipWriter.h"
#include "Platform/Clock.h"
#include "Support/LibraryFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

QString golden(const QString &name)
{
    QFile file(QStringLiteral(VELT_SOURCE_DIR "/tests/Export/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

struct ZipEntry {
    QString name;
    int method = -1;
    QByteArray storedBytes; // the payload when stored
};

quint32 le(const QByteArray &bytes, qsizetype at, int width)
{
    quint32 v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | uchar(bytes.at(at + i));
    return v;
}

// The entries as the archive's central directory lists them.
QList<ZipEntry> zipEntries(const QByteArray &zip)
{
    QList<ZipEntry> entries;
    const qsizetype end = zip.size() - 22;
    qsizetype at = le(zip, end + 16, 4);
    for (quint32 i = 0; i < le(zip, end + 10, 2); ++i) {
        ZipEntry e;
        e.method = int(le(zip, at + 10, 2));
        const quint32 size = le(zip, at + 20, 4);
        const quint32 nameLength = le(zip, at + 28, 2);
        const quint32 local = le(zip, at + 42, 4);
        e.name = QString::fromUtf8(zip.mid(at + 46, nameLength));
        if (e.method == 0)
            e.storedBytes = zip.mid(local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2), size);
        entries.append(e);
        at += 46 + nameLength + le(zip, at + 30, 2) + le(zip, at + 32, 2);
    }
    return entries;
}

QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

class TestDocxPackage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void partsOfAnEmptyDocumentMatchTheirGoldens();
    void everyPartIsWellFormedWhateverThePagesHold();
    void theFileIsAZipOfThePartsInTheirOrder();
    void aPackageTooBigForZipIsRefused();
};

void TestDocxPackage::partsOfAnEmptyDocumentMatchTheirGoldens()
{
    ManualClock clock(QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC));
    DocxWriter writer(QDir::tempPath(), clock);
    QCOMPARE(writer.title(), QStringLiteral("Velt Export"));
    writer.setTitle(QStringLiteral("Plans & <Ideas> it's"));

    const QList<DocxWriter::Part> parts = writer.parts();
    const QStringList names{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                            "word/_rels/document.xml.rels", "word/document.xml", "word/styles.xml",
                            "word/numbering.xml"};
    const QStringList goldens{"content-types.xml", "rels.xml", "core.xml", "app.xml", "document-rels-empty.xml",
                              "document-empty.xml", "styles.xml", "numbering-empty.xml"};
    QCOMPARE(parts.size(), names.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QCOMPARE(parts[i].name, names[i]);
        QCOMPARE(QString::fromUtf8(parts[i].bytes), golden(goldens[i]));
        QVERIFY(!parts[i].store);
    }
    QCOMPARE(parts[6].bytes.size(), 3727);
}

void TestDocxPackage::everyPartIsWellFormedWhateverThePagesHold()
{
    // Characters XML cannot hold, in every place text reaches: title, meta, words, code, links, pictures.
    const QString bad = QStringLiteral("\x01\x08\x0B\x0C\x1F") + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0xD800) +
                        QStringLiteral("<&>\"'");
    const QString markdown = QStringLiteral("# H%1\n\nText %1 *em%1* `code%1`\n\n```\n%1\n```\n\n<div>%1</div>\n\n"
                                            "- [ ] task%1\n1. n%1\n\n| a%1 | b |\n|---|---|\n| c%1 |\n\n"
                                            "> quote%1 [link%1](https://x.org/%1) ![alt%1](missing%1.png) <span>%1</span>")
                                 .arg(bad);
    ManualClock clock;
    DocxWriter writer(QDir::tempPath(), clock);
    writer.setTitle(QStringLiteral("Title") + bad);
    writer.addPage(QStringLiteral("Page") + bad, QStringLiteral("Meta") + bad, markdown, QDir::tempPath());
    writer.addPage(bad, bad, bad, QDir::tempPath());

    for (const DocxWriter::Part &part : writer.parts()) {
        QXmlStreamReader xml(part.bytes);
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(part.name + QStringLiteral(": ") + xml.errorString()));
    }
}

void TestDocxPackage::theFileIsAZipOfThePartsInTheirOrder()
{
    QTemporaryDir library;
    const QByteArray png = pngOf(30, 20);
    LibraryFiles::put(library.filePath(QStringLiteral("chart.png")), png);

    ManualClock clock;
    DocxWriter writer(library.path(), clock);
    writer.addPage(QStringLiteral("Plan"), QString(), QStringLiteral("Text ").repeated(200) + QStringLiteral("![](chart.png)"),
                   library.path());
    const QList<DocxWriter::Part> parts = writer.parts();
    const QList<ZipEntry> entries = zipEntries(writer.data());
    QCOMPARE(entries.size(), parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i)
        QCOMPARE(entries[i].name, parts[i].name);
    QCOMPARE(entries.last().name, QStringLiteral("word/media/image1.png"));
    // Pictures are stored as they are; the XML shrinks, so it is deflated.
    QCOMPARE(entries.last().method, 0);
    QCOMPARE(entries.last().storedBytes, png);
    QCOMPARE(entries[5].name, QStringLiteral("word/document.xml"));
    QCOMPARE(entries[5].method, 8);
}

void TestDocxPackage::aPackageTooBigForZipIsRefused()
{
    // The eight XML parts and 65,528 pictures make 65,536 entries, one more than a ZIP without ZIP64 holds.
    QTemporaryDir library;
    LibraryFiles::put(library.filePath(QStringLiteral("dot.png")), pngOf(1, 1));
    ManualClock clock;
    DocxWriter writer(library.path(), clock);
    const QString markdown = QStringLiteral("![](dot.png)").repeated(65527);
    writer.addPage(QStringLiteral("Dots"), QString(), markdown, library.path());
    const QByteArray fits = writer.data();
    QCOMPARE(zipEntries(fits).size(), 65535);

    writer.addPage(QStringLiteral("One more"), QString(), QStringLiteral("![](dot.png)"), library.path());
    try {
        writer.data();
        QFAIL("a package of 65,536 entries was handed on");
    } catch (const ZipWriter::TooBig &error) {
        QCOMPARE(error.sentence(), QStringLiteral("This export is too big for a ZIP file (more than 65,535 files or 4 GB). "
                                                  "Export a smaller part, or export as Markdown."));
    }
}

QTEST_GUILESS_MAIN(TestDocxPackage)
#include "tst_docxpackage.moc"
