#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

class DesktopPortalSetting;

// The desktop's light or dark preference as the desktop portal publishes it ("org.freedesktop.appearance"
// "color-scheme"), followed through the portal's change signal.
// Main thread only; nothing blocks: the first reading arrives later through preferenceChanged(), and a change
// announced before that reading's reply outranks the reply. A missing portal, an error reply or a value of
// another type leave the preference unknown and log one line.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    // Reads from the given bus; the application passes the session bus, tests a private one.
    explicit DesktopColorScheme(const QDBusConnection &bus, QObject *parent = nullptr);

    // True for dark, false for light; nothing while unknown or when the desktop states no preference.
    std::optional<bool> prefersDark() const { return m_prefersDark; }
    // True once a reading arrived or failed.
    bool hasAnswered() const;

    // The portal's value: 1 prefers dark, 2 prefers light, anything else states no preference.
    static std::optional<bool> fromPortalValue(uint value);

Q_SIGNALS:
    void preferenceChanged();

private:
    void apply();

    DesktopPortalSetting *m_setting;
    std::optional<bool> m_prefersDark;
    bool m_told = false;
};

// Whether the desktop wants animations ("org.gnome.desktop.interface" "enable-animations" through the desktop
// portal; Qt has no reduce-motion setting of its own), followed like the colour preference.
// Main thread only; nothing blocks. A missing portal or a value that isn't true or false leave it unknown.
class DesktopMotion : public QObject {
    Q_OBJECT
public:
    explicit DesktopMotion(const QDBusConnection &bus, QObject *parent = nullptr);

    // False when the desktop turned animations off; nothing while unknown.
    std::optional<bool> animationsEnabled() const { return m_enabled; }
    bool hasAnswered() const;

Q_SIGNALS:
    void preferenceChanged();

private:
    DesktopPortalSetting *m_setting;
    std::optional<bool> m_enabled;
};
