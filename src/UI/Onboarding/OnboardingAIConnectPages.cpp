// The pages that connect the AI the user picked: ChatGPT's sign-in, Gemini's key, Claude's introduction and
// the guided steps. They only show the setup controller's state and call its operations.

#include "AI/Onboarding/OnboardingCopy.h"
#include "AI/Setup/AISetupController.h"
#include "App/Core/ThemePalette.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/ConnectStages.h"
#include "UI/Onboarding/OnboardingAIScreenView.h"
#include "UI/Onboarding/OnboardingProblem.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace OnboardingAIPages;

namespace {

// Both page fonts start from a default `QFont`, which is the application's font, so they follow it
// when a page is built.
QFont aiPageTitle() { return PanelStyle::weighted(QFont(), 1.5, true); }
QFont aiPageLine() { return PanelStyle::weighted(QFont(), 1.2, false); }

QLabel *aiConnectLine(const QString &text, const QFont &font, const QColor &colour, const QString &name, QWidget *parent)
{
    QLabel *label = PanelStyle::label(text, font, colour, parent);
    // Several pages give their labels the same names, such as "pageTitle", so a lookup by name
    // should start from the page and not from the whole screen.
    label->setObjectName(name);
    return label;
}

QPushButton *aiLargeButton(const QString &title, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    // In a dialog a push button is auto-default and can take the Return key. With that off, Return
    // is left to the text fields and the page's default button.
    button->setAutoDefault(false);
    button->setMinimumHeight(34);
    return button;
}

// A named part of a page, laid out edge to edge so the page's own column spaces it.
template <class Layout>
Layout *aiPagePart(QWidget *part, const QString &name, int spacing)
{
    part->setObjectName(name);
    // Constructing the layout with `part` installs it there, so `part` owns the returned layout
    // and must not have another one already.
    auto *layout = new Layout(part);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget *aiSpinnerRow(const QString &text, const QString &name, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = aiPagePart<QHBoxLayout>(row, name, 8);
    auto *spinner = new QProgressBar(row);
    // A range of 0 to 0 turns a progress bar into a busy indicator with no value, which suits a
    // wait of unknown length.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 10);
    // The bar shows no text of its own, so the row's sentence is given to screen readers as its
    // name.
    spinner->setAccessibleName(text);
    line->addWidget(spinner);
    auto *label = new QLabel(text, row);
    label->setTextFormat(Qt::PlainText);
    line->addWidget(label, 1);
    return row;
}

// Turns "no current step" into an empty string, which matches none of the ids that `chatGPTStatus`
// tests and so gives the status `nothing`.
QString aiStepID(const AISetupController &setup)
{
    const std::optional<ConnectHelp::Step> step = setup.step();
    return step ? step->id : QString();
}

} // namespace

QPushButton *OnboardingAIScreen::chooseAgainLink(QWidget *parent)
{
    QPushButton *again = PanelStyle::linkButton(QStringLiteral("Choose a different AI"), m_peers.palette, parent);
    again->setObjectName(QStringLiteral("chooseAgain"));
    // Makes the link reachable with Tab as well as by a click.
    again->setFocusPolicy(Qt::StrongFocus);
    // The lambda captures the controller behind this reference, not the local name, so it stays
    // valid after the method returns as long as the controller lives. The other pages' handlers
    // use the same pattern.
    OnboardingController &flow = m_flow;
    connect(again, &QPushButton::clicked, this, [&flow] { flow.chooseAgain(); });
    return again;
}

// Builds one numbered instruction: the number in a disc at the left, the text beside it and, when
// given, a control under the text. `extra` may be null for a step with nothing to press. Otherwise
// the row takes it over, whatever parent it had before.
QWidget *OnboardingAIScreen::numbered(int n, const QString &text, QWidget *extra, QWidget *parent)
{
    const ThemePalette &palette = m_peers.palette;
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("step%1").arg(n));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto *number = new QLabel(QString::number(n), row);
    number->setTextFormat(Qt::PlainText);
    number->setAlignment(Qt::AlignCenter);
    number->setFixedSize(28, 28);
    number->setFont(PanelStyle::font(1.0, true));
    // The radius is half of the fixed size of 28, which makes the background a circle. Change one
    // and the other has to follow.
    number->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 14px; }")
                              .arg(PanelStyle::colour(palette.accent).name(), PanelStyle::colour(palette.onAccent).name()));
    // Aligned to the top so the disc stays level with the first line when the text wraps or a
    // control follows below.
    line->addWidget(number, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    column->addWidget(PanelStyle::label(text, aiPageLine(), PanelStyle::colour(palette.text), row));
    if (extra) {
        // Moves ownership to the row. `geminiPage` passes a button made under the page and a key
        // row made with no parent at all, and both end up here.
        extra->setParent(row);
        column->addWidget(extra, 0, Qt::AlignLeft);
    }
    line->addLayout(column, 1);
    return row;
}

