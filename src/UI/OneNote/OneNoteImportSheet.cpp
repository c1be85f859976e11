/*
 * Draws the controller's current phase as a dialog and turns clicks into controller calls, holding
 * no import state of its own. A change of phase, report, notebooks or failure details goes through
 * rebuild(), which replaces the whole screen with what content() returns and refills the footer.
 * Progress and selection changes are instead written into the widgets already there, through
 * guarded pointers that updateProgress() and updateSelection() test first. install() registers the
 * sheet with the host and connects the controller's clipboard and browser requests to the window.
 */
#include "UI/OneNote/OneNoteImportSheet.h"

#include "App/Operations/OneNote/OneNoteImportController.h"
#include "App/Operations/OneNote/OneNoteImportTexts.h"
#include "App/Shell/AppModel.h"
#include "UI/DesktopOpener.h"
#include "UI/MainWindow.h"
#include "UI/ViewHost.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using Controller = OneNoteImportController;

namespace {

// Plain text format keeps QLabel from reading markup into words that come from elsewhere, such as
// a failure message or an issue's location. The other label helpers build on this one and inherit
// that.
QLabel *text(const QString &words, QWidget *parent, bool wrap = true)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(words);
    label->setWordWrap(wrap);
    return label;
}

// Scales the label's own font, so the heading follows the desktop's text size: 10 points become
// 11.5.
QLabel *headline(const QString &words, QWidget *parent)
{
    QLabel *label = text(words, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    label->setFont(font);
    return label;
}

// Caption size, and quieter unless `loud`.
QLabel *sheetCaption(const QString &words, QWidget *parent, bool quiet = true)
{
    QLabel *label = text(words, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.88);
    label->setFont(font);
    if (quiet)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Returns the label it was given, so the call can be wrapped around the one that makes the label.
QLabel *selectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// A range of 0 to 0 puts a QProgressBar into its busy state, which moves without showing a value.
QProgressBar *spinner(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(48);
    bar->setMaximumHeight(10);
    return bar;
}

QWidget *busyRow(const QString &words, QWidget *parent, bool quiet = false)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(spinner(row));
    QLabel *label = text(words, row);
    if (quiet)
        label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label, 1);
    return row;
}

// Hands back two things: the screen's widget as the result and its layout through the reference.
// Content is packed at the top; a screen that wants it centred sets the alignment again
// afterwards.
QWidget *screenOf(QWidget *parent, int spacing, QVBoxLayout *&layout)
{
    auto *widget = new QWidget(parent);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    return widget;
}

QFrame *sheetDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Writes a fixed colour into the label's own palette, where the other helpers name a palette role
// instead. The colour therefore stays the same when the theme changes.
QLabel *coloured(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A list that scrolls, filling the rest of the screen: its rows go into the layout returned, whose widget is
// their parent.
QVBoxLayout *scrolledList(QVBoxLayout *screen, QWidget *parent, const QString &name, int minimumHeight, int spacing)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    // Lets the inner widget take the width of the view, so wrapped labels break at the visible
    // edge.
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(minimumHeight);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setAlignment(Qt::AlignTop);
    rows->setSpacing(spacing);
    scroll->setWidget(list);
    screen->addWidget(scroll, 1);
    return rows;
}

} // namespace

