/*
 * Builds the feedback dialog as a view over a shared card. Clicks and typing are written to the
 * card, and its signals run refresh(), which sets the chips, the status line and the buttons from
 * what the card then says. Chips feed back into this: setting one from refresh() can fire its
 * toggled handler, which calls refresh() again, and the recursion ends because setChecked() emits
 * nothing once a chip already matches. The message box stands apart: it is filled once and
 * afterwards just read.
 */
#include "UI/Feedback/FeedbackSheet.h"

#include "App/Feedback/FeedbackCard.h"
#include "App/Feedback/FeedbackFeature.h"
#include "UI/Heading.h"
#include "UI/ViewHost.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The column takes ownership of the new row through addLayout(), so callers fill the returned
// layout but must not delete it.
QHBoxLayout *rowBelow(QBoxLayout *column)
{
    auto *layout = new QHBoxLayout;
    layout->setSpacing(8);
    column->addLayout(layout);
    return layout;
}

} // namespace

FeedbackSheet::FeedbackSheet(std::shared_ptr<FeedbackCard> card, QWidget *parent)
    : QDialog(parent), m_card(std::move(card))
{
    // Blocks the parent window alone, and is set here because a change of modality has no effect
    // on a dialog already on screen.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Feedback"));
    setObjectName(QStringLiteral("feedbackSheet"));
    setFixedWidth(440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto *title = heading(QStringLiteral("Feedback"), this);
    QFont titleFont = title->font();
    // Scaled from the heading's own size, so it follows the user's font: a 12 point heading gives
    // a 15 point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    column->addWidget(title);

    column->addWidget(heading(QStringLiteral("How easy is Velt to use?"), this));
    QHBoxLayout *ratings = rowBelow(column);
    // Chips are appended in the order of ratings(), and refresh() pairs the two lists by index, so
    // neither may be reordered or filtered without the other. The value is captured by copy
    // because the loop variable is gone when a chip is clicked.
    for (const FeedbackCard::Choice &choice : FeedbackCard::ratings()) {
        QPushButton *button = chip(QStringLiteral("%1 %2").arg(choice.value).arg(choice.label),
                                   QStringLiteral("rating%1").arg(choice.value),
                                   [this, value = choice.value] { m_card->setRating(value); });
        ratings->addWidget(button);
        m_ratingChips.append(button);
    }
    ratings->addStretch();

    column->addWidget(heading(QStringLiteral("Found a bug?"), this));
    QHBoxLayout *bug = rowBelow(column);
    // No button group makes Yes and No exclude each other. Choosing one changes the card, and
    // refresh() then unchecks the other.
    m_yes = chip(QStringLiteral("Yes"), QStringLiteral("bugYes"), [this] { m_card->setHasBug(true); });
    m_no = chip(QStringLiteral("No"), QStringLiteral("bugNo"), [this] { m_card->setHasBug(false); });
    bug->addWidget(m_yes);
    bug->addWidget(m_no);
    bug->addStretch();

    column->addWidget(heading(QStringLiteral("Anything to tell us?"), this));
    m_message = new QPlainTextEdit(this);
    m_message->setObjectName(QStringLiteral("feedbackMessage"));
    m_message->setAccessibleName(QStringLiteral("Anything to tell us?"));
    m_message->setFixedHeight(90);
    // Filled before textChanged is connected, so the card's own text isn't written back to it.
    // refresh() leaves this box alone, since setting its text again would move the cursor while
    // the user types.
    m_message->setPlainText(m_card->message());
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] { m_card->setMessage(m_message->toPlainText()); });
    column->addWidget(m_message);

    auto *note = new QLabel(QStringLiteral("It includes the app and Linux versions and your AI's name, never your "
                                           "notes, files or keys."),
                            this);
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("feedbackStatus"));
    m_status->setWordWrap(true);
    column->addWidget(m_status);

    QHBoxLayout *buttons = rowBelow(column);
    m_email = new QPushButton(QStringLiteral("Send by email instead"), this);
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setObjectName(QStringLiteral("feedbackCopy"));
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_send = new QPushButton(QStringLiteral("Send"), this);
    m_send->setObjectName(QStringLiteral("feedbackSend"));
    // Keeps Enter from going to whichever button has the focus; refresh() names Send or Done as
    // the default.
    for (QPushButton *button : {m_email, m_copy, m_done, m_cancel, m_send})
        button->setAutoDefault(false);
    buttons->addWidget(m_email);
    buttons->addWidget(m_copy);
    buttons->addStretch();
    buttons->addWidget(m_done);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);
    // The sheet closes once a mail program took the mail; until then it stays, so nothing is lost.
    connect(m_email, &QPushButton::clicked, this, [this] { m_card->emailInstead(); });
    connect(m_card.get(), &FeedbackCard::mailed, this, &QDialog::accept);
    connect(m_copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(Feedback::copyText(m_card->mail())); });
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_send, &QPushButton::clicked, this, [this] { m_card->send(); });

    // The card can outlive the sheet, so the sheet is the receiver here: Qt drops these
    // connections when it is destroyed, and a late result of a send then reaches no dead widget.
    connect(m_card.get(), &FeedbackCard::answersChanged, this, &FeedbackSheet::refresh);
    connect(m_card.get(), &FeedbackCard::stateChanged, this, &FeedbackSheet::refresh);
    connect(m_card.get(), &FeedbackCard::mailStateChanged, this, &FeedbackSheet::refresh);
    // Draws the first state, and has to come last: the widget pointers have no initial values, and
    // refresh() uses those of the chips, the status line and the buttons.
    refresh();
}