// ---- ChatGPT

QWidget *OnboardingAIScreen::chatGPTPage()
{
    // Creates all the parts the page can ever show and leaves the choice between them to
    // `updateChatGPT`. The page is made without a parent, so the caller has to give it an owner.
    // `m_checking`, `m_problem` and `m_default` are also set by `geminiPage`, so they refer to
    // whichever page was built last.
    const ThemePalette &palette = m_peers.palette;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("chatGPTPage"));
    QVBoxLayout *column = pageColumn(content);
    column->addWidget(aiConnectLine(QStringLiteral("Sign in with ChatGPT"), aiPageTitle(), PanelStyle::colour(palette.text),
                                  QStringLiteral("pageTitle"), content));
    column->addWidget(aiConnectLine(QStringLiteral("Use your ChatGPT account. Velt opens ChatGPT's sign-in page: sign in, "
                                                 "click Approve, then come back here."),
                                  aiPageLine(), PanelStyle::colour(palette.secondary), QStringLiteral("pageSubtitle"),
                                  content));

    // The status area: at most one of these shows, as `updateChatGPT` decides.
    m_installing = new QWidget(content);
    auto *installing = aiPagePart<QVBoxLayout>(m_installing, QStringLiteral("installing"), 6);
    const QString installText = QStringLiteral("Getting ChatGPT ready on this device. This happens once.");
    m_progress = new QProgressBar(m_installing);
    // A scale of 1000 lets the bar move in tenths of a percent: a fraction of 0.4567 becomes 457.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(420);
    m_progress->setAccessibleName(installText);
    installing->addWidget(m_progress);
    installing->addWidget(PanelStyle::label(installText, PanelStyle::callout(), PanelStyle::colour(palette.text), m_installing));
    column->addWidget(m_installing);

    m_checking = aiSpinnerRow(QStringLiteral("Checking ChatGPT…"), QStringLiteral("checkingChatGPT"), content);
    column->addWidget(m_checking);

    m_signingIn = new QWidget(content);
    auto *signingIn = aiPagePart<QVBoxLayout>(m_signingIn, QStringLiteral("signingIn"), 10);
    auto *waitRow = new QHBoxLayout;
    waitRow->setSpacing(8);
    auto *hourglass = new QLabel(m_signingIn);
    // The pixmap is drawn for the screen's pixel ratio, so it stays sharp on high-density
    // displays.
    hourglass->setPixmap(AISymbols::pixmap(QStringLiteral("hourglass"), PanelStyle::colour(palette.secondary), 18,
                                           devicePixelRatioF()));
    waitRow->addWidget(hourglass, 0, Qt::AlignTop);
    waitRow->addWidget(PanelStyle::label(QStringLiteral("Sign in in your browser and click Approve. Velt notices by "
                                                        "itself when you're done."),
                                         QFont(), PanelStyle::colour(palette.text), m_signingIn),
                       1);
    signingIn->addLayout(waitRow);
    m_reopen = PanelStyle::linkButton(QStringLiteral("Open the sign-in page again"), palette, m_signingIn);
    m_reopen->setObjectName(QStringLiteral("reopenSignIn"));
    m_reopen->setFocusPolicy(Qt::StrongFocus);
    connect(m_reopen, &QPushButton::clicked, this, [this] {
        const AISetupController &setup = m_flow.ai();
        // The address is read at the click, not when the page is built, so the current one is
        // opened. Without an address or an open service the click does nothing.
        if (const std::optional<QUrl> url = setup.signInURL(); url && setup.services().open)
            setup.services().open(*url);
    });
    signingIn->addWidget(m_reopen, 0, Qt::AlignLeft);
    m_codeRow = new QWidget(m_signingIn);
    auto *codeRow = aiPagePart<QHBoxLayout>(m_codeRow, QStringLiteral("codeRow"), 8);
    const QString codeText = QStringLiteral("ChatGPT shows a code to enter here:");
    codeRow->addWidget(PanelStyle::label(codeText, QFont(), PanelStyle::colour(palette.text), m_codeRow));
    // Starts from `m_code`, so text typed before the page was built again is not lost.
    m_codeField = new QLineEdit(m_code, m_codeRow);
    m_codeField->setObjectName(QStringLiteral("codeField"));
    m_codeField->setFixedWidth(140);
    m_codeField->setAccessibleName(codeText);
    // `textEdited` fires for the user's edits only, not for `clear` or `setText`. Code that
    // empties the field must therefore empty `m_code` as well.
    connect(m_codeField, &QLineEdit::textEdited, this, [this](const QString &text) { m_code = text; });
    connect(m_codeField, &QLineEdit::returnPressed, this, [this] {
        // A blank code is the setup's to ignore; the field empties either way.
        const QString code = m_code;
        m_code.clear();
        if (m_codeField)
            m_codeField->clear();
        m_flow.ai().submitCode(code);
    });
    codeRow->addWidget(m_codeField);
    codeRow->addStretch(1);
    signingIn->addWidget(m_codeRow);
    column->addWidget(m_signingIn);

    m_problem = new OnboardingProblem(QString(), content);
    m_problem->setObjectName(QStringLiteral("problem"));
    column->addWidget(m_problem);

    QPushButton *signIn = PanelStyle::accentButton(QStringLiteral("Sign in with ChatGPT"), palette, content);

    signIn->setMinimumHeight(34);
    signIn->setObjectName(QStringLiteral("signIn"));
    signIn->setMinimumWidth(220);
    signIn->setContentsMargins(0, 4, 0, 4);
    connect(signIn, &QPushButton::clicked, this, [this] { m_flow.ai().primary(); });
    column->addWidget(signIn, 0, Qt::AlignLeft);
    // Remembered so that `updateChatGPT` can disable it while the setup is occupied.
    m_default = signIn;
    column->addWidget(chooseAgainLink(content), 0, Qt::AlignLeft);
    return content;
}

