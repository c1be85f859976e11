#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

// The desktop's light or dark preference as the desktop portal publishes it ("org.freedesktop.appearance"
// "color-scheme" through "org.freedesktop.portal.Settings"), followed through the portal's change signal.
// Main thread only; nothing blocks: the first reading arrives later through preferenceChanged(), and a change
// announced before that reading's reply outranks the reply. A missing portal, an error reply or a value of another
// type leave the preference unknown and log one line.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    // Reads from the given bus; the application passes the session bus, tests a private one.
    explicit DesktopColorScheme(const QDBusConnection &bus, QObject *parent = nullptr);

    // True for dark, false for light; nothing while unknown or when the desktop states no preference.
    std::optional<bool> prefersDark() const { return m_prefersDark; }
    // True once a reading arrived or failed.
    bool hasAnswered() const { return m_answered; }

    // The portal's value: 1 prefers dark, 2 prefers light, anything else states no preference.
    static std::optional<bool> fromPortalValue(uint value);

Q_SIGNALS:
    void preferenceChanged();

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void read();
    void apply(const QVariant &value);

    QDBusConnection m_bus;
    std::optional<bool> m_prefersDark;
    bool m_answered = false;
    // Counts the announced changes, so that a reading requested before one of them cannot undo it.
    quint64 m_changesSeen = 0;
};
