/*
 * Shows one step of the guided AI setup as a column of parts and passes what the user types or
 * clicks to the AISetupController. The controller's signals lead to refresh(), which takes a
 * StepDetailModel::State, lets it decide which parts show, and fills those with the controller's
 * texts. build() makes the parts the pane starts with; made() and madeInput() add the others at
 * their place when a step first needs them. m_entered holds the step last entered, so that focus
 * moves on entering a step and not on a redraw. While the pane isn't current, refresh() does
 * nothing; setCurrent(true) catches up.
 */
#include "UI/ConnectAI/StepDetail.h"

#include "AI/Setup/AISetupController.h"
#include "AI/Setup/ChatGPTRoute.h"
#include "AI/Setup/SetupWords.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/StepBoxes.h"
#include "UI/ConnectAI/ModelPicker.h"
#include "UI/ConnectAI/StepIllustration.h"
#include "UI/WrappedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Element = StepDetailModel::Element;
using Inputs = StepDetailModel::Inputs;

// The inputs in the order they stand in the pane.
constexpr Inputs kInputsInOrder[] = {Inputs::key, Inputs::name, Inputs::address, Inputs::model, Inputs::signInCode};

// Starts empty; refresh() sets the words later. Plain text means that a "<" in a step's text or in
// a problem's message is shown as it stands and not read as markup.
QLabel *paneLabel(const QFont &font, QWidget *parent)
{
    auto *label = new WrappedLabel(QString(), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The width is a maximum and not a fixed size, so the field can still shrink in a narrow pane.
QLineEdit *field(const QString &prompt, int maximumWidth, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(prompt);
    edit->setMaximumWidth(maximumWidth);
    return edit;
}

// The layout is always a QHBoxLayout, which is what lets callers cast `layout()` to one with
// static_cast and reach addStretch(), which QLayout lacks. Changing the layout type here would
// break each of those casts.
QWidget *row(QWidget *parent, int spacing = 8)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// A range of 0 to 0 is how Qt is told that the length of the work is unknown: the bar moves
// without showing a value.
QProgressBar *busySpinner(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(36, 8);
    return bar;
}

// Sets a field's text only when it differs, so a redraw while typing keeps the caret where it is.
void keepText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

// Parts made later don't exist yet when recolour() runs here; made() colours each of them as it
// appears.
StepDetail::StepDetail(AISetupController &setup, const ThemePalette &palette, QWidget *parent)
    : QWidget(parent), m_setup(setup), m_palette(palette)
{
    setObjectName(QStringLiteral("stepDetail"));
    build();
    // The loop deduces one type for the whole list, so a signal can join it only if it has the
    // same parameters as the others. One with other parameters needs a connect() of its own.
    for (auto signal : {&AISetupController::busyChanged,
                        &AISetupController::problemChanged, &AISetupController::noticeChanged,
                        &AISetupController::recommendationChanged, &AISetupController::transferChanged,
                        &AISetupController::downloadPausedChanged, &AISetupController::keyChanged,
                        &AISetupController::customChanged})
        connect(&m_setup, signal, this, &StepDetail::refresh);
    // The ChatGPT route is a sender of its own, so its sign-in and transfer changes need their own
    // connections to redraw the pane.
    connect(&m_setup.chatGPT(), &ChatGPTRoute::signInChanged, this, &StepDetail::refresh);
    connect(&m_setup.chatGPT(), &ChatGPTRoute::transferChanged, this, &StepDetail::refresh);
    recolour();
    refresh();
}

// Makes the parts for which made() has no case of its own, and wires their clicks. A part moved
// from here to made() may be null until a step shows it, so code that uses it without a check, as
// refresh() does with m_title, would have to change too.
void StepDetail::build()
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);

    m_header = row(this);
    m_counter = new QLabel(m_header);
    m_counter->setObjectName(QStringLiteral("stepCounter"));
    m_counter->setFont(PanelStyle::weighted(PanelStyle::caption(), 1.0, true));
    m_explainerButton = PanelStyle::linkButton(QStringLiteral("What's an API key?"), m_palette, m_header);
    m_explainerButton->setObjectName(QStringLiteral("whatsAnAPIKey"));
    m_helpButton = PanelStyle::linkButton(QStringLiteral("Help with this step"), m_palette, m_header);
    m_helpButton->setObjectName(QStringLiteral("helpWithThisStep"));
    auto *headerLayout = static_cast<QHBoxLayout *>(m_header->layout());
    headerLayout->addWidget(m_counter);
    headerLayout->addStretch(1);
    headerLayout->addWidget(m_explainerButton);
    headerLayout->addWidget(m_helpButton);
    connect(m_explainerButton, &QPushButton::clicked, this, &StepDetail::showExplainer);
    // The link is read from m_state at the click, so the button opens the help of the step last
    // drawn and needs no new connection when the step changes.
    connect(m_helpButton, &QPushButton::clicked, this, [this] { openHelp(m_state.step.helpLink); });

    m_title = paneLabel(PanelStyle::weighted(PanelStyle::font(1.25), 1.0, true), this);
    m_title->setObjectName(QStringLiteral("stepTitle"));
    m_instruction = paneLabel(PanelStyle::font(1.0), this);
    m_instruction->setObjectName(QStringLiteral("stepInstruction"));

    m_picture = row(this, 0);
    m_illustration = new StepIllustration(m_palette, m_picture);
    auto *pictureLayout = static_cast<QHBoxLayout *>(m_picture->layout());
    // The stretches are 1, 100 and 1, so the picture gets about 100 of every 102 points: in a row
    // of 510 that is 5, 500 and 5. Should the picture reach a maximum width, the rest is split
    // evenly and it stays centred.
    pictureLayout->addStretch(1);
    pictureLayout->addWidget(m_illustration, 100);
    pictureLayout->addStretch(1);

    m_buttons = row(this, 10);
    m_busy = busySpinner(m_buttons);
    m_primary = PanelStyle::accentButton(QString(), m_palette, m_buttons);
    m_primary->setObjectName(QStringLiteral("stepPrimary"));
    m_primary->setMinimumWidth(180);
    m_primary->setMinimumHeight(m_primary->sizeHint().height() + 8);
    m_secondary = new QPushButton(m_buttons);
    m_secondary->setObjectName(QStringLiteral("stepSecondary"));
    auto *buttonsLayout = static_cast<QHBoxLayout *>(m_buttons->layout());
    buttonsLayout->addWidget(m_busy);
    buttonsLayout->addWidget(m_primary);
    buttonsLayout->addWidget(m_secondary);
    buttonsLayout->addStretch(1);
    connect(m_primary, &QPushButton::clicked, this, [this] { m_setup.primary(); });
    connect(m_secondary, &QPushButton::clicked, this, &StepDetail::runSecondary);

    m_troubles = new TroubleView(m_palette, [this](const QString &link) { openHelp(link); }, this);

    for (QWidget *element : {m_header, static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_instruction),
                             m_picture, m_buttons, static_cast<QWidget *>(m_troubles)})
        m_column->addWidget(element);
    // The stretch stays the last item and takes up spare height. As nothing else in the column is
    // a bare spacer, the number of parts made before a place is also the layout index that made()
    // inserts at.
    m_column->addStretch(1);
}