// Brings the widgets in line with the setup's present state and can be called at any time. Each
// group is tested for null first, since the pointers may belong to a page that is not there. For
// example, the step "signin" with a notice present shows the sign-in area and hides the download
// bar and the spinner.
void OnboardingAIScreen::updateChatGPT()
{
    const AISetupController &setup = m_flow.ai();
    const QString step = aiStepID(setup);
    const ChatGPTStatus status = chatGPTStatus(step, setup.busy(), setup.notice().has_value());
    if (m_installing) {
        m_installing->setVisible(status == ChatGPTStatus::installing);
        const std::optional<AISetupController::Transfer> transfer = setup.transfer();
        // No transfer counts as 0, and the fraction is held between 0 and 1 so that it stays
        // inside the bar's range: 0.25 gives 250, and 1.2 gives 1000.
        m_progress->setValue(qRound(qBound(0.0, transfer ? transfer->fraction : 0.0, 1.0) * 1000));
    }
    if (m_checking)
        m_checking->setVisible(status == ChatGPTStatus::checking);
    if (m_signingIn) {
        m_signingIn->setVisible(status == ChatGPTStatus::signingIn);
        // The link and the code row sit inside `m_signingIn`, so marking them visible has no
        // effect on screen while that area is hidden.
        m_reopen->setVisible(setup.signInURL().has_value());
        m_codeRow->setVisible(setup.wantsCode());
    }
    if (m_problem) {
        const std::optional<QString> sentence =
            OnboardingCopy::chatGPTProblem(setup.problem() ? std::optional(setup.problem()->message) : std::nullopt, step);
        m_problem->setText(sentence.value_or(QString()));
        // No sentence means no row: the text is emptied and the widget hidden, so an old problem
        // does not linger after the setup has moved on.
        m_problem->setVisible(sentence.has_value());
    }
    if (m_default)
        m_default->setEnabled(!setup.busy() && setup.stage() != AISetupController::Stage::detecting);
}

