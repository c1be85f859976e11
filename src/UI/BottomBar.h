#pragma once

#include <QWidget>

class QHBoxLayout;

// The thin strip under the columns, with two places for what features put there: the start (the recorder's
// status, once recording exists) and the end (the feedback button). Thread: main thread only. Failure: none.
class BottomBar : public QWidget {
    Q_OBJECT
public:
    explicit BottomBar(QWidget *parent = nullptr);

    // The bar owns the view from then on; views in one place stand in the order added.
    void addAtStart(QWidget *view);
    void addAtEnd(QWidget *view);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_layout;
    int m_startCount = 0;
};