// Returns the part, making it on the first call and giving back the same widget afterwards. The
// pane is the parent and so owns it. A new part comes back hidden; the caller decides whether it
// shows.
QWidget *StepDetail::made(Element which)
{
    if (QWidget *there = element(which))
        return there;
    QWidget *widget = nullptr;
    switch (which) {
    case Element::intro: {
        QFont introFont = PanelStyle::callout();
        introFont.setWeight(QFont::Medium);
        widget = m_intro = new SymbolLine(QStringLiteral("info.circle"), introFont, this);
        break;
    }
    case Element::accountNote:
        widget = m_accountNote = new SymbolLine(QStringLiteral("person.crop.circle"), PanelStyle::callout(), this);
        break;
    case Element::recommendation: widget = m_recommendation = new RecommendationBox(m_setup, m_palette, this); break;
    case Element::clipboardOffer: widget = m_clipboardOffer = new ClipboardOfferBox(m_setup, m_palette, this); break;
    case Element::transfer: widget = m_transfer = new TransferView(this); break;
    case Element::notice:
        widget = m_notice = new SymbolLine(QStringLiteral("hourglass"), PanelStyle::callout(), this);
        break;
    case Element::keyWarning: widget = m_keyWarning = new KeyWarningBox(m_setup, this); break;
    case Element::problem: widget = m_problem = new ProblemBox(this); break;
    case Element::inputs: {
        // Only the empty container is made here. Its rows come from madeInput(), one kind at a
        // time.
        widget = m_inputs = new QWidget(this);
        m_inputsColumn = new QVBoxLayout(m_inputs);
        m_inputsColumn->setContentsMargins(0, 0, 0, 0);
        break;
    }
    case Element::header:
    case Element::title:
    case Element::instruction:
    case Element::illustration:
    case Element::buttons:
    case Element::trouble:
        return nullptr; // made with the pane
    }
    // In the pane's order: after every element before it that is already made.
    int at = 0;
    // Relies on the enum's values running in the order of the pane. For intro the loop doesn't
    // run, so it goes in at 0, above the header; for a later part each one already made before it
    // moves the place down by one, and those not made are not counted.
    for (int e = int(Element::intro); e < int(which); ++e)
        if (element(Element(e)))
            ++at;
    // A layout shows a widget added to a visible parent unless it was hidden explicitly. Without
    // this a new part could appear before the caller has filled it.
    widget->hide();
    m_column->insertWidget(at, widget);
    // With an alignment the box keeps its own width at the left; without one the column would
    // stretch it across the pane.
    if (which == Element::clipboardOffer)
        m_column->setAlignment(widget, Qt::AlignLeft);
    // recolour() passes over parts that aren't made, so a new one must get its colours now or wait
    // for the next theme change.
    recolour(which);
    orderTabs();
    return widget;
}

