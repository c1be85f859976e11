/*
 * Keeps the list of panes sorted by order as each is added, one per title.
 */
#include "UI/SettingsPanes.h"

#include <algorithm>

void SettingsPanes::add(Pane pane)
{
    m_panes.removeIf([&](const Pane &existing) { return existing.title == pane.title; });
    // The first place with a greater order: adding 20 to 10, 20, 40 puts it after the existing 20.
    const auto place = std::upper_bound(m_panes.begin(), m_panes.end(), pane.order,
                                        [](int order, const Pane &existing) { return order < existing.order; });
    m_panes.insert(place, std::move(pane));
}
