#include "UI/AI/AIButton.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Panel/PanelRules.h"
#include "App/Core/WindowState.h"
#include "Platform/Prefs.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>

namespace {
constexpr int widestName = 180;
} // namespace

AIButton::AIButton(const AIStatusPeers &peers, QWidget *parent) : LaidOutButton(parent), m_peers(peers)
{
    setObjectName(QStringLiteral("aiButton"));
    setToolTip(QStringLiteral("Your AIs: switch AI, or connect another"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(3);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("aiPanelName"));
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_name->setFont(PanelStyle::font(1.0, true));
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    m_chevron = new QLabel(this);
    m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);

    connect(this, &QAbstractButton::clicked, this, [this] { setOpen(!isOpen()); });
    for (auto signal : {&ClaudeService::providerChanged, &ClaudeService::settingsVersionChanged,
                        &ClaudeService::statusChanged})
        connect(&peers.claude, signal, this, &AIButton::refresh);
    connect(&peers.prefs, &Prefs::changed, this, [this](const QString &key) {
        // The list of the user's AIs and a custom endpoint's host change the name.
        if (key.startsWith(QLatin1String("ai.")))
            refresh();
    });
    connect(&peers.window, &WindowState::paletteChanged, this, &AIButton::refresh);
    refresh();
}

QString AIButton::label() const
{
    if (m_peers.claude.noAIConnected())
        return PanelRules::noAIConnected();
    const AIConnection active = AIConnection::active(AIConfig(m_peers.prefs));
    return active.label(m_peers.yours().list(), m_peers.prefs);
}

void AIButton::refresh()
{
    const QString name = label();
    // A custom endpoint's host may be long: the header keeps its icon and dot, the whole name is spoken.
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideMiddle, widestName));
    setText(name);
    setAccessibleName(QStringLiteral("AI: ") + name + QStringLiteral(". Switch AI"));
    m_chevron->setPixmap(AISymbols::pixmap(QStringLiteral("chevron.down"),
                                           PanelStyle::colour(m_peers.window.palette().secondary), 10,
                                           devicePixelRatioF()));
}

void AIButton::setOpen(bool open)
{
    if (open == isOpen())
        return;
    if (!open) {
        AIPickerPopover *picker = m_picker;
        m_picker = nullptr;
        picker->hide();
        picker->deleteLater();
        return;
    }
    m_picker = new AIPickerPopover(m_peers, [this] { setOpen(false); }, this);
    m_picker->setWindowFlags(Qt::Popup);
    // A click outside closes the list; one on this button must not open it again at once.
    m_picker->setAttribute(Qt::WA_NoMouseReplay);
    m_picker->installEventFilter(this);
    m_picker->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen *screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - m_picker->width())));
    }
    m_picker->move(at);
    m_picker->show();
}

bool AIButton::eventFilter(QObject *watched, QEvent *event)
{
    // Closed from outside (a click elsewhere): forget it, so the next press opens a fresh list.
    if (watched == m_picker && event->type() == QEvent::Hide) {
        AIPickerPopover *picker = m_picker;
        m_picker = nullptr;
        picker->deleteLater();
    }
    return LaidOutButton::eventFilter(watched, event);
}
