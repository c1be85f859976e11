#include "AI/Panel/AdviceRowRules.h"
#include "AI/Setup/ChooseModel.h"
#include "UI/AI/AISymbols.h"

#include <QApplication>
#include <QImage>
#include <QtTest>

class TestAISymbols : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { AISymbols::useFallbackTheme(); }

    void everyAdviceKindKeepsAnIconOfItsOwnInTheColourAskedFor()
    {
        using Kind = AdviceItem::Kind;
        QList<QImage> seen;
        for (const Kind kind : {Kind::recommendation, Kind::question, Kind::gap, Kind::background, Kind::objection,
                                Kind::budget, Kind::decisionMaker}) {
            const QString symbol = AdviceRowRules::symbolName(kind);
            const QImage image = AISymbols::pixmap(symbol, QColor(0x7C, 0x3A, 0xED), 16, 1.0).toImage();
            QCOMPARE(image.size(), QSize(16, 16));
            for (const QImage &other : std::as_const(seen))
                QVERIFY2(image != other, qPrintable(symbol + " looks like another kind's icon"));
            seen.append(image);
            // Every drawn pixel carries the tint.
            bool inked = false;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (const QColor c = image.pixelColor(x, y); c.alpha() > 200) {
                        inked = true;
                        const QColor tint(0x7C, 0x3A, 0xED);
                        QVERIFY(qAbs(c.red() - tint.red()) <= 2 && qAbs(c.green() - tint.green()) <= 2 &&
                                qAbs(c.blue() - tint.blue()) <= 2);
                    }
            QVERIFY2(inked, qPrintable(symbol + " drew nothing"));
        }
    }

    void everyConnectAITileHasARealIcon_data()
    {
        QTest::addColumn<int>("option");
        for (const SetupOptionID option : {SetupOptionID::chatgpt, SetupOptionID::gemini, SetupOptionID::claude,
                                           SetupOptionID::ollama, SetupOptionID::openai, SetupOptionID::xai,
                                           SetupOptionID::openrouter, SetupOptionID::custom})
            QTest::newRow(qPrintable(toRaw(option))) << int(option);
    }
    void everyConnectAITileHasARealIcon()
    {
        QFETCH(int, option);
        const QString symbol = ChooseModel::icon(SetupOptionID(option));
        const QImage dot = AISymbols::pixmap("no.such.symbol", Qt::black, 24, 1.0).toImage();
        const QImage icon = AISymbols::pixmap(symbol, Qt::black, 24, 1.0).toImage();
        QVERIFY2(icon != dot, qPrintable(symbol + " fell back to a dot"));
    }

    void theFallbackThemeGivesTheMappedIconsAndAnUnknownNameADot()
    {
        QVERIFY(!AISymbols::themeName("questionmark.circle").isEmpty());
        const QImage gap = AISymbols::pixmap("exclamationmark.circle", Qt::black, 16, 1.0).toImage();
        const QImage unknown = AISymbols::pixmap("no.such.symbol", Qt::black, 16, 1.0).toImage();
        QVERIFY2(gap != unknown, "the theme's icon was not found: is adwaita-icon-theme installed?");
        QVERIFY(!unknown.isNull());
    }
};

QTEST_MAIN(TestAISymbols)
#include "tst_aisymbols.moc"
