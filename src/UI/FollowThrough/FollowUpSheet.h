#pragma once

#include "AI/FollowThrough/FollowUpDrafter.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct ThemePalette;

// The "followUp" sheet: the draft's recipients, subject and body to edit, then "Open in Mail" (the user's
// mail program gets a new message), "Copy" or "Cancel". Edits change only the sheet's copy; a hand-over the
// mail program refuses leaves them in place beside the sentence that says so.
// Thread: main only. Failure: none of its own; the drafter's hand-over problem is shown under the body.
class FollowUpSheet : public QDialog {
    Q_OBJECT
public:
    FollowUpSheet(FollowUpDrafter &drafter, FollowUpDraft draft, const ThemePalette &palette,
                  QWidget *parent = nullptr);

    // The draft as the sheet holds it now: its To field split into addresses.
    FollowUpDraft edited() const;

    static const QString &note();

public Q_SLOTS:
    void reject() override;

private:
    void refresh();

    FollowUpDrafter &m_drafter;
    FollowUpDraft m_draft;
    QLineEdit *m_to;
    QLineEdit *m_subject;
    QPlainTextEdit *m_body;
    QLabel *m_problem;
    QPushButton *m_open;
};
