/*
 * Lays out the AI settings in one column and keeps them in step with the controller, which holds
 * the values; the widgets write to it and read back from it. The constructor builds everything
 * first, then calls showFields and showState, which touch widgets from several build methods and
 * so must not run earlier. Afterwards fieldsChanged refills the inputs, while changed refreshes
 * labels, tones, visible rows and the pause slider but leaves typed text alone. Sections supplied
 * from outside are placed around the pane's own groups. install registers a factory that opens the
 * controller before each pane is made.
 */
#include "UI/Settings/AIPane.h"

#include "AI/Backends/AIProvider.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Settings/AISettingsController.h"
#include "AI/Settings/AISettingsTexts.h"
#include "UI/AI/AISettingsWidgets.h"
#include "UI/Heading.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/ViewHost.h"
#include "UI/WrappedLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

using Tone = AITones::Tone;
using namespace AISettingsTexts;

QFrame *paneDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A line of the pane's own that the user may select and copy, in the caption size.
QLabel *selectableLine(QWidget *parent)
{
    auto *label = new WrappedLabel({}, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SettingsForm::useCaptionSize(label);
    return label;
}

// Adds the form to the column before handing it back, so its parentWidget() is already the
// column's widget when rows are made.
QFormLayout *subForm(QVBoxLayout *column)
{
    auto *form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setVerticalSpacing(8);
    column->addLayout(form);
    return form;
}

// A section is optional twice over: the factory may be empty, and it may return null. In both
// cases the column simply gets nothing.
void placeSection(const AIPane::Sections::Factory &make, QVBoxLayout *column, QWidget *pane)
{
    if (QWidget *section = make ? make(pane) : nullptr)
        column->addWidget(section);
}

// Finds the entry by its stored data rather than its position. A value that is not in the box
// gives index -1, which shows nothing as chosen.
void selectData(QComboBox *box, const QVariant &value)
{
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findData(value));
}

// Only a real change reaches the form, so that refreshing the state leaves its rows alone.
void showRow(QFormLayout *form, QWidget *row, bool on)
{
    if (form->isRowVisible(row) != on)
        form->setRowVisible(row, on);
}

// Setting equal text would throw the cursor to the end and drop the undo history, so a refresh
// leaves the field alone unless the text differs.
void showFieldText(QLineEdit *field, const QString &text)
{
    if (field->text() != text)
        field->setText(text);
}

} // namespace

AIPane::AIPane(AISettingsController &controller, const Sections &sections, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    placeSection(sections.privacySummary, column, this);
    placeSection(sections.yourAIs, column, this);
    placeSection(sections.consent, column, this);
    buildProactivity(column);
    buildResearch(column);

    // Not a checkable button: a pressed-in look would read as a switch, not as a group that is open.
    m_disclosure = new QToolButton(this);
    m_disclosure->setText(advanced);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setFocusPolicy(Qt::StrongFocus);
    column->addSpacing(4);
    column->addWidget(m_disclosure);
    // Built whether or not it is open, because showFields and showState write to its widgets in
    // either case.
    m_advanced = buildAdvanced();
    column->addWidget(m_advanced);
    // The checklists join the layout that buildAdvanced gave the group, which is a QVBoxLayout and
    // makes the cast valid. They come last in the group.
    placeSection(sections.checklists, static_cast<QVBoxLayout *>(m_advanced->layout()), m_advanced);
    column->addStretch();

    const bool open = m_controller.advanced();
    m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_advanced->setVisible(open);
    connect(m_disclosure, &QToolButton::clicked, this, [this] {
        const bool on = !m_controller.advanced();
        m_disclosure->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        m_advanced->setVisible(on);
        m_controller.setAdvanced(on);
    });
    // The picker is in view from the start: it takes the service's choice if that moved meanwhile.
    if (open)
        m_controller.pickerShown();

    showFields();
    showState();
    connect(&m_controller, &AISettingsController::fieldsChanged, this, &AIPane::showFields);
    connect(&m_controller, &AISettingsController::changed, this, &AIPane::showState);
}