// Null means either that the step has no input or that this one hasn't been made yet.
QWidget *StepDetail::input(Inputs which) const
{
    switch (which) {
    case Inputs::key: return m_keyRow;
    case Inputs::name: return m_nameField;
    case Inputs::address: return m_addressBox;
    case Inputs::model: return m_modelBox;
    case Inputs::signInCode: return m_codeRow;
    case Inputs::none: break;
    }
    return nullptr;
}

// The counterpart of made() for the rows inside the inputs container: makes a row once, hidden,
// and returns the same one later. Returns null for `none` without making the container.
QWidget *StepDetail::madeInput(Inputs which)
{
    if (which == Inputs::none)
        return nullptr;
    if (QWidget *there = input(which))
        return there;
    // Must come before the switch: the make functions use m_inputs as the parent, and the
    // insertion below needs m_inputsColumn.
    made(Element::inputs);
    QWidget *widget = nullptr;
    switch (which) {
    case Inputs::key: widget = makeKeyRow(); break;
    case Inputs::name: widget = makeNameField(); break;
    case Inputs::address: widget = makeAddressBox(); break;
    case Inputs::model: widget = makeModelBox(); break;
    case Inputs::signInCode: widget = makeCodeRow(); break;
    case Inputs::none: return nullptr;
    }
    // Counts the rows already made that stand before this one. With key and address made and model
    // asked for, key gives 1, name is missing, address gives 2, so the model box goes in at 2,
    // after both.
    int at = 0;
    for (Inputs earlier : kInputsInOrder) {
        if (earlier == which)
            break;
        if (input(earlier))
            ++at;
    }
    widget->hide();
    m_inputsColumn->insertWidget(at, widget);
    orderTabs();
    return widget;
}

