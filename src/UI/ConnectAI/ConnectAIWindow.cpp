#include "UI/ConnectAI/ConnectAIWindow.h"

#include "AI/Setup/AISetupController.h"
#include "App/Core/WindowState.h"
#include "UI/ConnectAI/ConnectAIWizard.h"
#include "UI/ConnectAI/HelpEmailPreview.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

ConnectAIWindow::ConnectAIWindow(AISetupController *controller, WindowState &window, ChooseOptionPeers peers,
                                 QWidget *parent)
    : QWidget(parent), m_controller(controller), m_claude(peers.claude)
{
    setObjectName(QStringLiteral("connectAIWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Connect your AI"));
    setMinimumSize(kMinimumSize);
    m_controller->setParent(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The palette is the window state's, changed in place with the theme.
    m_wizard = new ConnectAIWizard(*m_controller, window.palette(), std::move(peers), this);
    column->addWidget(m_wizard);
    m_wizard->helpSheet = [&window](AISetupController &setup, QWidget *parent) -> QWidget * {
        return new HelpEmailPreview(setup, window.palette(), parent);
    };
    connect(&window, &WindowState::paletteChanged, m_wizard, &ConnectAIWizard::applyPalette);
}

ConnectAIWindow::~ConnectAIWindow()
{
    // The controller goes with the window; its work must not outlive the views that show it.
    if (!m_stopped)
        m_controller->stop();
}

void ConnectAIWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_controller->setService(&m_claude);
    m_controller->start();
}

void ConnectAIWindow::closeEvent(QCloseEvent *event)
{
    m_controller->stopListening();
    m_controller->stop();
    m_stopped = true;
    QWidget::closeEvent(event);
}

void ConnectAIWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_started && !m_stopped)
        m_controller->appBecameActive();
}

void ConnectAIWindow::keyPressEvent(QKeyEvent *event)
{
    // Popups and sheets take their own Escape first; what reaches the window closes it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
