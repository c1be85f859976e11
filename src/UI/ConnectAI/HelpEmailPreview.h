#pragma once

#include "Platform/Clock.h"

#include <QDialog>
#include <QUrl>
#include <chrono>
#include <functional>

class AISetupController;
class QLabel;
class QPlainTextEdit;
class QPushButton;
struct ThemePalette;

// The program given the help e-mail's mailto address as its one argument, and how long it may take to fail
// before the hand-over counts as taken.
struct HelpMailProgram {
    QString program = QStringLiteral("xdg-email");
    std::chrono::milliseconds failsWithin{3000};
    Clock *clock = nullptr; // none: the system's
};

// The parts both help-mail sheets share, laid out in `sheet`: the title, the intro, the preview of `text` (also
// what Copy copies), the hidden no-mail-app line and the Cancel / Copy / Open Email row. Open Email does
// nothing until the caller connects it.
struct MailSheetParts {
    QPlainTextEdit *preview = nullptr;
    QLabel *problem = nullptr;
    QPushButton *copy = nullptr;
    QPushButton *open = nullptr;
};
MailSheetParts buildMailSheet(QDialog *sheet, const ThemePalette &palette, const QString &intro, const QString &noMailApp,
                              int previewHeight, std::function<QString()> text);

// Starts `mail`'s program with the address (`handOverToProgram`). `ended` is told once: true when the program
// ended well or still runs after `failsWithin`, false when it couldn't start or ended with an error.
void handOverToMailProgram(QObject *owner, const HelpMailProgram &mail, const QUrl &url,
                           std::function<void(bool taken)> ended);
// Closes the sheet when the mail app took the e-mail; otherwise it stays with the no-mail-app line and Copy.
void endMailHandOver(QDialog *sheet, const MailSheetParts &parts, bool taken);

// The sheet that shows the exact help e-mail before it goes to the user's mail program: the subject and body
// as the controller builds them, keys already removed. "Open Email" hands the mailto address to the mail
// program; when none takes it, the sheet stays and offers to copy the text instead, so nothing is lost.
// Thread: main thread only. Failure: a mail program that can't start or ends with an error is shown as
// `noMailAppSentence`, never as sent.
class HelpEmailPreview : public QDialog {
    Q_OBJECT
public:
    HelpEmailPreview(AISetupController &setup, const ThemePalette &palette, QWidget *parent = nullptr, HelpMailProgram mail = {});
    ~HelpEmailPreview() override;

    static QString noMailAppSentence();
    // "Subject: …", a blank line and the body, as shown and as copied.
    QString previewText() const;
    QLabel *problem() const { return m_problem; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *openButton() const { return m_open; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void openEmail();
    void handOverEnded(bool taken);

    AISetupController &m_setup;
    HelpMailProgram m_mail;
    QPlainTextEdit *m_preview;
    QLabel *m_problem;
    QPushButton *m_copy;
    QPushButton *m_open;
    bool m_handingOver = false;
};
