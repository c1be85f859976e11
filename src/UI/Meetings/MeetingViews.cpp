/*
 * Creates the meeting widgets, hands them to the host at their places, and wires the feature back
 * to the window. The picker and the template menu share one MeetingTemplates, whose offer decides
 * which of them shows. The banner gets its prompt by a direct call and again on each promptMade.
 */
#include "UI/Meetings/MeetingViews.h"

#include "AI/Meetings/MeetingPrompt.h"
#include "AI/Meetings/MeetingsFeature.h"
#include "App/Core/WindowState.h"
#include "App/Shell/AppModel.h"
#include "UI/Meetings/EventEditorSheet.h"
#include "UI/Meetings/MeetingPromptBanner.h"
#include "UI/Meetings/MeetingTemplateMenu.h"
#include "UI/Meetings/TemplatePicker.h"
#include "UI/MainWindow.h"
#include "UI/ViewHost.h"

#include <QApplication>

namespace MeetingViews {

void install(ViewHost &host, AppModel &model, MeetingsFeature &meetings)
{
    host.install(ViewHost::Place::editorBottomCentre, new TemplatePicker(meetings.templates(), model.window()));
    host.install(ViewHost::Place::editorBottomEnd, new MeetingTemplateMenu(meetings.templates(), model.window()));
    EventEditorSheet::install(host, meetings.calendar(), model.window().palette());
    auto *banner = new MeetingPromptBanner(model.window());
    host.install(ViewHost::Place::windowTopOverlay, banner);
    // The offer is made once the calendar is chosen, which may be after the window.
    banner->setPrompt(meetings.prompt());
    // The banner is the connection's context, so the lambda is dropped with it and never calls a
    // deleted banner.
    QObject::connect(&meetings, &MeetingsFeature::promptMade, banner,
                     [banner, &meetings] { banner->setPrompt(meetings.prompt()); });
    // The three callbacks keep this plain pointer, so the window must outlive their last call.
    QWidget *window = &host.window();
    meetings.setAppWindow({.isActive = [window] { return window->isActiveWindow(); },
                           .raise =
                               [window] {
                                   // Shown first, since a hidden window cannot be made the active
                                   // one.
                                   window->show();
                                   window->raise();
                                   window->activateWindow();
                               },
                           .alert = [window] { QApplication::alert(window); }});
}

} // namespace MeetingViews
