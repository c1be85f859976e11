#include "AI/Meetings/MeetingsFeature.h"

#include "AI/Meetings/CalendarController.h"
#include "AI/Meetings/MeetingTemplates.h"
#include "App/Core/AppServices.h"
#include "App/Core/Messages.h"
#include "App/Editing/EditorSession.h"
#include "Calendar/CalendarStoreChoice.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/SupportFolder.h"
#include "Storage/LibraryModel.h"
#include "Storage/PageDocument.h"
#include "App/Shell/AppModel.h"

MeetingsFeature::MeetingsFeature(AppModel &model, AppServices &services, ProactiveEngine &engine, QObject *parent)
    : QObject(parent)
{
    m_templates = new MeetingTemplates(model.editor(), model.library(), model.window(), model.pageActions(), engine,
                                       this);

    Clock &clock = services.clock;
    m_calendar = new CalendarController(
        model.library(), model.editor(), model.messages(), clock,
        [&clock](QObject *owner) {
            return CalendarStoreChoice::choose(clock, SupportFolder::url(SupportFolder::bundleID()), owner);
        },
        this);
    EditorSession &editor = model.editor();
    connect(&editor, &EditorSession::contentLoaded, m_calendar, [calendar = m_calendar] { calendar->pushMarks(); });
    connect(&editor, &EditorSession::pageSaved, m_calendar,
            [calendar = m_calendar, &editor](const PageInfo &page, const PageDocument &) {
                if (editor.openPage() && editor.openPage()->id == page.id)
                    calendar->pushMarks();
            });
    if (EditorBridge *bridge = editor.editor())
        connect(bridge, &EditorBridge::calendarChipActivated, m_calendar,
                [calendar = m_calendar](const QString &chipID) { calendar->chipClicked(chipID); });
}
