#include "UI/AI/LimitBanner.h"

#include "App/Core/WindowState.h"
#include "Platform/Prefs.h"
#include "UI/AI/AIPickerPopover.h"
#include "UI/AI/AIStatusColours.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
enum LimitBannerPage { switchPage, limitPage };
} // namespace

FlowButtons::FlowButtons(const QList<AIConnection> &items, const QStringList &titles,
                         std::function<void(const AIConnection &)> pick, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("flowButtons"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(gap);
    m_grid->setVerticalSpacing(gap);
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto *button = new QPushButton(titles.value(i), this);
        button->setObjectName(QStringLiteral("flowButton_") + items.at(i).id());
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, [pick, item = items.at(i)] { pick(item); });
        m_buttons.append(button);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    arrange(columnMinimum * 2 + gap);
}

int FlowButtons::columnsFor(int width) const
{
    const int fit = std::max(1, (width + gap) / (columnMinimum + gap));
    return std::max(1, std::min<int>(fit, int(m_buttons.size())));
}

int FlowButtons::heightForWidth(int width) const
{
    if (m_buttons.isEmpty())
        return 0;
    const int columns = columnsFor(width);
    const int rows = int((m_buttons.size() + columns - 1) / columns);
    const int row = m_buttons.first()->sizeHint().height();
    return rows * row + (rows - 1) * gap;
}

QSize FlowButtons::sizeHint() const
{
    const int width = columnsFor(4 * (columnMinimum + gap)) * (columnMinimum + gap) - gap;
    return {width, heightForWidth(width)};
}

QSize FlowButtons::minimumSizeHint() const { return {columnMinimum, heightForWidth(columnMinimum)}; }

void FlowButtons::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void FlowButtons::arrange(int width)
{
    const int columns = columnsFor(width);
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (QPushButton *button : std::as_const(m_buttons))
        m_grid->removeWidget(button);
    for (int i = 0; i < m_buttons.size(); ++i)
        m_grid->addWidget(m_buttons.at(i), i / columns, i % columns);
    for (int column = 0; column < m_grid->columnCount(); ++column)
        m_grid->setColumnStretch(column, column < columns ? 1 : 0);
    updateGeometry();
}

LimitBanner::LimitBanner(const AIStatusPeers &peers, QWidget *parent) : QWidget(parent), m_peers(peers)
{
    setObjectName(QStringLiteral("limitBanner"));
    setAutoFillBackground(true);
    auto *fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    fill->addWidget(m_pages);

    auto *switchNotice = new QWidget(m_pages);
    auto *row = new QHBoxLayout(switchNotice);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    m_swapSymbol = new QLabel(switchNotice);
    row->addWidget(m_swapSymbol, 0, Qt::AlignVCenter);
    m_switchText = PanelStyle::label(QString(), PanelStyle::callout(), QColor(), switchNotice);
    m_switchText->setObjectName(QStringLiteral("switchNoticeText"));
    row->addWidget(m_switchText, 1);
    m_closeSwitch = new QPushButton(switchNotice);
    m_closeSwitch->setObjectName(QStringLiteral("switchNoticeClose"));
    m_closeSwitch->setFlat(true);
    m_closeSwitch->setToolTip(QStringLiteral("Close"));
    m_closeSwitch->setAccessibleName(QStringLiteral("Close"));
    row->addWidget(m_closeSwitch, 0, Qt::AlignVCenter);
    m_pages->insertWidget(switchPage, switchNotice);

    m_limitPage = new QWidget(m_pages);
    auto *column = new QVBoxLayout(m_limitPage);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto *message = new QHBoxLayout;
    message->setSpacing(6);
    m_hourglass = new QLabel(m_limitPage);
    message->addWidget(m_hourglass, 0, Qt::AlignTop);
    m_limitText = PanelStyle::label(QString(), PanelStyle::callout(), QColor(), m_limitPage);
    m_limitText->setObjectName(QStringLiteral("limitNoticeText"));
    message->addWidget(m_limitText, 1);
    column->addLayout(message);
    m_switchTo = PanelStyle::label(QStringLiteral("Switch to:"), PanelStyle::caption(), QColor(), m_limitPage);
    column->addWidget(m_switchTo);
    m_connect = PanelStyle::linkButton(QStringLiteral("Connect Another AI…"), peers.window.palette(), m_limitPage);
    m_connect->setObjectName(QStringLiteral("limitConnectAnother"));
    column->addWidget(m_connect, 0, Qt::AlignLeft);
    m_pages->insertWidget(limitPage, m_limitPage);

    connect(m_closeSwitch, &QPushButton::clicked, this, [this] { m_peers.claude.setSwitchNotice(std::nullopt); });
    connect(m_connect, &QPushButton::clicked, this, [this] { AIPickerPopover::connectAnother(m_peers); });
    connect(&peers.claude, &ClaudeService::switchNoticeChanged, this, &LimitBanner::refresh);
    connect(&peers.claude, &ClaudeService::limitNoticeChanged, this, &LimitBanner::refresh);
    connect(&peers.window, &WindowState::paletteChanged, this, &LimitBanner::applyPalette);
    applyPalette();
    refresh();
}

