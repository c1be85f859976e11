/*
 * Builds the crash report dialog and keeps its buttons and status line in step with the reporter.
 * The constructor creates all the widgets once, connects the buttons to the reporter's operations
 * and ends in showState(), which runs again on both of the reporter's state signals. The sheet
 * holds its own report but no send state: that is read from the reporter at each update. Nothing
 * here closes the dialog directly; Done, Don't Send and Escape tell the reporter, which must
 * outlive the sheet because it is held by reference.
 */
#include "UI/Feedback/CrashReportSheet.h"

#include "App/Core/ThemePalette.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ViewHost.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 520;

// Plain text keeps anything that looks like markup in a sentence from being rendered as such.
QLabel *sheetLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The sheet's width less the layout's 20 pixel margins on both sides: 520 - 40 = 480. Change
    // the margins and this must follow. The fixed width gives word wrap a known line length to
    // work out the label's height from.
    label->setFixedWidth(kWidth - 40);
    return label;
}


} // namespace

// The report is moved into m_report before the body runs, so everything below reads the member;
// the parameter is spent by then.
CrashReportSheet::CrashReportSheet(CrashReporter &reporter, CrashReporter::Report report, const ThemePalette &palette,
                                   QWidget *parent)
    : QDialog(parent), m_reporter(reporter), m_report(std::move(report))
{
    setObjectName(QStringLiteral("crashReportSheet"));
    setWindowTitle(QStringLiteral("Velt closed unexpectedly"));
    setFixedWidth(kWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    // Makes the window follow the layout's size hint, so folding the report away or hiding the
    // status line shrinks the sheet instead of leaving a gap.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    const QFont titleFont = PanelStyle::font(1.35, true);
    auto *icon = new QLabel(this);
    icon->setPixmap(AISymbols::pixmap(QStringLiteral("exclamationmark.triangle"), PanelStyle::colour(palette.text),
                                      QFontMetrics(titleFont).height(), devicePixelRatioF()));
    heading->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Velt closed unexpectedly"), this);
    title->setFont(titleFont);
    heading->addWidget(title, 1);
    stack->addLayout(heading);

    stack->addWidget(sheetLabel(QStringLiteral("Send a crash report to help fix it?"), this));
    auto *note = sheetLabel(CrashReporter::whatIsSent(m_report), this);
    note->setObjectName(QStringLiteral("crashReportNote"));
    note->setFont(PanelStyle::callout());
    QPalette secondary = note->palette();
    secondary.setColor(QPalette::WindowText, PanelStyle::colour(palette.secondary));
    note->setPalette(secondary);
    stack->addWidget(note);

    m_disclosure = new QToolButton(this);
    m_disclosure->setText(QStringLiteral("The report"));
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setCheckable(true);
    // Checked before toggled is connected, so the handler below doesn't run for it. The down arrow
    // is therefore set by hand, to match a text box that starts out visible.
    m_disclosure->setChecked(true);
    m_disclosure->setArrowType(Qt::DownArrow);
    stack->addWidget(m_disclosure);
    m_text = new QPlainTextEdit(CrashReporter::shownText(m_report), this);
    m_text->setObjectName(QStringLiteral("crashReportText"));
    m_text->setReadOnly(true);
    // Comes after setReadOnly(), which resets the interaction flags and would drop selection by
    // keyboard.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(PanelStyle::caption().pointSizeF());
    m_text->setFont(mono);
    m_text->setFixedHeight(200);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    stack->addWidget(m_text);
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool showing) {
        m_disclosure->setArrowType(showing ? Qt::DownArrow : Qt::RightArrow);
        m_text->setVisible(showing);
    });

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_statusIcon = new QLabel(this);
    // Top alignment keeps the icon beside the first line when the status wraps.
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("crashReportStatus"));
    m_status->setWordWrap(true);
    statusRow->addWidget(m_status, 1);
    stack->addLayout(statusRow);

    auto *buttons = new QHBoxLayout;
    m_dontSend = new QPushButton(QStringLiteral("Don't Send"), this);
    m_email = new QPushButton(QStringLiteral("Send by email instead"), this);
    m_always = new QPushButton(QStringLiteral("Always Send"), this);
    m_send = PanelStyle::accentButton(QStringLiteral("Send"), palette, this);
    m_done = PanelStyle::accentButton(QStringLiteral("Done"), palette, this);
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setObjectName(QStringLiteral("crashReportCopy"));
    // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
    // would then take Enter. With these four out of the way, the default stays with Send or Done,
    // as showState() sets it.
    for (QPushButton *button : {m_dontSend, m_email, m_copy, m_always})
        button->setAutoDefault(false);
    buttons->addWidget(m_dontSend);
    buttons->addWidget(m_email);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    buttons->addWidget(m_always);
    buttons->addWidget(m_send);
    buttons->addWidget(m_done);
    stack->addLayout(buttons);

    connect(m_dontSend, &QPushButton::clicked, &reporter, &CrashReporter::dontSend);
    connect(m_always, &QPushButton::clicked, &reporter, [&reporter] { reporter.sendAlways(); });
    // The reporter is the context object and the button belongs to the sheet, so the connection
    // ends with whichever goes first, and the captured sheet is still there when the lambda runs.
    connect(m_send, &QPushButton::clicked, &reporter, [this] { m_reporter.send(m_report); });
    // The offer ends once a mail program took the report; until then the sheet stays, so nothing is lost.
    connect(m_email, &QPushButton::clicked, &reporter, [this] { m_reporter.emailInstead(m_report); });
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(Feedback::copyText(CrashReporter::mail(), m_report.text));
    });
    connect(m_done, &QPushButton::clicked, &reporter, &CrashReporter::close);
    connect(&reporter, &CrashReporter::sendStateChanged, this, &CrashReportSheet::showState);
    connect(&reporter, &CrashReporter::mailStateChanged, this, &CrashReportSheet::showState);
    // The signals tell of changes alone, so the first state has to be drawn here. It must stay
    // last: showState() touches nearly all the widgets created above.
    showState();
}

