/*
 * Registers three settings panes and the window that shows them with the view host. Only makers
 * are handed over here; a pane or window comes into being when its maker is called.
 */
#include "UI/Settings/SettingsViews.h"

#include "App/Shell/AppModel.h"
#include "App/Shell/Settings/SearchSettingsModel.h"
#include "App/Shell/Settings/SettingsScene.h"
#include "App/Shell/Settings/SettingsTexts.h"
#include "UI/MainWindow.h"
#include "UI/Settings/AppearancePane.h"
#include "UI/Settings/GeneralPane.h"
#include "UI/Settings/SearchPane.h"
#include "UI/Settings/SettingsWindow.h"
#include "UI/ViewHost.h"

namespace SettingsViews {

void install(ViewHost &host, AppModel &model)
{
    SettingsScene &scene = model.settings();
    // The makers hold the scene by reference, so it must outlive them. The order numbers leave
    // gaps: a pane added with 30 would stand between Appearance and Search.
    host.addSettingsPane(10, SettingsTexts::general, [&scene] { return new GeneralPane(scene.makeGeneral()); },
                         QStringLiteral("preferences-system"));
    host.addSettingsPane(20, SettingsTexts::appearance, [&scene] { return new AppearancePane(scene.appearance()); },
                         QStringLiteral("preferences-desktop-theme"));
    host.addSettingsPane(40, SettingsTexts::search, [&scene] { return new SearchPane(scene.makeSearch()); },
                         QStringLiteral("system-search"));
    // Over the main window, which it goes with.
    host.addWindow(SettingsScene::sceneID, [&host] { return new SettingsWindow(host.settingsPanes(), &host.window()); });
}

} // namespace SettingsViews
