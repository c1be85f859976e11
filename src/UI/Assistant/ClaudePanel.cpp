#include "UI/Assistant/ClaudePanel.h"

#include "AI/Service/ClaudeService.h"
#include "AI/Service/NotebookAIMenu.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "App/Shell/Settings/SettingsScene.h"
#include "Platform/Prefs.h"
#include "UI/AI/AIButton.h"
#include "UI/AI/AIConsentCard.h"
#include "UI/AI/AISymbols.h"
#include "UI/AI/LimitBanner.h"
#include "UI/AI/ProviderSetupView.h"
#include "UI/AI/StatusDot.h"
#include "UI/Assistant/AdviceFeedView.h"
#include "UI/EmptyState.h"
#include "UI/ViewHost.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
enum BodyPage { connectPage, lockedPage, tabsPage };
}

ClaudePanel::ClaudePanel(const PanelPeers &peers, QWidget *parent) : QWidget(parent), m_peers(peers)
{
    setObjectName(QStringLiteral("claudePanel"));
    setAutoFillBackground(true);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 9, 12, 9);
    headerRow->setSpacing(8);
    m_sparkles = new QLabel(header);
    headerRow->addWidget(m_sparkles, 0, Qt::AlignVCenter);
    const AIStatusPeers status{peers.model.prefs(), peers.claude, peers.model.window(), peers.openConnectAI,
                               peers.openSettings, peers.ollamaUpgrade};
    m_aiButton = new AIButton(status, header);
    headerRow->addWidget(m_aiButton, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    m_dot = new StatusDot(header);
    headerRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_check = new QToolButton(header);
    m_check->setObjectName(QStringLiteral("aiCheckMenu"));
    m_check->setAutoRaise(true);
    m_check->setPopupMode(QToolButton::InstantPopup);
    m_check->setToolTip(PanelRules::checkAgainHelp());
    m_check->setMenu(new QMenu(m_check));
    connect(m_check->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu *menu = m_check->menu();
        menu->clear();
        menu->addAction(PanelRules::checkAgainTitle(m_peers.claude.statusName()), this,
                        [this] { m_peers.claude.checkStatus(); });
    });
    headerRow->addWidget(m_check, 0, Qt::AlignVCenter);
    m_stack->addWidget(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    m_stack->addWidget(divider);
    m_limitBanner = new LimitBanner(status, this);
    m_stack->addWidget(m_limitBanner);

    m_bodies = new QStackedWidget(this);
    m_setup = new ProviderSetupView(peers.claude, peers.openConnectAI, m_bodies);
    m_bodies->insertWidget(connectPage, m_setup);
    m_locked = new QWidget(m_bodies);
    m_locked->setObjectName(QStringLiteral("aiLockedNotice"));
    auto *lockedColumn = new QVBoxLayout(m_locked);
    lockedColumn->setContentsMargins(16, 16, 16, 16);
    lockedColumn->addStretch(1);
    m_lockSymbol = new QLabel(m_locked);
    m_lockSymbol->setAlignment(Qt::AlignHCenter);
    lockedColumn->addWidget(m_lockSymbol);
    lockedColumn->addWidget(emptyStateLabel(PanelRules::lockedTitle(), PanelRules::lockedDescription(), m_locked));
    lockedColumn->addStretch(1);
    m_bodies->insertWidget(lockedPage, m_locked);

    m_tabsPage = new QWidget(m_bodies);
    auto *tabsColumn = new QVBoxLayout(m_tabsPage);
    tabsColumn->setContentsMargins(0, 0, 0, 0);
    tabsColumn->setSpacing(0);
    auto *picker = new QHBoxLayout;
    picker->setContentsMargins(12, 8, 12, 8);
    picker->setSpacing(0);
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (const PanelRules::Tab tab : PanelRules::tabs()) {
        auto *button = new QPushButton(PanelRules::title(tab), m_tabsPage);
        button->setObjectName(QStringLiteral("aiPanelTab_") + PanelRules::toRaw(tab));
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(button);
        picker->addWidget(button);
        m_tabButtons.append(button);
        connect(button, &QPushButton::clicked, this, [this, tab] { chooseTab(tab); });
    }
    tabsColumn->addLayout(picker);
    m_pauseRow = new QWidget(m_tabsPage);
    auto *pauseRow = new QHBoxLayout(m_pauseRow);
    pauseRow->setContentsMargins(12, 0, 12, 4);
    pauseRow->setSpacing(4);
    auto *hourglass = new QLabel(m_pauseRow);
    hourglass->setPixmap(AISymbols::pixmap(QStringLiteral("hourglass"), PanelStyle::orange(), 12, devicePixelRatioF()));
    pauseRow->addWidget(hourglass, 0, Qt::AlignTop);
    m_pause = new QLabel(m_pauseRow);
    m_pause->setObjectName(QStringLiteral("aiPauseLine"));
    m_pause->setWordWrap(true);
    m_pause->setFont(PanelStyle::caption());
    QPalette orange = m_pause->palette();
    orange.setColor(QPalette::WindowText, PanelStyle::orange());
    m_pause->setPalette(orange);
    pauseRow->addWidget(m_pause, 1);
    tabsColumn->addWidget(m_pauseRow);
    m_tabs = new QStackedWidget(m_tabsPage);
    m_feed = new AdviceFeedView(peers, m_tabs);
    m_tabs->addWidget(m_feed);
    if (peers.libraryTab) {
        m_tabs->addWidget(peers.libraryTab(m_tabs));
    } else {
        QLabel *askNotes = emptyStateLabel(PanelRules::title(PanelRules::Tab::library),
                                           QStringLiteral("Asking questions of all your notes isn't available in "
                                                          "this version yet."),
                                           m_tabs);
        askNotes->setObjectName(QStringLiteral("askNotesUnavailable"));
        m_tabs->addWidget(askNotes);
    }
    tabsColumn->addWidget(m_tabs, 1);
    m_bodies->insertWidget(tabsPage, m_tabsPage);
    m_stack->addWidget(m_bodies, 1);

    ClaudeService &claude = peers.claude;
    for (auto signal : {&ClaudeService::statusChanged, &ClaudeService::providerChanged, &ClaudeService::pauseChanged,
                        &ClaudeService::limitNoticeChanged, &ClaudeService::settingsVersionChanged})
        connect(&claude, signal, this, &ClaudePanel::refresh);
    connect(&peers.model.editor(), &EditorSession::openPageChanged, this, &ClaudePanel::refresh);
    connect(&peers.model.library(), &LibrarySession::libraryChanged, this, &ClaudePanel::refresh);
    connect(&peers.model.prefs(), &Prefs::changed, this, [this](const QString &key) {
        if (key == PanelRules::tabKey())
            refresh();
    });
    m_pauseCheck.setInterval(std::chrono::seconds(15));
    connect(&m_pauseCheck, &QTimer::timeout, this, &ClaudePanel::refresh);
    connect(&claude.consentPrompt(), &AIConsentPrompt::pendingChanged, this, &ClaudePanel::showQuestion);
    connect(&peers.model.window(), &WindowState::paletteChanged, this, [this] {
        applyPalette();
        showQuestion();
    });
    applyPalette();
    showQuestion();
}

