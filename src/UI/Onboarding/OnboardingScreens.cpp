/*
 * Lays out two steps of the onboarding wizard, the meeting prompts and the choice of where notes
 * come from, on a shared scrolling column of limited width. Neither screen keeps setup state: its
 * refresh() reads the controllers and sets what is shown, and runs once at the end of the
 * constructor and again on each change signal. Button clicks call the flow or the notes
 * controller, whose signals lead back to refresh(). The notes screen stacks two layouts, the
 * source tiles and the import steps, and the notes controller's stage and tile decide which is in
 * front.
 */
#include "UI/Onboarding/OnboardingScreens.h"

#include "AI/Onboarding/OnboardingController.h"
#include "AI/Onboarding/OnboardingCopy.h"
#include "App/Core/ThemePalette.h"
#include "App/Import/BringNotesController.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/BringNotes/ImportStepsView.h"
#include "UI/ConnectAI/StepBoxes.h"
#include "UI/Onboarding/OnboardingProblem.h"
#include "UI/Onboarding/OnboardingTile.h"
#include "UI/WrappedLabel.h"

#include <QEvent>
#include <QFrame>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QLabel *pageTitle(const QString &text, QWidget *parent)
{
    auto *label = new WrappedLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(PanelStyle::weighted(PanelStyle::font(1.0), 2.0, true));
    label->setAccessibleName(text);
    return label;
}

QLabel *subtitle(const QString &text, QWidget *parent)
{
    auto *label = new WrappedLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(PanelStyle::font(1.25));
    return label;
}

bool isReturn(const QKeyEvent *event)
{
    // Enter on the number pad arrives with KeypadModifier, so that one is masked out: it counts as
    // Return, while Shift+Return or Ctrl+Enter does not.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

OnboardingCopy::Build buildOf(const OnboardingController &flow)
{
    return {.appStore = flow.services().appStore, .builtInAvailable = flow.services().builtInAvailable};
}

} // namespace

// ---- OnboardingPage ----

OnboardingPage::OnboardingPage(int maximumWidth, QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page shows through: the window's own background stays behind the column.
    scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget(scroll);
    inner->setAutoFillBackground(false);
    // The nesting is scroll area, inner, rows, centre, content. centre puts the column in the
    // middle across, and the stretch below it in rows takes the spare height.
    auto *rows = new QVBoxLayout(inner);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *centre = new QHBoxLayout;
    // The column keeps its own height; what is left of the window stays under it.
    rows->addLayout(centre);
    rows->addStretch(1);
    auto *content = new QWidget(inner);
    // The limit includes the margins of 36: a page made with 680 has at most 608 for its rows, and
    // one made with 760 has 688.
    content->setMaximumWidth(maximumWidth);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(36, 36, 36, 36);
    m_column->setSpacing(18);
    m_column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    centre->addStretch(1);
    // The column takes nearly all the width until it meets its maximum; the outer stretches then
    // share the rest. A page of 760 in a view 1000 wide has 120 on each side.
    centre->addWidget(content, 100);
    centre->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
}

// ---- OnboardingMeetingsScreen ----