void StepDetail::orderTabs()
{
    // A part made later joins the end of the window's tab order: the keyboard goes through the pane's parts in
    // the order they stand, from the first one made with the pane.
    QList<QWidget *> order;
    // Hidden parts are taken in as well. Tabbing skips what isn't visible, so the order needn't be
    // set again each time refresh() shows or hides a part.
    for (int e = int(Element::intro); e <= int(Element::trouble); ++e) {
        QWidget *part = element(Element(e));
        if (!part)
            continue;
        // A part may take the focus itself, as a plain button would, or only hold widgets that do;
        // it goes in before its own children.
        if (part->focusPolicy() & Qt::TabFocus)
            order.append(part);
        for (QWidget *inner : part->findChildren<QWidget *>())
            if (inner->focusPolicy() & Qt::TabFocus)
                order.append(inner);
    }
    // setTabOrder() links two widgets at a time, so A, B, C becomes A to B and then B to C. Going
    // from front to back keeps the earlier links; with fewer than two widgets nothing is linked.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

QWidget *StepDetail::makeKeyRow()
{
    m_keyRow = row(m_inputs);
    m_keyField = field(QStringLiteral("Or paste your key here"), 300, m_keyRow);
    m_keyField->setObjectName(QStringLiteral("keyField"));
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->installEventFilter(this);
    m_useKey = new QPushButton(QStringLiteral("Use this key"), m_keyRow);
    m_keyRow->layout()->addWidget(m_keyField);
    m_keyRow->layout()->addWidget(m_useKey);
    static_cast<QHBoxLayout *>(m_keyRow->layout())->addStretch(1);
    // textChanged also fires for changes made by code, so the clear() in useTypedKey() disables
    // the button again. textEdited would miss that.
    connect(m_keyField, &QLineEdit::textChanged, this, [this](const QString &text) { m_useKey->setEnabled(!text.isEmpty()); });
    connect(m_keyField, &QLineEdit::returnPressed, this, &StepDetail::useTypedKey);
    connect(m_useKey, &QPushButton::clicked, this, &StepDetail::useTypedKey);
    // No textChanged comes for the empty text a field starts with, so the first state has to be
    // set by hand.
    m_useKey->setEnabled(false);
    return m_keyRow;
}

QWidget *StepDetail::makeNameField()
{
    m_nameField = field(QStringLiteral("For example: Perplexity, Together AI, Fireworks"), 420, m_inputs);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_nameField->installEventFilter(this);
    // textEdited fires for the user's typing but not for setText(), so the text that refresh()
    // writes through keepText() is never sent back to the controller as if it had been typed.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_setup.setCustomName(text);
        refresh();
    });
    connect(m_nameField, &QLineEdit::returnPressed, this, [this] { m_setup.primary(); });
    return m_nameField;
}

// The field and its example line share one box, so that showInputs() shows or hides them together.
QWidget *StepDetail::makeAddressBox()
{
    m_addressBox = new QWidget(m_inputs);
    auto *address = new QVBoxLayout(m_addressBox);
    address->setContentsMargins(0, 0, 0, 0);
    address->setSpacing(6);
    m_addressField = field(QStringLiteral("https://api.example.com/v1"), 420, m_addressBox);
    m_addressField->setObjectName(QStringLiteral("addressField"));
    m_addressField->installEventFilter(this);
    connect(m_addressField, &QLineEdit::textEdited, this, [this](const QString &text) { m_setup.setCustomBaseURL(text); });
    connect(m_addressField, &QLineEdit::returnPressed, this, [this] { m_setup.primary(); });
    auto *example = paneLabel(PanelStyle::caption(), m_addressBox);
    example->setForegroundRole(QPalette::PlaceholderText);
    example->setText(QStringLiteral("Example: https://api.together.xyz/v1. Velt adds https:// and removes endings like "
                                    "/chat/completions for you."));
    address->addWidget(m_addressField);
    address->addWidget(example);
    return m_addressBox;
}

// Holds every form the model input can take: the loading row, the picker, or a plain field with a
// problem above it. showModelInputs() chooses among them on each redraw.
QWidget *StepDetail::makeModelBox()
{
    m_modelBox = new QWidget(m_inputs);
    auto *model = new QVBoxLayout(m_modelBox);
    model->setContentsMargins(0, 0, 0, 0);
    model->setSpacing(6);
    m_addressFixes = new SymbolLine(QStringLiteral("wand.and.stars"), PanelStyle::caption(), m_modelBox);
    // This line is not an Element of its own, so made() doesn't colour it. It gets its colour
    // here, and after a theme change at the end of recolour().
    m_addressFixes->setColour(themeColour(m_palette.secondary));
    m_loadingRow = row(m_modelBox);
    m_loadingRow->layout()->addWidget(busySpinner(m_loadingRow));
    m_loadingRow->layout()->addWidget(paneLabel(PanelStyle::callout(), m_loadingRow));
    // Item 1 is the label, because the spinner was added first as item 0. Adding anything before
    // the label would make this cast wrong.
    static_cast<QLabel *>(m_loadingRow->layout()->itemAt(1)->widget())->setText(QStringLiteral("Getting the list of models…"));
    m_pickerRow = row(m_modelBox);
    m_modelPicker = new ModelPicker(m_pickerRow);
    m_modelPicker->setMaximumWidth(420);
    auto *pickerLabel = new QLabel(QStringLiteral("Model"), m_pickerRow);
    pickerLabel->setBuddy(m_modelPicker->searchField());
    static_cast<QHBoxLayout *>(m_pickerRow->layout())->addWidget(pickerLabel, 0, Qt::AlignTop);
    m_pickerRow->layout()->addWidget(m_modelPicker);
    static_cast<QHBoxLayout *>(m_pickerRow->layout())->addStretch(1);
    connect(m_modelPicker, &ModelPicker::picked, this, [this](const QString &id) { m_setup.setCustomModel(id); });
    m_modelProblem = paneLabel(PanelStyle::callout(), m_modelBox);
    PanelStyle::recolour(m_modelProblem, PanelStyle::orange().darker(115));
    m_modelField = field(QStringLiteral("Model name"), 420, m_modelBox);
    m_modelField->setObjectName(QStringLiteral("modelField"));
    // Nothing is connected to this field's returnPressed, so Return does nothing in it; the filter
    // still keeps the key from travelling on to the parents.
    m_modelField->installEventFilter(this);
    connect(m_modelField, &QLineEdit::textEdited, this, [this](const QString &text) { m_setup.setCustomModel(text); });
    for (QWidget *part : {static_cast<QWidget *>(m_addressFixes), m_loadingRow, m_pickerRow,
                          static_cast<QWidget *>(m_modelProblem), static_cast<QWidget *>(m_modelField)})
        model->addWidget(part);
    return m_modelBox;
}

