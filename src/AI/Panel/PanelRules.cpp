#include "AI/Panel/PanelRules.h"

#include "Platform/Prefs.h"

namespace PanelRules {

const QList<Tab> &tabs()
{
    static const QList<Tab> all{Tab::advice, Tab::library};
    return all;
}

QString toRaw(Tab tab) { return tab == Tab::library ? QStringLiteral("library") : QStringLiteral("advice"); }

QString title(Tab tab) { return tab == Tab::library ? QStringLiteral("Ask Notes") : QStringLiteral("Advice"); }

Tab tabFromRaw(const std::optional<QString> &raw)
{
    for (const Tab tab : tabs())
        if (raw == toRaw(tab))
            return tab;
    return Tab::advice;
}

const QString &tabKey()
{
    static const QString key = QStringLiteral("claudePanelTab");
    return key;
}

Tab storedTab(const Prefs &prefs) { return tabFromRaw(prefs.string(tabKey())); }

void storeTab(Prefs &prefs, Tab tab) { prefs.set(tabKey(), toRaw(tab)); }

Body body(bool aiReady, bool openPagePrivate)
{
    if (!aiReady)
        return Body::connect;
    return openPagePrivate ? Body::locked : Body::tabs;
}

const QString &noAIConnected()
{
    static const QString text = QStringLiteral("No AI connected");
    return text;
}

const QString &lockedTitle()
{
    static const QString text = QStringLiteral("AI Is Off Here");
    return text;
}

const QString &lockedDescription()
{
    static const QString text = QStringLiteral(
        "This notebook is set to never send anything to AI. Change it from the notebook's menu in the sidebar.");
    return text;
}

QString checkAgainTitle(const std::optional<QString> &statusName)
{
    return statusName ? QStringLiteral("Check ") + *statusName + QStringLiteral(" Again")
                      : QStringLiteral("Check AI Again");
}

const QString &checkAgainHelp()
{
    static const QString text = QStringLiteral("Check the AI again");
    return text;
}

} // namespace PanelRules
