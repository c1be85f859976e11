/*
 * Frames the setup flow and keeps it in step with one AISetupController. The constructor builds
 * the header, an empty stack and the footer once; from then on stageChanged drives showStage,
 * which swaps the one screen in the stack, while the other connected signals just refresh texts.
 * Footer clicks go either straight to the controller, whose signals bring the change back here, or
 * to the comparison popup and the help sheet, which QPointers track. The controller and the
 * palette are held by reference, so both must stay valid while the wizard handles events.
 */
#include "UI/ConnectAI/ConnectAIWizard.h"

#include "AI/Setup/AISetupController.h"
#include "App/Core/ThemePalette.h"
#include "UI/AI/AISymbols.h"
#include "UI/AppWindows.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/CompareView.h"
#include "UI/ConnectAI/ConnectStages.h"

#include <QApplication>
#include <QFrame>
#include <QHideEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// A plain frame line is drawn in the widget's foreground role, so with Mid it follows the palette
// and needs no recolouring in applyPalette.
QFrame *wizardDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Replaces just the Window role in a copy of the widget's palette. Without autoFillBackground a
// child widget would not paint that role, and the parent's colour would show through.
void fillWizardPart(QWidget *widget, RGBColor colour)
{
    widget->setAutoFillBackground(true);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, PanelStyle::colour(colour));
    widget->setPalette(colours);
}

// The object name of the label is part of the contract: the constructor's detectingMessageChanged
// handler finds the label by it and changes the text in place.
QWidget *detectingStage(const QString &message, QWidget *parent)
{
    auto *screen = new QWidget(parent);
    screen->setObjectName(QStringLiteral("detectingStage"));
    auto *column = new QVBoxLayout(screen);
    column->setSpacing(12);
    column->addStretch(1);
    auto *spinner = new QProgressBar(screen);
    // A range of 0 to 0 turns QProgressBar into a busy indicator, as there is no measurable
    // progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    spinner->setAccessibleName(message);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *label = new QLabel(message, screen);
    label->setObjectName(QStringLiteral("detectingMessage"));
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    column->addStretch(1);
    return screen;
}

} // namespace