QWidget *StepDetail::makeCodeRow()
{
    m_codeRow = row(m_inputs);
    m_codeField = field(QStringLiteral("Code from your browser"), 260, m_codeRow);
    m_codeField->setObjectName(QStringLiteral("codeField"));
    m_codeField->installEventFilter(this);
    m_sendCode = new QPushButton(QStringLiteral("Send code"), m_codeRow);
    m_codeRow->layout()->addWidget(m_codeField);
    m_codeRow->layout()->addWidget(m_sendCode);
    static_cast<QHBoxLayout *>(m_codeRow->layout())->addStretch(1);
    m_sendCode->setEnabled(false);
    connect(m_codeField, &QLineEdit::textChanged, this, [this](const QString &text) { m_sendCode->setEnabled(!text.isEmpty()); });
    // The code is copied and the field emptied before submitCode() runs, so whatever redraw or
    // change of step that sets off finds the field empty and, through textChanged, the button
    // disabled.
    connect(m_sendCode, &QPushButton::clicked, this, [this] {
        const QString code = m_codeField->text();
        m_codeField->clear();
        m_setup.submitCode(code);
    });
    return m_codeRow;
}

// Looks a part up without making it; null means that it hasn't been made. refresh() uses this to
// hide a part without creating it, and made(), orderTabs() and recolour() use it to pass over what
// isn't there.
QWidget *StepDetail::element(Element element) const
{
    switch (element) {
    case Element::intro: return m_intro;
    case Element::header: return m_header;
    case Element::title: return m_title;
    case Element::instruction: return m_instruction;
    case Element::accountNote: return m_accountNote;
    case Element::recommendation: return m_recommendation;
    case Element::clipboardOffer: return m_clipboardOffer;
    case Element::transfer: return m_transfer;
    case Element::notice: return m_notice;
    case Element::keyWarning: return m_keyWarning;
    case Element::problem: return m_problem;
    case Element::illustration: return m_picture;
    case Element::inputs: return m_inputs;
    case Element::buttons: return m_buttons;
    case Element::trouble: return m_troubles;
    }
    return nullptr;
}

// Leaving forgets the step that was entered, so coming back counts as entering it anew, even if it
// is the same one: the trouble list closes and the focus is placed again. Changes signalled in the
// meantime were ignored, and the refresh() here makes up for them.
void StepDetail::setCurrent(bool current)
{
    m_current = current;
    if (!current) {
        m_entered.reset();
        return;
    }
    refresh();
}

