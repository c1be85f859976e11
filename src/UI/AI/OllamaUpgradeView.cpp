#include "UI/AI/OllamaUpgradeView.h"

#include "AI/Backends/OllamaUpgrade.h"
#include "App/Core/WindowState.h"
#include "UI/AI/AIStatusColours.h"
#include "UI/Assistant/PanelPeers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {
enum UpgradePage { offerPage, progressPage };
} // namespace

OllamaUpgradeView::OllamaUpgradeView(OllamaUpgrade &upgrade, WindowState &window, QWidget *parent)
    : QWidget(parent), m_upgrade(upgrade), m_window(window)
{
    setObjectName(QStringLiteral("ollamaUpgrade"));
    auto *fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    fill->addWidget(m_pages);

    // The offer, and the end of a download: a sentence with the button that starts one.
    m_offerPage = new QWidget(m_pages);
    auto *column = new QVBoxLayout(m_offerPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    m_message = PanelStyle::label(QString(), PanelStyle::caption(), QColor(), m_offerPage);
    m_message->setObjectName(QStringLiteral("ollamaUpgradeMessage"));
    column->addWidget(m_message);
    m_action = new QPushButton(m_offerPage);
    m_action->setObjectName(QStringLiteral("ollamaUpgradeAction"));
    m_action->setFont(PanelStyle::caption());
    column->addWidget(m_action, 0, Qt::AlignLeft);
    m_pages->insertWidget(offerPage, m_offerPage);

    m_progressPage = new QWidget(m_pages);
    auto *row = new QHBoxLayout(m_progressPage);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_bar = new QProgressBar(m_progressPage);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setMaximumWidth(140);
    m_bar->setAccessibleName(QStringLiteral("Download progress"));
    row->addWidget(m_bar, 1, Qt::AlignVCenter);
    m_percent = new QLabel(m_progressPage);
    m_percent->setObjectName(QStringLiteral("ollamaUpgradePercent"));
    QFont digits = PanelStyle::caption();
    digits.setFamily(QStringLiteral("monospace"));
    digits.setStyleHint(QFont::Monospace);
    m_percent->setFont(digits);
    row->addWidget(m_percent, 0, Qt::AlignVCenter);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_progressPage);
    m_cancel->setObjectName(QStringLiteral("ollamaUpgradeCancel"));
    m_cancel->setFont(PanelStyle::caption());
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    m_pages->insertWidget(progressPage, m_progressPage);

    connect(m_action, &QPushButton::clicked, this, [this] {
        if (const std::optional<ConnectHelp::MemoryTier> tier = m_upgrade.suggestion())
            m_upgrade.download(*tier);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_upgrade.cancel(); });
    connect(&upgrade, &OllamaUpgrade::stateChanged, this, &OllamaUpgradeView::refresh);
    connect(&upgrade, &OllamaUpgrade::fractionChanged, this, &OllamaUpgradeView::refresh);
    connect(&window, &WindowState::paletteChanged, this, &OllamaUpgradeView::refresh);
    refresh();
}

int OllamaUpgradeView::percent(double fraction)
{
    if (!std::isfinite(fraction) || fraction <= 0)
        return 0;
    return std::min(100, int(std::floor(fraction * 100)));
}

void OllamaUpgradeView::refresh()
{
    const OllamaUpgrade::State state = m_upgrade.state();
    const std::optional<ConnectHelp::MemoryTier> tier = m_upgrade.suggestion();
    const ThemePalette &palette = m_window.palette();
    using Case = OllamaUpgrade::State::Case;

    if (state.kind == Case::downloading) {
        const int shown = percent(m_upgrade.fraction());
        m_bar->setValue(shown);
        m_percent->setText(QString::number(shown) + u'%');
        PanelStyle::recolour(m_percent, PanelStyle::colour(palette.secondary));
        m_pages->setCurrentIndex(progressPage);
        setVisible(true);
        return;
    }
    m_pages->setCurrentIndex(offerPage);
    QString text;
    QColor colour = PanelStyle::colour(palette.text);
    switch (state.kind) {
    case Case::idle:
        if (tier)
            text = QStringLiteral("Works, but ") + tier->model + QStringLiteral(" gives better notes on this device.");
        break;
    case Case::done:
        text = QStringLiteral("✓ ") + state.text;
        colour = AIStatusColours::on(AIStatusColours::green(), palette, palette.panel);
        break;
    case Case::failed:
        text = QStringLiteral("⚠ ") + state.text;
        colour = AIStatusColours::on(AIStatusColours::orange(), palette, palette.panel);
        break;
    case Case::downloading:
        break;
    }
    m_message->setText(text);
    PanelStyle::recolour(m_message, colour);
    m_message->setVisible(!text.isEmpty());
    const bool offers = tier && (state.kind == Case::idle || state.kind == Case::failed);
    m_action->setText(state.kind == Case::failed ? QStringLiteral("Try Again")
                      : tier ? QStringLiteral("Download ") + tier->model + QStringLiteral(" (") + tier->size + u')'
                             : QString());
    m_action->setVisible(offers);
    setVisible(!text.isEmpty() || offers);
}
