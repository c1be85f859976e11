#pragma once

#include <QFrame>
#include <QPointer>

class MeetingPrompt;
class QLabel;
class QPushButton;
class WindowState;

// The card at the top of the window while a meeting is offered: what is starting, who is in it (or what
// recording does), "Not Now" and "Record". Its texts come from the invitation, so they show as plain text, one
// line each and cut short. It keeps no state: it follows the prompt's `pending`, and the buttons are the
// prompt's own answers.
// Thread: main thread only. Failure: none; the prompt reports what its answers can't do.
class MeetingPromptBanner : public QFrame {
    Q_OBJECT
public:
    static constexpr int widest = 560;
    // The most of an invitation's text shown; two lines of the card hold less.
    static constexpr qsizetype longestText = 160;

    explicit MeetingPromptBanner(WindowState &window, QWidget *parent = nullptr);

    // The prompt it shows, once the meetings feature has made it.
    void setPrompt(MeetingPrompt *prompt);

    QLabel *headline() const { return m_headline; }
    QLabel *detail() const { return m_detail; }
    QPushButton *recordButton() const { return m_record; }
    QPushButton *notNowButton() const { return m_notNow; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();
    void applyPalette();

    WindowState &m_window;
    QPointer<MeetingPrompt> m_prompt;
    QLabel *m_symbol = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_detail = nullptr;
    QPushButton *m_notNow = nullptr;
    QPushButton *m_record = nullptr;
};
