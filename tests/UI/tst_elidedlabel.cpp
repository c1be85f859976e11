// A one-line label shows its whole text where it has room and ends in "…" where it has not, following every
// resize and font change, with the whole text always in its tooltip.
#include "UI/ElidedLabel.h"

#include <QtTest>

class TestElidedLabel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theLineIsWholeWhereItFitsAndCutWhereItDoesNot()
    {
        const QString line = QStringLiteral("Any AI with an OpenAI-compatible API");
        ElidedLabel label(line);
        const int whole = label.sizeHint().width();
        QVERIFY(whole >= label.fontMetrics().horizontalAdvance(line));
        QCOMPARE(label.toolTip(), line);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));

        label.resize(whole + 40, label.sizeHint().height());
        QCOMPARE(label.text(), line);
        label.resize(whole / 2, label.sizeHint().height());
        QVERIFY2(label.text().endsWith(QChar(0x2026)) && label.text().size() < line.size(), qPrintable(label.text()));
        QVERIFY(label.fontMetrics().horizontalAdvance(label.text()) <= whole / 2);
        label.resize(whole, label.sizeHint().height());
        QCOMPARE(label.text(), line);

        // A larger font no longer fits the same width.
        QFont larger = label.font();
        larger.setPointSizeF(larger.pointSizeF() * 1.5);
        label.setFont(larger);
        QVERIFY(label.text().endsWith(QChar(0x2026)));
        QCOMPARE(label.fullText(), line);
        QCOMPARE(label.toolTip(), line);
    }
};

QTEST_MAIN(TestElidedLabel)
#include "tst_elidedlabel.moc"
