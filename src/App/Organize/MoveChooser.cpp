/*
 * Keeps a fixed list of places, prepared once for matching, and derives the visible rows from it
 * whenever the query changes. rebuild fills m_rows and m_rowPlaces in step, so a row index leads
 * back to its place, and then resets the highlight. The highlight is either -1 or a row that
 * passes choosable, which is what choose relies on.
 */
#include "App/Organize/MoveChooser.h"

MoveChooser::MoveChooser(const QList<PageMenuEntry> &entries)
{
    for (const PageMenuEntry &entry : entries) {
        if (entry.kind == PageMenuEntry::Kind::groupTitle)
            m_headings << entry.title;
        else if (entry.kind == PageMenuEntry::Kind::action)
            m_places.append({entry, SectionMatch::prepare(entry.title), int(m_headings.size()) - 1});
    }
    rebuild();
}

void MoveChooser::setText(const QString &text)
{
    // Setting the same text again keeps the highlight where the user moved it.
    if (text == m_text)
        return;
    m_text = text;
    rebuild();
}

void MoveChooser::rebuild()
{
    m_rows.clear();
    m_rowPlaces.clear();
    const QList<SectionMatch::Token> tokens = SectionMatch::tokens(SectionMatch::trimmed(m_text));
    int shownHeading = -1;
    for (int i = 0; i < m_places.size(); ++i) {
        const Place &place = m_places[i];
        QList<SectionMatch::TextRange> ranges;
        if (!tokens.isEmpty()) {
            const std::optional<SectionMatch::Match> found = SectionMatch::match(tokens, place.prepared);
            // Skipping before the heading is added is what keeps headings without a match out of
            // the list.
            if (!found)
                continue;
            ranges = found->ranges;
        }
        if (place.heading >= 0 && place.heading != shownHeading) {
            shownHeading = place.heading;
            m_rows.append({true, m_headings[place.heading], false, {}});
            // Headings need an entry too, or the two lists would fall out of step.
            m_rowPlaces << -1;
        }
        // Ranges point into the prepared (trimmed) title, so that is the title shown.
        m_rows.append({false, place.prepared.title, place.entry.enabled, ranges});
        m_rowPlaces << i;
    }
    // The old index refers to rows that are gone. With nothing highlighted, move(0) picks the
    // first choosable row.
    m_highlighted = -1;
    move(0);
}

bool MoveChooser::choosable(int row) const { return row >= 0 && row < m_rows.size() && !m_rows[row].heading && m_rows[row].enabled; }

void MoveChooser::move(int delta)
{
    const int step = delta < 0 ? -1 : 1;
    int remaining = std::abs(delta);
    int row = m_highlighted;
    if (row < 0) {
        // Nothing highlighted yet: the first place that can be chosen, however far the move.
        for (row = 0; row < m_rows.size() && !choosable(row); ++row) {
        }
        m_highlighted = choosable(row) ? row : -1;
        return;
    }
    // Headings and disabled rows are passed over without using up the distance. With a heading, A,
    // a disabled B and C, moving by 1 from A lands on C, and moving by 5 stops there too.
    for (int next = row + step; remaining > 0 && next >= 0 && next < m_rows.size(); next += step)
        if (choosable(next)) {
            row = next;
            --remaining;
        }
    m_highlighted = row;
}

void MoveChooser::setHighlighted(int row)
{
    if (choosable(row))
        m_highlighted = row;
}

bool MoveChooser::choose()
{
    // This also rules out headings, so the place index read next is never -1.
    if (!choosable(m_highlighted))
        return false;
    const PageMenuEntry &entry = m_places[m_rowPlaces[m_highlighted]].entry;
    if (entry.run)
        entry.run();
    return true;
}