ConnectAIWizard::ConnectAIWizard(AISetupController &controller, const ThemePalette &palette, ChooseOptionPeers peers,
                                 QWidget *parent)
    : QWidget(parent), m_controller(controller), m_palette(palette), m_peers(std::move(peers))
{
    setObjectName(QStringLiteral("connectAIWizard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("connectHeader"));
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(20, 14, 20, 14);
    header->setSpacing(12);
    m_icon = new QLabel(m_header);
    header->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(title(m_controller), m_header);
    m_title->setObjectName(QStringLiteral("connectTitle"));
    m_title->setFont(PanelStyle::weighted(QFont(), 1.35, true));
    titles->addWidget(m_title);
    m_subtitle = new QLabel(m_header);
    m_subtitle->setObjectName(QStringLiteral("connectSubtitle"));
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(PanelStyle::callout());
    m_subtitle->setTextFormat(Qt::PlainText);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    column->addWidget(m_header);
    column->addWidget(wizardDivider(this));

    // Holds one screen at a time: showStage takes the old one out before it adds the next.
    m_stages = new QStackedLayout;
    column->addLayout(m_stages, 1);

    column->addWidget(wizardDivider(this));
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("connectFooter"));
    auto *footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(16, 10, 16, 10);
    footer->setSpacing(10);
    m_back = new QPushButton(QStringLiteral("Back"), m_footer);
    m_back->setObjectName(QStringLiteral("back"));
    m_chooseDifferent = new QPushButton(QStringLiteral("Choose a different option"), m_footer);
    m_chooseDifferent->setObjectName(QStringLiteral("chooseDifferent"));
    m_compare = PanelStyle::linkButton(QStringLiteral("Which should I pick?"), palette, m_footer);
    m_compare->setObjectName(QStringLiteral("whichShouldIPick"));
    // StrongFocus lets the link be reached with Tab as well as by a click.
    m_compare->setFocusPolicy(Qt::StrongFocus);
    m_help = new QPushButton(QStringLiteral("Get help"), m_footer);
    m_help->setObjectName(QStringLiteral("getHelp"));
    // Keeps a focused footer button from taking Return, which an auto-default button would treat
    // as a click.
    for (QPushButton *button : {m_back, m_chooseDifferent, m_compare, m_help})
        button->setAutoDefault(false);
    footer->addWidget(m_back);
    footer->addWidget(m_chooseDifferent);
    footer->addStretch(1);
    footer->addWidget(m_compare);
    footer->addWidget(m_help);
    column->addWidget(m_footer);

    connect(m_back, &QPushButton::clicked, &m_controller, &AISetupController::back);
    connect(m_chooseDifferent, &QPushButton::clicked, &m_controller, &AISetupController::chooseDifferent);
    connect(m_compare, &QPushButton::clicked, this, &ConnectAIWizard::showCompare);
    connect(m_help, &QPushButton::clicked, this, &ConnectAIWizard::showHelpEmail);

    connect(&m_controller, &AISetupController::stageChanged, this, &ConnectAIWizard::showStage);
    // The stage stays the same when the message changes, so showStage would return early; the
    // label is updated directly instead. Both the stage and the label are checked, since the
    // signal may come while another screen is up.
    connect(&m_controller, &AISetupController::detectingMessageChanged, this, [this] {
        if (m_controller.stage() == AISetupController::Stage::detecting)
            if (auto *message = m_screen ? m_screen->findChild<QLabel *>(QStringLiteral("detectingMessage")) : nullptr)
                message->setText(m_controller.detectingMessage());
    });
    // These signals can change the title or the subtitle without a change of stage. They fit in
    // one list because they share one member-function type.
    for (auto signal : {&AISetupController::stepChanged, &AISetupController::helpChanged,
                        &AISetupController::recommendationChanged})
        connect(&m_controller, signal, this, &ConnectAIWizard::showSubtitle);
    // Colours come before the first screen: m_screen is still null here, so applyPalette finds no
    // chooser to rebuild. showStage is then called by hand, because the controller is already in
    // some stage and has not signalled it to this wizard.
    applyPalette();
    showStage();
}

QString ConnectAIWizard::title(const AISetupController &controller)
{
    // The option alone does not decide: on the detecting and choose stages the general title
    // stays, even if web search is still the controller's option.
    const bool search = controller.optionID() == SetupOptionID::websearch &&
                        (controller.stage() == AISetupController::Stage::steps ||
                         controller.stage() == AISetupController::Stage::connected);
    return search ? QStringLiteral("Connect web search") : QStringLiteral("Connect your AI");
}

QString ConnectAIWizard::subtitle(const AISetupController &controller)
{
    switch (controller.stage()) {
    case AISetupController::Stage::detecting:
    case AISetupController::Stage::choose:
        return QStringLiteral("Velt's AI features need one AI connection. Pick one; you can change it any time.");
    case AISetupController::Stage::steps: {
        const std::optional<ConnectHelp::Provider> provider = controller.provider();
        // Ollama is tested first, so its cost comes from the controller even when a provider entry
        // exists; the other options take the cost from their entry.
        const QString cost = controller.optionID() == SetupOptionID::ollama ? controller.ollamaCost()
                             : provider                                     ? provider->cost
                                                                            : QString();
        return controller.providerTitle() + QStringLiteral(" · ") + cost;
    }
    case AISetupController::Stage::connected:
        break;
    }
    return QStringLiteral("All set.");
}

void ConnectAIWizard::showSubtitle()
{
    m_subtitle->setText(subtitle(m_controller));
    const QString heading = title(m_controller);
    m_title->setText(heading);
    // Without a parent, window() returns the wizard itself, and its window title is left alone.
    // Inside ConnectAIWindow this replaces the title set by that window's constructor.
    if (QWidget *frame = window(); frame != this)
        frame->setWindowTitle(heading);
}

// Safe to call again for the same stage: the footer buttons and texts are refreshed each time, but
// the screen is built just when the stage differs from m_shownStage. Going from one step to the
// next therefore keeps the steps screen and what it holds.
void ConnectAIWizard::showStage()
{
    const AISetupController::Stage stage = m_controller.stage();
    const bool steps = stage == AISetupController::Stage::steps;
    m_back->setVisible(steps);
    m_chooseDifferent->setVisible(steps);
    showSubtitle();
    if (m_shownStage == int(stage))
        return;
    m_shownStage = int(stage);

    QWidget *screen = nullptr;
    switch (stage) {
    case AISetupController::Stage::detecting:
        screen = detectingStage(m_controller.detectingMessage(), this);
        break;
    case AISetupController::Stage::choose:
        screen = new ChooseOptionView(m_controller, m_palette, m_peers, this);
        break;
    case AISetupController::Stage::steps:
        screen = ConnectStages::guidedSteps(m_controller, m_palette, this);
        break;
    case AISetupController::Stage::connected:
        screen = ConnectStages::connected(m_controller, m_palette, this);
        break;
    }
    // Read before the old screen is hidden, because hiding it takes the focus away from its
    // children. With no focused widget isAncestorOf gets null and answers false.
    const bool hadFocus = m_screen && m_screen->isAncestorOf(QApplication::focusWidget());
    if (m_screen) {
        // Removing a widget from a layout leaves it a child of the wizard, so it is also hidden.
        // It is deleted later, not at once, because the stage change may come from a button inside
        // it, such as "Change AI" in ConnectedView, whose click handler is still running.
        m_stages->removeWidget(m_screen);
        m_screen->hide();
        m_screen->deleteLater();
    }
    m_screen = screen;
    m_stages->addWidget(screen);
    m_stages->setCurrentWidget(screen);
    // A new screen starts at its first control, so the keyboard doesn't fall back to the footer.
    if (stage == AISetupController::Stage::choose || hadFocus || !focusWidget()) {
        if (auto *choose = qobject_cast<ChooseOptionView *>(screen); choose && !choose->tiles().isEmpty())
            choose->tiles().first()->setFocus(Qt::OtherFocusReason);
        else
            screen->setFocus(Qt::OtherFocusReason);
    }
}

// Setting the wizard's own palette also passes a changed colour down to the child widgets as a
// PaletteChange event, on which ConnectedView redraws its icons. The chooser is rebuilt instead,
// and the rest is repainted.
void ConnectAIWizard::applyPalette()
{
    fillWizardPart(this, m_palette.editor);
    fillWizardPart(m_header, m_palette.panel);
    fillWizardPart(m_footer, m_palette.panel);
    // Measured from a font at the title's 1.35 scale, so the symbol stands as tall as a line of
    // the title.
    const int iconSize = QFontMetrics(PanelStyle::weighted(QFont(), 1.35, false)).height();
    m_icon->setPixmap(
        AISymbols::pixmap(QStringLiteral("sparkles"), PanelStyle::colour(m_palette.ai), iconSize, devicePixelRatioF()));
    PanelStyle::recolour(m_subtitle, PanelStyle::colour(m_palette.secondary));
    const QColor text = PanelStyle::colour(m_palette.text);
    m_back->setIcon(AISymbols::icon(QStringLiteral("chevron.left"), text));
    m_help->setIcon(AISymbols::icon(QStringLiteral("questionmark.circle"), text));
    PanelStyle::recolourLinkButton(m_compare, m_palette);
    if (auto *choose = qobject_cast<ChooseOptionView *>(m_screen))
        choose->rebuild();
    // The stage screens paint from the palette they were given, which has changed in place.
    for (QWidget *child : findChildren<QWidget *>())
        child->update();
}

void ConnectAIWizard::showCompare()
{
    // The QPointer is null once the popup has been deleted, so close is not called on a dead
    // widget. A popup that still exists is closed before the next one replaces it.
    if (m_compareView)
        m_compareView->close();
    auto *compare = new CompareView(m_controller.help().compare, m_palette, this);
    m_compareView = compare;
    compare->popUnder(m_compare);
}

void ConnectAIWizard::showHelpEmail()
{
    // One sheet at a time: while m_helpView points to a sheet, another click does nothing. Closing
    // the sheet deletes it, which clears the QPointer and lets the next click make a new one.
    if (!helpSheet || m_helpView)
        return;
    QWidget *sheet = helpSheet(m_controller, this);
    if (!sheet)
        return;
    m_helpView = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet has the wizard as parent and would otherwise be embedded in it; the flag makes it
    // a window of its own. Flag and modality are set before show, since a change of modality has
    // no effect on a visible window.
    sheet->setWindowFlag(Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    AppWindows::placeOver(sheet, window());
    sheet->show();
}

void ConnectAIWizard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A minimised window still takes start requests: only showing and hiding by the application count.
    if (!event->spontaneous())
        m_controller.startListening();
}

void ConnectAIWizard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // When the window closes, ConnectAIWindow::closeEvent has already called stopListening, so the
    // controller gets the call a second time here.
    if (!event->spontaneous())
        m_controller.stopListening();
}
