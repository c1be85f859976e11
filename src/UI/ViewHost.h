#pragma once

#include "UI/AppWindows.h"
#include "UI/MenuExtensions.h"
#include "UI/SettingsPanes.h"
#include "UI/SheetViews.h"

#include <QString>

class MainWindow;
class QMenu;
class QWidget;

// Where a feature's UI puts what it brings without editing the main window: its views in the window's
// places, a submenu in the menu bar, items in the page and folder menus, the view of a sheet, the view
// of a window and a pane of the Settings window. The UI composition root (UIFeatures) hands it to every feature's UI part.
// Thread: main thread only. Failure: none; a view installed in a taken place replaces what was there.
class ViewHost {
public:
    enum class Place {
        sidebar,        // the first column
        sidebarBottom,  // the foot of the first column, under the notebooks (after the sidebar is installed)
        pageList,       // the column between the sidebar and the editor
        inspector,      // the AI panel's column, right of the editor
        editorBar,      // a bar over the editor page, under its header (the find bar)
        editorTop,      // the top of the editor column, above the page header, with or without a page open
        pageHeaderEnd,  // the end of the page header's title row
        searchHeaderEnd, // the search results' header, before "Save as Smart Folder"
        formatBarEnd,   // the end of the format bar's row of buttons
        editorBottomCentre, // over the raw editor page, at its bottom centre; the view shows and hides itself
        editorBottomEnd,    // over the raw editor page, at its bottom right corner; the same
        windowTopOverlay,   // over the window's content, at its top centre; the view shows and hides itself
        bottomBarStart, // the strip under the columns, from the left
        bottomBarEnd,   // the same strip, from the right
    };

    ViewHost(MainWindow &window, AppWindows &windows);

    MainWindow &window() const { return m_window; }

    // The window owns the view from then on.
    void install(Place place, QWidget *view);
    // A menu of the feature's own in the menu bar's `menu`, at `order` among its commands' items.
    void addMenu(const QString &menu, int order, QMenu *submenu);
    void addPageMenuItems(MenuExtensions::Items items);
    void addFolderMenuItems(MenuExtensions::Items items);
    void addSheetView(const QString &sheetID, SheetViews::Factory factory);
    void addWindow(const QString &sceneID, AppWindows::Factory factory);
    // A tab of the Settings window at `order` (General 10, Appearance 20, AI 30, Search 40, Import 50); the
    // factory makes the pane for each window. `icon`: a freedesktop icon name. `offered`, when given, says
    // cheaply whether there is a pane to show as the window opens; without it there always is.
    void addSettingsPane(int order, const QString &title, SettingsPanes::Factory factory, const QString &icon = {},
                         SettingsPanes::Offered offered = {});
    const SettingsPanes &settingsPanes() const { return m_settingsPanes; }
    // Opens a window by its scene's identifier ("bring-notes") and returns it; one with no view logs a line
    // and gives null.
    QWidget *openWindow(const QString &sceneID);
    bool hasWindow(const QString &sceneID) const { return m_windows.has(sceneID); }

private:
    MainWindow &m_window;
    AppWindows &m_windows;
    SettingsPanes m_settingsPanes;
};
