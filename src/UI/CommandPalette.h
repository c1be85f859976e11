#pragma once

#include "App/Core/PaletteItem.h"

#include <QList>
#include <QWidget>

class PaletteModel;
class QLineEdit;
class QListWidget;

// The command palette: a query field over the ranked rows, on a panel above a 12 % dim backdrop that covers
// the window while the palette model says it shows. Arrows move the highlight, Return or a click runs the row
// after the palette closes, Escape or a click on the backdrop closes it.
// Thread: main thread only. Failure: none of its own (a row's command reports its own failures).
class CommandPalette : public QWidget {
    Q_OBJECT
public:
    static constexpr int limit = 40;

    // Puts the palette over `window` for as long as the window lives.
    static CommandPalette *install(QWidget *window, PaletteModel &palette);

    CommandPalette(QWidget *window, PaletteModel &palette);

    QLineEdit *field() const { return m_field; }
    QListWidget *list() const { return m_list; }
    int selection() const { return m_selection; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void follow();
    void placePanel();
    void refresh();
    void select(int row);
    void runSelection();

    PaletteModel &m_palette;
    QWidget *m_panel = nullptr;
    QLineEdit *m_field = nullptr;
    QListWidget *m_list = nullptr;
    QList<PaletteItem> m_rows;
    int m_selection = 0;
};
