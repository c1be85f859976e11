#pragma once

#include "AI/Backends/AIConnection.h"

#include <QWidget>

class AISetupController;
class Prefs;
class QVBoxLayout;
struct ThemePalette;

// The connect window's block of AIs its setup found usable here: "Found on this device" and a card per AI
// with "Use it", which connects it at once. With nothing found it takes no space at all.
// Thread: main thread only. Failure: none.
class FoundOnThisDevice : public QWidget {
    Q_OBJECT
public:
    // `palette` is the window's, which changes in place with the theme.
    FoundOnThisDevice(AISetupController &controller, const Prefs &prefs, const ThemePalette &palette,
                      QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void showFound();

    AISetupController &m_controller;
    const Prefs &m_prefs;
    const ThemePalette &m_palette;
    QVBoxLayout *m_rows;
};
