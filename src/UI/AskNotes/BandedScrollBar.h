#pragma once

#include <QScrollBar>

// A scroll bar that looks like the style's own but paints itself in horizontal bands of a few dozen rows. Qt's
// raster engine hands every fill taller than about a hundred rows to its global thread pool and waits for it;
// a bar that moves with a streaming answer repaints its whole height on every update, and on a busy machine
// the window then waits dozens of times per update for pool threads to be scheduled. Bands stay below that
// size, so the bar paints on the GUI thread alone, pixel for pixel as the stock bar. While the pointer is over
// it or a button is held, it paints as the stock bar does, so hover and pressed looks are the style's.
// Thread: main only. Failure: none.
class BandedScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit BandedScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // The most rows painted at once.
    static constexpr int bandRows = 64;

protected:
    void paintEvent(QPaintEvent *event) override;
};
