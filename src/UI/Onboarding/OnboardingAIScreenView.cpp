/*
 * Draws the AI step as one page at a time and keeps that page in step with the setup behind it.
 * The constructor ties the signals of the flow, its setup controller, the ChatGPT route and the
 * Claude service to refresh(), which asks pick() for the page that fits state(). It then either
 * has build() replace the content or updates the ChatGPT or Gemini page in place. A click on a
 * choice page calls an operation of the flow or the setup and draws nothing itself; the new look
 * comes back through those signals.
 */
#include "UI/Onboarding/OnboardingAIScreenView.h"

#include "AI/Onboarding/OnboardingCopy.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Setup/AISetupController.h"
#include "AI/Setup/ChatGPTRoute.h"
#include "App/Core/ThemePalette.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/ConnectStages.h"
#include "UI/Onboarding/OnboardingProblem.h"
#include "UI/Onboarding/OnboardingTile.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace OnboardingAIPages;

namespace {

// The width limit includes the padding: 680 less 36 on each side leaves at most 608 for text and
// tiles.
constexpr int kAIColumnWidth = 680;
constexpr int kAIPagePadding = 36;
constexpr int kAIPageSpacing = 18;

QFont aiLargeTitle() { return PanelStyle::weighted(QFont(), 1.9, true); }
QFont aiTitle3() { return PanelStyle::weighted(QFont(), 1.2, false); }

QLabel *aiSymbolLabel(const QString &symbol, const QColor &tint, int size, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(AISymbols::pixmap(symbol, tint, size, parent->devicePixelRatioF()));
    icon->setAccessibleName(QString());
    return icon;
}

// A symbol before a wrapping line of text, the way the privacy line and the found line read.
QWidget *aiSymbolRow(const QString &symbol, QLabel *text, const QColor &tint, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(aiSymbolLabel(symbol, tint, 18, row), 0, Qt::AlignTop);
    text->setParent(row);
    line->addWidget(text, 1);
    return row;
}

QString rawAIChoice(Choice choice) { return OnboardingController::toRaw(choice); }

} // namespace

