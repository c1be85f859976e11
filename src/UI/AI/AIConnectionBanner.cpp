#include "UI/AI/AIConnectionBanner.h"

#include "AI/Setup/AIPicker.h"
#include "App/Core/WindowState.h"
#include "Platform/Prefs.h"
#include "UI/AI/AIStatusColours.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ViewHost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {
const QString everConnectedKey = QStringLiteral("aiSetup.everConnected");
} // namespace

AIConnectionBanner::AIConnectionBanner(const AIStatusPeers &peers, QWidget *parent) : QWidget(parent), m_peers(peers)
{
    setObjectName(QStringLiteral("aiConnectionBanner"));
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    m_symbol = new QLabel(this);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_title = new QLabel(QStringLiteral("Your AI isn't connected"), this);
    m_title->setObjectName(QStringLiteral("aiConnectionTitle"));
    m_title->setFont(PanelStyle::weighted(PanelStyle::callout(), 1.0, true));
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("aiConnectionMessage"));
    m_message->setFont(PanelStyle::caption());
    m_message->setTextFormat(Qt::PlainText);
    // One line cut at the end: the row must not grow, and the whole sentence stays in the hover text.
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    m_reconnect = PanelStyle::accentButton(QStringLiteral("Reconnect"), peers.window.palette(), this);
    m_reconnect->setObjectName(QStringLiteral("aiReconnect"));
    row->addWidget(m_reconnect, 0, Qt::AlignVCenter);
    m_hide = new QPushButton(this);
    m_hide->setObjectName(QStringLiteral("aiConnectionHide"));
    m_hide->setFlat(true);
    m_hide->setToolTip(QStringLiteral("Hide until next launch"));
    m_hide->setAccessibleName(QStringLiteral("Hide until next launch"));
    row->addWidget(m_hide, 0, Qt::AlignVCenter);

    connect(m_reconnect, &QPushButton::clicked, this, [this] {
        if (m_peers.openConnectAI)
            m_peers.openConnectAI();
    });
    connect(m_hide, &QPushButton::clicked, this, [this] {
        m_dismissed = true;
        refresh();
    });
    connect(&peers.claude, &ClaudeService::statusChanged, this, &AIConnectionBanner::refresh);
    connect(&peers.prefs, &Prefs::changed, this, [this](const QString &key) {
        if (key == everConnectedKey)
            refresh();
    });
    connect(&peers.window, &WindowState::paletteChanged, this, &AIConnectionBanner::applyPalette);
    applyPalette();
    refresh();
}

void AIConnectionBanner::install(ViewHost &host, const AIStatusPeers &peers)
{
    host.install(ViewHost::Place::editorTop, new AIConnectionBanner(peers));
}

bool AIConnectionBanner::shows() const
{
    return AIPicker::bannerVisible(m_peers.prefs.boolean(everConnectedKey).value_or(false), m_peers.claude.status(),
                                   m_dismissed);
}

void AIConnectionBanner::refresh()
{
    m_fullMessage = m_peers.claude.statusMessage();
    m_message->setToolTip(m_fullMessage);
    elide();
    setVisible(shows());
}

void AIConnectionBanner::elide()
{
    m_message->setText(
        m_message->fontMetrics().elidedText(m_fullMessage, Qt::ElideRight, std::max(1, m_message->width())));
}

void AIConnectionBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elide();
}

void AIConnectionBanner::applyPalette()
{
    const ThemePalette &palette = m_peers.window.palette();
    AIStatusColours::paintCard(this, palette);
    m_symbol->setPixmap(AISymbols::pixmap(QStringLiteral("bolt.horizontal.circle"),
                                          AIStatusColours::on(AIStatusColours::orange(), palette, palette.card), 16,
                                          devicePixelRatioF()));
    PanelStyle::recolour(m_title, PanelStyle::colour(palette.text));
    PanelStyle::recolour(m_message, PanelStyle::colour(palette.secondary));
    m_hide->setIcon(AISymbols::icon(QStringLiteral("xmark"), PanelStyle::colour(palette.secondary)));
    PanelStyle::recolourAccentButton(m_reconnect, palette);
}
