#pragma once

#include "AI/Backends/AIConnection.h"
#include "UI/AI/AIStatusPeers.h"

#include <QAbstractButton>
#include <QFrame>

#include <functional>

class AIDetailsLines;
class QPushButton;
class QVBoxLayout;

// A button whose face is the widgets laid out in it (a mark, a name, badges): it takes its size from them and
// draws only its hover, press and keyboard-focus backgrounds, so focus is always visible.
// Thread: main only. Failure: none.
class LaidOutButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit LaidOutButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Return presses it too, as it does a push button.
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

// The list of the user's AIs that the AI button opens: a row per AI with a check on the one in use (and its
// detail lines under it), "Connect Another AI…" and a link to the AI settings. A row picks in one click: an AI
// that is set up becomes the one in use, any other opens the Connect-AI window at its steps (or at the choice
// of options); either way the list closes.
// Thread: main only. Failure: none; an AI that isn't set up is never activated.
class AIPickerPopover : public QFrame {
    Q_OBJECT
public:
    // `close` dismisses the list; the host gives it.
    AIPickerPopover(const AIStatusPeers &peers, std::function<void()> close, QWidget *parent = nullptr);

    // Picks `connection`: true when it was set up and is now the AI in use; false after recording the start
    // request for its setup, when the caller opens the Connect-AI window.
    static bool pick(const AIConnection &connection, const AIStatusPeers &peers);
    // Records the start request at the choice of options and opens the Connect-AI window.
    static void connectAnother(const AIStatusPeers &peers);

    QList<QAbstractButton *> rows() const { return m_rows; }
    QAbstractButton *row(const AIConnection &connection) const;
    // None unless the AI in use is listed.
    AIDetailsLines *details() const { return m_details; }
    QPushButton *connectAnotherButton() const { return m_connect; }
    QPushButton *settingsLink() const { return m_settings; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fill();
    void choose(const AIConnection &connection);

    AIStatusPeers m_peers;
    std::function<void()> m_close;
    QVBoxLayout *m_list;
    QList<QAbstractButton *> m_rows;
    QList<AIConnection> m_listed;
    AIDetailsLines *m_details = nullptr;
    QPushButton *m_connect;
    QPushButton *m_settings;
};
