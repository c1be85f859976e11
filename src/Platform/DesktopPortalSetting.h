#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

// One value the desktop portal publishes through "org.freedesktop.portal.Settings" (a group and a key, such as
// "org.freedesktop.appearance" "color-scheme"), read once and then followed through the portal's change signal.
// Main thread only; nothing blocks: the first reading arrives later through changed(), and a change announced
// before that reading's reply outranks the reply. A missing portal or an error reply leave the value unknown
// and log one line.
class DesktopPortalSetting : public QObject {
    Q_OBJECT
public:
    // Reads from the given bus; the application passes the session bus, tests a private one.
    DesktopPortalSetting(const QDBusConnection &bus, QString group, QString key, QObject *parent = nullptr);

    // The value with the portal's variant wrapping taken off; nothing while unknown.
    const std::optional<QVariant> &value() const { return m_value; }
    // True once a reading arrived or failed.
    bool hasAnswered() const { return m_answered; }
    const QString &key() const { return m_key; }

Q_SIGNALS:
    // The first answer (a failed one too), then every announced change.
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void read();
    void settle(const std::optional<QVariant> &value);

    QDBusConnection m_bus;
    const QString m_group;
    const QString m_key;
    std::optional<QVariant> m_value;
    bool m_answered = false;
    // Counts the announced changes, so that a reading requested before one of them cannot undo it.
    quint64 m_changesSeen = 0;
};