// ---- Gemini

QWidget *OnboardingAIScreen::geminiPage(bool recommended)
{
    // `recommended` changes only the title and adds the line about skipping. The steps, the key
    // field and the later updates through `updateGemini` are the same either way.
    const ThemePalette &palette = m_peers.palette;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("geminiPage"));
    QVBoxLayout *column = pageColumn(content);
    column->addWidget(aiConnectLine(recommended ? QStringLiteral("We recommend Gemini. It's free.")
                                              : QStringLiteral("Get Gemini free"),
                                  aiPageTitle(), PanelStyle::colour(palette.text), QStringLiteral("pageTitle"), content));
    column->addWidget(aiConnectLine(QStringLiteral("All you need is a Google account."), aiPageLine(),
                                  PanelStyle::colour(palette.secondary), QStringLiteral("pageSubtitle"), content));

    QPushButton *google = PanelStyle::accentButton(QStringLiteral("Open Google"), palette, content);

    google->setMinimumHeight(34);
    google->setObjectName(QStringLiteral("openGoogle"));
    OnboardingController &flow = m_flow;
    connect(google, &QPushButton::clicked, this, [&flow] { flow.openGoogle(); });
    m_default = google;
    column->addWidget(numbered(1, QStringLiteral("Open Google's page. Sign in with your Google account if it asks."),
                               google, content));
    column->addWidget(numbered(2,
                               QStringLiteral("On Google's page, click “Create API key”. If Google asks about a "
                                              "project, accept the one it suggests."),
                               nullptr, content));

    // Has no parent until `numbered` adopts it below. It is a member because `updateGemini`
    // disables the field and the button together through it.
    m_keyRow = new QWidget;
    auto *keyRow = aiPagePart<QHBoxLayout>(m_keyRow, QStringLiteral("keyRow"), 8);
    // Filled from `m_typed`, so a key typed halfway survives a rebuild of the page.
    m_keyField = new QLineEdit(m_typed, m_keyRow);
    m_keyField->setObjectName(QStringLiteral("keyField"));
    // Shows dots in place of the characters, so the key cannot be read off the screen.
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setPlaceholderText(QStringLiteral("Paste the code here"));
    m_keyField->setAccessibleName(QStringLiteral("Paste the code here"));
    m_keyField->setMinimumWidth(200);
    m_keyField->setMaximumWidth(280);
    connect(m_keyField, &QLineEdit::textEdited, this, [this](const QString &text) { m_typed = text; });
    // Return submits what is typed. The button beside it goes through `paste`, which falls back to
    // the clipboard when nothing is typed.
    connect(m_keyField, &QLineEdit::returnPressed, this, &OnboardingAIScreen::submitKey);
    keyRow->addWidget(m_keyField);
    QPushButton *pasteButton = aiLargeButton(QStringLiteral("Paste"), QStringLiteral("paste"), m_keyRow);
    connect(pasteButton, &QPushButton::clicked, this, &OnboardingAIScreen::paste);
    keyRow->addWidget(pasteButton);
    column->addWidget(numbered(3,
                               QStringLiteral("Click Copy next to the new code, then come back here. Velt picks it "
                                              "up by itself."),
                               m_keyRow, content));

    m_checking = aiSpinnerRow(QStringLiteral("Checking the code with Google…"), QStringLiteral("checkingKey"), content);
    column->addWidget(m_checking);
    m_problem = new OnboardingProblem(QString(), content);
    m_problem->setObjectName(QStringLiteral("problem"));
    column->addWidget(m_problem);
    if (recommended) {
        QLabel *skip = PanelStyle::label(QStringLiteral("No AI yet? Velt still works for notes, imports and recording "
                                                        "without one. Click Skip for now."),
                                         QFont(), PanelStyle::colour(palette.secondary), content);
        skip->setObjectName(QStringLiteral("skipLine"));
        column->addWidget(skip);
    }
    column->addWidget(chooseAgainLink(content), 0, Qt::AlignLeft);
    return content;
}

