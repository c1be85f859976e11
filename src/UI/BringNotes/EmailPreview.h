#pragma once

#include "UI/ConnectAI/HelpEmailPreview.h"

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
struct ThemePalette;

// How the help e-mail reaches a mail app: the desktop's opener first, then the mail program with the
// mailto address. A hand-over that neither takes is a failure, never a sent e-mail.
struct MailHandOver {
    std::function<bool(const QUrl &)> openUrl; // none: the desktop's (QDesktopServices)
    HelpMailProgram program;
};

// The sheet that shows word for word the e-mail "Get help" would open in the user's mail app, with the intro
// saying it holds none of their notes or keys. "Open Email" (Return) hands the same subject and body over as a
// mailto address and closes; when no mail app opens it, the sheet stays with the sentence saying where to send
// the text and a Copy button. "Cancel" and Escape close it and open nothing.
// Thread: main thread only. Failure: a failed hand-over is `noMailAppSentence(address)` in the sheet.
class EmailPreview : public QDialog {
    Q_OBJECT
public:
    EmailPreview(const QString &subject, const QString &text, const QString &intro, const QString &address,
                 const ThemePalette &palette, QWidget *parent = nullptr, MailHandOver mail = {});
    ~EmailPreview() override;

    static QString noMailAppSentence(const QString &address);
    // "Subject: …", a blank line and the body: what the preview shows and what Copy copies.
    QString previewText() const;
    // The mailto address "Open Email" hands over.
    QUrl link() const;
    QLabel *problem() const { return m_problem; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *copyButton() const { return m_copy; }

private:
    void openEmail();
    void handOverEnded(bool taken);

    QString m_subject;
    QString m_text;
    QString m_address;
    MailHandOver m_mail;
    QPlainTextEdit *m_preview;
    QLabel *m_problem;
    QPushButton *m_copy;
    QPushButton *m_open;
    bool m_handingOver = false;
};