OneNoteImportSheet::OneNoteImportSheet(OneNoteImportController &controller, QWidget *parent)
    : QDialog(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("oneNoteImportSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Import from OneNote"));
    // The size is the same for every phase, so the window does not jump as screens change; the
    // lists that can grow long scroll inside it.
    setFixedSize(560, 520);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 22, 22, 22);
    outer->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(style()->standardIcon(QStyle::SP_ArrowDown).pixmap(28, 28));
    header->addWidget(symbol);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = text(QStringLiteral("Import from OneNote"), this, false);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    title->setFont(big);
    titles->addWidget(title);
    m_account = sheetCaption(QString(), this);
    m_account->setObjectName(QStringLiteral("account"));
    titles->addWidget(m_account);
    header->addLayout(titles, 1);
    outer->addLayout(header);
    outer->addWidget(sheetDivider(this));
    m_body = new QVBoxLayout;
    outer->addLayout(m_body, 1);
    outer->addWidget(sheetDivider(this));
    m_footer = new QHBoxLayout;
    outer->addLayout(m_footer);

    // These four can change which widgets the screen needs, so each builds it anew.
    connect(&m_controller, &Controller::phaseChanged, this, &OneNoteImportSheet::rebuild);
    connect(&m_controller, &Controller::reportChanged, this, &OneNoteImportSheet::rebuild);
    connect(&m_controller, &Controller::notebooksChanged, this, &OneNoteImportSheet::rebuild);
    connect(&m_controller, &Controller::failureDetailsChanged, this, &OneNoteImportSheet::rebuild);
    // The account appears only in the header and in the footer's "Sign Out", so the screen itself,
    // with anything typed or scrolled there, is left alone.
    connect(&m_controller, &Controller::accountChanged, this, [this] {
        updateHeader();
        fillFooter();
    });
    connect(&m_controller, &Controller::progressChanged, this, &OneNoteImportSheet::updateProgress);
    connect(&m_controller, &Controller::selectedChanged, this, &OneNoteImportSheet::updateSelection);
    // Shows the phase the controller is in already, since no signal will come for it. The body and
    // footer layouts must exist by now.
    rebuild();
}

void OneNoteImportSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Nothing under way and nothing to show: start, which also reads the sign-in settings again (a client
    // ID pasted meanwhile counts). Every other phase is shown as found, a running import among them.
    if (m_controller.is<Controller::Idle>() || m_controller.is<Controller::Finished>() ||
        m_controller.is<Controller::NeedsClientID>())
        m_controller.start();
}

// Three cases: ignored during an import, a plain close while choosing or finished, and a close
// that first stops the work in every other phase, such as waiting for the sign-in.
void OneNoteImportSheet::reject()
{
    if (m_controller.is<Controller::Importing>())
        return; // only "Stop" ends an import from here
    if (m_controller.is<Controller::Choosing>() || m_controller.is<Controller::Finished>()) {
        QDialog::reject(); // "Cancel", "Done"
        return;
    }
    closeAndStop();
}

// Calls the base class's reject() on purpose: the override above leads back here in most phases,
// and the two would call each other without end.
void OneNoteImportSheet::closeAndStop()
{
    m_controller.stopTask();
    m_controller.stopImport();
    QDialog::reject();
}

void OneNoteImportSheet::updateHeader()
{
    const std::optional<QString> &account = m_controller.account();
    m_account->setText(account ? QStringLiteral("Signed in as ") + *account : QString());
    m_account->setVisible(account.has_value());
}

// Replaces the screen and the footer with ones for the current phase, then places the keyboard
// focus. Nothing typed into the old screen is carried over.
void OneNoteImportSheet::rebuild()
{
    updateHeader();
    // Cleared first, because this pointer tells updateProgress() that a progress screen is up. The
    // old bar lives on until its deferred deletion and would otherwise still be taken for the
    // current one.
    m_progressBar = nullptr;
    if (m_content) {
        m_body->removeWidget(m_content);
        m_content->hide();
        // Deletion waits for the event loop, as this may be running inside the click of a button
        // on that very screen. Until then the old screen is hidden and out of the layout, so it
        // does not show beside the new one.
        m_content->deleteLater();
    }
    m_content = content();
    m_body->addWidget(m_content, 1);
    m_content->show();
    fillFooter();
    // Fills a new progress screen at once rather than at the next progress signal; on other
    // screens it returns without doing anything.
    updateProgress();
    // The keyboard starts where the screen asks for something: the client ID field, else the screen's
    // main button ("Stop" during an import), so Return or Space does the expected thing.
    QPushButton *main = m_focusButton;
    // A default button inside the screen, such as the sign-in screen's copy button, takes
    // precedence over the footer's choice.
    for (QPushButton *button : m_content->findChildren<QPushButton *>())
        if (button->isDefault())
            main = button;
    if (auto *field = m_content->findChild<QLineEdit *>())
        field->setFocus();
    else if (main)
        main->setFocus();
}