OnboardingMeetingsScreen::OnboardingMeetingsScreen(OnboardingController &flow, const ThemePalette &palette,
                                                   QWidget *parent)
    : QWidget(parent), m_flow(flow), m_palette(palette)
{
    setObjectName(QStringLiteral("onboardingMeetings"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new OnboardingPage(680, this);
    outer->addWidget(page);
    QVBoxLayout *column = page->column();

    m_title = pageTitle(QStringLiteral("Get a nudge to record when a meeting starts?"), page);
    column->addWidget(m_title);
    m_subtitle = subtitle(QStringLiteral("A minute before a meeting on your calendar, Velt can offer to record it into "
                                         "a new note, attendees filled in. Nothing records until you click Record."),
                          page);
    column->addWidget(m_subtitle);
    auto *calendar = m_calendar = new SymbolLine(QStringLiteral("calendar"), PanelStyle::font(1.0), page);
    calendar->setText(QStringLiteral("Your calendar: Velt reads it on this device to know when a meeting starts and "
                                     "who's in it."));
    auto *bell = m_bell = new SymbolLine(QStringLiteral("bell.badge"), PanelStyle::font(1.0), page);
    bell->setText(QStringLiteral("Notifications: so the nudge, with its Record button, reaches you while you're in "
                                 "Zoom, Teams or Meet."));
    column->addWidget(calendar);
    column->addWidget(bell);

    m_asking = new QWidget(page);
    m_asking->setObjectName(QStringLiteral("meetingsAsking"));
    auto *askingRow = new QHBoxLayout(m_asking);
    askingRow->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(m_asking);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 8);
    auto *askingText = m_askingText = new QLabel(QStringLiteral("Velt checks your calendar, then asks your desktop about notifications."),
                                  m_asking);
    askingText->setTextFormat(Qt::PlainText);
    askingRow->addWidget(spinner);
    askingRow->addWidget(askingText, 1);
    column->addWidget(m_asking);

    // Made empty and always present; refresh() gives it text and shows it. Under a problem,
    // Continue takes the place of the Turn On and Not Now row, so only one of the two is visible.
    m_problem = new OnboardingProblem(QString(), page);
    column->addWidget(m_problem);
    m_continue = PanelStyle::accentButton(QStringLiteral("Continue"), palette, page);
    m_continue->setObjectName(QStringLiteral("meetingsContinue"));
    column->addWidget(m_continue, 0, Qt::AlignLeft);

    m_choice = new QWidget(page);
    auto *buttons = new QHBoxLayout(m_choice);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    m_turnOn = PanelStyle::accentButton(QStringLiteral("Turn On"), palette, m_choice);
    m_turnOn->setObjectName(QStringLiteral("meetingsTurnOn"));
    m_notNow = new QPushButton(QStringLiteral("Not Now"), m_choice);
    m_notNow->setObjectName(QStringLiteral("meetingsNotNow"));
    buttons->addWidget(m_turnOn);
    buttons->addWidget(m_notNow);
    buttons->addStretch(1);
    column->addWidget(m_choice);
    for (QPushButton *button : {m_turnOn, m_notNow, m_continue})
        button->setMinimumHeight(32);

    connect(m_turnOn, &QPushButton::clicked, this, [this] {
        // Presses are dropped while a request runs, whichever of the two shows it first: the
        // controller's flag or the button disabled below.
        if (m_flow.meetingsAsking() || !m_turnOn->isEnabled())
            return;
        // Off at once, not only when the controller says it is asking: a second press queued behind the
        // first must not start a second request.
        m_turnOn->setEnabled(false);
        m_notNow->setEnabled(false);
        // The watcher belongs to the screen, so if the screen goes first no callback runs on it.
        auto *watcher = new QFutureWatcher<void>(this);
        // Connected before setFuture(), so that a future that has already finished is not missed.
        connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
            watcher->deleteLater();
            // Needed even if the controller sends no change: both buttons were disabled by hand
            // above, and refresh() is what enables them again.
            refresh();
        });
        watcher->setFuture(m_flow.turnOnMeetings());
    });
    connect(m_notNow, &QPushButton::clicked, this, &OnboardingMeetingsScreen::moveOn);
    connect(m_continue, &QPushButton::clicked, this, &OnboardingMeetingsScreen::moveOn);
    connect(&m_flow, &OnboardingController::changed, this, &OnboardingMeetingsScreen::refresh);
    recolour();
    refresh();
}

void OnboardingMeetingsScreen::moveOn()
{
    m_flow.next();
}

// Derives the whole screen from two facts. While asking, the spinner row shows and both choice
// buttons are off. With a problem, the warning and Continue show and the choice row is hidden.
// With neither, only the choice row is left under the text, with both buttons on.
void OnboardingMeetingsScreen::refresh()
{
    const bool asking = m_flow.meetingsAsking();
    const std::optional<QString> problem = m_flow.meetingsProblem();
    m_asking->setVisible(asking);
    m_problem->setText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
    m_continue->setVisible(problem.has_value());
    m_choice->setVisible(!problem.has_value());
    m_turnOn->setEnabled(!asking);
    m_notNow->setEnabled(!asking);
}

// Colours are set on each child by hand from the theme palette, so a new themed label or button in
// this screen needs a line here, or it would miss a change of theme.
void OnboardingMeetingsScreen::recolour()
{
    PanelStyle::recolour(m_title, themeColour(m_palette.text));
    PanelStyle::recolour(m_askingText, themeColour(m_palette.text));
    m_calendar->setColour(themeColour(m_palette.text));
    m_bell->setColour(themeColour(m_palette.text));
    PanelStyle::recolour(m_subtitle, themeColour(m_palette.secondary));
    recolourAccent(m_turnOn, m_palette);
    recolourAccent(m_continue, m_palette);
}

