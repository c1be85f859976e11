#include "Platform/DesktopColorScheme.h"

#include "Platform/PlatformLog.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// "Read" wraps the value in one more variant than the signal does; take off every layer.
QVariant unwrap(QVariant value)
{
    for (int depth = 0; depth < 4; ++depth) {
        if (value.metaType() == QMetaType::fromType<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::VariantType)
                break;
            value = qdbus_cast<QDBusVariant>(argument).variant();
        } else
            break;
    }
    return value;
}
} // namespace

DesktopColorScheme::DesktopColorScheme(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    if (!m_bus.isConnected()) {
        qCInfo(lcPlatform) << "No session bus; the desktop's colour preference is unknown";
        m_answered = true;
        return;
    }
    // The subscription looks the slot's argument types up by name, and a type Qt has not yet been asked for by
    // its own has none: without this the signal goes unheard until some earlier D-Bus reply made it known.
    qRegisterMetaType<QDBusVariant>();
    if (!m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                       SLOT(onSettingChanged(QString, QString, QDBusVariant))))
        qCWarning(lcPlatform) << "Couldn't follow the desktop portal's colour changes:" << m_bus.lastError().message();
    read();
}

std::optional<bool> DesktopColorScheme::fromPortalValue(uint value)
{
    if (value == 1)
        return true;
    if (value == 2)
        return false;
    return std::nullopt;
}

void DesktopColorScheme::read()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const quint64 changesAtRequest = m_changesSeen;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, changesAtRequest](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // The portal answers Read through its backend, so a change it announced meanwhile may come before a
        // reply that still holds the old value: the announced value is the newer one.
        if (m_changesSeen != changesAtRequest) {
            qCInfo(lcPlatform) << "The desktop portal's first colour reading was overtaken by a change; keeping the change";
            return;
        }
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            qCInfo(lcPlatform) << "The desktop portal gave no colour preference:" << reply.error().name()
                               << reply.error().message();
            m_answered = true;
            Q_EMIT preferenceChanged();
            return;
        }
        apply(reply.argumentAt(0));
    });
}

void DesktopColorScheme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != kGroup || key != kKey)
        return;
    ++m_changesSeen;
    apply(value.variant());
}

void DesktopColorScheme::apply(const QVariant &raw)
{
    const QVariant value = unwrap(raw);
    std::optional<bool> dark;
    if (value.metaType() == QMetaType::fromType<uint>() || value.metaType() == QMetaType::fromType<int>())
        dark = fromPortalValue(value.toUInt());
    else
        qCInfo(lcPlatform) << "The desktop portal's colour preference is not a number:" << value.typeName();
    const bool changed = !m_answered || dark != m_prefersDark;
    m_answered = true;
    m_prefersDark = dark;
    if (changed)
        Q_EMIT preferenceChanged();
}