// Picks the screen by testing the phase's alternatives one after another. Failed is not tested
// for: whatever matches none of the tests ends at the failure screen, so a new phase needs its own
// test here.
QWidget *OneNoteImportSheet::content()
{
    const Controller::Phase &phase = m_controller.phase();
    if (std::holds_alternative<Controller::Idle>(phase))
        return signedOutScreen();
    if (std::holds_alternative<Controller::RequestingCode>(phase))
        return busyScreen(QStringLiteral("Contacting Microsoft\u2026"));
    if (std::holds_alternative<Controller::LoadingNotebooks>(phase))
        return busyScreen(QStringLiteral("Loading your notebooks\u2026"));
    if (std::holds_alternative<Controller::NeedsClientID>(phase))
        return setupScreen();
    if (std::holds_alternative<Controller::WaitingForSignIn>(phase))
        return signInScreen();
    if (std::holds_alternative<Controller::Choosing>(phase))
        return choiceScreen();
    if (std::holds_alternative<Controller::Importing>(phase))
        return progressScreen();
    if (std::holds_alternative<Controller::Finished>(phase))
        return reportScreen();
    return failureScreen();
}

QWidget *OneNoteImportSheet::busyScreen(const QString &words)
{
    QVBoxLayout *layout = nullptr;
    QWidget *widget = screenOf(this, 8, layout);
    // Overrides the top alignment set by screenOf(), so the single row sits in the middle of the
    // sheet.
    layout->setAlignment(Qt::AlignVCenter);
    layout->addWidget(busyRow(words, widget));
    return widget;
}

// Idle with the sheet open means nothing runs: signed out, or a sign-in called off. The footer's
// "Sign In" starts again.
QWidget *OneNoteImportSheet::signedOutScreen()
{
    QVBoxLayout *layout = nullptr;
    QWidget *widget = screenOf(this, 10, layout);
    layout->setAlignment(Qt::AlignVCenter);
    layout->addWidget(headline(QStringLiteral("Not signed in"), widget));
    layout->addWidget(text(QStringLiteral("Sign in with your Microsoft account to choose the notebooks to import."), widget));
    return widget;
}

// Asks for the client ID and hands it to the controller; the screen changes only when the
// controller signals a new phase.
QWidget *OneNoteImportSheet::setupScreen()
{
    QVBoxLayout *layout = nullptr;
    QWidget *widget = screenOf(this, 10, layout);
    layout->addWidget(headline(QStringLiteral("One-time setup needed"), widget));
    layout->addWidget(text(QStringLiteral("Velt reads your notebooks through Microsoft's official OneNote API, which "
                                          "needs a free Azure \u201Capp registration\u201D that you own. It takes about ten "
                                          "minutes, once; then paste its application (client) ID here."),
                           widget));
    auto *field = new QLineEdit(widget);
    field->setObjectName(QStringLiteral("clientID"));
    field->setPlaceholderText(QStringLiteral("Application (client) ID"));
    layout->addWidget(field);
    auto *use = new QPushButton(QStringLiteral("Continue"), widget);
    use->setObjectName(QStringLiteral("useClientID"));
    use->setEnabled(false);
    connect(field, &QLineEdit::textChanged, use, [use](const QString &id) { use->setEnabled(!id.trimmed().isEmpty()); });
    // Return goes through click(), which does nothing on a disabled button, so an empty or blank
    // field cannot be submitted this way.
    connect(field, &QLineEdit::returnPressed, use, &QPushButton::click);
    connect(use, &QPushButton::clicked, this, [this, field] {
        // Trimming serves only the test for emptiness. The controller receives the text as typed,
        // with any spaces around it.
        if (!field->text().trimmed().isEmpty())
            m_controller.useClientID(field->text());
    });
    auto *row = new QHBoxLayout;
    row->addWidget(use);
    row->addStretch(1);
    layout->addLayout(row);
    return widget;
}

