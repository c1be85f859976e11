/*
 * Lays out a sheet that shows an e-mail, starts the mail program on request and reacts to how that
 * went. `buildMailSheet` makes the widgets and returns the ones that change later; the constructor
 * keeps them and connects Open Email. A click then runs through `openEmail`,
 * `handOverToMailProgram`, `handOverEnded` and `endMailHandOver`, with `m_handingOver` set from
 * the start of the program until its answer. The text isn't stored: it is asked of the controller
 * again for each show and each copy.
 */
#include "UI/ConnectAI/HelpEmailPreview.h"

#include "AI/Setup/AISetupController.h"
#include "Platform/ProgramHandOver.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/StepBoxes.h"
#include "UI/WrappedLabel.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

HelpEmailPreview::HelpEmailPreview(AISetupController &setup, const ThemePalette &palette, QWidget *parent, HelpMailProgram mail)
    : QDialog(parent), m_setup(setup), m_mail(std::move(mail))
{
    setObjectName(QStringLiteral("helpEmailPreview"));
    // The text callback already runs inside this call, while `m_preview` and the other parts are
    // still unset, so `previewText` may use only what the initialiser list has set, here
    // `m_setup`.
    const MailSheetParts parts =
        buildMailSheet(this, palette,
                       QStringLiteral("This opens an email to ") + AISetupController::supportAddress() +
                           QStringLiteral(" in your mail app. Here is exactly what it contains — never "
                                          "your keys or your notes. You can edit it before sending."),
                       noMailAppSentence(), 240, [this] { return previewText(); });
    m_preview = parts.preview;
    m_problem = parts.problem;
    m_copy = parts.copy;
    m_open = parts.open;
    connect(m_open, &QPushButton::clicked, this, &HelpEmailPreview::openEmail);
}

