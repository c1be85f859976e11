#include "AI/CleanView/LayerChoice.h"

#include "AI/CleanView/CleanLayers.h"
#include "App/Core/CommandRegistry.h"

LayerChoice::LayerChoice(Prefs &prefs, CommandRegistry &commands, QObject *parent)
    : QObject(parent), m_prefs(prefs), m_mode(CleanLayers::stored(prefs))
{
    commands.add({.id = QStringLiteral("layer.next"), .run = [this] { next(); }});
    commands.add({.id = QStringLiteral("layer.raw"), .run = [this] { setMode(LayerMode::raw); }});
    commands.add({.id = QStringLiteral("layer.split"), .run = [this] { setMode(LayerMode::split); }});
    commands.add({.id = QStringLiteral("layer.polished"), .run = [this] { setMode(LayerMode::polished); }});
}

void LayerChoice::setMode(LayerMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    CleanLayers::store(m_prefs, mode);
    Q_EMIT changed();
}

void LayerChoice::next()
{
    switch (m_mode) {
    case LayerMode::raw:
        return setMode(LayerMode::split);
    case LayerMode::split:
        return setMode(LayerMode::polished);
    case LayerMode::polished:
        return setMode(LayerMode::raw);
    }
}