OnboardingAIScreen::OnboardingAIScreen(OnboardingController &flow, OnboardingAIPeers peers, QWidget *parent)
    : QWidget(parent), m_flow(flow), m_peers(std::move(peers))
{
    setObjectName(QStringLiteral("onboardingAIScreen"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    connect(&m_flow, &OnboardingController::changed, this, &OnboardingAIScreen::refresh);
    AISetupController &setup = m_flow.ai();
    // All the signals in the braces must have the same member pointer type, since the loop deduces
    // one type for the list. A signal with arguments would need a connect of its own, as would one
    // from another class.
    for (auto signal : {&AISetupController::stageChanged, &AISetupController::stepChanged,
                        &AISetupController::busyChanged, &AISetupController::problemChanged,
                        &AISetupController::noticeChanged, &AISetupController::connectedChanged,
                        &AISetupController::switchOfferChanged, &AISetupController::transferChanged,
                        &AISetupController::keyChanged, &AISetupController::foundChanged})
        connect(&setup, signal, this, &OnboardingAIScreen::refresh);
    // The sign-in's address and its wish for a code are the ChatGPT route's own news.
    connect(&setup.chatGPT(), &ChatGPTRoute::signInChanged, this, &OnboardingAIScreen::refresh);
    connect(&setup.chatGPT(), &ChatGPTRoute::transferChanged, this, &OnboardingAIScreen::refresh);
    if (ClaudeService *claude = m_peers.claude) {
        for (auto signal : {&ClaudeService::providerChanged, &ClaudeService::statusChanged,
                            &ClaudeService::connectionTestChanged, &ClaudeService::testingChanged})
            connect(claude, signal, this, &OnboardingAIScreen::refresh);
    }
    // Nothing is drawn until here: with m_content still null, this first call always reaches
    // build().
    refresh();
}

// A snapshot of the facts that pick() decides by, read afresh on each refresh so that nothing here
// can fall out of step with the controllers.
State OnboardingAIScreen::state() const
{
    const AISetupController &setup = m_flow.ai();
    State s;
    s.choice = m_flow.aiChoice();
    s.claudeSteps = m_flow.claudeSteps();
    s.switchOffer = setup.switchOffer().has_value();
    s.connected = setup.stage() == AISetupController::Stage::connected;
    s.preselected = m_flow.preselected();
    return s;
}

void OnboardingAIScreen::redraw()
{
    // A new theme changes neither the page nor its signature, so without this flag refresh() would
    // keep the widgets with their old colours.
    m_stale = true;
    refresh();
}

void OnboardingAIScreen::refresh()
{
    const Page page = pick(state());
    // Leaving the already-set-up page forgets the tested provider, so coming back to it may start
    // a new test.
    if (page != Page::alreadySetUp)
        m_testedProvider.reset();
    // The connecting pages have an empty signature, so once built they are replaced only by a
    // change of page or by redraw(). That is what keeps a half-typed key or code in its field
    // while progress signals arrive.
    const QString signature = choiceSignature(page);
    if (!m_content || m_stale || page != m_page || signature != m_signature) {
        m_signature = signature;
        m_stale = false;
        build(page);
        return;
    }
    if (page == Page::chatGPT)
        updateChatGPT();
    else if (page == Page::gemini || page == Page::geminiRecommended)
        updateGemini();
}

// The choice page has no field to keep, so any change of what it shows makes it anew.
QString OnboardingAIScreen::choiceSignature(Page page) const
{
    if (page != Page::tiles && page != Page::alreadySetUp && page != Page::switchOffer)
        return {};
    const AISetupController &setup = m_flow.ai();
    QStringList parts;
    if (const std::optional<Choice> preselected = m_flow.preselected())
        parts << rawAIChoice(*preselected);
    if (const auto offer = setup.switchOffer())
        parts << offer->question << offer->from << offer->to << offer->detail;
    if (const std::optional<AIConnection> local = m_flow.localAI())
        parts << local->id();
    // This asks for the same sentence that alreadySetUp() shows. When a connection test or a
    // status change alters the wording, the signature differs and the form is drawn again.
    if (page == Page::alreadySetUp) {
        if (ClaudeService *claude = m_peers.claude)
            parts << OnboardingCopy::found(OnboardingCopy::Service::of(*claude, m_peers.prefs),
                                           {m_flow.services().appStore, m_flow.services().builtInAvailable});
        if (const auto connected = setup.connected())
            parts << connected->notice.value_or(QString());
    }
    // The separator keeps neighbouring parts apart: "ab", "c" and "a", "bc" would otherwise join
    // to the same text and hide a change.
    return parts.join(QChar(0x1f));
}

void OnboardingAIScreen::build(Page page)
{
    // Read before the old page is hidden, since hiding it takes the focus away from its widgets.
    const bool hadFocus = m_content && m_content->isAncestorOf(QApplication::focusWidget());
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        // The deletion waits for the event loop because build() can run inside a click of a button
        // on this very page, as when a tile's choice changes the flow. Deleting at once would
        // destroy the button while its signal is still being delivered.
        m_content->deleteLater();
    }
    m_page = page;
    // The old button and problem line live until the deferred deletion, so their pointers do not
    // clear themselves yet. Clearing them here keeps Return and the updates away from the retired
    // page.
    m_default.clear();
    m_problem.clear();
    switch (page) {
    case Page::guidedSteps:
        m_content = guidedStepsPage();
        break;
    case Page::chatGPT:
        m_content = scrolling(chatGPTPage());
        updateChatGPT();
        break;
    case Page::gemini:
    case Page::geminiRecommended:
        m_content = scrolling(geminiPage(page == Page::geminiRecommended));
        updateGemini();
        break;
    case Page::claude:
        m_content = scrolling(claudePage());
        break;
    case Page::switchOffer:
    case Page::alreadySetUp:
    case Page::tiles:
        m_content = scrolling(choicePage(page));
        break;
    }
    m_layout->addWidget(m_content);
    m_content->show();

    // A new page starts at its default button (else its first tile), so Return and Tab work from the start.
    if (hadFocus || !window()->focusWidget() || !window()->isActiveWindow()) {
        // An active window whose focus is outside the old page never gets here, so rebuilding
        // steals no keyboard from another control. A page with neither a default button nor a tile
        // sets no focus.
        QWidget *first = m_default;
        if (!first) {
            const QList<OnboardingTile *> tiles = m_content->findChildren<OnboardingTile *>();
            if (!tiles.isEmpty())
                first = tiles.first();
        }
        if (first)
            first->setFocus(Qt::OtherFocusReason);
    }
}

QWidget *OnboardingAIScreen::scrolling(QWidget *column)
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("onboardingAIScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The column keeps its reading width and sits in the middle of a wider window.
    auto *centre = new QWidget;
    auto *row = new QHBoxLayout(centre);
    row->setContentsMargins(0, 0, 0, 0);
    // The stretches of 1, 100 and 1 let the column grow first and stop at its maximum. In a view
    // 1000 wide it takes 680, and the two sides share the remaining 320 as 160 each.
    row->addStretch(1);
    column->setMaximumWidth(kAIColumnWidth);
    // The page's items keep their own heights; the room left over goes below them.
    if (auto *items = qobject_cast<QVBoxLayout *>(column->layout()))
        items->addStretch(1);
    row->addWidget(column, 100);
    row->addStretch(1);
    scroll->setWidget(centre);
    return scroll;
}

QVBoxLayout *OnboardingAIScreen::pageColumn(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(kAIPagePadding, kAIPagePadding, kAIPagePadding, kAIPagePadding);
    column->setSpacing(kAIPageSpacing);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return column;
}

// ---- The choice page

QWidget *OnboardingAIScreen::choicePage(Page page)
{
    const ThemePalette &palette = m_peers.palette;
    const OnboardingController::Services &build = m_flow.services();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("choosePage"));
    QVBoxLayout *column = pageColumn(content);

    QLabel *title = PanelStyle::label(QStringLiteral("Velt works with your AI."), aiLargeTitle(),
                                      PanelStyle::colour(palette.text), content);
    title->setObjectName(QStringLiteral("pageTitle"));
    column->addWidget(title);
    QLabel *subtitle = PanelStyle::label(OnboardingAIPages::subtitle(build.builtInAvailable), aiTitle3(),
                                         PanelStyle::colour(palette.secondary), content);
    subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    column->addWidget(subtitle);
    QLabel *privacy = PanelStyle::label(PrivacySummary::oneLine(m_peers.prefs, m_peers.privacy), PanelStyle::callout(),
                                        PanelStyle::colour(palette.secondary), content);
    privacy->setObjectName(QStringLiteral("privacyLine"));
    column->addWidget(aiSymbolRow(QStringLiteral("lock"), privacy, PanelStyle::colour(palette.secondary), content));

    switch (page) {
    // This page needs a live offer, since the optional is dereferenced below; state() tells pick()
    // whether there is one. The default button is found by object name because ConnectStages
    // builds the offer. If that name changed, the page would have no default button.
    case Page::switchOffer: {
        AISetupController &setup = m_flow.ai();
        // The lambdas capture the controller that this reference names, not the local name, so
        // they stay valid after this method returns. The controller must outlive the page's
        // buttons.
        OnboardingController &flow = m_flow;
        column->addWidget(ConnectStages::switchOffer(
            *setup.switchOffer(), palette,
            [&flow] {
                // Keeping the AI in use also moves to the next step, while accepting the switch
                // makes no such call and leaves the next page to the setup's signals.
                flow.ai().keepCurrent();
                flow.next();
            },
            [&flow] { flow.ai().acceptSwitch(); }, content));
        // The Connect-AI window's offer: its accent button keeps the AI in use, and so does Return.
        m_default = content->findChild<QPushButton *>(QStringLiteral("keepCurrent"));
        break;
    }
    case Page::alreadySetUp:
        column->addWidget(alreadySetUp(content));
        break;
    default:
        column->addWidget(tiles(content));
        break;
    }
    return content;
}

