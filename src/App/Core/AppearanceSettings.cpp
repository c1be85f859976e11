#include "App/Core/AppearanceSettings.h"

#include "App/Core/Observed.h"
#include "Platform/DesktopColorScheme.h"
#include "Platform/Prefs.h"
#include "Platform/Setting.h"

namespace {
const Setting<QString> kMode{"theme.mode", QString()};
const Setting<QString> kDark{"theme.dark", QStringLiteral("graphite")};
const Setting<QString> kLight{"theme.light", QStringLiteral("graphite-light")};
// Absent: follow the desktop. Qt offers no reduce-motion setting, so the user can say it here too.
const Setting<bool> kReduceMotion{"reduceMotion", false};

const QList<ThemePalette> &listFor(bool dark)
{
    return dark ? ThemePalette::darkPalettes() : ThemePalette::lightPalettes();
}

qsizetype position(const QList<ThemePalette> &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return i;
    return -1;
}
} // namespace

AppearanceSettings::AppearanceSettings(Prefs &prefs, DesktopColorScheme *desktop, QObject *parent, DesktopMotion *motion)
    : QObject(parent), m_prefs(prefs), m_desktop(desktop), m_motion(motion)
{
    if (m_motion)
        connect(m_motion, &DesktopMotion::preferenceChanged, this, &AppearanceSettings::motionChanged);
    m_mode = themeModeFromRaw(kMode.read(m_prefs)).value_or(ThemeMode::system);
    m_darkThemeID = kDark.read(m_prefs);
    m_lightThemeID = kLight.read(m_prefs);
    if (m_desktop)
        connect(m_desktop, &DesktopColorScheme::preferenceChanged, this, &AppearanceSettings::refresh);
    m_current = palette(systemIsDark());
}

void AppearanceSettings::setMode(ThemeMode mode)
{
    kMode.write(m_prefs, toRaw(mode));
    if (assignChanged(m_mode, mode)) {
        Q_EMIT modeChanged();
        refresh();
    }
}

void AppearanceSettings::setDarkThemeID(const QString &id)
{
    kDark.write(m_prefs, id);
    if (assignChanged(m_darkThemeID, id)) {
        Q_EMIT themeIDsChanged();
        refresh();
    }
}

void AppearanceSettings::setLightThemeID(const QString &id)
{
    kLight.write(m_prefs, id);
    if (assignChanged(m_lightThemeID, id)) {
        Q_EMIT themeIDsChanged();
        refresh();
    }
}

bool AppearanceSettings::isDark(bool systemDark) const
{
    switch (m_mode) {
    case ThemeMode::system:
        return systemDark;
    case ThemeMode::light:
        return false;
    case ThemeMode::dark:
        return true;
    }
    return systemDark;
}

ThemePalette AppearanceSettings::palette(bool systemDark) const
{
    const bool dark = isDark(systemDark);
    const QList<ThemePalette> &list = listFor(dark);
    const qsizetype i = position(list, dark ? m_darkThemeID : m_lightThemeID);
    return list[i < 0 ? 0 : i];
}

std::optional<ThemeMode> AppearanceSettings::colorScheme() const
{
    if (m_mode == ThemeMode::system)
        return std::nullopt;
    return m_mode;
}

void AppearanceSettings::switchTheme(bool systemDark)
{
    const bool dark = isDark(systemDark);
    const QList<ThemePalette> &list = listFor(dark);
    const qsizetype i = position(list, dark ? m_darkThemeID : m_lightThemeID);
    const QString next = list[(std::max<qsizetype>(i, 0) + 1) % list.size()].id;
    if (dark)
        setDarkThemeID(next);
    else
        setLightThemeID(next);
}

void AppearanceSettings::switchLightDark()
{
    setMode(isDark(systemIsDark()) ? ThemeMode::light : ThemeMode::dark);
}

bool AppearanceSettings::systemIsDark() const
{
    if (m_desktop)
        if (const std::optional<bool> dark = m_desktop->prefersDark())
            return *dark;
    return m_fallbackIsDark ? m_fallbackIsDark() : false;
}

void AppearanceSettings::setFallbackIsDark(std::function<bool()> fallback)
{
    m_fallbackIsDark = std::move(fallback);
    refresh();
}

void AppearanceSettings::refresh()
{
    if (assignChanged(m_current, palette(systemIsDark())))
        Q_EMIT paletteChanged();
}

bool AppearanceSettings::reducesMotion() const
{
    if (const std::optional<bool> stored = kReduceMotion.stored(m_prefs))
        return *stored;
    const std::optional<bool> animations = m_motion ? m_motion->animationsEnabled() : std::nullopt;
    return animations == false;
}

void AppearanceSettings::setReducesMotion(std::optional<bool> reduce)
{
    if (reduce)
        kReduceMotion.write(m_prefs, *reduce);
    else
        m_prefs.remove(kReduceMotion.name());
    Q_EMIT motionChanged();
}