void OnboardingMeetingsScreen::keyPressEvent(QKeyEvent *event)
{
    if (isReturn(event)) {
        // The button the keyboard is on, as Tab left it ("Not Now" must not turn prompts on); else the default
        // button: "Continue" under a problem, else "Turn On"; nothing while asking.
        auto *focused = qobject_cast<QPushButton *>(focusWidget());
        QPushButton *target = focused && isAncestorOf(focused) ? focused
                              : m_flow.meetingsProblem()        ? m_continue
                                                                : m_turnOn;
        // While asking, Turn On is disabled, so Return presses nothing. The key is still accepted
        // below, so it does not reach the window.
        if (target->isEnabled() && target->isVisible())
            target->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingMeetingsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The base class runs first. recolour() works on the child widgets and not on the screen
    // itself, so it does not bring this event about again.
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

// ---- OnboardingNotesScreen ----

const QStringList &OnboardingNotesScreen::tileIDs()
{
    // The order is the order of the tiles on the page. Each id also names the tile's widget and,
    // except for "fresh", is what the notes controller is asked to choose, so a changed id must
    // match there too.
    static const QStringList ids{QStringLiteral("onenote"), QStringLiteral("appleNotes"), QStringLiteral("evernote"),
                                 QStringLiteral("notion"),  QStringLiteral("keep"),       QStringLiteral("fresh")};
    return ids;
}

QString OnboardingNotesScreen::symbolFor(const QString &tileID)
{
    static const QHash<QString, QString> symbols{
        {QStringLiteral("onenote"), QStringLiteral("book.closed")},
        {QStringLiteral("appleNotes"), QStringLiteral("note.text")},
        {QStringLiteral("evernote"), QStringLiteral("leaf")},
        {QStringLiteral("notion"), QStringLiteral("square.stack")},
        {QStringLiteral("keep"), QStringLiteral("lightbulb")},
        {QStringLiteral("fresh"), QStringLiteral("square.and.pencil")},
    };
    // An id without an entry gets the plain "doc" symbol, so a source added to tileIDs() alone
    // still has a picture.
    return symbols.value(tileID, QStringLiteral("doc"));
}

OnboardingNotesScreen::OnboardingNotesScreen(OnboardingController &flow, const ThemePalette &palette, QWidget *parent)
    : QWidget(parent), m_flow(flow), m_palette(palette)
{
    setObjectName(QStringLiteral("onboardingNotes"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_layouts = new QStackedWidget(this);
    outer->addWidget(m_layouts);

    // The choice of source.
    auto *page = new OnboardingPage(760, m_layouts);
    QVBoxLayout *column = page->column();
    m_connected = new SymbolLine(QStringLiteral("checkmark.circle.fill"), PanelStyle::font(1.0), page);
    m_connected->setObjectName(QStringLiteral("notesConnected"));
    column->addWidget(m_connected);
    m_title = pageTitle(QStringLiteral("Where are your notes now?"), page);
    column->addWidget(m_title);
    m_subtitle = subtitle(QStringLiteral("Pick one. Velt brings your notes in; the originals stay as they are."), page);
    column->addWidget(m_subtitle);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    const OnboardingCopy::Build build = buildOf(flow);
    for (const QString &id : tileIDs()) {
        const OnboardingCopy::Tile copy = OnboardingCopy::noteTile(id, build);
        auto *tile = new OnboardingTile(symbolFor(id), copy.name, copy.line, false, palette, page);
        tile->setObjectName(QStringLiteral("tile-") + id);
        // m_tiles grows only after the tile is placed, so its size is the tile's index. evernote
        // has index 2 and lands in row 0, column 2; notion has 3 and starts row 1.
        grid->addWidget(tile, int(m_tiles.size()) / 3, int(m_tiles.size()) % 3);
        m_tiles << tile;
        connect(tile, &QAbstractButton::clicked, this, [this, id] {
            // "fresh" imports nothing: it goes to the flow and not to the notes controller. The
            // tiles are disabled only once the flow reports that it has finished, so a start that
            // did not finish it can be tried again.
            if (id == u"fresh") {
                if (m_flow.finished())
                    return;
                m_flow.startFresh();
                // A second press while the window closes makes no second notebook.
                if (m_flow.finished())
                    for (OnboardingTile *each : std::as_const(m_tiles))
                        each->setEnabled(false);
                return;
            }
            if (m_flow.hasNotes())
                m_flow.notes().choose(id);
        });
    }
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);
    m_problem = new OnboardingProblem(QString(), page);
    column->addWidget(m_problem);
    // The tile page must be added first: refresh() fetches it as widget(0).
    m_layouts->addWidget(page);

    // The chosen source's steps, with a way back to the choice.
    m_stepsPage = new QWidget(m_layouts);
    auto *stepsColumn = new QVBoxLayout(m_stepsPage);
    stepsColumn->setContentsMargins(0, 0, 0, 0);
    stepsColumn->setSpacing(0);
    // The notes controller is optional, so this screen asks hasNotes() before each use of notes().
    // Without one, the steps page has only a stretch above its divider and footer, and refresh()
    // stays on the tiles.
    if (m_flow.hasNotes()) {
        m_steps = new ImportStepsView(m_flow.notes(), palette, m_stepsPage);
        // The import's end is where the flow ends and lands.
        m_steps->onFinish = [this] { m_flow.finish(); };
        stepsColumn->addWidget(m_steps, 1);
    } else {
        stepsColumn->addStretch(1);
    }
    auto *divider = new QFrame(m_stepsPage);
    divider->setFrameShape(QFrame::HLine);
    stepsColumn->addWidget(divider);
    m_footer = new QWidget(m_stepsPage);
    m_footer->setObjectName(QStringLiteral("notesFooter"));
    // Needed for the panel colour that recolour() puts in the Window role; a plain child widget
    // does not fill its background otherwise.
    m_footer->setAutoFillBackground(true);
    auto *footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(24, 12, 24, 12);
    footer->setSpacing(10);
    auto *back = new QPushButton(QStringLiteral("Back"), m_footer);
    back->setObjectName(QStringLiteral("notesBack"));
    auto *another = new QPushButton(QStringLiteral("Choose a different app"), m_footer);
    another->setObjectName(QStringLiteral("notesChooseAnother"));
    footer->addWidget(back);
    footer->addWidget(another);
    footer->addStretch(1);
    stepsColumn->addWidget(m_footer);
    m_layouts->addWidget(m_stepsPage);

    connect(back, &QPushButton::clicked, this, [this] {
        if (m_flow.hasNotes())
            m_flow.notes().back();
    });
    connect(another, &QPushButton::clicked, this, &OnboardingNotesScreen::chooseAnotherApp);
    connect(&m_flow, &OnboardingController::changed, this, &OnboardingNotesScreen::refresh);
    if (m_flow.hasNotes()) {
        connect(&m_flow.notes(), &BringNotesController::changed, this, &OnboardingNotesScreen::refresh);
    }
    recolour();
    refresh();
}

bool OnboardingNotesScreen::showsSteps() const { return m_layouts->currentWidget() == m_stepsPage; }

void OnboardingNotesScreen::chooseAnotherApp()
{
    if (!m_flow.hasNotes())
        return;
    BringNotesController &notes = m_flow.notes();
    // A running sign-in or import stops; Back from the first step is the wizard's own way to its tiles,
    // clearing the chosen tile and its problem.
    notes.cancel();
    // The guard bounds the loop, so a back() that fails to leave the steps cannot hang the window.
    // With three steps it allows four calls: enough to go from the last step to the first and then
    // out, with one to spare.
    for (qsizetype guard = notes.steps().size() + 1; guard > 0 && notes.stage() == BringNotesController::Stage::steps;
         --guard)
        notes.back();
}

void OnboardingNotesScreen::refresh()
{
    const std::optional<QString> name = m_flow.connectedName();
    m_connected->setText(name ? *name + QStringLiteral(" is connected.") : QString());
    m_connected->setVisible(name.has_value());
    // The steps come to the front only with both the stage and a chosen tile. Without a notes
    // controller this is false and the tiles stay.
    const bool steps = m_flow.hasNotes() && m_flow.notes().stage() == BringNotesController::Stage::steps &&
                       m_flow.notes().tileID().has_value();
    const std::optional<AISetupProblem> problem =
        m_flow.hasNotes() ? m_flow.notes().problem() : std::optional<AISetupProblem>();
    m_problem->setText(problem ? problem->message : QString());
    // The warning here belongs to the tile page; while the steps are in front it stays hidden,
    // although its text is kept up to date.
    m_problem->setVisible(problem.has_value() && !steps);
    QWidget *wanted = steps ? m_stepsPage : m_layouts->widget(0);
    // Skipped when the right page is already in front, so a progress signal does not move the
    // keyboard.
    if (m_layouts->currentWidget() != wanted) {
        // Asked before the switch, because the page that goes behind is hidden and loses the
        // focus.
        const bool hadFocus = m_layouts->currentWidget() && m_layouts->currentWidget()->isAncestorOf(focusWidget());
        m_layouts->setCurrentWidget(wanted);
        // The keyboard follows the screen it was on into the other layout.
        if (hadFocus)
            wanted->nextInFocusChain()->setFocus(Qt::TabFocusReason);
    }
}

void OnboardingNotesScreen::recolour()
{
    PanelStyle::recolour(m_title, themeColour(m_palette.text));
    PanelStyle::recolour(m_subtitle, themeColour(m_palette.secondary));
    m_connected->setColour(PanelStyle::green());
    QPalette colours = m_footer->palette();
    colours.setColor(QPalette::Window, themeColour(m_palette.panel));
    m_footer->setPalette(colours);
}
