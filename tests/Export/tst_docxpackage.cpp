/*
 * Checks the XML parts a DocxWriter makes, one by one and without packing them into a file. One
 * test compares the parts of a document without pages with stored goldens, byte for byte, and so
 * fixes their names and order too. The other fills a document with characters XML forbids and lets
 * QXmlStreamReader judge each part. Both build a writer, set its title and then ask for parts().
 */
#include "Export/DocxWriter.h"
#include "Platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Ends the whole test program when a golden cannot be opened, so a missing file is not mistaken
// for an empty expected text.
QString golden(const QString &name)
{
    QFile file(QStringLiteral(VELT_SOURCE_DIR "/tests/Export/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestDocxPackage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void partsOfAnEmptyDocumentMatchTheirGoldens();
    void everyPartIsWellFormedWhateverThePagesHold();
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
    // QCOMPARE leaves the test on a mismatch, so the loop below cannot index past names or
    // goldens.
    QCOMPARE(parts.size(), names.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QCOMPARE(parts[i].name, names[i]);
        QCOMPARE(QString::fromUtf8(parts[i].bytes), golden(goldens[i]));
        QVERIFY(!parts[i].store);
    }
    // Index 6 is word/styles.xml in the list above.
    QCOMPARE(parts[6].bytes.size(), 3727);
}

void TestDocxPackage::everyPartIsWellFormedWhateverThePagesHold()
{
    // Characters XML cannot hold, in every place text reaches: title, meta, words, code, links, pictures.
    const QString bad = QStringLiteral("\x01\x08\x0B\x0C\x1F") + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0xD800) +
                        QStringLiteral("<&>\"'");
    // arg() puts the string in at each %1, so one call reaches them all.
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
        // atEnd() also turns true on an error, so malformed XML ends the loop and hasError()
        // reports it.
        QXmlStreamReader xml(part.bytes);
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(part.name + QStringLiteral(": ") + xml.errorString()));
    }
}

QTEST_GUILESS_MAIN(TestDocxPackage)
#include "tst_docxpackage.moc"
