#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// The panes of the Settings window, which features bring through the view host: each with its place among
// the tabs, its title and its icon (a freedesktop icon name). Each window makes its panes afresh, the shown one
// first and the others one event at a time after it, so a pane reads its settings each time the window opens.
// A feature that may have no pane to show says so through `offered`, asked once as the window opens, so that
// its tab is never there at all rather than there for a moment.
// Thread: main thread only. Failure: none; a pane of a title already added replaces it in its new place.
class SettingsPanes {
public:
    using Factory = std::function<QWidget *()>;
    using Offered = std::function<bool()>;
    struct Pane {
        int order;
        QString title;
        QString icon;
        Factory make;
        Offered offered = {}; // none: always offered
    };

    void add(Pane pane);
    // In their order; equal orders in the order they were added.
    const QList<Pane> &panes() const { return m_panes; }

private:
    QList<Pane> m_panes;
};
