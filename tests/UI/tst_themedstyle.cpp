// The application's style keeps the edges of what it draws visible in every palette, dark ones included.
#include "UI/MainWindow.h"
#include "UI/ThemedStyle.h"

#include <QFrame>
#include <QtTest>

#include <cmath>

namespace {

double luminance(QColor colour)
{
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestThemedStyle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aPopupsEdgeStandsOutFromItsFillAndTheWindowUnderIt_data()
    {
        QTest::addColumn<ThemePalette>("theme");
        for (const ThemePalette &theme : ThemePalette::darkPalettes() + ThemePalette::lightPalettes())
            QTest::newRow(qPrintable(theme.id)) << theme;
    }
    void aPopupsEdgeStandsOutFromItsFillAndTheWindowUnderIt()
    {
        QFETCH(ThemePalette, theme);
        ThemedStyle style(theme);
        QFrame popup(nullptr, Qt::Popup);
        popup.setStyle(&style);
        popup.setPalette(MainWindow::paletteFor(theme));
        popup.setFrameShape(QFrame::StyledPanel);
        popup.resize(200, 120);
        const QImage drawn = popup.grab().toImage();
        const QColor edge = drawn.pixelColor(0, 60);
        const QColor fill = drawn.pixelColor(100, 60);
        // Not text, an edge: the eye needs far less than text's 4.5:1, and the desktop's outline gave about 1.2:1.
        QVERIFY2(contrast(edge, fill) >= 1.8, qPrintable(edge.name() + u" on " + fill.name()));
        QVERIFY2(contrast(edge, QColor::fromRgb(theme.panel)) >= 1.8, qPrintable(edge.name()));
        QVERIFY2(contrast(edge, QColor::fromRgb(theme.editor)) >= 1.8, qPrintable(edge.name()));
    }
};

Q_DECLARE_METATYPE(ThemePalette)

QTEST_MAIN(TestThemedStyle)
#include "tst_themedstyle.moc"