// `text` is called once here to fill the preview, and a copy of it stays in the Copy button's
// handler. Whatever it captures must therefore live as long as the sheet does.
MailSheetParts buildMailSheet(QDialog *sheet, const ThemePalette &palette, const QString &intro, const QString &noMailApp,
                              int previewHeight, std::function<QString()> text)
{
    sheet->setWindowTitle(QStringLiteral("Get help"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedWidth(520);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto *title = new SymbolLine(QStringLiteral("envelope"), PanelStyle::weighted(PanelStyle::font(1.25), 1.0, true), sheet);
    title->setText(QStringLiteral("Get help"));
    title->setColour(QColor::fromRgb(QRgb(palette.text)));
    auto *introLabel = new WrappedLabel(intro, sheet);
    introLabel->setObjectName(QStringLiteral("helpEmailIntro"));
    introLabel->setTextFormat(Qt::PlainText);

    MailSheetParts parts;
    parts.preview = new QPlainTextEdit(sheet);
    parts.preview->setObjectName(QStringLiteral("helpEmailText"));
    parts.preview->setAccessibleName(QStringLiteral("The e-mail"));
    parts.preview->setReadOnly(true);
    parts.preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    parts.preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    parts.preview->setFixedHeight(previewHeight);
    // Tab leaves the read-only text for the buttons.
    parts.preview->setTabChangesFocus(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(PanelStyle::callout().pointSizeF());
    parts.preview->setFont(mono);
    parts.preview->document()->setDocumentMargin(10);
    parts.preview->setPlainText(text());

    parts.problem = new WrappedLabel(noMailApp, sheet);
    parts.problem->setObjectName(QStringLiteral("noMailApp"));
    parts.problem->setTextFormat(Qt::PlainText);
    PanelStyle::recolour(parts.problem, PanelStyle::orange().darker(130));
    // Stays hidden, like Copy below, until `endMailHandOver` is told that the hand-over failed.
    parts.problem->setVisible(false);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    cancel->setObjectName(QStringLiteral("helpEmailCancel"));
    // A focused auto-default button would take Return for itself. With this off for Cancel and
    // Copy, Return stays with Open Email, the sheet's default.
    cancel->setAutoDefault(false);
    parts.copy = new QPushButton(QStringLiteral("Copy"), sheet);
    parts.copy->setObjectName(QStringLiteral("helpEmailCopy"));
    parts.copy->setAutoDefault(false);
    parts.copy->setVisible(false);
    parts.open = PanelStyle::accentButton(QStringLiteral("Open Email"), palette, sheet);
    parts.open->setObjectName(QStringLiteral("openEmail"));
    parts.open->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(parts.copy);
    buttons->addWidget(parts.open);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    // Calls `text` at the click instead of reading the preview, so the clipboard gets the e-mail
    // as it stands then. The sheet is the connection's context, which ends the handler with the
    // sheet.
    QObject::connect(parts.copy, &QPushButton::clicked, sheet, [text] {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text());
    });

    column->addWidget(title);
    column->addWidget(introLabel);
    column->addWidget(parts.preview);
    column->addWidget(parts.problem);
    column->addLayout(buttons);
    return parts;
}

// Runs while the sheet's child objects still exist: QObject's own destructor deletes them only
// after this body.
HelpEmailPreview::~HelpEmailPreview() { letProgramsOutlive(this); }

QString HelpEmailPreview::noMailAppSentence()
{
    static const QString text = QStringLiteral("No mail app took the e-mail. Copy it instead.");
    return text;
}

// A subject "Help" with the body "Hello" gives "Subject: Help", an empty line, then "Hello".
QString HelpEmailPreview::previewText() const
{
    const AISetupController::HelpEmail mail = m_setup.helpEmail();
    return QStringLiteral("Subject: ") + mail.subject + QStringLiteral("\n\n") + mail.body;
}

// A spontaneous show, such as the window system restoring a minimised window, skips the refill,
// which would reset the reader's selection.
void HelpEmailPreview::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The e-mail is the controller's at the moment the sheet shows, not when it was made.
    if (!event->spontaneous())
        m_preview->setPlainText(previewText());
}

void HelpEmailPreview::openEmail()
{
    // The address is built by the controller at the click, not from the preview. An empty one
    // closes the sheet as accepted without starting a program; a click during a running hand-over
    // is ignored.
    const QUrl url = m_setup.helpMailURL();
    if (url.isEmpty() || m_handingOver) {
        if (url.isEmpty())
            accept();
        return;
    }
    // Set before the program is started: `handOverEnded` drops any answer that finds this false,
    // so one arriving at once would be lost and the button would stay disabled.
    m_handingOver = true;
    m_open->setEnabled(false);
    handOverToMailProgram(this, m_mail, url, [this](bool taken) { handOverEnded(taken); });
}

void HelpEmailPreview::handOverEnded(bool taken)
{
    // Decided once: by the program's end, or by its still running when the wait is over.
    if (!m_handingOver)
        return;
    // Cleared before the sheet is updated, so a second answer does nothing and Open Email can
    // start a new attempt after a failure.
    m_handingOver = false;
    // The braces fill `MailSheetParts` by position, so this order has to match its fields:
    // preview, problem, copy, open.
    endMailHandOver(this, {m_preview, m_problem, m_copy, m_open}, taken);
}

void handOverToMailProgram(QObject *owner, const HelpMailProgram &mail, const QUrl &url,
                           std::function<void(bool taken)> ended)
{
    // Full encoding keeps spaces and line breaks in the address as percent codes, so it goes over
    // as one plain argument.
    handOverToProgram(mail.program, {url.toString(QUrl::FullyEncoded)}, mail.failsWithin,
                      mail.clock ? *mail.clock : Clock::system(), owner, std::move(ended));
}

void endMailHandOver(QDialog *sheet, const MailSheetParts &parts, bool taken)
{
    // Enabled again on both outcomes, so a failed attempt can be repeated from the same sheet.
    parts.open->setEnabled(true);
    if (taken) {
        sheet->accept();
        return;
    }
    parts.problem->setVisible(true);
    parts.copy->setVisible(true);
    parts.copy->setFocus(Qt::OtherFocusReason);
}
