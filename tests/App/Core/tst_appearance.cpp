#include "App/Core/AppearanceSettings.h"
#include "App/Core/ThemeMode.h"
#include "App/Core/ThemePalette.h"
#include "Platform/Prefs.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestAppearance : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<Prefs> m_prefs;
    int m_n = 0;

    static const ThemePalette &builtIn(const QString &id)
    {
        for (const auto *list : {&ThemePalette::darkPalettes(), &ThemePalette::lightPalettes()})
            for (const ThemePalette &p : *list)
                if (p.id == id)
                    return p;
        qFatal("no palette %s", qPrintable(id));
    }

private Q_SLOTS:
    void init() { m_prefs = std::make_unique<Prefs>(m_dir.filePath(QStringLiteral("settings-%1.json").arg(++m_n))); }

    void everyTextAndAccentIsReadableOnEveryBackground()
    {
        struct Pair {
            const char *what;
            RGBColor foreground;
            RGBColor background;
            double least;
        };
        for (const auto *list : {&ThemePalette::darkPalettes(), &ThemePalette::lightPalettes()})
            for (const ThemePalette &p : *list) {
                QList<Pair> pairs{{"on accent", p.onAccent, p.accent, 4.5}};
                for (RGBColor background : p.backgrounds()) {
                    pairs.append({"text", p.text, background, 7.0});
                    pairs.append({"accent", p.accent, background, 4.5});
                    pairs.append({"muted text", p.secondary, background, 4.5});
                    // The assistant's colour marks badges and icons: the ratio for graphics.
                    pairs.append({"assistant colour", p.ai, background, 3.0});
                }
                for (const Pair &pair : pairs) {
                    const QByteArray where = p.id.toUtf8() + ": " + pair.what + " on " +
                                             ThemePalette::cssHex(pair.background).toUtf8();
                    QVERIFY2(Theme::contrast(pair.foreground, pair.background) >= pair.least, where.constData());
                }
            }
        // The measure itself: black on white is the largest ratio, a colour on itself the smallest.
        QCOMPARE(Theme::contrast(0x000000, 0xffffff), 21.0);
        QCOMPARE(Theme::contrast(0x777777, 0x777777), 1.0);
    }

    void palettesKeepTheirOrderAndIDs()
    {
        QStringList dark, light;
        for (const ThemePalette &p : ThemePalette::darkPalettes())
            dark << p.id;
        for (const ThemePalette &p : ThemePalette::lightPalettes())
            light << p.id;
        QCOMPARE(dark, (QStringList{"graphite", "espresso", "midnight"}));
        QCOMPARE(light, (QStringList{"graphite-light", "paper"}));
        QCOMPARE(builtIn("graphite").name, builtIn("graphite-light").name);
        QVERIFY(builtIn("graphite") != builtIn("graphite-light"));
        QCOMPARE(ThemePalette::graphite(), builtIn("graphite"));
    }

    void mixRoundsHalvesAwayFromZero()
    {
        QCOMPARE(Theme::mix(0xffffff, 0x000000, 0.5), 0x808080u);
        QCOMPARE(Theme::mix(0x123456, 0xabcdef, 1.0), 0x123456u);
        QCOMPARE(Theme::mix(0x123456, 0xabcdef, 0.0), 0xabcdefu);
    }

    void selectionAndSurface_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<uint>("selection");
        QTest::newRow("graphite") << "graphite" << 0x554b3fu;
        QTest::newRow("espresso") << "espresso" << 0x5e3f1du;
        QTest::newRow("midnight") << "midnight" << 0x4b3c35u;
        QTest::newRow("graphite light") << "graphite-light" << 0xd7c8b6u;
        QTest::newRow("paper") << "paper" << 0xe3c6b6u;
    }
    void selectionAndSurface()
    {
        QFETCH(QString, id);
        QFETCH(uint, selection);
        const ThemePalette &p = builtIn(id);
        QCOMPARE(p.selectionColor(), selection);
        const auto [top, bottom] = p.surfaceStops(p.editor);
        QCOMPARE(bottom, p.editor);
        QCOMPARE(top, id == "espresso" ? 0x241c16u : p.editor);
    }

    void editorVariablesOfPaper()
    {
        const QVariantMap v = builtIn("paper").editorVariables();
        QCOMPARE(v, (QVariantMap{{"text", "#2b2118"}, {"muted", "#726352"}, {"accent", "#ab4530"}, {"heading", "#ab4530"}}));
    }

    void paletteInForce_data()
    {
        QTest::addColumn<QVariant>("mode");
        QTest::addColumn<QVariant>("darkID");
        QTest::addColumn<QVariant>("lightID");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("forced");
        const QVariant none;
        QTest::newRow("nothing stored, dark desktop") << none << none << none << true << "graphite" << false;
        QTest::newRow("nothing stored, light desktop") << none << none << none << false << "graphite-light" << false;
        QTest::newRow("capitalised mode reads as system") << QVariant("Dark") << none << none << false << "graphite-light" << false;
        QTest::newRow("light mode on a dark desktop") << QVariant("light") << none << QVariant("paper") << true << "paper" << true;
        QTest::newRow("dark mode on a light desktop") << QVariant("dark") << QVariant("midnight") << none << false << "midnight" << true;
        QTest::newRow("light id in the dark list") << none << QVariant("paper") << none << true << "graphite" << false;
        QTest::newRow("unknown light id") << none << none << QVariant("sepia") << false << "graphite-light" << false;
        QTest::newRow("ids match exactly") << none << QVariant("Espresso") << none << true << "graphite" << false;
    }
    void paletteInForce()
    {
        QFETCH(QVariant, mode);
        QFETCH(QVariant, darkID);
        QFETCH(QVariant, lightID);
        QFETCH(bool, systemDark);
        QFETCH(QString, expected);
        QFETCH(bool, forced);
        m_prefs->set("theme.mode", mode);
        m_prefs->set("theme.dark", darkID);
        m_prefs->set("theme.light", lightID);
        AppearanceSettings settings(*m_prefs, nullptr);
        QCOMPARE(settings.palette(systemDark).id, expected);
        QCOMPARE(settings.isDark(systemDark), settings.palette(systemDark).isDark);
        QCOMPARE(settings.colorScheme().has_value(), forced);
    }

    void switchThemeCyclesTheListInForce_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("dark round") << "system" << "graphite" << true << QStringList{"espresso", "midnight", "graphite"};
        QTest::newRow("dark from a foreign id") << "system" << "paper" << true << QStringList{"espresso"};
        QTest::newRow("light round") << "system" << "paper" << false << QStringList{"graphite-light", "paper"};
        QTest::newRow("light from an unknown id") << "system" << "sepia" << false << QStringList{"paper"};
        QTest::newRow("light mode on a dark desktop moves the light id") << "light" << "graphite-light" << true
                                                                        << QStringList{"paper"};
    }
    void switchThemeCyclesTheListInForce()
    {
        QFETCH(QString, mode);
        QFETCH(QString, stored);
        QFETCH(bool, systemDark);
        QFETCH(QStringList, steps);
        m_prefs->set("theme.mode", mode);
        AppearanceSettings settings(*m_prefs, nullptr);
        const bool dark = settings.isDark(systemDark);
        dark ? settings.setDarkThemeID(stored) : settings.setLightThemeID(stored);
        const QString otherBefore = dark ? settings.lightThemeID() : settings.darkThemeID();
        for (const QString &step : steps) {
            settings.switchTheme(systemDark);
            QCOMPARE(m_prefs->string(dark ? "theme.dark" : "theme.light"), std::optional<QString>(step));
        }
        QCOMPARE(dark ? settings.lightThemeID() : settings.darkThemeID(), otherBefore);
        QCOMPARE(m_prefs->string("theme.mode"), std::optional<QString>(mode));
    }

    // Without word from the desktop the views animate; the user's own setting wins either way and can be
    // taken back, which leaves the choice to the desktop again.
    void reducedMotionIsTheUsersSettingElseTheDesktops()
    {
        AppearanceSettings settings(*m_prefs, nullptr);
        QSignalSpy spy(&settings, &AppearanceSettings::motionChanged);
        QVERIFY(!settings.reducesMotion());
        settings.setReducesMotion(true);
        QVERIFY(settings.reducesMotion());
        QVERIFY(AppearanceSettings(*m_prefs, nullptr).reducesMotion());
        settings.setReducesMotion(std::nullopt);
        QVERIFY(!settings.reducesMotion());
        QVERIFY(!m_prefs->contains(QStringLiteral("reduceMotion")));
        QCOMPARE(spy.count(), 2);
    }

    void settingAnUnchangedValueStillWritesButDoesNotNotify()
    {
        AppearanceSettings settings(*m_prefs, nullptr);
        QSignalSpy modeSpy(&settings, &AppearanceSettings::modeChanged);
        QVERIFY(!m_prefs->contains("theme.mode"));
        settings.setMode(ThemeMode::system);
        QCOMPARE(m_prefs->string("theme.mode"), std::optional<QString>("system"));
        QCOMPARE(modeSpy.count(), 0);
        settings.setMode(ThemeMode::dark);
        QCOMPARE(modeSpy.count(), 1);
        AppearanceSettings reread(*m_prefs, nullptr);
        QCOMPARE(reread.mode(), ThemeMode::dark);
    }

    void thePaletteInForceFollowsTheFallbackAndTheSettings()
    {
        AppearanceSettings settings(*m_prefs, nullptr);
        QCOMPARE(settings.current().id, QStringLiteral("graphite-light"));
        QSignalSpy spy(&settings, &AppearanceSettings::paletteChanged);
        bool applicationPaletteIsDark = true;
        settings.setFallbackIsDark([&] { return applicationPaletteIsDark; });
        QCOMPARE(settings.current().id, QStringLiteral("graphite"));
        QCOMPARE(spy.count(), 1);
        settings.setDarkThemeID("espresso");
        QCOMPARE(settings.current().id, QStringLiteral("espresso"));
        QCOMPARE(spy.count(), 2);
        settings.setLightThemeID("paper"); // not the look in force
        QCOMPARE(spy.count(), 2);
        applicationPaletteIsDark = false;
        settings.refresh();
        QCOMPARE(settings.current().id, QStringLiteral("paper"));
        settings.switchLightDark();
        QCOMPARE(settings.mode(), ThemeMode::dark);
        QCOMPARE(settings.current().id, QStringLiteral("espresso"));
        QCOMPARE(spy.count(), 4);
    }
};

QTEST_GUILESS_MAIN(TestAppearance)
#include "tst_appearance.moc"
