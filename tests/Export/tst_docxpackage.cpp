#include "Export/DocxWriter.h"
#include "Platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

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

QTEST_GUILESS_MAIN(TestDocxPackage)
#include "tst_docxpackage.moc"
