#include "UI/Settings/SettingsWindow.h"

#include "UI/UILog.h"

#include <QIcon>
#include <QKeySequence>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(const SettingsPanes &panes, QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("settingsWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The focus ring shows from the first key on, not only after the focus moved by keyboard once.
    setAttribute(Qt::WA_KeyboardFocusChange);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(false);
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setFixedWidth(contentWidth);
    // Never taller than the screen: the window manager's title bar and the panel take their share of its room.
    if (const QScreen *where = screen())
        setMaximumHeight(where->availableGeometry().height() - 48);
    layout->addWidget(m_tabs);
    for (const SettingsPanes::Pane &entry : panes.panes()) {
        if (entry.offered && !entry.offered())
            continue;
        auto *scroll = new QScrollArea(m_tabs);
        scroll->setFrameShape(QFrame::NoFrame);
        // Tab goes from the tab bar straight to the pane's first control.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_tabs->addTab(scroll, QIcon::fromTheme(entry.icon), entry.title);
        m_toCome.insert(scroll, entry);
    }
    // Not even the first tab's pane is made here: the window is often opened and turned to another tab at once.
    makeNextLater();

    const auto onKeys = [this](const QKeySequence &keys, auto action) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    onKeys(QKeySequence(Qt::Key_Escape), [this] { close(); });
    onKeys(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });
    const auto step = [this](int by) {
        if (const int count = m_tabs->count(); count > 0)
            m_tabs->setCurrentIndex((m_tabs->currentIndex() + by + count) % count);
    };
    onKeys(QKeySequence(Qt::CTRL | Qt::Key_Tab), [step] { step(1); });
    onKeys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), [step] { step(-1); });
    onKeys(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [step] { step(1); });
    onKeys(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [step] { step(-1); });
}

int SettingsWindow::tabIndex(const QString &title) const
{
    for (int index = 0; index < m_tabs->count(); ++index)
        if (m_tabs->tabText(index) == title)
            return index;
    return -1;
}

QWidget *SettingsWindow::pane(const QString &title)
{
    const int index = tabIndex(title);
    if (index < 0 || !makePane(index))
        return nullptr;
    auto *scroll = qobject_cast<QScrollArea *>(m_tabs->widget(index));
    return scroll ? scroll->widget() : nullptr;
}

bool SettingsWindow::makePane(int index)
{
    auto *scroll = qobject_cast<QScrollArea *>(m_tabs->widget(index));
    const auto waiting = m_toCome.constFind(scroll);
    if (waiting == m_toCome.constEnd())
        return true;
    const SettingsPanes::Pane entry = *waiting;
    m_toCome.erase(waiting);
    QWidget *pane = entry.make ? entry.make() : nullptr;
    if (!pane) {
        qCWarning(lcUI) << "The Settings pane" << entry.title << "was not made; its tab is left out";
        m_tabs->removeTab(index);
        scroll->deleteLater();
        return false;
    }
    pane->setAccessibleName(entry.title);
    scroll->setWidget(pane);
    // The window's background shows through in the same colour: filled again by the scroll area and the pane,
    // each paint would cover the whole pane twice more, and a fill that tall is split over the thread pool.
    pane->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return true;
}

void SettingsWindow::makeNextLater()
{
    if (m_toCome.isEmpty())
        return;
    // One pane an event, the shown tab's first: each made after the events already waiting, input among them,
    // and before the window's paint, which waits behind every ordinary event.
    QTimer::singleShot(0, this, [this] {
        const int shown = m_tabs->currentIndex();
        if (shown >= 0 && m_toCome.contains(m_tabs->widget(shown))) {
            makePane(shown);
        } else {
            for (int index = 0; index < m_tabs->count(); ++index) {
                if (m_toCome.contains(m_tabs->widget(index))) {
                    makePane(index);
                    break;
                }
            }
        }
        makeNextLater();
    });
}

bool SettingsWindow::showTab(const QString &title)
{
    const int index = tabIndex(title);
    if (index >= 0)
        m_tabs->setCurrentIndex(index);
    return index >= 0;
}
