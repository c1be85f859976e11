#include "UI/Meetings/MeetingViews.h"

#include "AI/Meetings/MeetingsFeature.h"
#include "App/Shell/AppModel.h"
#include "UI/Meetings/MeetingTemplateMenu.h"
#include "UI/Meetings/TemplatePicker.h"
#include "UI/ViewHost.h"

namespace MeetingViews {

void install(ViewHost &host, AppModel &model, MeetingsFeature &meetings)
{
    host.install(ViewHost::Place::editorBottomCentre, new TemplatePicker(meetings.templates(), model.window()));
    host.install(ViewHost::Place::editorBottomEnd, new MeetingTemplateMenu(meetings.templates(), model.window()));
}

} // namespace MeetingViews
