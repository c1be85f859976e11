#include "UI/AI/AIPickerPopover.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Setup/AIPicker.h"
#include "AI/Setup/AISetupState.h"
#include "App/Core/WindowState.h"
#include "UI/AI/AIBadges.h"
#include "UI/AI/AIDetailsLines.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/PopupKeys.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace {
QLabel *passive(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}
} // namespace

LaidOutButton::LaidOutButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void LaidOutButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(isDown() ? 0.16 : underMouse() ? 0.08 : 0);
    if (fill.alphaF() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(shape, 5, 5);
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
}

void LaidOutButton::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void LaidOutButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void LaidOutButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

AIPickerPopover::AIPickerPopover(const AIStatusPeers &peers, std::function<void()> close, QWidget *parent)
    : QFrame(parent), m_peers(peers), m_close(std::move(close))
{
    setObjectName(QStringLiteral("aiPicker"));
    // A window of its own: a screen reader names the list as it takes the keyboard.
    setWindowTitle(QStringLiteral("Your AIs"));
    setFrameShape(QFrame::StyledPanel);
    // Return presses the buttons under the rows, as it does a row.
    PopupKeys::pressFocusedButtonOnReturn(this);
    setFixedWidth(320);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("Your AIs"), this);
    title->setFont(PanelStyle::font(1.0, true));
    column->addWidget(title);
    m_list = new QVBoxLayout;
    m_list->setSpacing(2);
    column->addLayout(m_list);
    m_connect = new QPushButton(QStringLiteral("Connect Another AI…"), this);
    m_connect->setObjectName(QStringLiteral("aiPickerConnectAnother"));
    column->addWidget(m_connect, 0, Qt::AlignLeft);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    m_settings = PanelStyle::linkButton(QStringLiteral("AI Settings…"), peers.window.palette(), this);
    m_settings->setObjectName(QStringLiteral("aiPickerSettings"));
    column->addWidget(m_settings, 0, Qt::AlignLeft);

    connect(m_connect, &QPushButton::clicked, this, [this] {
        // The list goes first: what opens next takes the focus.
        const AIStatusPeers peers = m_peers;
        if (m_close)
            m_close();
        connectAnother(peers);
    });
    connect(m_settings, &QPushButton::clicked, this, [this] {
        const std::function<void()> open = m_peers.openSettings;
        if (m_close)
            m_close();
        if (open)
            open();
    });
    connect(&peers.claude, &ClaudeService::providerChanged, this, &AIPickerPopover::fill);
    connect(&peers.window, &WindowState::paletteChanged, this,
            [this] { PanelStyle::recolourLinkButton(m_settings, m_peers.window.palette()); });
    fill();
}

bool AIPickerPopover::pick(const AIConnection &connection, const AIStatusPeers &peers)
{
    return AIPicker::pick(connection, peers.yours(), peers.claude);
}

void AIPickerPopover::connectAnother(const AIStatusPeers &peers)
{
    AISetupState::request(std::nullopt);
    if (peers.openConnectAI)
        peers.openConnectAI();
}

QAbstractButton *AIPickerPopover::row(const AIConnection &connection) const
{
    const qsizetype at = m_listed.indexOf(connection);
    return at < 0 ? nullptr : m_rows.at(at);
}

void AIPickerPopover::fill()
{
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_rows.clear();
    m_details = nullptr;
    m_listed = m_peers.yours().list();
    const AIConnection active = AIConnection::active(AIConfig(m_peers.prefs));
    const ThemePalette &palette = m_peers.window.palette();
    QList<QWidget *> chain;
    for (const AIConnection &connection : std::as_const(m_listed)) {
        const bool inUse = connection == active;
        auto *button = new LaidOutButton(this);
        button->setObjectName(QStringLiteral("aiPickerRow_") + connection.id());
        const QString name = connection.shortName(m_peers.prefs);
        button->setText(name);
        button->setAccessibleName(inUse ? name + QStringLiteral(", in use") : name);
        auto *line = new QHBoxLayout(button);
        line->setContentsMargins(4, 4, 4, 4);
        line->setSpacing(6);
        QLabel *mark = passive(button);
        mark->setFixedWidth(16);
        mark->setPixmap(AISymbols::pixmap(inUse ? QStringLiteral("checkmark") : QStringLiteral("circle"),
                                          inUse ? QColor(0x30, 0xA4, 0x6C) : PanelStyle::colour(palette.secondary), 14,
                                          devicePixelRatioF()));
        line->addWidget(mark, 0, Qt::AlignVCenter);
        QLabel *title = passive(button);
        title->setText(name);
        title->setObjectName(QStringLiteral("aiPickerRowName"));
        line->addWidget(title, 0, Qt::AlignVCenter);
        auto *badges = new AIBadges(m_peers.window, connection, button);
        badges->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(badges, 0, Qt::AlignVCenter);
        line->addStretch(1);
        connect(button, &QAbstractButton::clicked, this, [this, connection] { choose(connection); });
        m_list->addWidget(button);
        m_rows.append(button);
        chain << button;
        if (inUse) {
            m_details = new AIDetailsLines(m_peers, connection, this);
            m_details->setContentsMargins(24, 0, 0, 4);
            m_list->addWidget(m_details);
            for (QAbstractButton *inside : m_details->findChildren<QAbstractButton *>())
                chain << inside;
        }
    }
    // Rows made anew come last in the focus chain: Tab must still go down the list, then to its buttons.
    chain << m_connect << m_settings;
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain.at(i - 1), chain.at(i));
}

void AIPickerPopover::choose(const AIConnection &connection)
{
    const AIStatusPeers peers = m_peers;
    const std::function<void()> close = m_close;
    if (!pick(connection, peers) && peers.openConnectAI)
        peers.openConnectAI();
    if (close)
        close();
}

void AIPickerPopover::keyPressEvent(QKeyEvent *event)
{
    // The rows are a list: the arrows move between them, as Tab does.
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        focusNextPrevChild(event->key() == Qt::Key_Down);
        return;
    }
    if (event->matches(QKeySequence::Cancel) && m_close) {
        m_close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void AIPickerPopover::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    const AIConnection active = AIConnection::active(AIConfig(m_peers.prefs));
    if (QAbstractButton *current = row(active))
        current->setFocus(Qt::PopupFocusReason);
    else if (!m_rows.isEmpty())
        m_rows.first()->setFocus(Qt::PopupFocusReason);
    else
        m_connect->setFocus(Qt::PopupFocusReason);
}
