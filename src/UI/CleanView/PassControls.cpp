#include "UI/CleanView/PassControls.h"

#include "AI/CleanView/PageModeMenuModel.h"
#include "AI/CleanView/PassBadge.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Service/ClaudeService.h"
#include "Advice/ModeTemplates.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/PageActions.h"
#include "App/Shell/AppModel.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/LibraryStore.h"
#include "UI/AI/AISymbols.h"
#include "UI/AI/NotebookAIMenu.h"
#include "UI/CleanView/CleanView.h"
#include "UI/DesktopOpener.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace {

std::optional<PageInfo> openPageInfo(AppModel &model)
{
    const std::optional<OpenPage> &open = model.editor().openPage();
    if (!open)
        return std::nullopt;
    const LibrarySnapshot &snapshot = model.library().snapshot();
    const auto it = snapshot.pagesByID.constFind(open->id);
    return it == snapshot.pagesByID.cend() ? std::nullopt : std::optional(*it);
}

void tint(QToolButton *button, const QString &symbol, const QColor &colour)
{
    // A streaming pass asks for the line many times a second; drawing the same symbol again each time is waste.
    const QString key = symbol + u' ' + colour.name(QColor::HexArgb);
    if (button->property("symbolKey").toString() == key)
        return;
    button->setProperty("symbolKey", key);
    button->setIcon(AISymbols::icon(symbol, colour));
}

} // namespace

PassControls::PassControls(AppModel &model, ProactiveEngine &engine, ClaudeService &claude, QWidget *parent)
    : QWidget(parent), m_model(model), m_engine(engine), m_claude(claude)
{
    setObjectName(QStringLiteral("passControls"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QFont caption = font();
    caption.setPointSizeF(std::max(7.0, caption.pointSizeF() - 1));

    m_badge = new QToolButton(this);
    m_badge->setObjectName(QStringLiteral("passBadge"));
    m_badge->setAutoRaise(true);
    m_badge->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_badge->setFont(caption);
    m_badge->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_badge);
    connect(m_badge, &QToolButton::clicked, this, [this] {
        m_engine.runNow();
        m_model.window().setShowClaudePanel(true);
    });

    m_mode = new QToolButton(this);
    m_mode->setObjectName(QStringLiteral("pageModeButton"));
    m_mode->setAutoRaise(true);
    m_mode->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_mode->setPopupMode(QToolButton::InstantPopup);
    m_mode->setFont(caption);
    m_menu = new QMenu(m_mode);
    m_menu->setObjectName(QStringLiteral("pageModeMenu"));
    m_mode->setMenu(m_menu);
    // Made afresh each time it opens, so that it shows the library as it is then.
    connect(m_menu, &QMenu::aboutToShow, this, &PassControls::fillMenu);
    row->addWidget(m_mode);

    // A pass changes its state and progress many times a second; the line follows at most every 50 ms.
    const std::function<void()> badgeSoon = throttled(this, 50, [this] { refreshBadge(); });
    const std::function<void()> modeSoon = throttled(this, 50, [this] { refreshMode(); });
    connect(&engine, &ProactiveEngine::stateChanged, this, badgeSoon);
    connect(&engine, &ProactiveEngine::partsChanged, this, badgeSoon);
    connect(&engine, &ProactiveEngine::adviceChanged, this, modeSoon);
    connect(&claude, &ClaudeService::statusChanged, this, &PassControls::refreshBadge);
    connect(&model.editor(), &EditorSession::openPageChanged, this, &PassControls::refresh);
    connect(&model.library(), &LibrarySession::libraryChanged, this, &PassControls::refresh);
    connect(&model.window(), &WindowState::paletteChanged, this, &PassControls::refresh);
    // "Claude · 2 minutes ago" ages with the clock.
    m_tick = new QTimer(this);
    m_tick->setInterval(30 * 1000);
    connect(m_tick, &QTimer::timeout, this, &PassControls::refreshBadge);
    m_tick->start();
    refresh();
}

void PassControls::refresh()
{
    refreshBadge();
    refreshMode();
}

void PassControls::refreshBadge()
{
    const std::optional<OpenPage> &open = m_model.editor().openPage();
    if (!open || !std::holds_alternative<ClaudeCLI::Ready>(m_claude.status())) {
        m_badge->hide();
        return;
    }
    const PassBadge::Line line =
        PassBadge::line(PassBadge::Inputs::read(m_engine, m_claude, open->id, m_model.clock().now()));
    const QColor colour = QColor::fromRgb(PassBadge::colour(line.urgency, m_model.window().palette()));
    m_badge->setText(line.text);
    tint(m_badge, QStringLiteral("sparkles"), colour);
    QPalette p = m_badge->palette();
    p.setColor(QPalette::ButtonText, colour);
    p.setColor(QPalette::WindowText, colour);
    m_badge->setPalette(p);
    m_badge->setToolTip(PassBadge::runNowHelp(m_claude.statusName()));
    m_badge->show();
}

void PassControls::refreshMode()
{
    const std::optional<PageInfo> page = openPageInfo(m_model);
    m_mode->setVisible(page.has_value());
    if (!page)
        return;
    const PageModeSources sources = PageModeSources::read(m_engine, m_model.library().snapshot(), *page);
    m_mode->setText(pageModeTitle(sources));
    const PageModeMenuModel menu = pageModeMenu(sources, std::nullopt);
    tint(m_mode, menu.icon, QColor::fromRgb(m_model.window().palette().secondary));
}

void PassControls::fillMenu()
{
    m_menu->clear();
    const std::optional<PageInfo> page = openPageInfo(m_model);
    if (!page)
        return;
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    const std::optional<NotebookInfo> notebook = snapshot.notebook(page->sectionID);
    const PageModeMenuModel shown = pageModeMenu(PageModeSources::read(m_engine, snapshot, *page),
                                                 notebook ? std::optional(notebook->id) : std::nullopt);
    const QColor tint = palette().color(QPalette::WindowText);
    const QString pageID = page->id;
    const auto add = [&](const PageModeMenuModel::Row &row) {
        QAction *action = m_menu->addAction(AISymbols::icon(row.icon, tint), row.title, this, [this, pageID, row] {
            m_model.pageActions().setMode(row.mode ? std::optional(toRaw(*row.mode)) : std::nullopt, pageID);
        });
        action->setCheckable(true);
        action->setChecked(row.icon == u"checkmark");
    };
    const auto heading = [this](const QString &text) { m_menu->addAction(text)->setEnabled(false); };
    add(shown.detect);
    m_menu->addSeparator();
    for (const auto &row : shown.detectable)
        add(row);
    m_menu->addSeparator();
    heading(QStringLiteral("Meeting templates"));
    for (const auto &row : shown.meetingTemplates)
        add(row);
    m_menu->addSeparator();
    heading(QStringLiteral("Methodology packs"));
    for (const auto &row : shown.packs)
        add(row);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Edit Mode Templates…"), this, [this] {
        const QString data = m_model.library().store().dataDirectory();
        ModeTemplates::seedModes(data);
        openWithDesktop(ModeTemplates::folder(data));
    });
    heading(QStringLiteral("Also in Settings ▸ AI ▸ Advanced"));
    if (shown.notebookID) {
        m_menu->addSeparator();
        m_menu->addMenu(NotebookAIMenu::methodologyMenu(m_model, *shown.notebookID,
                                                        QStringLiteral("Methodology (All Notes in This Notebook)"),
                                                        m_menu));
    }
}
