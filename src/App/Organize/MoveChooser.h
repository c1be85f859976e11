#pragma once

#include "App/Organize/PageContextMenuModel.h"
#include "App/Organize/SectionMatch.h"

#include <QList>
#include <QString>

// What "Move To" offers once its places are too many for a menu: the same entries (headings and places, as
// the menu would list them) narrowed by a typed query, matched as the section finder matches, with one
// highlighted place that Return moves to. Headings show only above a place that matches; a place that can't
// be chosen (where the item already is) shows but is never highlighted.
// Thread: main thread only. Failure: none of its own; the chosen entry's operation reports its own failures.
class MoveChooser {
public:
    struct Row {
        bool heading = false;
        QString title;
        bool enabled = true;
        // The matched characters of the title; none for a blank query.
        QList<SectionMatch::TextRange> ranges;
    };

    // `entries`: group titles and actions; dividers and submenus are left out.
    explicit MoveChooser(const QList<PageMenuEntry> &entries);

    const QString &text() const { return m_text; }
    // A different query highlights the first place that can be chosen.
    void setText(const QString &text);
    const QList<Row> &rows() const { return m_rows; }
    // The highlighted row, or -1 when no row can be chosen.
    int highlighted() const { return m_highlighted; }
    // Moves the highlight by `delta` places that can be chosen, stopping at the ends.
    void move(int delta);
    // Highlights a row that can be chosen (a click); other rows are ignored.
    void setHighlighted(int row);
    // Runs the highlighted place's entry; false when nothing was highlighted.
    bool choose();

private:
    struct Place {
        PageMenuEntry entry;
        SectionMatch::Prepared prepared;
        int heading = -1; // index into m_headings
    };
    void rebuild();
    bool choosable(int row) const;

    QList<QString> m_headings;
    QList<Place> m_places;
    QString m_text;
    QList<Row> m_rows;
    // For each row of m_rows that is a place, its index in m_places; -1 for a heading.
    QList<int> m_rowPlaces;
    int m_highlighted = -1;
};