// Derives the whole view from two values, the send state and the mail state, and so can run at any
// time and any number of times. Editing and Sending show the question's three buttons. Kept and
// TurnedDown show the e-mail way and Done, and Sent shows Done by itself.
void CrashReportSheet::showState()
{
    const ReportSendState &state = m_reporter.sendState();
    const bool sending = state.is<ReportSendState::Sending>();
    const bool asking = sending || state.is<ReportSendState::Editing>();
    const bool canMail = state.is<ReportSendState::Kept>() || state.is<ReportSendState::TurnedDown>();
    m_dontSend->setVisible(asking);
    m_always->setVisible(asking);
    m_send->setVisible(asking);
    m_send->setText(sending ? QStringLiteral("Sending…") : QStringLiteral("Send"));
    // During a send the three buttons stay in place but can't be pressed, so a second click can't
    // start another send or decline this one.
    for (QPushButton *button : {m_dontSend, m_always, m_send})
        button->setEnabled(!sending);
    const Feedback::MailHandOffState mail = m_reporter.mailState();
    m_email->setVisible(canMail);
    m_email->setEnabled(mail != Feedback::MailHandOffState::waiting);
    // The mail state counts just while mail is on offer, so an old notTaken can't bring Copy up in
    // another state.
    m_copy->setVisible(canMail && mail == Feedback::MailHandOffState::notTaken);
    m_done->setVisible(!asking);
    (asking ? m_send : m_done)->setDefault(true);
    (asking ? m_done : m_send)->setDefault(false);
    // A mail program that didn't take the report outranks the reporter's own line, since that is
    // the latest thing the user tried. For example, Kept with notTaken shows the no-mail sentence,
    // while Kept with waiting shows the reporter's line.
    const std::optional<QString> status = canMail && mail == Feedback::MailHandOffState::notTaken
                                              ? std::optional(Feedback::noMailAppSentence())
                                              : CrashReporter::statusLine(state);
    m_status->setVisible(status.has_value());
    m_statusIcon->setVisible(status.has_value());
    if (status) {
        const QColor colour = state.is<ReportSendState::Sent>() ? PanelStyle::green() : PanelStyle::orange();
        // The clock belongs to the line about a kept report. Once the no-mail sentence replaces
        // that line, Kept gets the warning triangle, as TurnedDown does; Sent has the green check
        // mark.
        const bool waits = state.is<ReportSendState::Kept>() && mail != Feedback::MailHandOffState::notTaken;
        const QString symbol = state.is<ReportSendState::Sent>() ? QStringLiteral("checkmark.circle.fill")
                               : waits                           ? QStringLiteral("clock.arrow.circlepath")
                                                                 : QStringLiteral("exclamationmark.triangle");
        m_statusIcon->setPixmap(AISymbols::pixmap(symbol, colour, m_status->fontMetrics().height(), devicePixelRatioF()));
        m_status->setText(*status);
        QPalette tinted = m_status->palette();
        tinted.setColor(QPalette::WindowText, colour);
        m_status->setPalette(tinted);
    }
}

// Qt sends both Escape and the window's close button through here. QDialog::reject() is
// deliberately not called: the reporter is told instead, and the sheet stays up until the offer is
// ended from there.
void CrashReportSheet::reject()
{
    const ReportSendState &state = m_reporter.sendState();
    // Staying open lets the sheet show the outcome when the reporter's state changes.
    if (state.is<ReportSendState::Sending>())
        return;
    if (state.is<ReportSendState::Editing>())
        m_reporter.dontSend();
    else
        m_reporter.close();
}

void CrashReportSheet::install(ViewHost &host, CrashReporter &reporter, const ThemePalette &palette)
{
    host.addSheetView(QString::fromLatin1(CrashReporter::sheetID), [&reporter, &palette](QWidget *parent) -> QDialog * {
        // The sheet can be asked for when no report is waiting; null then means there is nothing
        // to show, and the dereference below relies on this test.
        if (!reporter.pending())
            return nullptr;
        return new CrashReportSheet(reporter, *reporter.pending(), palette, parent);
    });
}
