// A one-line label shows its whole text where it has room and ends in "…" where it has not, following every
// resize and font change, with the whole text always in its tooltip.
#include "UI/ElidedLabel.h"

#include <QApplication>
#include <QFontMetrics>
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

    void aCutTextEndsAtAWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("roomFor"); // the text the width has room for, with its "…"
        QTest::addColumn<QString>("shown");
        const QString greeting = QStringLiteral("0:06 Them: good morning everyone, thanks for joining");
        QTest::newRow("room to spare") << greeting << greeting + QStringLiteral("  ") << greeting;
        QTest::newRow("room ends inside a word") << greeting << QStringLiteral("0:06 Them: good morning eve\u2026")
                                                 << QStringLiteral("0:06 Them: good morning\u2026");
        QTest::newRow("room ends after a comma") << greeting << QStringLiteral("0:06 Them: good morning everyone, t\u2026")
                                                 << QStringLiteral("0:06 Them: good morning everyone\u2026");
        QTest::newRow("room ends at a blank") << greeting << QStringLiteral("0:06 Them: good morning \u2026")
                                              << QStringLiteral("0:06 Them: good morning\u2026");
        QTest::newRow("one word longer than the room")
            << QStringLiteral("Supercalifragilistic plan") << QStringLiteral("Supercali\u2026") << QString();
    }

    void aCutTextEndsAtAWord()
    {
        QFETCH(QString, text);
        QFETCH(QString, roomFor);
        QFETCH(QString, shown);
        const QFontMetrics metrics(QApplication::font());
        const int width = metrics.horizontalAdvance(roomFor);
        const QString cut = elidedAtWord(text, metrics, width);
        QVERIFY(metrics.horizontalAdvance(cut) <= width);
        if (!shown.isEmpty()) {
            QCOMPARE(cut, shown);
        } else {
            // No word fits whole: the word is cut where it must be rather than showing nothing.
            QVERIFY2(cut.size() > 1 && cut.endsWith(QChar(0x2026)) && text.startsWith(cut.chopped(1)), qPrintable(cut));
        }
    }
};

QTEST_MAIN(TestElidedLabel)
#include "tst_elidedlabel.moc"
