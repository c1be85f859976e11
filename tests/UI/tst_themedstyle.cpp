// The application's style and the shared controls keep what they draw visible in every palette, dark ones
// included: a popup's edge, and a focused link's words inside the mark of its focus.
#include "UI/Assistant/PanelPeers.h"
#include "UI/MainWindow.h"
#include "UI/ThemedStyle.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>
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

// Whether the colour stands out from the background as ink does.
bool inked(QColor colour, QColor background)
{
    return std::max({std::abs(colour.red() - background.red()), std::abs(colour.green() - background.green()),
                     std::abs(colour.blue() - background.blue())}) > 60;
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

    void aFocusedLinksWordsStandClearOfTheMarkOfItsFocus_data() { aPopupsEdgeStandsOutFromItsFillAndTheWindowUnderIt_data(); }
    void aFocusedLinksWordsStandClearOfTheMarkOfItsFocus()
    {
        // The style's ring followed the words' own box: its sides touched the first and last letters and its top
        // and bottom ran through the tall ones.
        QFETCH(ThemePalette, theme);
        QApplication::setStyle(new ThemedStyle(theme));
        QWidget window;
        window.setPalette(MainWindow::paletteFor(theme));
        window.setAutoFillBackground(true);
        auto *link = PanelStyle::linkButton(QStringLiteral("Which should I pick?"), theme, &window);
        link->move(10, 10);
        link->resize(link->sizeHint());
        auto *other = new QPushButton(QStringLiteral("Other"), &window);
        other->move(10, link->height() + 30);
        window.resize(link->width() + 20, other->y() + other->sizeHint().height() + 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        other->setFocus();
        const QImage plain = window.grab(link->geometry()).toImage();
        link->setFocus();
        QVERIFY(link->hasFocus());
        const QImage focused = window.grab(link->geometry()).toImage();
        const QColor background = window.grab(QRect(2, 2, 1, 1)).toImage().pixelColor(0, 0);

        QRect words;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (inked(plain.pixelColor(x, y), background))
                    words |= QRect(x, y, 1, 1);
        QVERIFY(!words.isEmpty());
        int marked = 0;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x)
                if (inked(focused.pixelColor(x, y), plain.pixelColor(x, y))) {
                    ++marked;
                    QVERIFY2(!words.adjusted(-1, -1, 1, 1).contains(x, y),
                             qPrintable(QStringLiteral("the focus marks (%1, %2), by the words at %3,%4 %5x%6")
                                            .arg(x).arg(y).arg(words.x()).arg(words.y()).arg(words.width())
                                            .arg(words.height())));
                }
        QVERIFY2(marked > 0, "the focus shows");
    }
};

Q_DECLARE_METATYPE(ThemePalette)

QTEST_MAIN(TestThemedStyle)
#include "tst_themedstyle.moc"