// Unlike the ChatGPT page, this one needs no step id: busy alone both shows the spinner and locks
// the key row.
void OnboardingAIScreen::updateGemini()
{
    const AISetupController &setup = m_flow.ai();
    // While a key is checked no second one can start.
    if (m_keyRow)
        m_keyRow->setEnabled(!setup.busy());
    if (m_checking)
        m_checking->setVisible(setup.busy());
    if (m_problem) {
        const std::optional<QString> sentence = OnboardingCopy::geminiProblem(
            setup.keyWarning(), setup.problem() ? std::optional(setup.problem()->message) : std::nullopt);
        m_problem->setText(sentence.value_or(QString()));
        // A key warning and a setup problem share this one row, and `geminiProblem` settles which
        // sentence is shown, if there is one.
        m_problem->setVisible(sentence.has_value());
    }
}

void OnboardingAIScreen::submitKey()
{
    // Returns before anything is cleared, so a Return pressed during a check leaves the typed text
    // in place.
    if (m_flow.ai().busy())
        return;
    // Copied first, because the member is emptied before the setup gets the key. The field is
    // cleared separately, as clearing one does not clear the other.
    const QString key = m_typed;
    m_typed.clear();
    if (m_keyField)
        m_keyField->clear();
    // The second argument is false for typed text. `paste` passes true for text that came from the
    // clipboard.
    m_flow.ai().consider(key, false);
}

void OnboardingAIScreen::paste()
{
    if (m_flow.ai().busy())
        return;
    // Typed text wins over the clipboard. With "abc" in the field, the button submits "abc" and
    // the clipboard is not read.
    if (!m_typed.isEmpty()) {
        submitKey();
        return;
    }
    const std::shared_ptr<SetupPasteboard> &board = m_flow.ai().services().pasteboard;
    // A missing pasteboard and one without text are treated alike: both pass an empty string on,
    // and the setup decides what to make of it.
    const std::optional<QString> copied = board ? board->string() : std::nullopt;
    m_flow.ai().consider(copied.value_or(QString()), true);
}

// ---- Claude

