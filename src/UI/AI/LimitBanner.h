#pragma once

#include "AI/Backends/AIConnection.h"
#include "AI/Setup/AIPicker.h"
#include "UI/AI/AIStatusPeers.h"

#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

// A button per AI in a grid whose columns follow the width (each at least 120 wide), titled with the AI's label
// among the user's AIs. Thread: main only. Failure: none.
class FlowButtons : public QWidget {
    Q_OBJECT
public:
    FlowButtons(const QList<AIConnection> &items, const QStringList &titles,
                std::function<void(const AIConnection &)> pick, QWidget *parent = nullptr);

    QList<QPushButton *> buttons() const { return m_buttons; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static constexpr int columnMinimum = 120;
    static constexpr int gap = 6;
    int columnsFor(int width) const;
    void arrange(int width);

    QList<QPushButton *> m_buttons;
    QGridLayout *m_grid;
    int m_columns = 0;
};

// Under the AI panel's header: the one-off notice that the AI was switched, with a close button; otherwise,
// when the AI in use hit its usage limit, the limit's message with the user's other AIs to switch to and
// "Connect Another AI…"; otherwise nothing. It never clears the limit itself: the service does once the AI
// answers again or another is chosen.
// Thread: main only. Failure: none; an AI that isn't set up opens its setup instead of being switched to.
class LimitBanner : public QWidget {
    Q_OBJECT
public:
    explicit LimitBanner(const AIStatusPeers &peers, QWidget *parent = nullptr);

    AIPicker::LimitBannerNotice shown() const { return m_shown; }
    QLabel *switchText() const { return m_switchText; }
    QPushButton *closeSwitchButton() const { return m_closeSwitch; }
    QLabel *limitText() const { return m_limitText; }
    QLabel *switchToLabel() const { return m_switchTo; }
    // None while no other AI is offered.
    FlowButtons *choices() const { return m_choices; }
    QPushButton *connectAnotherButton() const { return m_connect; }

private:
    void refresh();
    void applyPalette();

    AIStatusPeers m_peers;
    AIPicker::LimitBannerNotice m_shown = AIPicker::LimitBannerNotice::none;
    QStackedWidget *m_pages;
    QLabel *m_swapSymbol;
    QLabel *m_switchText;
    QPushButton *m_closeSwitch;
    QWidget *m_limitPage;
    QLabel *m_hourglass;
    QLabel *m_limitText;
    QLabel *m_switchTo;
    FlowButtons *m_choices = nullptr;
    QPushButton *m_connect;
};