void ClaudePanel::install(ViewHost &host, const PanelPeers &peers)
{
    PanelPeers withSettings = peers;
    if (!withSettings.openSettings)
        withSettings.openSettings = [&host] { host.openWindow(SettingsScene::sceneID); };
    host.install(ViewHost::Place::inspector, new ClaudePanel(withSettings));
}

PanelRules::Tab ClaudePanel::tab() const { return PanelRules::storedTab(m_peers.model.prefs()); }

void ClaudePanel::chooseTab(PanelRules::Tab tab)
{
    PanelRules::storeTab(m_peers.model.prefs(), tab);
    refresh();
    // Choosing Ask Notes means asking: the keyboard goes to its question rather than staying on the tab.
    if (tab == PanelRules::Tab::library && m_body == PanelRules::Body::tabs)
        libraryView()->setFocus(Qt::OtherFocusReason);
}

QWidget *ClaudePanel::libraryView() const { return m_tabs->widget(int(PanelRules::tabs().indexOf(PanelRules::Tab::library))); }

QPushButton *ClaudePanel::tabButton(PanelRules::Tab tab) const
{
    return m_tabButtons.value(PanelRules::tabs().indexOf(tab));
}

void ClaudePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The start's check may not have run yet (or its answer was dropped): whoever looks gets one.
    if (std::holds_alternative<ClaudeCLI::Checking>(m_peers.claude.status()))
        m_peers.claude.checkStatus();
}

