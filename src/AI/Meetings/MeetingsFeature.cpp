#include "AI/Meetings/MeetingsFeature.h"

#include "AI/Meetings/MeetingTemplates.h"
#include "App/Shell/AppModel.h"

MeetingsFeature::MeetingsFeature(AppModel &model, AppServices &services, ProactiveEngine &engine, QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(services);
    m_templates = new MeetingTemplates(model.editor(), model.library(), model.window(), model.pageActions(), engine,
                                       this);
}
