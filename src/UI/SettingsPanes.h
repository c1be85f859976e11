#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// The panes of the Settings window, which features bring through the view host: each with its place among
// the tabs, its title and its icon (a freedesktop icon name). The window makes every pane when it is made, so
// a pane reads its settings afresh each time the window opens.
// Thread: main thread only. Failure: none; a pane of a title already added replaces it in its new place.
class SettingsPanes {
public:
    using Factory = std::function<QWidget *()>;
    struct Pane {
        int order;
        QString title;
        QString icon;
        Factory make;
    };

    void add(Pane pane);
    // In their order; equal orders in the order they were added.
    const QList<Pane> &panes() const { return m_panes; }

private:
    QList<Pane> m_panes;
};
