/*
 * Lets the user edit a drafted email and hand it to the mail program or the clipboard. The widgets
 * hold the edits, and edited() gathers them into a new draft only when one is needed. Progress and
 * problems come back through the drafter's handOverChanged signal to refresh, while closing the
 * sheet goes through reject, which clears the drafter's draft.
 */
#include "UI/FollowThrough/FollowUpSheet.h"

#include "App/Core/ThemePalette.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The draft is taken by value and moved into the sheet, so the sheet keeps its own text even after
// the drafter's draft is cleared.
FollowUpSheet::FollowUpSheet(FollowUpDrafter &drafter, FollowUpDraft draft, const ThemePalette &palette,
                             QWidget *parent)
    : QDialog(parent), m_drafter(drafter), m_draft(std::move(draft))
{
    setObjectName(QStringLiteral("followUpSheet"));
    setWindowTitle(QStringLiteral("Follow-up email"));
    setFixedWidth(620);
    const QColor accent = PanelStyle::colour(palette.accent);
    const QColor secondary = PanelStyle::colour(palette.secondary);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    QFont titleFont = PanelStyle::font(1.35);
    titleFont.setWeight(QFont::DemiBold);
    auto *icon = new QLabel(this);
    // The icon is as tall as a line of the title font, and the device pixel ratio is passed so
    // that it can be drawn sharply on high-density screens.
    icon->setPixmap(AISymbols::pixmap(QStringLiteral("envelope"), accent, QFontMetrics(titleFont).height(),
                                      devicePixelRatioF()));
    heading->addWidget(icon);
    QLabel *title = PanelStyle::label(QStringLiteral("Follow-up email"), titleFont, accent, this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    heading->addWidget(title, 1);
    stack->addLayout(heading);

    auto *form = new QFrame(this);
    form->setObjectName(QStringLiteral("followUpForm"));
    form->setFrameShape(QFrame::StyledPanel);
    auto *fields = new QFormLayout(form);
    fields->setContentsMargins(12, 10, 12, 10);
    // The recipients become one line of text here, and edited() splits that line again, so the
    // separator has to be one that splitRecipients understands.
    m_to = new QLineEdit(m_draft.to.join(QStringLiteral(", ")), form);
    m_to->setObjectName(QStringLiteral("followUpTo"));
    m_to->setPlaceholderText(QStringLiteral("name@company.com, …"));
    fields->addRow(QStringLiteral("To"), m_to);
    // These people have no address on the page, so they are listed for information and are not put
    // into the To field.
    if (!m_draft.alsoMentioned.isEmpty()) {
        QLabel *also = PanelStyle::label(QStringLiteral("Also on the page, without an email there: ")
                                     + m_draft.alsoMentioned.join(QStringLiteral(", ")),
                                 PanelStyle::caption(), secondary, form);
        also->setObjectName(QStringLiteral("followUpAlsoMentioned"));
        fields->addRow(also);
    }
    m_subject = new QLineEdit(m_draft.subject, form);
    m_subject->setObjectName(QStringLiteral("followUpSubject"));
    fields->addRow(QStringLiteral("Subject"), m_subject);
    // The height is fixed, so it has to allow for the optional row: 110 for the two fields alone,
    // 140 with the "also mentioned" line.
    form->setFixedHeight(m_draft.alsoMentioned.isEmpty() ? 110 : 140);
    stack->addWidget(form);

    m_body = new QPlainTextEdit(m_draft.body, this);
    m_body->setObjectName(QStringLiteral("followUpBody"));
    m_body->setMinimumHeight(320);
    m_body->setFrameShape(QFrame::NoFrame);
    // The colours are written into the style sheet when the sheet is built, so a later theme
    // change does not reach an open one.
    m_body->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; color: %2; border-radius: 8px; padding: 8px; }")
            .arg(ThemePalette::cssHex(palette.card), ThemePalette::cssHex(palette.text)));
    stack->addWidget(m_body, 1);

    QLabel *noteLabel = PanelStyle::label(note(), PanelStyle::caption(), secondary, this);
    noteLabel->setObjectName(QStringLiteral("followUpNote"));
    stack->addWidget(noteLabel);
    m_problem = PanelStyle::label(QString(), PanelStyle::caption(), PanelStyle::orange(), this);
    m_problem->setObjectName(QStringLiteral("followUpProblem"));
    stack->addWidget(m_problem);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    auto *copy = new QPushButton(QStringLiteral("Copy"), this);
    copy->setObjectName(QStringLiteral("followUpCopy"));
    copy->setAutoDefault(false);
    m_open = PanelStyle::accentButton(QStringLiteral("Open in Mail"), palette, this);
    m_open->setObjectName(QStringLiteral("followUpOpen"));
    // Return in the To or Subject field presses this button. Cancel and Copy have auto-default
    // turned off, so they do not take over that role when they get the focus.
    m_open->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(copy);
    buttons->addStretch(1);
    buttons->addWidget(m_open);
    stack->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &FollowUpSheet::reject);
    // Copy reads the widgets at the moment of the click and takes the subject and the body,
    // without the recipients.
    connect(copy, &QPushButton::clicked, this,
            [this] { m_drafter.copy(m_subject->text(), m_body->toPlainText()); });
    connect(m_open, &QPushButton::clicked, this, [this] { m_drafter.openInMail(edited()); });
    connect(&m_drafter, &FollowUpDrafter::handOverChanged, this, &FollowUpSheet::refresh);
    refresh();
}

const QString &FollowUpSheet::note()
{
    static const QString text =
        QStringLiteral("Opens a new message in your mail app for you to check and send. Velt never sends email.");
    return text;
}

// Starts from the stored draft so that parts with no field to edit, such as alsoMentioned, are
// carried over unchanged. m_draft itself stays as it was.
FollowUpDraft FollowUpSheet::edited() const
{
    FollowUpDraft out = m_draft;
    out.to = FollowUpDrafter::splitRecipients(m_to->text());
    out.subject = m_subject->text();
    out.body = m_body->toPlainText();
    return out;
}

// Cancel, Escape and the window's close button all end up here, because QDialog routes each of
// them through reject.
void FollowUpSheet::reject()
{
    // Closing the sheet is "Cancel": the draft goes with it.
    m_drafter.setDraft(std::nullopt);
    QDialog::reject();
}

void FollowUpSheet::refresh()
{
    // An empty optional hides the line altogether, so no blank row is left under the note.
    const std::optional<QString> &problem = m_drafter.handOverProblem();
    m_problem->setText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
    // The button stays off while a hand-over is running, so a second click cannot start another,
    // and comes back when it ends, whether or not there was a problem.
    m_open->setEnabled(!m_drafter.isHandingOver());
}