void ClaudePanel::applyPalette()
{
    const ThemePalette &palette = m_peers.model.window().palette();
    QPalette colours = this->palette();
    colours.setColor(QPalette::Window, PanelStyle::colour(palette.panel));
    colours.setColor(QPalette::WindowText, PanelStyle::colour(palette.text));
    colours.setColor(QPalette::Text, PanelStyle::colour(palette.text));
    colours.setColor(QPalette::PlaceholderText, PanelStyle::colour(palette.secondary));
    setPalette(colours);
    m_sparkles->setPixmap(AISymbols::pixmap(QStringLiteral("sparkles"), PanelStyle::colour(palette.ai), 16,
                                            devicePixelRatioF()));
    m_check->setIcon(AISymbols::icon(QStringLiteral("ellipsis.circle"), PanelStyle::colour(palette.secondary)));
    m_lockSymbol->setPixmap(AISymbols::pixmap(QStringLiteral("lock.shield"), PanelStyle::colour(palette.secondary), 32,
                                              devicePixelRatioF()));
}

void ClaudePanel::refresh()
{
    ClaudeService &claude = m_peers.claude;
    const QString name = claude.providerName();
    m_dot->setStatus(claude.status(), name);

    const std::optional<OpenPage> &open = m_peers.model.editor().openPage();
    const bool ready = std::holds_alternative<ClaudeCLI::Ready>(claude.status());
    m_body = PanelRules::body(ready, open && claude.isPrivate(open->id));
    m_bodies->setCurrentIndex(m_body == PanelRules::Body::connect  ? connectPage
                              : m_body == PanelRules::Body::locked ? lockedPage
                                                                   : tabsPage);

    const PanelRules::Tab chosen = tab();
    m_tabButtons.at(PanelRules::tabs().indexOf(chosen))->setChecked(true);
    m_tabs->setCurrentIndex(int(PanelRules::tabs().indexOf(chosen)));

    const std::optional<QString> paused = pauseLine(claude);
    m_pause->setText(paused.value_or(QString()));
    m_pause->setVisible(paused.has_value());
    m_pauseRow->setVisible(paused.has_value());
    if (paused && !m_pauseCheck.isActive())
        m_pauseCheck.start();
    else if (!paused)
        m_pauseCheck.stop();
}

void ClaudePanel::showQuestion()
{
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
        m_card = nullptr;
    }
    const std::optional<ConsentParty> pending = m_peers.claude.consentPrompt().pending();
    if (pending) {
        m_card = new AIConsentCard(m_peers.claude.consentPrompt(), *pending, m_peers.model.prefs(),
                                   m_peers.model.window().palette(), this);
        // Under the header, its divider and the limit banner, above the body.
        m_stack->insertWidget(m_stack->indexOf(m_limitBanner) + 1, m_card);
        // The question is what the user must answer: the column comes into view.
        m_peers.model.window().setShowClaudePanel(true);
    }
    refresh();
}
