// A conversation label that remembers its heights still answers as a plain label would after its text, font,
// style or margins change.
#include "UI/AskNotes/KeptHeightLabel.h"

#include <QApplication>
#include <QtTest>

#include <functional>

using Change = std::function<void(QLabel &)>;
// Lets a std::function travel in a QVariant, which addColumn and QFETCH need to carry the change
// from the data table to the test.
Q_DECLARE_METATYPE(Change)

class TestKeptHeightLabel : public QObject {
    Q_OBJECT
private slots:
    void answersAsAPlainLabelAfterAChange_data()
    {
        QTest::addColumn<Change>("change");
        const QString longer = QStringLiteral("A question long enough to wrap over several lines at the narrow width "
                                              "the test measures it at, and then some more words.");
        // The text is captured by value because the change runs after this data function has
        // returned.
        QTest::newRow("longer text") << Change([longer](QLabel &label) { label.setText(longer); });
        QTest::newRow("shorter text") << Change([](QLabel &label) { label.setText(QStringLiteral("Short")); });
        QTest::newRow("larger font") << Change([](QLabel &label) {
            QFont font = label.font();
            font.setPointSizeF(font.pointSizeF() * 2);
            label.setFont(font);
        });
        // At a width of 120 the side padding leaves 120 - 2 * 10 = 100 pixels for the words, and
        // the top and bottom add 28 to the height.
        QTest::newRow("padding from a style sheet")
            << Change([](QLabel &label) { label.setStyleSheet(QStringLiteral("QLabel { padding: 14px 10px; }")); });
        QTest::newRow("contents margins") << Change([](QLabel &label) { label.setContentsMargins(0, 20, 0, 9); });
    }
    void answersAsAPlainLabelAfterAChange()
    {
        QFETCH(Change, change);
        KeptHeightLabel kept;
        QLabel plain;
        for (QLabel *label : {static_cast<QLabel *>(&kept), &plain}) {
            label->setWordWrap(true);
            label->setText(QStringLiteral("What did we decide about the kayak trip in the spring?"));
        }
        const int before = plain.heightForWidth(120);
        // Asking here gives the label heights to remember at both widths. Without it the
        // comparison after the change would have no old answer to catch.
        for (const int width : {120, 300})
            QCOMPARE(kept.heightForWidth(width), plain.heightForWidth(width));
        change(kept);
        change(plain);
        // Shows that the change really matters: if the plain label kept its height, a stale
        // remembered one would match it and the test would prove nothing.
        QVERIFY(plain.heightForWidth(120) != before);
        for (const int width : {120, 300})
            QCOMPARE(kept.heightForWidth(width), plain.heightForWidth(width));
    }
};

QTEST_MAIN(TestKeptHeightLabel)
#include "tst_keptheightlabel.moc"