void LimitBanner::refresh()
{
    ClaudeService &claude = m_peers.claude;
    const std::optional<QString> switchNotice = claude.switchNotice();
    const std::optional<ClaudeService::LimitNotice> limit = claude.limitNotice();
    m_shown = AIPicker::limitBannerNotice(switchNotice.has_value(), limit.has_value());
    if (m_choices) {
        m_choices->hide();
        m_choices->deleteLater();
        m_choices = nullptr;
    }
    switch (m_shown) {
    case AIPicker::LimitBannerNotice::none:
        hide();
        return;
    case AIPicker::LimitBannerNotice::switchNotice:
        m_switchText->setText(*switchNotice);
        m_pages->setCurrentIndex(switchPage);
        break;
    case AIPicker::LimitBannerNotice::limitNotice: {
        m_limitText->setText(limit->message);
        const QList<AIConnection> yours = m_peers.yours().list();
        const QList<AIConnection> others = YourAIs::limitChoices(limit->from, yours, m_peers.prefs);
        if (!others.isEmpty()) {
            QStringList titles;
            for (const AIConnection &other : others)
                titles << other.label(yours, m_peers.prefs);
            m_choices = new FlowButtons(others, titles, [peers = m_peers](const AIConnection &connection) {
                if (!AIPickerPopover::pick(connection, peers) && peers.openConnectAI)
                    peers.openConnectAI();
            }, m_limitPage);
            static_cast<QVBoxLayout *>(m_limitPage->layout())->insertWidget(2, m_choices);
        }
        m_switchTo->setVisible(!others.isEmpty());
        m_pages->setCurrentIndex(limitPage);
        break;
    }
    }
    // Only the notice shown takes room.
    for (int page = 0; page < m_pages->count(); ++page)
        m_pages->widget(page)->setSizePolicy(QSizePolicy::Preferred, page == m_pages->currentIndex()
                                                                         ? QSizePolicy::Preferred
                                                                         : QSizePolicy::Ignored);
    show();
}

void LimitBanner::applyPalette()
{
    const ThemePalette &palette = m_peers.window.palette();
    AIStatusColours::paintCard(this, palette);
    const qreal ratio = devicePixelRatioF();
    m_swapSymbol->setPixmap(AISymbols::pixmap(QStringLiteral("arrow.triangle.swap"), PanelStyle::colour(palette.accent),
                                              16, ratio));
    m_closeSwitch->setIcon(AISymbols::icon(QStringLiteral("xmark"), PanelStyle::colour(palette.secondary)));
    PanelStyle::recolour(m_switchText, PanelStyle::colour(palette.text));
    const QColor orange = AIStatusColours::on(AIStatusColours::orange(), palette, palette.card);
    PanelStyle::recolour(m_limitText, orange);
    m_hourglass->setPixmap(AISymbols::pixmap(QStringLiteral("hourglass"), orange, 14, ratio));
    PanelStyle::recolour(m_switchTo, PanelStyle::colour(palette.secondary));
    PanelStyle::recolourLinkButton(m_connect, palette);
}
