#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;
class SearchController;

// The search box above the page list: edits the search's text, records a submitted query among the recent
// searches, offers them again while empty, and takes the focus when the search asks for it.
// Thread: main thread only. Failure: none.
class SearchAllNotesField : public QWidget {
    Q_OBJECT
public:
    SearchAllNotesField(SearchController &search, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showTrailing();
    void showRecentMenu();
    void takeRequestedFocus(bool requested);

    SearchController &m_search;
    QLineEdit *m_edit;
    QToolButton *m_clear;
    QToolButton *m_recent;
};