void AIPane::buildProactivity(QVBoxLayout *column)
{
    column->addWidget(heading(proactivePasses, this));
    QFormLayout *form = subForm(column);
    m_proactivity = new QComboBox(this);
    m_proactivity->setAccessibleName(defaultProactivity);
    m_proactivity->addItem(off, int(Proactivity::off));
    m_proactivity->addItem(quiet, int(Proactivity::quiet));
    m_proactivity->addItem(active, int(Proactivity::active));
    selectData(m_proactivity, int(m_controller.proactivity()));
    form->addRow(defaultProactivity, m_proactivity);
    form->addRow(SettingsForm::note(m_controller.proactivityNote(), this));
    connect(m_proactivity, &QComboBox::activated, this,
            [this](int index) { m_controller.setProactivity(Proactivity(m_proactivity->itemData(index).toInt())); });
}

// Makes every row the section can have; showState decides which of them are visible, from the
// controller's research rows.
void AIPane::buildResearch(QVBoxLayout *column)
{
    column->addSpacing(8);
    column->addWidget(heading(research, this));
    // Rows in a plain column rather than a form: which of them show changes with the back end, also while
    // the tab is hidden, and a form's rows hidden and shown then were drawn at stale places.
    auto *webSearchRow = new QHBoxLayout;
    auto *webSearchLabel = new QLabel(webSearch, this);
    m_webSearch = selectableLine(this);
    m_webSearch->setAccessibleName(webSearch);
    webSearchLabel->setBuddy(m_webSearch);
    webSearchRow->addWidget(webSearchLabel);
    webSearchRow->addWidget(m_webSearch, 1);
    column->addLayout(webSearchRow);
    m_geminiNote = SettingsForm::note(geminiNote, this);
    column->addWidget(m_geminiNote);
    m_linksNote = SettingsForm::note(linksNote, this);
    column->addWidget(m_linksNote);

    // One widget around the three, so that showState hides or shows the key's state and buttons in
    // one go.
    m_searchKeyRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_searchKeyRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_searchKeyState = selectableLine(m_searchKeyRow);
    m_searchKeyConnect = new QPushButton(m_searchKeyRow);
    m_searchKeyRemove = new QPushButton(AISettingsTexts::remove, m_searchKeyRow);
    m_searchKeyRemove->setAccessibleName(removeSearchKey);
    row->addWidget(m_searchKeyState, 1);
    row->addWidget(m_searchKeyConnect);
    row->addWidget(m_searchKeyRemove);
    column->addWidget(m_searchKeyRow);
    // The same button connects a first key and replaces a present one; showState changes only its
    // wording.
    connect(m_searchKeyConnect, &QPushButton::clicked, &m_controller, &AISettingsController::connectWebSearch);
    connect(m_searchKeyRemove, &QPushButton::clicked, &m_controller, &AISettingsController::removeSearchKey);

    m_ollamaSearch = new QCheckBox(ollamaSearch, this);
    // Set before connecting toggled, so that building the pane does not write the value back.
    m_ollamaSearch->setChecked(m_controller.ollamaSearch());
    column->addWidget(m_ollamaSearch);
    m_ollamaSearchNote = SettingsForm::note(ollamaSearchNote, this);
    column->addWidget(m_ollamaSearchNote);
    connect(m_ollamaSearch, &QCheckBox::toggled, &m_controller, &AISettingsController::setOllamaSearch);
}

QWidget *AIPane::buildAdvanced()
{
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Kept as a member because showState hides and shows its rows through the form, which takes
    // each label away with its field.
    m_connection = subForm(column);
    buildConnection(m_connection);
    buildModels(column);
    return content;
}

