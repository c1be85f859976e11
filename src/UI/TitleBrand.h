#pragma once

#include "App/Core/ThemePalette.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolBar;

// The application's mark and name, centred in the main window's toolbar (the title bar itself belongs to the
// window manager). Clicks pass through to the toolbar beneath; it hides while it would overlap a toolbar
// item, and shows again once there is room.
// Thread: main thread only. Failure: none.
class TitleBrand : public QWidget {
    Q_OBJECT
public:
    // Puts a brand into the toolbar, which then owns it.
    static TitleBrand *install(QToolBar *toolbar, const ThemePalette &theme);

    void setTheme(const ThemePalette &theme);
    // Centres the brand and hides it when a toolbar item comes within 6 px of either side.
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TitleBrand(QToolBar *toolbar);

    QPointer<QToolBar> m_toolbar;
    QLabel *m_logo;
    QLabel *m_name;
};