// Redraws the whole pane from one State, taken at the start and kept in m_state for clicks and
// focusStep(). It can run at any moment, also while the user types, so it must not move the focus
// or replace a field's text without need.
void StepDetail::refresh()
{
    if (!m_current)
        return;
    m_state = StepDetailModel::State::of(m_setup);
    const StepDetailModel::State &state = m_state;
    // What the step doesn't show is made only when a step first shows it: most steps show a few of the pane's
    // parts, and making all of them for every pane was most of the cost of entering a step.
    const auto shown = [&](Element which) -> QWidget * {
        // A part that shows is made if need be; one that doesn't is only hidden, and only if it
        // exists. The result is null for a hidden part, so callers can use it as the condition for
        // filling the part.
        const bool shows = StepDetailModel::shows(which, state);
        QWidget *widget = shows ? made(which) : element(which);
        if (widget)
            widget->setVisible(shows);
        return shows ? widget : nullptr;
    };
    for (Element which : {Element::header, Element::title, Element::instruction, Element::illustration,
                          Element::buttons, Element::trouble})
        shown(which);

    // shown() has to stand first in this condition and in those like it. It also does the hiding,
    // so testing the provider before it could skip the call and leave an earlier step's part on
    // screen.
    if (shown(Element::intro) && state.provider && state.provider->intro)
        m_intro->setText(*state.provider->intro);
    m_counter->setText(StepDetailModel::counter(state));
    m_explainerButton->setVisible(state.option && SetupWords::isKeyBased(*state.option));
    m_title->setText(m_setup.fill(state.step.title));
    m_instruction->setText(m_setup.fill(state.step.instruction));
    if (shown(Element::accountNote) && state.provider && state.provider->note)
        m_accountNote->setText(*state.provider->note);
    // The offer of a smaller model is made only on the step with the id "model", and not while
    // work is running.
    if (shown(Element::recommendation))
        if (const auto recommendation = m_setup.recommendation())
            m_recommendation->present(*recommendation, state.step.id == QLatin1String("model") && !state.busy);
    if (shown(Element::clipboardOffer))
        if (const auto offer = m_setup.clipboardOffer())
            m_clipboardOffer->present(*offer);
    if (shown(Element::transfer))
        if (const auto transfer = m_setup.transfer())
            m_transfer->present(*transfer);
    if (shown(Element::notice))
        m_notice->setText(m_setup.notice().value_or(QString()));
    if (shown(Element::keyWarning))
        m_keyWarning->present(StepDetailModel::keyWarningText(state));
    if (shown(Element::problem))
        if (const auto problem = m_setup.problem())
            m_problem->present(*problem);
    m_illustration->setStep(state.option, state.step, StepDetailModel::host(state.option, state.step, state.provider));

    const Inputs inputs = StepDetailModel::inputs(state);
    if (shown(Element::inputs))
        showInputs(inputs);

    m_busy->setVisible(state.busy);
    m_primary->setText(m_setup.primaryLabel().value_or(QString()));
    m_primary->setEnabled(!state.busy);
    // Kept as a member so that a click does what the button's label promised when it was drawn;
    // runSecondary() doesn't work the action out again.
    m_secondaryShown = StepDetailModel::secondary(state);
    m_secondary->setVisible(m_secondaryShown.has_value());
    if (m_secondaryShown) {
        m_secondary->setText(m_secondaryShown->label);
        m_secondary->setEnabled(m_secondaryShown->enabled);
    }

    // The texts are filled before they go into Contents. TroubleView compares contents to decide
    // on a rebuild, so it also notices when only a filled-in word has changed.
    TroubleView::Contents troubles;
    for (const ConnectHelp::Trouble &trouble : state.step.trouble)
        troubles.step.append({m_setup.fill(trouble.problem), m_setup.fill(trouble.fix)});
    troubles.general = m_setup.help().general;
    if (state.provider)
        troubles.more = std::make_pair(state.provider->name, state.provider->helpPage);
    // An empty m_entered differs from any pair, so the first redraw after setCurrent(true) counts
    // as a new step. Later, going from step 1 to step 2 of the same option counts, while a second
    // redraw at step 2 does not.
    const bool newStep = m_entered != std::make_pair(state.option, state.stepIndex);
    // Closed before present(): the list is rebuilt only while it is open, so the new step's
    // entries aren't built until the user asks for them.
    if (newStep)
        m_troubles->setOpen(false);
    m_troubles->present(troubles);

    // Comes last because focusFirst() looks at what is visible and enabled, which the lines above
    // have just settled. Doing it on every redraw would take the focus from the user while typing.
    if (newStep) {
        m_entered = std::make_pair(state.option, state.stepIndex);
        focusFirst(inputs);
    }
}

// Makes the wanted row if need be and leaves it as the only one visible. Name, address and model
// get their text from the controller; the key and code rows are left alone, since what is typed
// there goes to the controller only when sent.
void StepDetail::showInputs(Inputs inputs)
{
    madeInput(inputs);
    for (Inputs each : kInputsInOrder)
        if (QWidget *widget = input(each))
            widget->setVisible(inputs == each);
    if (inputs == Inputs::name)
        keepText(m_nameField, m_setup.customName());
    if (inputs == Inputs::address)
        keepText(m_addressField, m_setup.customBaseURL());
    if (inputs == Inputs::model)
        showModelInputs();
}

