/*
 * Routes each piece of UI a feature brings to the object that takes it in. Views go through
 * install(), where the Place picks a spot in the main window, its editor column, its page list or
 * its bottom bar. Menus, menu items and sheet views go to registries reached through the window,
 * window factories go to AppWindows, and settings panes collect in this object. The places inside
 * the sidebar and the page list are looked up when install() runs, so those columns have to be
 * there first.
 */
#include "UI/ViewHost.h"

#include "UI/BottomBar.h"
#include "UI/EditorColumn.h"
#include "UI/FormatBar.h"
#include "UI/MainWindow.h"
#include "UI/MenuBar.h"
#include "UI/PageHeader.h"
#include "UI/PageListColumn.h"
#include "UI/SearchResultsView.h"

#include <QLayout>

// Both are kept as references, so the window and the window registry have to outlive this object.
ViewHost::ViewHost(MainWindow &window, AppWindows &windows) : m_window(window), m_windows(windows) {}

void ViewHost::install(Place place, QWidget *view)
{
    switch (place) {
    case Place::sidebar:
        m_window.setSidebarColumn(view);
        break;
    case Place::sidebarBottom:
        // The column is found by its object name and the view joins the end of its layout. With no
        // such column, or one without a layout, nothing would own the view, so it is deleted and
        // the caller's pointer is no longer valid.
        if (QWidget *column = m_window.findChild<QWidget *>(QStringLiteral("sidebarColumn")); column && column->layout())
            column->layout()->addWidget(view);
        else
            delete view;
        break;
    case Place::pageList:
        m_window.setPageList(view);
        break;
    case Place::inspector:
        m_window.setInspector(view);
        break;
    case Place::editorBar:
        m_window.editorColumn()->setFindBar(view);
        break;
    case Place::editorTop:
        m_window.editorColumn()->setTop(view);
        break;
    case Place::pageHeaderEnd:
        m_window.editorColumn()->header()->setTrailing(view);
        break;
    case Place::searchHeaderEnd:
        // The search results belong to a PageListColumn somewhere under the page list's place.
        // Without one the view is deleted, as for the sidebar's foot.
        if (auto *column = m_window.pageListPlace()->findChild<PageListColumn *>())
            column->searchResults()->setTrailing(view);
        else
            delete view;
        break;
    case Place::formatBarEnd:
        m_window.editorColumn()->formatBar()->setTrailing(view);
        break;
    case Place::editorBottomCentre:
        m_window.editorColumn()->setOverEditor(view, Qt::AlignBottom | Qt::AlignHCenter);
        break;
    case Place::editorBottomEnd:
        m_window.editorColumn()->setOverEditor(view, Qt::AlignBottom | Qt::AlignRight);
        break;
    case Place::windowTopOverlay:
        m_window.setTopOverlay(view);
        break;
    case Place::bottomBarStart:
        m_window.bottomBar()->addAtStart(view);
        break;
    case Place::bottomBarEnd:
        m_window.bottomBar()->addAtEnd(view);
        break;
    }
}

void ViewHost::addMenu(const QString &menu, int order, QMenu *submenu) { m_window.menus().addSubmenu(menu, order, submenu); }

void ViewHost::addPageMenuItems(MenuExtensions::Items items)
{
    m_window.menuExtensions().add(MenuExtensions::Menu::page, std::move(items));
}

void ViewHost::addFolderMenuItems(MenuExtensions::Items items)
{
    m_window.menuExtensions().add(MenuExtensions::Menu::folder, std::move(items));
}

void ViewHost::addSheetView(const QString &sheetID, SheetViews::Factory factory)
{
    m_window.sheetViews().add(sheetID, std::move(factory));
}

void ViewHost::addWindow(const QString &sceneID, AppWindows::Factory factory)
{
    m_windows.registerWindow(sceneID, std::move(factory));
}

void ViewHost::addSettingsPane(int order, const QString &title, SettingsPanes::Factory factory, const QString &icon,
                               SettingsPanes::Offered offered)
{
    // The pane's fields are filled by position: icon comes before the factory here, though the
    // parameters have it after.
    m_settingsPanes.add({order, title, icon, std::move(factory), std::move(offered)});
}

QWidget *ViewHost::openWindow(const QString &sceneID) { return m_windows.open(sceneID); }
