#pragma once

#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;
class WrappedLabel;
struct ThemePalette;

// The states of a row in a rail of steps.
enum class RailState { current, done, ahead };

// Current wins over done: the step the user is on never shows as finished.
RailState railStateOf(int index, int stepIndex, const QString &id, const QSet<QString> &completed);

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

// A row of a rail of steps: its marker and title, the current one highlighted and bold. Rows take no clicks and
// no focus; a screen reader hears "title: current step", "…: done" or "…: to do".
// Thread: main thread only. Failure: none.
class RailRow : public QWidget {
    Q_OBJECT
public:
    // `palette` is the window's, which changes in place with the theme; the rail makes its rows again then.
    RailRow(const ThemePalette &palette, RailState state, int number, const QString &title, QWidget *parent = nullptr);
    void follow(RailState state, const QString &title);
    RailState state() const { return m_state; }
    QString title() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void style();

    const ThemePalette &m_palette;
    RailState m_state;
    RailMarker *m_marker;
    WrappedLabel *m_label;
};

// The rows of a rail of steps, in a column it lays out on `rail`. They are made once per set of steps, told apart
// by their ids, and moved on in place: moving on touches the rows whose state changed, where making every row
// afresh cost a whole relayout of the rail per step.
// Thread: main thread only. Failure: none.
class RailRows {
public:
    struct Step {
        QString id;
        QString title;
    };

    // `palette` is the window's, which changes in place with the theme.
    RailRows(const ThemePalette &palette, QWidget *rail);
    RailRows(const RailRows &) = delete;
    RailRows &operator=(const RailRows &) = delete;

    // The user is on `steps[stepIndex]`; `completed` holds the ids of the steps done.
    void follow(const QList<Step> &steps, int stepIndex, const QSet<QString> &completed);
    // Drops every row, so that the next `follow` makes them afresh in the palette's new colours.
    void clear();
    QList<RailState> states() const;
    QStringList titles() const;

private:
    const ThemePalette &m_palette;
    QWidget *m_rail;
    QVBoxLayout *m_column;
    QStringList m_ids;
    QList<RailRow *> m_rows;
};