// Exactly one of three shows. While loading it is the loading row; with a list of models, the
// picker; with neither, the field for typing a name, along with the list's problem if there is
// one.
void StepDetail::showModelInputs()
{
    const QStringList fixes = m_setup.addressFixes();
    m_addressFixes->setVisible(!fixes.isEmpty());
    // Set even when there are no fixes, since the line is hidden then. Several fixes are joined by
    // commas, followed by an arrow and the address that came out.
    m_addressFixes->setText(QStringLiteral("Velt tidied the address: ") + fixes.join(QStringLiteral(", ")) +
                            QStringLiteral(" → ") + m_setup.customBaseURL());
    const bool loading = m_setup.loadingModels();
    const QStringList models = m_setup.availableModels();
    m_loadingRow->setVisible(loading);
    m_pickerRow->setVisible(!loading && !models.isEmpty());
    const std::optional<QString> problem = m_setup.modelListProblem();
    m_modelProblem->setVisible(!loading && models.isEmpty() && problem.has_value());
    m_modelProblem->setText(problem.value_or(QString()));
    m_modelField->setVisible(!loading && models.isEmpty());
    // The field is filled only when it is the form on show; while the picker shows, its old text
    // stays behind unseen.
    if (!loading && models.isEmpty())
        keepText(m_modelField, m_setup.customModel());
    m_modelPicker->setModels(models);
    if (!models.isEmpty()) {
        // A model that isn't in the list can't stay chosen. With models a and b, a chosen c
        // becomes a, while a chosen b is kept. If setting it emits customChanged, refresh() runs
        // again from inside this call; the chosen model is then in the list, so the test ends the
        // round.
        if (!models.contains(m_setup.customModel()))
            m_setup.setCustomModel(models.first());
        m_modelPicker->setCurrent(m_setup.customModel());
    }
}

// Puts the focus on what the step asks for first: its input, or the main button when there is
// none. Must run after the step's parts have been shown and enabled.
void StepDetail::focusFirst(Inputs inputs)
{
    QWidget *first = m_primary;
    switch (inputs) {
    case Inputs::key: first = m_keyField; break;
    case Inputs::name: first = m_nameField; break;
    case Inputs::address: first = m_addressField; break;
    case Inputs::model:
        // isVisibleTo() asks whether the row would show once the pane does, so this also works
        // before the window is on screen. While the list loads, neither form shows and the main
        // button is chosen.
        if (m_modelBox)
            first = m_pickerRow->isVisibleTo(this)    ? static_cast<QWidget *>(m_modelPicker->searchField())
                    : m_modelField->isVisibleTo(this) ? static_cast<QWidget *>(m_modelField)
                                                      : m_primary;
        break;
    case Inputs::signInCode: first = m_codeField; break;
    case Inputs::none: break;
    }
    // An input that hasn't been made is null here, as when focusStep() comes before the step's row
    // exists.
    if (!first)
        first = m_primary;
    // A disabled widget can't take the focus, and the main button is disabled while the setup is
    // busy. The trouble list's toggle takes its place, found by object name; if it isn't found,
    // the focus stays where it is.
    if (!first->isEnabled())
        first = m_troubles->findChild<QWidget *>(QStringLiteral("troubleToggle"));
    if (first)
        first->setFocus(Qt::OtherFocusReason);
}

// Uses the state of the last redraw and doesn't take a new one.
void StepDetail::focusStep() { focusFirst(StepDetailModel::inputs(m_state)); }

// Return in the field and the button both end here. The text is copied first because clear()
// empties the field, and cleared before consider() so that the typed key is gone from the field
// whatever the controller does next.
void StepDetail::useTypedKey()
{
    const QString typed = m_keyField->text();
    m_keyField->clear();
    m_setup.consider(typed, false);
}