QWidget *OnboardingAIScreen::tiles(QWidget *parent)
{
    const ThemePalette &palette = m_peers.palette;
    const OnboardingController::Services &build = m_flow.services();
    const QList<Choice> shown = m_flow.shownChoices();
    const std::optional<Choice> preselected = m_flow.preselected();
    const bool builtIn = shown.contains(Choice::builtIn);

    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("aiTiles"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kAIPageSpacing);
    OnboardingController &flow = m_flow;
    auto makeTile = [&](Choice choice) {
        const Tile words = tile(choice, build.appStore);
        auto *made = new OnboardingTile(words.symbol, words.name, words.line, preselected == choice, palette, box);
        made->setObjectName(QStringLiteral("tile-") + rawAIChoice(choice));
        connect(made, &QAbstractButton::clicked, this, [&flow, choice] { flow.chooseAI(choice); });
        return made;
    };
    if (builtIn)
        column->addWidget(makeTile(Choice::builtIn));
    // An AI already running here comes before the ones to sign up for: it needs no account and no steps.
    if (const std::optional<AIConnection> local = m_flow.localAI()) {
        const Tile words = localTile(local->shortName(m_peers.prefs));
        auto *made = new OnboardingTile(words.symbol, words.name, words.line, false, palette, box);
        made->setObjectName(QStringLiteral("tile-local"));
        connect(made, &QAbstractButton::clicked, this, [&flow] { flow.useLocalAI(); });
        column->addWidget(made);
    }
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    // With the built-in AI on its own row above, the grid has three columns; without it, two. Four
    // other choices then fill (0,0), (0,1), (0,2), (1,0) in the first case and two full rows in
    // the second.
    const int columns = builtIn ? 3 : 2;
    int index = 0;
    for (Choice choice : shown) {
        if (choice == Choice::builtIn)
            continue;
        // index counts placed tiles, not loop turns, so skipping the built-in choice leaves no
        // hole in the grid.
        grid->addWidget(makeTile(choice), index / columns, index % columns);
        ++index;
    }
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);

    if (const std::optional<QString> hint = OnboardingAIPages::hint(build.builtInAvailable, build.appStore)) {
        QLabel *line = PanelStyle::label(*hint, PanelStyle::callout(), PanelStyle::colour(palette.secondary), box);
        line->setObjectName(QStringLiteral("fastestHint"));
        column->addWidget(line);
    }
    // Without a preselected choice there is no Continue and m_default stays empty, so build()
    // gives the keyboard to the first tile.
    if (preselected) {
        // The choice as the page was drawn, not as it may be by the time the button is pressed.
        const Choice picked = *preselected;
        QPushButton *next = PanelStyle::accentButton(QStringLiteral("Continue"), palette, box);
        next->setMinimumHeight(34);
        next->setObjectName(QStringLiteral("continue"));
        connect(next, &QPushButton::clicked, this, [&flow, picked] { flow.chooseAI(picked); });
        column->addWidget(next, 0, Qt::AlignLeft);
        m_default = next;
    }
    return box;
}

