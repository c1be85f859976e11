#pragma once

#include <QWidget>

class QTabWidget;
class SettingsPanes;

// The Settings window: a tab for every pane the features brought, in their order. Every control applies its
// change at once, so there is nothing to confirm: Escape and Ctrl+W close it. Its content is 560 px wide
// with 20 px margins and as tall as the current tab, up to the screen's height, beyond which the tab
// scrolls; it follows the theme with the rest of the application.
// Thread: main thread only. Failure: none.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 560;
    static constexpr int margin = 20;

    explicit SettingsWindow(const SettingsPanes &panes, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    // The pane of the tab titled `title`; null when there is none.
    QWidget *pane(const QString &title) const;
    // Brings the tab titled `title` forward; false when there is none.
    bool showTab(const QString &title);

protected:
    void showEvent(QShowEvent *event) override;

private:
    int tabIndex(const QString &title) const;
    void fitToPane();

    QTabWidget *m_tabs;
};
