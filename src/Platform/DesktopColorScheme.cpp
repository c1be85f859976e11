#include "Platform/DesktopColorScheme.h"

#include "Platform/DesktopPortalSetting.h"
#include "Platform/PlatformLog.h"

DesktopColorScheme::DesktopColorScheme(const QDBusConnection &bus, QObject *parent)
    : QObject(parent),
      m_setting(new DesktopPortalSetting(bus, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), this))
{
    connect(m_setting, &DesktopPortalSetting::changed, this, &DesktopColorScheme::apply);
}

bool DesktopColorScheme::hasAnswered() const { return m_setting->hasAnswered(); }

std::optional<bool> DesktopColorScheme::fromPortalValue(uint value)
{
    if (value == 1)
        return true;
    if (value == 2)
        return false;
    return std::nullopt;
}

void DesktopColorScheme::apply()
{
    std::optional<bool> dark;
    if (const std::optional<QVariant> &value = m_setting->value()) {
        if (value->metaType() == QMetaType::fromType<uint>() || value->metaType() == QMetaType::fromType<int>())
            dark = fromPortalValue(value->toUInt());
        else
            qCInfo(lcPlatform) << "The desktop portal's colour preference is not a number:" << value->typeName();
    }
    // The first answer is news even when it says nothing; later the same preference again is not.
    const bool changed = !m_told || dark != m_prefersDark;
    m_told = true;
    m_prefersDark = dark;
    if (changed)
        Q_EMIT preferenceChanged();
}

DesktopMotion::DesktopMotion(const QDBusConnection &bus, QObject *parent)
    : QObject(parent),
      m_setting(new DesktopPortalSetting(bus, QStringLiteral("org.gnome.desktop.interface"),
                                         QStringLiteral("enable-animations"), this))
{
    connect(m_setting, &DesktopPortalSetting::changed, this, [this] {
        const std::optional<QVariant> &value = m_setting->value();
        const std::optional<bool> enabled = value && value->metaType() == QMetaType::fromType<bool>()
                                                ? std::optional(value->toBool())
                                                : std::nullopt;
        if (value && !enabled)
            qCInfo(lcPlatform) << "The desktop portal's animation setting is not true or false:" << value->typeName();
        m_enabled = enabled;
        Q_EMIT preferenceChanged();
    });
}

bool DesktopMotion::hasAnswered() const { return m_setting->hasAnswered(); }