void AIPane::buildConnection(QFormLayout *form)
{
    // The widget the column belongs to, so the rows are children of the advanced group and are
    // hidden with it; the pane itself is the fallback for a form without a parent.
    QWidget *content = form->parentWidget() ? form->parentWidget() : this;
    m_provider = new QComboBox(content);
    m_provider->setAccessibleName(provider);
    form->addRow(provider, m_provider);
    connect(m_provider, &QComboBox::activated, this, [this](int index) {
        m_controller.chooseProvider(AIProviderKind(m_provider->itemData(index).toInt()));
    });

    m_status = selectableLine(content);
    m_status->setAccessibleName(status);
    form->addRow(status, m_status);

    // Codex and Gemini share this row, so the label has no text until showFields knows which tool
    // it is.
    m_pathLabel = new QLabel(content);
    m_path = new QLineEdit(content);
    m_path->setPlaceholderText(foundAutomatically);
    form->addRow(m_pathLabel, m_path);
    // Each keystroke reaches the controller, while saving waits for Return. setPath gets the
    // user's edits only, as textEdited is silent when showFields sets the text.
    connect(m_path, &QLineEdit::textEdited, &m_controller, &AISettingsController::setPath);
    connect(m_path, &QLineEdit::returnPressed, &m_controller, &AISettingsController::savePath);

    m_host = new QLineEdit(content);
    m_host->setAccessibleName(ollamaAddress);
    form->addRow(ollamaAddress, m_host);
    // The address goes to the controller on Return and not before; unsaved text is overwritten by
    // the next showFields if it differs from the controller's.
    connect(m_host, &QLineEdit::returnPressed, this, [this] { m_controller.saveHost(m_host->text()); });

    m_endpoint = new QComboBox(content);
    m_endpoint->setAccessibleName(endpoint);
    // The preset's ID is the entry's data, which is what choosePreset takes and selectData looks
    // for; only the custom one gets a label of its own.
    for (const OpenAIPreset &preset : OpenAIPreset::all())
        m_endpoint->addItem(preset.id == QLatin1String("custom") ? customPreset : preset.name, preset.id);
    form->addRow(endpoint, m_endpoint);
    connect(m_endpoint, &QComboBox::activated, this,
            [this](int index) { m_controller.choosePreset(m_endpoint->itemData(index).toString()); });

    m_baseURL = new QLineEdit(content);
    m_baseURL->setAccessibleName(baseURL);
    m_baseURL->setPlaceholderText(baseURLPlaceholder);
    form->addRow(baseURL, m_baseURL);
    connect(m_baseURL, &QLineEdit::returnPressed, this, [this] { m_controller.saveBaseURL(m_baseURL->text()); });
    // Two rows for one value: an input when the address can be edited, a selectable line when it
    // cannot. showState shows one at a time.
    m_fixedBaseURL = selectableLine(content);
    m_fixedBaseURL->setAccessibleName(baseURL);
    form->addRow(baseURL, m_fixedBaseURL);

    m_keyRow = new QWidget(content);
    auto *keyRow = new QHBoxLayout(m_keyRow);
    keyRow->setContentsMargins(0, 0, 0, 0);
    m_key = new QLineEdit(m_keyRow);
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setAccessibleName(apiKey);
    m_saveKey = new QPushButton(saveKey, m_keyRow);
    m_saveKey->setEnabled(false);
    m_removeKey = new QPushButton(AISettingsTexts::remove, m_keyRow);
    m_removeKey->setAccessibleName(removeKey);
    keyRow->addWidget(m_key, 1);
    keyRow->addWidget(m_saveKey);
    keyRow->addWidget(m_removeKey);
    form->addRow(apiKey, m_keyRow);
    m_keyProblem = selectableLine(content);
    m_keyProblem->setObjectName(QStringLiteral("keyProblem"));
    form->addRow(m_keyProblem);
    // Serves both Return and the button. Return works even while the button is disabled, so the
    // key has to be checked here again.
    const auto save = [this] {
        if (!AISettingsController::canSaveKey(m_key->text()))
            return;
        m_controller.saveKey(m_key->text());
        // Cleared whatever the keyring said: the key stays nowhere but there.
        m_key->clear();
        // clear() does not fire textEdited, so the button must be switched off by hand.
        m_saveKey->setEnabled(false);
    };
    connect(m_key, &QLineEdit::textEdited, this, [this](const QString &text) {
        // A key never begins or ends in blanks; a pasted one often brings a line break or spaces along.
        if (const QString trimmed = text.trimmed(); trimmed != text)
            m_key->setText(trimmed);
        // Reads the field and not the argument, which is still untrimmed. The setText above fires
        // no textEdited, so the handler does not call itself.
        m_saveKey->setEnabled(AISettingsController::canSaveKey(m_key->text()));
    });
    connect(m_key, &QLineEdit::returnPressed, this, save);
    connect(m_saveKey, &QPushButton::clicked, this, save);
    connect(m_removeKey, &QPushButton::clicked, &m_controller, &AISettingsController::removeKey);

    m_keyPage = new QLabel(content);
    m_keyPage->setTextFormat(Qt::RichText);
    m_keyPage->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_keyPage->setFocusPolicy(Qt::StrongFocus);
    SettingsForm::useCaptionSize(m_keyPage);
    form->addRow(m_keyPage);
    // The label does not open links itself, so an activated link is passed to the desktop here.
    connect(m_keyPage, &QLabel::linkActivated, this, [](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });

    auto *testRow = new QHBoxLayout;
    m_test = new QPushButton(testConnection, content);
    m_testing = new QProgressBar(content);
    // A range of 0 to 0 turns the bar into a busy indicator, which shows activity without a
    // percentage.
    m_testing->setRange(0, 0);
    m_testing->setTextVisible(false);
    m_testing->setMaximumSize(60, 12);
    auto *check = new QPushButton(checkAgain, content);
    testRow->addWidget(m_test);
    testRow->addWidget(m_testing);
    testRow->addStretch();
    testRow->addWidget(check);
    form->addRow(testRow);
    connect(m_test, &QPushButton::clicked, &m_controller, &AISettingsController::testConnection);
    connect(check, &QPushButton::clicked, &m_controller, &AISettingsController::checkAgain);
    m_testResult = selectableLine(content);
    m_testResult->setObjectName(QStringLiteral("testResult"));
    // Undoes the caption size from selectableLine, so the test's result reads at the pane's normal
    // size.
    m_testResult->setFont(font());
    form->addRow(m_testResult);
    m_description = SettingsForm::note({}, content);
    form->addRow(m_description);
}

