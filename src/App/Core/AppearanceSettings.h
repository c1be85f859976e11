#pragma once
#include "App/Core/ThemeMode.h"
#include "App/Core/ThemePalette.h"


#include <QObject>
#include <QString>

#include <functional>

struct AppServices;
class DesktopColorScheme;
class DesktopMotion;
class Prefs;

// The user's choice of look ("theme.mode", "theme.dark", "theme.light") and the palette in force, which
// follows the desktop's light or dark preference in the system mode. Stored ids are kept as written; one that
// names no palette of its list reads as that list's first.
// Thread: main thread only. Failure: none.
class AppearanceSettings : public QObject {
    Q_OBJECT
public:
    // `desktop` may be null (no session bus, tests); then only the fallback tells the desktop's look. `motion`
    // likewise; without it the desktop is taken to want animations.
    AppearanceSettings(Prefs &prefs, DesktopColorScheme *desktop, QObject *parent = nullptr,
                       DesktopMotion *motion = nullptr);

    // Its commands (and the rest of what it brings) into the application's registries.
    void registerWith(AppServices &services);

    // Each setter writes its key, also when the value is unchanged.
    ThemeMode mode() const { return m_mode; }
    void setMode(ThemeMode mode);
    const QString &darkThemeID() const { return m_darkThemeID; }
    void setDarkThemeID(const QString &id);
    const QString &lightThemeID() const { return m_lightThemeID; }
    void setLightThemeID(const QString &id);

    bool isDark(bool systemDark) const;
    ThemePalette palette(bool systemDark) const;
    // The mode to force on windows: nothing in the system mode.
    std::optional<ThemeMode> colorScheme() const;
    // Moves the appearance in force to its list's next palette.
    void switchTheme(bool systemDark);
    // The fixed mode opposite to the current look.
    void switchLightDark();

    // The desktop's preference when it states one, else the fallback's answer, else light.
    bool systemIsDark() const;
    // Asked when the desktop states no preference; the window installs the lightness of the application palette.
    void setFallbackIsDark(std::function<bool()> fallback);
    // The palette in force for the desktop's current look.
    const ThemePalette &current() const { return m_current; }
    // Works the palette in force out again; the window calls it when the application palette changed.
    void refresh();

    // Views animate only when this is false: "reduceMotion" when stored (true or false), else the desktop's
    // own wish to have no animations.
    bool reducesMotion() const;
    void setReducesMotion(std::optional<bool> reduce);

Q_SIGNALS:
    void modeChanged();
    void motionChanged();
    void themeIDsChanged();
    // The palette in force became a different one: a setting changed or the desktop switched.
    void paletteChanged();

private:
    Prefs &m_prefs;
    DesktopColorScheme *m_desktop;
    DesktopMotion *m_motion;
    std::function<bool()> m_fallbackIsDark;
    ThemeMode m_mode = ThemeMode::system;
    QString m_darkThemeID;
    QString m_lightThemeID;
    ThemePalette m_current;
};
