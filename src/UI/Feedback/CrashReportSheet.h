#pragma once

#include "App/Feedback/CrashReporter.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class ViewHost;
struct ThemePalette;

// The sheet that answers a crash report offer: what happened, the scrubbed text exactly as it would go, and
// Send, Always Send, Don't Send, or, after a failed or refused send, the e-mail way, and Copy when no mail
// program took it. It only shows the
// reporter's state and calls its operations; closing it any other way ends the offer as "Done" does.
// Thread: main thread only. Failure: none of its own; a send's outcome is the reporter's state.
class CrashReportSheet : public QDialog {
    Q_OBJECT
public:
    CrashReportSheet(CrashReporter &reporter, CrashReporter::Report report, const ThemePalette &palette,
                     QWidget *parent = nullptr);

    // Registers the sheet's view for the reporter's sheet.
    static void install(ViewHost &host, CrashReporter &reporter, const ThemePalette &palette);

    // Escape is "Don't Send" while asking, "Done" once answered, and nothing while the report is being sent.
    void reject() override;

private:
    void showState();

    CrashReporter &m_reporter;
    CrashReporter::Report m_report;
    QToolButton *m_disclosure = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_dontSend = nullptr;
    QPushButton *m_always = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_email = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_done = nullptr;
};
