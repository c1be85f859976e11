#pragma once

#include <QWidget>

struct ThemePalette;

// The states of a row in a rail of steps.
enum class RailState { current, done, ahead };

// The circle before a rail row: the step's number, or a drawn tick once it is done (a tick from a font needs a
// colour emoji many desktops lack, and showed as an empty box). Each look is drawn once and kept in the pixmap
// cache, as the rails repaint their rows on every step.
// Thread: main thread only. Failure: none; a theme without the tick's icon gives a dot.
class RailMarker : public QWidget {
    Q_OBJECT
public:
    // `palette` is the window's, which changes in place with the theme.
    RailMarker(const ThemePalette &palette, RailState state, int number, QWidget *parent = nullptr);
    void setState(RailState state);
    RailState state() const { return m_state; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void draw(QPainter &p) const;

    const ThemePalette &m_palette;
    RailState m_state;
    int m_number;
};