void AIPane::buildModels(QVBoxLayout *column)
{
    QWidget *content = column->parentWidget();
    column->addWidget(paneDivider(content));
    column->addWidget(heading(models, content));
    auto *lineRow = new QHBoxLayout;
    m_modelLine = SettingsForm::note({}, content);
    m_modelLine->setObjectName(QStringLiteral("modelLine"));
    m_useRecommended = new QPushButton(useRecommended, content);
    lineRow->addWidget(m_modelLine, 1);
    lineRow->addWidget(m_useRecommended);
    column->addLayout(lineRow);
    connect(m_useRecommended, &QPushButton::clicked, &m_controller, &AISettingsController::useRecommended);

    QFormLayout *form = subForm(column);
    // The two fields stand for the two tiers: quick passes save to fast, longer work to deep, and
    // showFields reads them back the same way.
    m_fast = new ModelField(quickPasses, content);
    m_deep = new ModelField(longerWork, content);
    form->addRow(quickPasses, m_fast);
    form->addRow(longerWork, m_deep);
    connect(m_fast, &ModelField::committed, this, [this](const QString &name) { m_controller.saveModel(AITier::fast, name); });
    connect(m_deep, &ModelField::committed, this, [this](const QString &name) { m_controller.saveModel(AITier::deep, name); });
    m_codexNote = SettingsForm::note(codexDefault, content);
    column->addWidget(m_codexNote);

    column->addWidget(paneDivider(content));
    m_pauseLabel = new QLabel(content);
    m_pause = new QSlider(Qt::Horizontal, content);
    // The slider moves in whole steps, so the limits are cut to integers and a value outside them
    // is held at the nearer end.
    m_pause->setRange(int(AISettingsKeys::shortestPause), int(AISettingsKeys::longestPause));
    m_pause->setSingleStep(1);
    m_pause->setPageStep(1);
    m_pause->setAccessibleName(pauseBeforePass);
    m_pause->setValue(qRound(m_controller.pause()));
    column->addWidget(m_pauseLabel);
    column->addWidget(m_pause);
    connect(m_pause, &QSlider::valueChanged, this, [this](int seconds) { m_controller.setPause(seconds); });
}

