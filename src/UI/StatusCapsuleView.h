#pragma once

#include <QFrame>

class Messages;
class QLabel;
class QToolButton;

// The status sentence as a capsule floating over the bottom of the window's columns, never an empty strip. A
// sentence that stays until dismissed (about the user's pages, or one to be seen) carries a close button.
// Thread: main thread only. Failure: none.
class StatusCapsuleView : public QFrame {
    Q_OBJECT
public:
    StatusCapsuleView(Messages &messages, QWidget *parent);

    QString text() const;
    QToolButton *closeButton() const { return m_close; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void place();

    Messages &m_messages;
    QLabel *m_label = nullptr;
    QToolButton *m_close = nullptr;
};