QWidget *OnboardingAIScreen::alreadySetUp(QWidget *parent)
{
    const ThemePalette &palette = m_peers.palette;
    auto *form = new QWidget(parent);
    form->setObjectName(QStringLiteral("alreadySetUp"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kAIPageSpacing);

    const QString found = m_peers.claude
                              ? OnboardingCopy::found(OnboardingCopy::Service::of(*m_peers.claude, m_peers.prefs),
                                                      {m_flow.services().appStore, m_flow.services().builtInAvailable})
                              : QStringLiteral("An AI is already set up on this device.");
    QLabel *line = PanelStyle::label(found, aiTitle3(), PanelStyle::green(), form);
    line->setObjectName(QStringLiteral("foundLine"));
    column->addWidget(aiSymbolRow(QStringLiteral("checkmark.circle.fill"), line, PanelStyle::green(), form));

    if (const auto connected = m_flow.ai().connected(); connected && connected->notice) {
        QLabel *notice = PanelStyle::label(*connected->notice, PanelStyle::callout(),
                                           PanelStyle::colour(palette.secondary), form);
        notice->setObjectName(QStringLiteral("connectedNotice"));
        column->addWidget(notice);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    QPushButton *next = PanelStyle::accentButton(QStringLiteral("Continue"), palette, form);
    next->setMinimumHeight(34);
    next->setObjectName(QStringLiteral("continue"));
    OnboardingController &flow = m_flow;
    connect(next, &QPushButton::clicked, this, [this, &flow] {
        // The service is looked up at the click, as it may have gone since the form was drawn; the
        // name is then nullopt. It is set before next() so that the notes screen, which reads
        // connectedName(), has it when it appears.
        const QPointer<ClaudeService> claude = m_peers.claude;
        flow.setConnectedName(claude ? OnboardingCopy::name(OnboardingCopy::Service::of(*claude, m_peers.prefs))
                                     : std::nullopt);
        flow.next();
    });
    buttons->addWidget(next);
    QPushButton *again = PanelStyle::linkButton(QStringLiteral("Choose a different AI"), palette, form);
    again->setObjectName(QStringLiteral("chooseAgain"));
    again->setFocusPolicy(Qt::StrongFocus);
    connect(again, &QPushButton::clicked, this, [&flow] { flow.chooseAgain(); });
    buttons->addWidget(again);
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_default = next;

    testEndpointOnce(form);
    return form;
}

// A keyed endpoint that was found set up but never tried: one test, so that the line can say it works.
// It ends with the form (the continuation's context) and runs once per provider while the form stays.
void OnboardingAIScreen::testEndpointOnce(QWidget *form)
{
    ClaudeService *claude = m_peers.claude;
    if (!claude)
        return;
    const int provider = int(claude->provider());
    if (m_testedProvider == provider)
        return;
    // Recorded before the checks and before the test starts. The test's own signals lead back to
    // refresh(), and a form rebuilt from there must not start a second test.
    m_testedProvider = provider;
    if (claude->provider() != AIProviderKind::openAICompatible || claude->connectionTest()
        || claude->isTestingConnection())
        return;
    const QPointer<ClaudeService> service = claude;
    // While the status is still being checked, the test waits for the answer. The conditions are
    // asked again then, since the service may have gone or another test may have begun in the
    // meantime.
    if (std::holds_alternative<ClaudeCLI::Checking>(claude->status())) {
        claude->checkStatusNow().then(form, [service] {
            if (service && !service->connectionTest() && !service->isTestingConnection())
                service->testConnection();
        });
        return;
    }
    claude->testConnection();
}

void OnboardingAIScreen::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier && !qobject_cast<QLineEdit *>(focusWidget())) {
        auto *focused = qobject_cast<QAbstractButton *>(focusWidget());
        // A focused button inside this screen wins over the default one, so Return on a tile
        // reached by Tab presses that tile and not Continue.
        QAbstractButton *target = focused && isAncestorOf(focused) ? focused : m_default.data();
        if (target && target->isEnabled() && target->isVisibleTo(this))
            target->click();
        // The key counts as handled even when no button was pressed, so it does not travel on to
        // the window's own handling.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