void AIPane::showFields()
{
    const AIProviderKind kind = m_controller.provider();
    {
        const QSignalBlocker quiet(m_provider);
        // The choices are read anew on each call. The first entry added to an empty box becomes
        // current by itself, so the right one is selected after the refill.
        m_provider->clear();
        for (const AIProviderKind choice : m_controller.providerChoices())
            m_provider->addItem(AISettingsController::providerLabel(choice), int(choice));
    }
    selectData(m_provider, int(kind));
    selectData(m_endpoint, m_controller.presetID());
    showFieldText(m_path, m_controller.path());
    showFieldText(m_host, m_controller.host());
    showFieldText(m_baseURL, m_controller.baseURL());
    // A key typed but not saved is dropped here, so it does not carry over to another provider.
    m_key->clear();
    m_saveKey->setEnabled(false);
    m_fast->setText(m_controller.model(AITier::fast));
    m_deep->setText(m_controller.model(AITier::deep));
    const QStringList suggestions = m_controller.suggestions();
    m_fast->setSuggestions(suggestions);
    m_deep->setSuggestions(suggestions);
    // Any kind but codex gets the gemini wording. showState shows this row for those two kinds
    // only, so the others never display it.
    const QString tool = kind == AIProviderKind::codex ? QStringLiteral("codex") : QStringLiteral("gemini");
    m_pathLabel->setText(toolPath(tool));
    m_path->setAccessibleName(toolPath(tool));
}

