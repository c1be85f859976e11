#pragma once

#include <QFrame>

class FindBar;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The find bar over the open page, bound to its headless state: a find row and, when asked, a replace row.
// Escape and "Done" close it; it takes the focus each time it comes into view.
// Thread: main thread only. Failure: none.
class FindBarView : public QFrame {
    Q_OBJECT
public:
    explicit FindBarView(FindBar &bar, QWidget *parent = nullptr);

    QLineEdit *findField() const { return m_find; }
    QLineEdit *replaceField() const { return m_replace; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showState();
    void showStatus();

    FindBar &m_bar;
    QLineEdit *m_find;
    QLabel *m_status;
    QToolButton *m_previous;
    QToolButton *m_next;
    QToolButton *m_case;
    QToolButton *m_replaceToggle;
    QWidget *m_replaceRow;
    QLineEdit *m_replace;
    QPushButton *m_replaceOne;
    QPushButton *m_replaceAll;
};
