#pragma once

#include "UI/SettingsPanes.h"

#include <QHash>
#include <QWidget>

class QTabWidget;

// The Settings window: a tab for every pane the features brought, in their order. Every control applies its
// change at once, so there is nothing to confirm: Escape and Ctrl+W close it. Its content is 560 px wide
// with 20 px margins, and it keeps one size whichever tab shows, so that it never jumps under the pointer as
// the tabs change; a pane taller than it scrolls. It follows the theme with the rest of the application. Its panes are made one event at a time
// after it opens, the shown tab's first (a tab chosen before its pane came gets it in the next event), so that
// opening it never holds the main thread for more than one; a pane whose maker made nothing leaves its tab out.
// Thread: main thread only. Failure: none; a maker that made nothing logs a line.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 560;
    static constexpr int margin = 20;

    explicit SettingsWindow(const SettingsPanes &panes, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    // The pane of the tab titled `title`, made now if it was still to come; null when there is none.
    QWidget *pane(const QString &title);
    // Brings the tab titled `title` forward; false when there is none.
    bool showTab(const QString &title);

private:
    int tabIndex(const QString &title) const;
    // Makes the pane of the tab at `index` if it is still to come. False when its maker made nothing: the tab
    // is gone then.
    bool makePane(int index);
    void makeNextLater();

    QTabWidget *m_tabs;
    // The panes still to come, by the scroll area of their tab.
    QHash<QWidget *, SettingsPanes::Pane> m_toCome;
};
