/*
 * Resolves the stored ids to connections, judges which are set up, and switches the AI service
 * between them. list starts from the stored ids and adds the active and built-in AIs without
 * writing them back. activate records the id, then the preset, then the model choice, and then
 * tells the service which provider to use. removeActiveKey builds on the others: it drops key and
 * id, walks what list returns and activates the first connection that isSetUp accepts.
 */
#include "AI/Service/YourAIs.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Backends/BuiltInAI.h"
#include "AI/Service/ClaudeService.h"
#include "Platform/Collation.h"
#include "Platform/Prefs.h"
#include "Platform/Setting.h"

#include <QUrl>

namespace {
const Setting<QStringList> yoursSetting{"ai.yours", {}};
const Setting<bool> everConnectedSetting{"aiSetup.everConnected", false};
} // namespace

QStringList YourAIs::stored() const { return yoursSetting.read(m_prefs); }

// With stored ids a and b, an active c that is set up and a built-in model that is available, the
// order is built-in, a, b, c. A built-in id that is already stored keeps its place.
QList<AIConnection> YourAIs::list() const
{
    QStringList ids = stored();
    const AIConnection active = AIConnection::active(AIConfig(m_prefs));
    if (!ids.contains(active.id()) && isSetUp(active))
        ids.append(active.id());
    if (BuiltInAI::isAvailable(BuiltInAI::availability()) && !ids.contains(QStringLiteral("builtIn")))
        ids.prepend(QStringLiteral("builtIn"));
    QList<AIConnection> connections;
    // An id that fromID can't resolve is passed over but stays in the preferences. Comparing
    // connections rather than ids also drops a second id that resolves to an equal connection.
    for (const QString &id : std::as_const(ids))
        if (const std::optional<AIConnection> connection = AIConnection::fromID(id))
            if (connection->allowed() && !connections.contains(*connection))
                connections.append(*connection);
    return connections;
}

bool YourAIs::isSetUp(const AIConnection &connection) const
{
    switch (connection.kind()) {
    case AIConnection::Case::builtIn:
        return BuiltInAI::isAvailable(BuiltInAI::availability());
    case AIConnection::Case::key:
        break;
    default:
        // These kinds aren't probed here: being stored or active is enough.
        return stored().contains(connection.id()) || AIConnection::active(AIConfig(m_prefs)) == connection;
    }
    const AIKeys keys(m_aiKeys);
    if (connection.presetID() == QLatin1String("custom")) {
        const QString base = m_prefs.string(QStringLiteral("ai.openai.customBaseURL")).value_or(QString());
        if (base.isEmpty())
            return false;
        const QString host = QUrl(base, QUrl::StrictMode).host();
        if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"))
            return true;
    }
    return keys.key(OpenAIPreset::named(connection.presetID())).has_value();
}

void YourAIs::add(const AIConnection &connection) const
{
    if (!connection.allowed())
        return;
    QStringList ids = stored();
    // Adding an AI again leaves it at its earlier place in the order.
    if (ids.contains(connection.id()))
        return;
    ids.append(connection.id());
    yoursSetting.write(m_prefs, ids);
}

void YourAIs::activate(const AIConnection &connection, ClaudeService &claude) const
{
    if (!connection.allowed())
        return;
    // The preset is stored before the service hears of the switch, so settings read during the
    // switch already name the new one. The notice waits until provider and flag are set.
    add(connection);
    if (connection.isKey())
        AIConfig(m_prefs).setOpenAIPreset(OpenAIPreset::named(connection.presetID()));
    const std::optional<QString> notice = claude.applyModelChoice(connection);
    claude.setProvider(connection.providerKind());
    everConnectedSetting.write(m_prefs, true);
    if (notice)
        claude.showStatusMessage(*notice);
}

void YourAIs::removeID(const QString &id) const
{
    QStringList ids = stored();
    ids.removeAll(id);
    yoursSetting.write(m_prefs, ids);
}

bool YourAIs::remove(const AIConnection &connection) const
{
    if (connection == AIConnection::active(AIConfig(m_prefs)))
        return false;
    if (connection.isKey())
        AIKeys(m_aiKeys).setKey(QString(), OpenAIPreset::named(connection.presetID()));
    removeID(connection.id());
    return true;
}

void YourAIs::removeActiveKey(ClaudeService &claude) const
{
    const AIConnection old = AIConnection::active(AIConfig(m_prefs));
    // Any other AI has no key to remove: forgetting the chosen preset's key then would take a key the user
    // still relies on elsewhere and switch away from an AI that works.
    if (!old.isKey())
        return;
    // The name is taken while the old connection is still the saved one, since activate below may
    // change the preset.
    const QString oldName = old.shortName(m_prefs);
    AIKeys(m_aiKeys).setKey(QString(), AIConfig(m_prefs).openAIPreset());
    removeID(old.id());
    // The first usable candidate wins. A custom endpoint on localhost counts as set up without a
    // key, so list can return the old connection again; the comparison with old keeps it from
    // being chosen.
    for (const AIConnection &candidate : list()) {
        if (candidate == old || !candidate.allowed() || !isSetUp(candidate))
            continue;
        activate(candidate, claude);
        claude.setSwitchNotice(QStringLiteral("Your ") + oldName + QStringLiteral(" key was removed, so Velt now uses ") +
                               candidate.shortName(m_prefs) + u'.');
        return;
    }
    // With no successor the saved provider and preset stay as they were, and the service only
    // learns that its settings changed.
    claude.providerSettingsChanged();
    claude.setSwitchNotice(QStringLiteral("Your ") + oldName +
                           QStringLiteral(" key was removed. No AI is connected now — connect one in Settings ▸ AI."));
}

QList<AIConnection> YourAIs::limitChoices(const AIConnection &limited, const QList<AIConnection> &among,
                                          const Prefs &prefs)
{
    QList<AIConnection> others;
    for (const AIConnection &connection : among)
        if (connection != limited && connection.allowed())
            others.append(connection);
    // The sort is stable, so connections whose short names compare equal keep their order from
    // among.
    std::stable_sort(others.begin(), others.end(), [&prefs](const AIConnection &a, const AIConnection &b) {
        return Collation::compare(a.shortName(prefs), b.shortName(prefs)) < 0;
    });
    return others;
}
