/*
 * Shows a prepared e-mail in a dialog and hands it to a mail app as a mailto link. The desktop's
 * opener is tried first; if it refuses, the mail program is started and its outcome arrives later
 * in handOverEnded. m_handingOver marks that wait, so a second click starts nothing.
 */
#include "UI/BringNotes/EmailPreview.h"

#include "App/Import/BringNotesController.h"
#include "Platform/ProgramHandOver.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>

EmailPreview::EmailPreview(const QString &subject, const QString &text, const QString &intro, const QString &address,
                           const ThemePalette &palette, QWidget *parent, MailHandOver mail)
    : QDialog(parent), m_subject(subject), m_text(text), m_address(address), m_mail(std::move(mail))
{
    setObjectName(QStringLiteral("emailPreview"));
    // The parameter was moved from, so the member is tested. An empty std::function would throw
    // when called.
    if (!m_mail.openUrl)
        m_mail.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    const MailSheetParts parts =
        buildMailSheet(this, palette, intro, noMailAppSentence(address), 220, [this] { return previewText(); });
    m_preview = parts.preview;
    m_problem = parts.problem;
    m_copy = parts.copy;
    m_open = parts.open;
    connect(m_open, &QPushButton::clicked, this, &EmailPreview::openEmail);
    m_open->setFocus(Qt::OtherFocusReason);
}

// Runs while the child objects still exist, because QObject deletes them after this body.
EmailPreview::~EmailPreview() { letProgramsOutlive(this); }

QString EmailPreview::noMailAppSentence(const QString &address)
{
    return QStringLiteral("No mail app opened this. Copy the text above and send it to ") + address + u'.';
}

QString EmailPreview::previewText() const { return QStringLiteral("Subject: ") + m_subject + QStringLiteral("\n\n") + m_text; }

QUrl EmailPreview::link() const { return BringNotesController::Email{m_subject, m_text}.mailto(m_address); }

void EmailPreview::openEmail()
{
    if (m_handingOver)
        return;
    const QUrl url = link();
    if (!url.isValid() || url.isEmpty()) {
        accept();
        return;
    }
    if (m_mail.openUrl(url)) {
        accept();
        return;
    }
    // Set before the call, since handOverEnded ignores a result that arrives while the flag is
    // false.
    m_handingOver = true;
    m_open->setEnabled(false);
    handOverToMailProgram(this, m_mail.program, url, [this](bool taken) { handOverEnded(taken); });
}

void EmailPreview::handOverEnded(bool taken)
{
    // Decided once: by the program's end, or by its still running when the wait is over.
    if (!m_handingOver)
        return;
    m_handingOver = false;
    endMailHandOver(this, {m_preview, m_problem, m_copy, m_open}, taken);
}
