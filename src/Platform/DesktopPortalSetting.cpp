#include "Platform/DesktopPortalSetting.h"

#include "Platform/PlatformLog.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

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

DesktopPortalSetting::DesktopPortalSetting(const QDBusConnection &bus, QString group, QString key, QObject *parent)
    : QObject(parent), m_bus(bus), m_group(std::move(group)), m_key(std::move(key))
{
    if (!m_bus.isConnected()) {
        qCInfo(lcPlatform).noquote() << "No session bus; the desktop's" << m_key << "is unknown";
        m_answered = true;
        return;
    }
    // The subscription looks the slot's argument types up by name, and a type Qt has not yet been asked for by
    // its own has none: without this the signal goes unheard until some earlier D-Bus reply made it known.
    qRegisterMetaType<QDBusVariant>();
    if (!m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                       SLOT(onSettingChanged(QString, QString, QDBusVariant))))
        qCWarning(lcPlatform).noquote() << "Couldn't follow the desktop portal's" << m_key
                                        << "changes:" << m_bus.lastError().message();
    read();
}

void DesktopPortalSetting::read()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << m_group << m_key;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const quint64 changesAtRequest = m_changesSeen;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, changesAtRequest](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // The portal answers Read through its backend, so a change it announced meanwhile may come before a
        // reply that still holds the old value: the announced value is the newer one.
        if (m_changesSeen != changesAtRequest) {
            qCInfo(lcPlatform).noquote() << "The desktop portal's first" << m_key
                                         << "reading was overtaken by a change; keeping the change";
            return;
        }
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            qCInfo(lcPlatform).noquote() << "The desktop portal gave no" << m_key << reply.error().name()
                                         << reply.error().message();
            settle(std::nullopt);
            return;
        }
        settle(unwrap(reply.argumentAt(0)));
    });
}

void DesktopPortalSetting::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != m_group || key != m_key)
        return;
    ++m_changesSeen;
    settle(unwrap(value.variant()));
}

void DesktopPortalSetting::settle(const std::optional<QVariant> &value)
{
    m_answered = true;
    m_value = value;
    Q_EMIT changed();
}