// May be called only while the phase is WaitingForSignIn, because std::get throws for any other
// alternative; content() has checked that. The reference into the phase is used only while the
// screen is built, and the labels keep their own text.
QWidget *OneNoteImportSheet::signInScreen()
{
    const auto &waiting = std::get<Controller::WaitingForSignIn>(m_controller.phase());
    QVBoxLayout *layout = nullptr;
    QWidget *widget = screenOf(this, 12, layout);
    layout->addWidget(headline(QStringLiteral("Sign in with your Microsoft account"), widget));
    // The address is shown as text: one that is no web page is never opened, and the user can still read it.
    layout->addWidget(selectable(text(QStringLiteral("Open ") + waiting.url + QStringLiteral(" and enter this code:"), widget)));
    QLabel *code = selectable(text(waiting.code, widget, false));
    code->setObjectName(QStringLiteral("userCode"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(30);
    mono.setWeight(QFont::DemiBold);
    code->setFont(mono);
    layout->addWidget(code);
    auto *copy = new QPushButton(QStringLiteral("Copy Code and Open Browser"), widget);
    copy->setObjectName(QStringLiteral("copyCode"));
    // Makes this the button rebuild() focuses, since the footer offers none in this phase.
    copy->setDefault(true);
    // The sheet touches neither clipboard nor browser itself: the controller's requests for them
    // are served by the connections made in install().
    connect(copy, &QPushButton::clicked, &m_controller, &Controller::copyCodeAndOpenBrowser);
    auto *row = new QHBoxLayout;
    row->addWidget(copy);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(busyRow(QStringLiteral("Waiting for you to finish signing in\u2026"), widget, true));
    layout->addWidget(sheetCaption(QStringLiteral("Velt asks only for permission to read your notes (Notes.Read). The "
                                             "sign-in token is kept in your desktop's keyring."),
                              widget));
    return widget;
}

// Lists a checkbox for each notebook, ticked from the controller's selection. The ticks are only a
// picture of that selection, so a rebuild restores them from there.
QWidget *OneNoteImportSheet::choiceScreen()
{
    QVBoxLayout *layout = nullptr;
    QWidget *widget = screenOf(this, 8, layout);
    layout->addWidget(headline(QStringLiteral("Choose notebooks to import"), widget));
    if (const std::optional<QString> line =
            OneNoteImportTexts::lastImport(m_controller.lastRunFinished(), QDateTime::currentDateTimeUtc()))
        layout->addWidget(sheetCaption(*line, widget));
    QVBoxLayout *rows = scrolledList(layout, widget, QStringLiteral("notebooks"), 220, 6);
    QWidget *list = rows->parentWidget();
    for (const ONItem &notebook : m_controller.notebooks()) {
        auto *box = new QCheckBox(notebook.name, list);
        box->setObjectName(notebook.id);
        // Set before toggled is connected, so that showing the stored selection does not report it
        // back to the controller as a change by the user.
        box->setChecked(m_controller.selected().contains(notebook.id));
        connect(box, &QCheckBox::toggled, this,
                [this, id = notebook.id](bool on) { m_controller.setNotebookSelected(id, on); });
        rows->addWidget(box);
        // A notebook without a change date gets no second line. The left margin below sets the
        // caption in from the checkbox's edge.
        if (notebook.modified) {
            QLabel *changed = sheetCaption(OneNoteImportTexts::changed(*notebook.modified), list);
            changed->setContentsMargins(24, 0, 0, 0);
            rows->addWidget(changed);
        }
    }
    return widget;
}

// Creates the widgets with empty texts and keeps pointers to them; updateProgress(), which
// rebuild() calls right after, writes the values. All four pointers must be set here, as only the
// bar's is tested there.
QWidget *OneNoteImportSheet::progressScreen()
{
    QVBoxLayout *layout = nullptr;
    QWidget *widget = screenOf(this, 10, layout);
    m_progressPhase = headline(QString(), widget);
    layout->addWidget(m_progressPhase);
    m_progressBar = new QProgressBar(widget);
    m_progressBar->setTextVisible(false);
    layout->addWidget(m_progressBar);
    m_progressCount = sheetCaption(QString(), widget, false);
    m_progressCount->setObjectName(QStringLiteral("pageCount"));
    // With digits of equal width the count does not shift sideways as it rises. This replaces the
    // whole font, the caption size included.
    m_progressCount->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(m_progressCount);
    m_progressCurrent = sheetCaption(QString(), widget);
    // Room for two lines and 2 pixels more: a line spacing of 15 gives at most 32. A long name
    // therefore cannot push the line below it down.
    m_progressCurrent->setMaximumHeight(m_progressCurrent->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(m_progressCurrent);
    layout->addWidget(sheetCaption(QStringLiteral("You can stop at any time; the next import picks up where this one stopped."),
                              widget));
    return widget;
}

// Writes the controller's progress into the progress screen in place. A signal that arrives while
// another screen is up ends at the first test.
void OneNoteImportSheet::updateProgress()
{
    if (!m_progressBar)
        return;
    const OneNoteImporter::Progress &progress = m_controller.progress();
    m_progressPhase->setText(progress.phase);
    // Until a total is known the bar runs in its busy state and the count is hidden. From 1 on it
    // shows the share done.
    if (progress.total >= 1) {
        m_progressBar->setRange(0, std::max(1, progress.total));
        // Keeps the value inside the bar's range: 12 done of 10 shows a full bar. The count's text
        // is made from the unclamped numbers.
        m_progressBar->setValue(std::clamp(progress.done, 0, progress.total));
        m_progressCount->setText(OneNoteImportTexts::pageCount(progress.done, progress.total));
        m_progressCount->show();
    } else {
        m_progressBar->setRange(0, 0);
        m_progressCount->hide();
    }
    m_progressCurrent->setText(progress.current);
}

// Shows the counts of the last run and, if there were any, its issues. Without a report the screen
// stays empty; the reportChanged signal builds it again once there is one.
QWidget *OneNoteImportSheet::reportScreen()
{
    QVBoxLayout *layout = nullptr;
    QWidget *widget = screenOf(this, 8, layout);
    const std::optional<OneNoteImportReport> &report = m_controller.report();
    if (!report)
        return widget;
    layout->addWidget(headline(report->cancelled ? QStringLiteral("Import stopped") : QStringLiteral("Import complete"), widget));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    const QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto row = [&](const QString &label, int value) {
        // Read before the label goes in, because adding the label raises rowCount() and the number
        // would land one row lower. An empty grid already counts one row, so the entries start at
        // row 1.
        const int at = grid->rowCount();
        grid->addWidget(text(label, widget, false), at, 0);
        QLabel *number = text(QString::number(value), widget, false);
        number->setFont(digits);
        grid->addWidget(number, at, 1);
    };
    row(QStringLiteral("Pages imported"), report->pagesImported);
    row(QStringLiteral("Pages updated"), report->pagesUpdated);
    row(QStringLiteral("Unchanged since last run"), report->pagesUnchanged);
    // Shown only when there is something to look at, unlike the other counts, which also appear as
    // 0.
    if (report->pagesConflicted >= 1)
        row(QStringLiteral("Edited in both places"), report->pagesConflicted);
    row(QStringLiteral("Images and files"), report->resources);
    // An empty third column takes the spare width, which keeps the numbers close to their labels.
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    if (report->issues.isEmpty()) {
        layout->addWidget(coloured(text(QStringLiteral("\u2714 Everything converted cleanly."), widget), QColor(0x28, 0xa7, 0x45)));
        return widget;
    }
    layout->addSpacing(6);
    QLabel *heading = text(QStringLiteral("Not converted cleanly (%1)").arg(report->issues.size()), widget);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    QVBoxLayout *rows = scrolledList(layout, widget, QStringLiteral("issues"), 150, 8);
    QWidget *list = rows->parentWidget();
    for (const OneNoteImportReport::Issue &issue : report->issues) {
        auto *item = new QVBoxLayout;
        item->setSpacing(2);
        QLabel *where = sheetCaption(issue.location, list, false);
        QFont strong = where->font();
        strong.setBold(true);
        where->setFont(strong);
        item->addWidget(selectable(where));
        item->addWidget(selectable(sheetCaption(issue.message, list, false)));
        rows->addLayout(item);
    }
    return widget;
}

// Reads the phase with get_if, since content() comes here for whatever it did not recognise; the
// message is then empty instead of an exception being thrown.
QWidget *OneNoteImportSheet::failureScreen()
{
    QVBoxLayout *layout = nullptr;
    QWidget *widget = screenOf(this, 10, layout);
    const auto *failed = std::get_if<Controller::Failed>(&m_controller.phase());
    QLabel *title = coloured(headline(QStringLiteral("\u26A0 Couldn't continue"), widget), QColor(0xe0, 0x7b, 0x00));
    layout->addWidget(title);
    QLabel *message = selectable(text(failed ? failed->message : QString(), widget));
    message->setObjectName(QStringLiteral("failure"));
    layout->addWidget(message);
    // The technical details are optional and start folded away. If they change later,
    // failureDetailsChanged rebuilds this screen, which folds them again.
    if (const std::optional<QString> &details = m_controller.failureDetails()) {
        auto *toggle = new QToolButton(widget);
        toggle->setObjectName(QStringLiteral("details"));
        toggle->setText(QStringLiteral("Details"));
        toggle->setCheckable(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setAutoRaise(true);
        auto *box = new QPlainTextEdit(*details, widget);
        box->setReadOnly(true);
        box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        box->setForegroundRole(QPalette::PlaceholderText);
        box->hide();
        // The box is the connection's context, so the lambda is not called once the box is gone;
        // the button it also captures is the sender.
        connect(toggle, &QToolButton::toggled, box, [toggle, box](bool open) {
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            box->setVisible(open);
        });
        layout->addWidget(toggle);
        layout->addWidget(box, 1);
    }
    auto *again = new QPushButton(QStringLiteral("Try Again"), widget);
    connect(again, &QPushButton::clicked, &m_controller, &Controller::start);
    auto *row = new QHBoxLayout;
    row->addWidget(again);
    row->addStretch(1);
    layout->addLayout(row);
    return widget;
}

// Adds a button at the footer's current end, so the order of calls is the order on screen. The
// button is also recorded in m_footerButtons, from which fillFooter() removes it next time.
QPushButton *OneNoteImportSheet::footerButton(const QString &words, const std::function<void()> &action)
{
    auto *button = new QPushButton(words, this);
    // Push buttons in a QDialog are auto-default, and Return could then press one that was never
    // meant as the main button. Only an explicit setDefault(true) makes a footer button answer to
    // Return.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, action);
    m_footer->addWidget(button);
    // A child created after its parent is visible starts out hidden.
    button->show();
    m_footerButtons.append(button);
    return button;
}

// Empties the footer and fills it for the current phase: "Sign Out" at the left, the rest at the
// right. It also chooses m_focusButton, so rebuild() must call it before setting the focus.
void OneNoteImportSheet::fillFooter()
{
    for (QWidget *button : std::as_const(m_footerButtons)) {
        m_footer->removeWidget(button);
        button->hide();
        // Deferred for the same reason as the screen: the click being handled may belong to one of
        // these buttons.
        button->deleteLater();
    }
    m_footerButtons.clear();
    // What remains is the stretch, which is no widget. takeAt() passes its ownership to the
    // caller, hence the delete.
    while (m_footer->count() > 0)
        delete m_footer->takeAt(0);
    m_importButton = nullptr;
    m_focusButton = nullptr;

    const bool importing = m_controller.is<Controller::Importing>();
    if (m_controller.account() && !importing)
        footerButton(QStringLiteral("Sign Out"), [this] { m_controller.signOut(); });
    m_footer->addStretch(1);
    if (m_controller.is<Controller::Choosing>()) {
        footerButton(QStringLiteral("Cancel"), [this] { QDialog::reject(); });
        // Created without words: updateSelection() below gives it its text and enables it, and
        // finds it through m_importButton, which must be set by then.
        m_importButton = footerButton(QString(), [this] { m_controller.runImport(); });
        m_importButton->setObjectName(QStringLiteral("import"));
        m_importButton->setDefault(true);
        m_focusButton = m_importButton;
        updateSelection();
    } else if (importing) {
        // Stopping leaves the sheet open; it goes on showing whatever phase the controller reports
        // next.
        m_focusButton = footerButton(QStringLiteral("Stop"), [this] {
            m_controller.stopTask();
            m_controller.stopImport();
        });
    } else if (m_controller.is<Controller::Finished>()) {
        footerButton(QStringLiteral("Open Full Report"), [this] {
            const QString file = m_controller.reportFile();
            // Calling an empty std::function throws, so the opener is tested first. The file is
            // looked up at the click, as it may have been moved or deleted since the report was
            // shown.
            if (open && QFileInfo(file).isFile())
                open(file);
        });
        footerButton(QStringLiteral("Run Again (Only Changes)"), [this] { m_controller.loadNotebooks(); });
        m_focusButton = footerButton(QStringLiteral("Done"), [this] { QDialog::reject(); });
        m_focusButton->setDefault(true);
    } else {
        // The remaining phases share "Close", which stops the work; only Idle has something to
        // start from the footer.
        if (m_controller.is<Controller::Idle>()) {
            m_focusButton = footerButton(QStringLiteral("Sign In"), [this] { m_controller.start(); });
            m_focusButton->setDefault(true);
        }
        footerButton(QStringLiteral("Close"), [this] { closeAndStop(); });
    }
}

// Puts the number of chosen notebooks on the import button and disables it at 0. Outside the
// choice screen there is no such button and the call does nothing.
void OneNoteImportSheet::updateSelection()
{
    if (!m_importButton)
        return;
    const int count = int(m_controller.selected().size());
    m_importButton->setText(OneNoteImportTexts::importButton(count));
    m_importButton->setEnabled(count > 0);
}

namespace OneNoteImportViews {

void install(ViewHost &host, AppModel &model)
{
    OneNoteImportController &controller = model.oneNoteImport();
    QWidget *window = &host.window();
    // Connected with the window as context rather than a sheet, so the requests are served
    // whichever sheet exists, and just once however often one is opened.
    QObject::connect(&controller, &Controller::codeCopyRequested, window,
                     [](const QString &code) { QGuiApplication::clipboard()->setText(code); });
    QObject::connect(&controller, &Controller::browserOpenRequested, window, &openWithDesktop);
    // Each call of the factory makes a new sheet on the same controller. The controller is
    // captured by reference and so must outlive the host's use of the factory.
    host.addSheetView(Controller::sheetID(), [&controller](QWidget *parent) {
        auto *sheet = new OneNoteImportSheet(controller, parent);
        sheet->open = &openWithDesktop;
        return sheet;
    });
}

} // namespace OneNoteImportViews
