#pragma once

#include "App/Core/LayerMode.h"

#include <QObject>

class CommandRegistry;
class Prefs;

// The editor column's layer, one choice for every page, kept across launches: the picker and the layer
// commands (Show Raw Layer, Show Side by Side, Show Clean Layer, Next Layer) set it.
// Thread: main thread only. Failure: none; an unknown stored word reads as side by side.
class LayerChoice : public QObject {
    Q_OBJECT
public:
    LayerChoice(Prefs &prefs, CommandRegistry &commands, QObject *parent = nullptr);

    LayerMode mode() const { return m_mode; }
    void setMode(LayerMode mode);
    // Raw, then Side by Side, then Clean, then Raw again.
    void next();

Q_SIGNALS:
    void changed();

private:
    Prefs &m_prefs;
    LayerMode m_mode;
};
