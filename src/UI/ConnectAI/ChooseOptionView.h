#pragma once

#include "AI/Setup/AISetupController.h"
#include "AI/Setup/ChooseModel.h"
#include "Platform/KeychainStore.h"
#include "UI/CardButton.h"

#include <QScrollArea>

#include <functional>

class ClaudeService;
class Prefs;
class QGridLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
struct ThemePalette;

// What the choose screen reads besides the controller: the saved AI settings, the keyring of the AI keys
// (through the user's AIs) and the AI service whose back end the screen follows.
struct ChooseOptionPeers {
    Prefs &prefs;
    KeychainStore aiKeys;
    ClaudeService &claude;
    // The list of AIs found on this device, placed under "Your AIs" while no switch is offered; none leaves the
    // place empty.
    std::function<QWidget *(AISetupController &, QWidget *parent)> foundOnThisDevice;
};

// One option as a button: its icon, title, subtitle, key badge and "Connected" capsule on a card. The whole
// card takes clicks; Space and Return press it, and the arrow keys move to the tile beside it through `move`.
// Thread: main thread only. Failure: none.
class OptionTile : public CardButton {
    Q_OBJECT
public:
    OptionTile(const ChooseModel::Tile &tile, ChooseModel::Size size, const QString &subtitle, bool connected,
               const ThemePalette &palette, QWidget *parent = nullptr);

    SetupOptionID option() const { return m_option; }
    bool isConnected() const { return m_connected; }
    // Asked with the arrow key pressed on this tile.
    std::function<void(OptionTile *, int key)> move;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    SetupOptionID m_option;
    bool m_connected;
};

// The choice of options: a switch offer when the AI in use doesn't answer, the user's AIs with "Use", what was
// found on this device, four large tiles and the smaller ones under "More options". It only reads the
// controller and calls `choose`, `useConnected`, `keepCurrent` and `acceptSwitch`; it is drawn again when the
// offer, the catalog, the found AIs or the AI service's back end change, keeping the focused tile.
// Thread: main thread only. Failure: none; an option the catalog doesn't describe has no tile.
class ChooseOptionView : public QScrollArea {
    Q_OBJECT
public:
    ChooseOptionView(AISetupController &controller, const ThemePalette &palette, ChooseOptionPeers peers,
                     QWidget *parent = nullptr);

    QList<OptionTile *> tiles() const;
    // Draws everything again from the controller and the settings.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *switchOffer(const AISetupController::SwitchOffer &offer, QWidget *parent);
    QWidget *yourAIs(QWidget *parent);
    void addTiles(QGridLayout *grid, const QList<SetupOptionID> &options, ChooseModel::Size size, int columns,
                  QWidget *parent);
    void layOutMore();
    void moveFocus(OptionTile *from, int key);

    AISetupController &m_controller;
    const ThemePalette &m_palette;
    ChooseOptionPeers m_peers;
    bool m_more = false;
    QWidget *m_content = nullptr;
    QGridLayout *m_front = nullptr;
    QGridLayout *m_moreGrid = nullptr;
    int m_moreColumns = 0;
};
