// A wrapped label that keeps its heights answers what a plain wrapped label would, after every change that
// moves its lines: another text, another font, other margins.
#include "UI/WrappedLabel.h"

#include <QtTest>

#include <functional>

class TestWrappedLabel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void itAnswersAsAPlainLabelThroughEveryChange()
    {
        const QString words = QStringLiteral("Notes stay in a folder you own, as plain text any program can open. ");
        WrappedLabel kept(words);
        QLabel plain(words);
        plain.setTextFormat(Qt::PlainText);
        plain.setWordWrap(true);
        // Each change goes through a QLabel reference, and QLabel's setText is not virtual, so the
        // kept label has to notice changes made through its base class. They add up: the doubled
        // font and the margins still apply to the last text.
        const std::function<void(QLabel &)> changes[] = {
            [&](QLabel &label) { label.setText(words.repeated(4)); },
            [&](QLabel &label) { label.setText(words.left(12)); },
            [&](QLabel &label) {
                QFont larger = label.font();
                larger.setPointSizeF(larger.pointSizeF() * 2);
                label.setFont(larger);
            },
            [&](QLabel &label) { label.setContentsMargins(40, 10, 40, 10); },
            [&](QLabel &label) { label.setText(words.repeated(3)); },
        };
        const auto answersAlike = [&] {
            // Widths 120 and 300 come up twice, so a height already worked out is asked for again,
            // after other widths in between.
            for (const int width : {120, 300, 120, 560, 300})
                if (kept.heightForWidth(width) != plain.heightForWidth(width))
                    return false;
            return true;
        };
        // Asking before the first change gives the label heights that the change must then make
        // stale.
        QVERIFY(answersAlike());
        for (const auto &change : changes) {
            change(kept);
            change(plain);
            QVERIFY(answersAlike());
        }
        // Rules out agreement on a constant: three repeats need more lines at 120 than at 560.
        QVERIFY(kept.heightForWidth(120) > kept.heightForWidth(560));
    }
};

QTEST_MAIN(TestWrappedLabel)
#include "tst_wrappedlabel.moc"