// Each case returns straight after its call. The controller may signal a change during it, and
// refresh() then replaces m_secondaryShown, so nothing should read it afterwards.
void StepDetail::runSecondary()
{
    if (!m_secondaryShown)
        return;
    using Action = StepDetailModel::Secondary::Action;
    switch (m_secondaryShown->action) {
    case Action::openLink:
    case Action::openSignIn:
    case Action::openKeyPage:
        // Both the address and the `open` service can be absent; the click then does nothing.
        if (m_secondaryShown->url && m_setup.services().open)
            m_setup.services().open(*m_secondaryShown->url);
        return;
    case Action::searchKeyPage:
        m_setup.searchForKeyPage();
        return;
    case Action::reloadModels:
        m_setup.fetchModels();
        return;
    case Action::download:
        m_setup.startPull();
        return;
    }
}

// Serves the header's help button and the links in the trouble list. A link for which helpURL()
// gives no address is ignored.
void StepDetail::openHelp(const QString &link)
{
    if (const std::optional<QUrl> url = StepDetailModel::helpURL(link); url && m_setup.services().open)
        m_setup.services().open(*url);
}

void StepDetail::showExplainer()
{
    auto *popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("apiKeyExplainerPopover"));
    // A popup closes when the user clicks outside it, and this attribute then deletes it. No
    // pointer is kept, and each click on the button builds a new one.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(new APIKeyExplainerView(m_setup.help().apiKeyExplainer, m_palette, popover));
    popover->adjustSize();
    // Puts the popup's top left corner at the button's bottom left: a button 20 points high at
    // 500, 100 on the screen gives 500, 120.
    popover->move(m_explainerButton->mapToGlobal(QPoint(0, m_explainerButton->height())));
    popover->show();
}

bool StepDetail::eventFilter(QObject *watched, QEvent *event)
{
    // A line edit passes its Return on to its parents after handling it. By then the field's action may have
    // moved to the next step and put the focus on its button, which would take the same Return as its own and
    // skip that step: the field's Return ends at the field.
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            // Returning true keeps the key from the line edit, which would otherwise have emitted
            // this signal itself. It is emitted here in its place, so the field's action still
            // runs, and runs once.
            Q_EMIT edit->returnPressed();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void StepDetail::keyPressEvent(QKeyEvent *event)
{
    // Return runs the step's main button; a field's Return is its own (the key and name fields hand over
    // what was typed, the code and model fields do nothing), so a field's key never reaches here as ours.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !qobject_cast<QLineEdit *>(focusWidget()) && event->modifiers() == Qt::NoModifier) {
        // click() goes through the button's own signal, so Return and the mouse take the same path
        // to the controller.
        if (m_primary->isEnabled() && m_primary->isVisibleTo(this))
            m_primary->click();
        // Accepted even when the button is disabled or hidden, so that a Return pressed while the
        // setup is busy doesn't go on to the window and set something off there.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StepDetail::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours set on single labels and icons don't follow the application's palette by themselves,
    // so they are set again here.
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

// Walks the enum by number and passes over the parts that aren't made, which the function below
// would dereference as null.
void StepDetail::recolour()
{
    for (int e = int(Element::intro); e <= int(Element::trouble); ++e)
        if (element(Element(e)))
            recolour(Element(e));
    if (m_addressFixes)
        m_addressFixes->setColour(themeColour(m_palette.secondary));
}

// The part must exist: its pointer is used without a check. made() calls this just after creating
// one, the other recolour() after testing for it.
void StepDetail::recolour(Element which)
{
    switch (which) {
    case Element::intro: m_intro->setColour(themeColour(m_palette.accent)); break;
    case Element::header:
        PanelStyle::recolour(m_counter, themeColour(m_palette.accent));
        PanelStyle::recolourLinkButton(m_explainerButton, m_palette);
        PanelStyle::recolourLinkButton(m_helpButton, m_palette);
        break;
    case Element::title: PanelStyle::recolour(m_title, themeColour(m_palette.text)); break;
    case Element::instruction: PanelStyle::recolour(m_instruction, themeColour(m_palette.secondary)); break;
    case Element::accountNote: m_accountNote->setColour(themeColour(m_palette.text)); break;
    case Element::notice: m_notice->setColour(themeColour(m_palette.secondary)); break;
    case Element::recommendation: m_recommendation->recolour(); break;
    case Element::clipboardOffer: m_clipboardOffer->recolour(); break;
    case Element::trouble: m_troubles->recolour(); break;
    case Element::buttons: recolourAccent(m_primary, m_palette); break;
    // These have no colours for the pane to set.
    case Element::transfer:
    case Element::keyWarning:
    case Element::problem:
    case Element::illustration:
    case Element::inputs:
        break;
    }
}