QWidget *OnboardingAIScreen::claudePage()
{
    // Leads with the alternatives to a paid key and puts Claude's own setup below them. Which
    // alternatives appear depends on the build: with `appStore` true and no built-in AI, the row
    // holds the Gemini button alone.
    const ThemePalette &palette = m_peers.palette;
    const OnboardingController::Services &build = m_flow.services();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("claudePage"));
    QVBoxLayout *column = pageColumn(content);
    column->addWidget(aiConnectLine(QStringLiteral("Claude needs a paid API key"), aiPageTitle(),
                                  PanelStyle::colour(palette.text), QStringLiteral("pageTitle"), content));
    column->addWidget(aiConnectLine(QStringLiteral("Velt connects to Claude with an API key from Anthropic, paid as you "
                                                 "go. A Claude subscription (Pro or Max) doesn't cover other apps "
                                                 "like Velt."),
                                  aiPageLine(), PanelStyle::colour(palette.secondary), QStringLiteral("pageSubtitle"),
                                  content));
    column->addWidget(aiConnectLine(OnboardingCopy::claudeEasier({build.appStore, build.builtInAvailable}),
                                  PanelStyle::weighted(QFont(), 1.2, true), PanelStyle::colour(palette.text),
                                  QStringLiteral("claudeEasier"), content));

    OnboardingController &flow = m_flow;
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    QPushButton *gemini = PanelStyle::accentButton(QStringLiteral("Use Gemini (free)"), palette, content);
    gemini->setMinimumHeight(34);
    gemini->setObjectName(QStringLiteral("useGemini"));
    // The Claude steps must be switched off here, because `pick` tests that flag before the choice
    // and would otherwise keep showing the guided steps. The flow is updated before the setup is
    // told which option to run.
    connect(gemini, &QPushButton::clicked, this, [&flow] {
        flow.setAIChoice(Choice::gemini);
        flow.setClaudeSteps(false);
        flow.ai().choose(SetupOptionID::gemini);
    });
    row->addWidget(gemini);
    m_default = gemini;
    if (!build.appStore) {
        QPushButton *chatgpt = aiLargeButton(QStringLiteral("Use ChatGPT"), QStringLiteral("useChatGPT"), content);
        connect(chatgpt, &QPushButton::clicked, this, [&flow] { flow.chooseAI(Choice::chatgpt); });
        row->addWidget(chatgpt);
    }
    if (build.builtInAvailable) {
        QPushButton *builtIn = aiLargeButton(QStringLiteral("Use the built-in AI"), QStringLiteral("useBuiltIn"), content);
        connect(builtIn, &QPushButton::clicked, this, [&flow] { flow.chooseAI(Choice::builtIn); });
        row->addWidget(builtIn);
    }
    row->addStretch(1);
    column->addLayout(row);

    QPushButton *setUp = aiLargeButton(QStringLiteral("Set Up Claude"), QStringLiteral("setUpClaude"), content);
    // Sets the flag and leaves the stored choice alone. `pick` puts the flag first, so the guided
    // steps replace this page even though the choice is still Claude.
    connect(setUp, &QPushButton::clicked, this, [&flow] {
        flow.setClaudeSteps(true);
        flow.ai().choose(SetupOptionID::claude);
    });
    column->addWidget(setUp, 0, Qt::AlignLeft);
    column->addWidget(chooseAgainLink(content), 0, Qt::AlignLeft);
    return content;
}

// ---- Guided steps

QWidget *OnboardingAIScreen::guidedStepsPage()
{
    // Made as a child of the screen and without `pageColumn`, since the steps fill the whole area
    // and the bar has to reach both edges.
    const ThemePalette &palette = m_peers.palette;
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("guidedStepsPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretch of 1 gives all spare height to the steps, which keeps the divider and the bar at
    // the foot of the page.
    column->addWidget(ConnectStages::guidedSteps(m_flow.ai(), palette, page), 1);
    auto *divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto *bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("bottomBar"));
    // A plain child widget does not paint its own background, so without this the palette colour
    // set below would not show.
    bar->setAutoFillBackground(true);
    // Works on a copy of the palette and changes one role, so the bar keeps its other colours.
    QPalette colours = bar->palette();
    colours.setColor(QPalette::Window, PanelStyle::colour(palette.panel));
    bar->setPalette(colours);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 12, 24, 12);
    auto *back = new QPushButton(AISymbols::icon(QStringLiteral("chevron.left"), PanelStyle::colour(palette.text)),
                                 QStringLiteral("Choose a different AI"), bar);
    // Has the same name as the link that `chooseAgainLink` makes and does the same thing, so the
    // way back is found alike on each page.
    back->setObjectName(QStringLiteral("chooseAgain"));
    back->setAutoDefault(false);
    OnboardingController &flow = m_flow;
    connect(back, &QPushButton::clicked, this, [&flow] { flow.chooseAgain(); });
    row->addWidget(back);
    row->addStretch(1);
    column->addWidget(bar);
    return page;
}