void AIPane::showState()
{
    const AIProviderKind kind = m_controller.provider();
    ClaudeService &claude = m_controller.claude();

    const AISettingsController::ResearchRows rows = m_controller.research();
    m_webSearch->setText(rows.webSearch);
    m_geminiNote->setVisible(rows.geminiNote);
    m_linksNote->setVisible(rows.linksNote);
    m_searchKeyRow->setVisible(rows.keyRow);
    m_ollamaSearch->setVisible(rows.ollamaToggle);
    m_ollamaSearchNote->setVisible(rows.ollamaToggle);
    const bool searchKey = m_controller.hasSearchKey();
    m_searchKeyState->setText(searchKey ? searchKeyConnected : searchKeyNotConnected);
    AITones::apply(m_searchKeyState, searchKey ? Tone::good : Tone::plain);
    if (!searchKey)
        m_searchKeyState->setForegroundRole(QPalette::PlaceholderText);
    m_searchKeyConnect->setText(searchKey ? change : connectWebSearch);
    m_searchKeyConnect->setAccessibleName(searchKey ? changeSearchKey : connectWebSearch);
    m_searchKeyRemove->setVisible(searchKey);

    const AISettingsController::StatusLine line = m_controller.statusLine();
    m_status->setText(line.text);
    // A plain status reads from the left, any other is set to the right; only a warning gets a
    // tone other than plain.
    m_status->setAlignment(line.tone == AISettingsController::StatusLine::Tone::plain ? Qt::AlignLeft : Qt::AlignRight);
    AITones::apply(m_status, line.tone == AISettingsController::StatusLine::Tone::warning ? Tone::warning : Tone::plain);

    // Each provider kind brings its own rows: codex and gemini the path, ollama the host, the
    // compatible kind the endpoint, address and key. A kind outside these shows none of them.
    const bool tool = kind == AIProviderKind::codex || kind == AIProviderKind::gemini;
    const bool endpointKind = kind == AIProviderKind::openAICompatible;
    showRow(m_connection, m_path, tool);
    showRow(m_connection, m_host, kind == AIProviderKind::ollama);
    showRow(m_connection, m_endpoint, endpointKind);
    showRow(m_connection, m_baseURL, endpointKind && m_controller.baseURLEditable());
    showRow(m_connection, m_fixedBaseURL, endpointKind && !m_controller.baseURLEditable());
    m_fixedBaseURL->setText(m_controller.baseURL());
    showRow(m_connection, m_keyRow, endpointKind);
    m_key->setPlaceholderText(m_controller.hasKey() ? keySaved : pasteKey);
    m_removeKey->setVisible(m_controller.hasKey());
    const std::optional<QString> &problem = m_controller.keyProblem();
    m_keyProblem->setText(problem.value_or(QString()));
    AITones::apply(m_keyProblem, Tone::bad);
    showRow(m_connection, m_keyProblem, endpointKind && problem.has_value());
    const auto page = m_controller.keyPage();
    // The label reads rich text, so address and title are escaped; a quote or ampersand could
    // otherwise break the link. With no page the old text stays, but its row is hidden.
    if (page)
        m_keyPage->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(page->second.toHtmlEscaped(), page->first.toHtmlEscaped()));
    showRow(m_connection, m_keyPage, endpointKind && page.has_value());

    const bool testing = claude.isTestingConnection();
    m_test->setText(testing ? AISettingsTexts::testing : testConnection);
    m_test->setEnabled(!testing);
    m_testing->setVisible(testing);
    const std::optional<ClaudeService::ConnectionTest> test = claude.connectionTest();
    if (test) {
        m_testResult->setText((test->ok ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + test->message);
        AITones::apply(m_testResult, test->ok ? Tone::good : Tone::bad);
    }
    showRow(m_connection, m_testResult, test.has_value());
    m_description->setText(m_controller.description());

    const std::optional<QString> modelLine = m_controller.modelLine();
    m_modelLine->setText(modelLine.value_or(QString()));
    m_modelLine->setVisible(modelLine.has_value());
    m_useRecommended->setVisible(m_controller.showsUseRecommended());
    m_codexNote->setVisible(kind == AIProviderKind::codex);

    {
        // Blocked, because the slider's handler would write the rounded value back: a pause of 4.6
        // would become 5 just from being shown.
        const QSignalBlocker quiet(m_pause);
        m_pause->setValue(qRound(m_controller.pause()));
    }
    m_pauseLabel->setText(pauseLabel(m_controller.pause()));
}

void AIPane::changeEvent(QEvent *event)
{
    // The event concerns the pane's own palette; showState colours its children, so it does not
    // bring the event back here.
    QWidget::changeEvent(event);
    // The coloured lines pick their shade for the theme in use.
    if (event->type() == QEvent::PaletteChange)
        showState();
}

// The factory runs after install has returned and may run again, so it keeps its own copy of the
// sections; the controller is held by reference and must outlive it.
void AIPane::install(ViewHost &host, AISettingsController &controller, Sections sections)
{
    host.addSettingsPane(
        30, AISettingsTexts::title,
        [&controller, sections] {
            // open() comes first because the constructor reads the controller's values while it
            // builds.
            controller.open();
            return new AIPane(controller, sections);
        },
        QStringLiteral("applications-science"));
}