FeedbackSheet::~FeedbackSheet() = default;

QPushButton *FeedbackSheet::chip(const QString &text, const QString &name, std::function<void()> choose)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setCheckable(true);
    // Every road that checks a chip answers with it: a click, the keyboard, or assistive technology's toggle,
    // which emits no click. A chip unchecked by itself is checked again: an answer changes, it is never cleared.
    connect(button, &QPushButton::toggled, this, [this, choose = std::move(choose)](bool on) {
        // The answer is stored before the redraw; the other way round, refresh() would still find
        // the old answer and uncheck the chip just chosen. Going from 2 to 3 stores 3, then
        // refresh() unchecks chip 2, whose own handler merely redraws. Clicking 3 again unchecks
        // it, refresh() checks it once more, and 3 is stored a second time.
        if (on)
            choose();
        refresh();
    });
    button->setAutoDefault(false);
    button->setFlat(true);
    // The selected chip in the accent's tint with its border, the others a faint fill.
    button->setStyleSheet(QStringLiteral(
        "QPushButton { padding: 5px 10px; border-radius: 7px; border: 1px solid transparent;"
        " background: rgba(128, 128, 128, 26); }"
        "QPushButton:checked { font-weight: 600; border-color: palette(highlight);"
        " background: rgba(128, 128, 255, 51); }"));
    // Wide enough for its selected (semibold) text, so that choosing a chip never cuts its label.
    QFont selected = button->font();
    selected.setWeight(QFont::DemiBold);
    // The style sheet's padding and border take 2 × 10 + 2 × 1 = 22 pixels across, which the 24
    // covers: a text 60 pixels wide gives a minimum of 84. Wider padding needs a larger number
    // here.
    button->setMinimumWidth(QFontMetrics(selected).horizontalAdvance(text) + 24);
    return button;
}

// Reads everything from the card and keeps nothing between calls, so it may run nested, as it does
// when a chip it sets calls back into it.
void FeedbackSheet::refresh()
{
    const FeedbackCard &card = *m_card;
    for (int i = 0; i < m_ratingChips.size(); ++i)
        m_ratingChips[i]->setChecked(card.rating() == FeedbackCard::ratings()[i].value);
    // Compared with true and with false separately, not one as the negation of the other, so an
    // answer that equals neither leaves both chips unchecked.
    m_yes->setChecked(card.hasBug() == true);
    m_no->setChecked(card.hasBug() == false);

    const ReportSendState &state = card.state();
    const bool canMail = state.is<ReportSendState::Kept>() || state.is<ReportSendState::TurnedDown>();
    // Needs both halves, so that a mail state left over from an earlier attempt says nothing while
    // the form is being edited or sent.
    const bool notMailed = canMail && card.mailState() == Feedback::MailHandOffState::notTaken;
    QString status;
    QString colour;
    // Tested first because the send state is still Kept or TurnedDown at this point, and its own
    // branch would hide the sentence about the mail. Editing and Sending match no branch, which
    // leaves the text empty and the line hidden.
    if (notMailed) {
        status = QStringLiteral("⚠ ") + Feedback::noMailAppSentence();
        colour = QStringLiteral("#d9822b");
    } else if (state.is<ReportSendState::Sent>()) {
        status = QStringLiteral("✓ Sent — thanks!");
        colour = QStringLiteral("#2e9d49");
    } else if (state.is<ReportSendState::Kept>()) {
        status = QStringLiteral("Couldn't send it right now. Velt will try again by itself.");
        colour = QStringLiteral("#d9822b");
    } else if (const auto *down = std::get_if<ReportSendState::TurnedDown>(&state.value)) {
        status = QStringLiteral("⚠ ") + down->sentence;
        colour = QStringLiteral("#d9822b");
    }
    m_status->setText(status);
    // With no colour the style sheet is emptied, which removes the tint of an earlier outcome.
    m_status->setStyleSheet(colour.isEmpty() ? QString() : QStringLiteral("color: %1;").arg(colour));
    m_status->setVisible(!status.isEmpty());

    // Not the same set as canMail. Kept is finished and still offers e-mail, so it shows that and
    // Done. TurnedDown offers e-mail but isn't finished, so Cancel and Send remain for another
    // try. Sent shows Done alone.
    const bool finished = state.is<ReportSendState::Sent>() || state.is<ReportSendState::Kept>();
    m_email->setVisible(canMail);
    m_email->setEnabled(card.mailState() != Feedback::MailHandOffState::waiting);
    m_copy->setVisible(notMailed);
    m_done->setVisible(finished);
    m_cancel->setVisible(!finished);
    m_send->setVisible(!finished);
    m_send->setText(state.is<ReportSendState::Sending>() ? QStringLiteral("Sending…") : QStringLiteral("Send"));
    // The card decides whether a send is allowed; the label above changes the wording and doesn't
    // disable anything.
    m_send->setEnabled(card.canSend());
    (finished ? m_done : m_send)->setDefault(true);
}

namespace FeedbackViews {

// The feature is captured by reference and must outlive the host's use of this view. The card is
// fetched when a sheet is built, not at registration.
void install(ViewHost &host, FeedbackFeature &feature)
{
    host.addSheetView(FeedbackFeature::sheetID(),
                      [&feature](QWidget *parent) { return new FeedbackSheet(feature.newCard(), parent); });
}

} // namespace FeedbackViews
