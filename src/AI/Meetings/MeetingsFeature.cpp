#include "AI/Meetings/MeetingsFeature.h"

#include "AI/Meetings/CalendarController.h"
#include "AI/Meetings/MeetingPrompt.h"
#include "AI/Meetings/MeetingTemplates.h"
#include "App/Core/AppServices.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/Messages.h"
#include "App/Core/SheetHost.h"
#include "App/Core/ValueSheet.h"
#include "App/Editing/EditorSession.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/OffThread.h"
#include "Storage/LibraryModel.h"
#include "Storage/PageDocument.h"
#include "App/Shell/AppModel.h"
#include "App/Shell/Settings/GeneralSettingsModel.h"
#include "App/Shell/Settings/SettingsScene.h"
#include "Calendar/CalendarStoreChoice.h"
#include "Platform/SupportFolder.h"

MeetingsFeature::MeetingsFeature(AppModel &model, AppServices &services, ProactiveEngine &engine,
                                 MeetingRecorder &recorder, QObject *parent)
    : QObject(parent), m_model(model), m_services(services), m_recorder(recorder)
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
    // The event a chip prepares is shown in the window's sheet while it is being edited; closing the sheet
    // stops the editing.
    auto *editorSheet = new ValueSheet(
        services.sheets, QStringLiteral("eventEditor"),
        {.identity = [calendar = m_calendar] { return calendar->editing() ? std::optional(calendar->editing()->id()) : std::nullopt; },
         .clear = [calendar = m_calendar] { calendar->setEditing(std::nullopt); }},
        this);
    connect(m_calendar, &CalendarController::editingChanged, editorSheet, &ValueSheet::follow);

    model.settings().setMeetingSwitch([this](bool on) {
        return madePrompt().then(this, [on](MeetingPrompt *prompt) { return prompt->setEnabled(on); }).unwrap();
    });
    // With the offer off nothing is asked of the calendar or the desktop until the switch is turned.
    services.lifecycle.addStartStep(QStringLiteral("meeting offer"), [this] {
        if (GeneralSettings::offerToRecord.read(m_services.prefs))
            madePrompt().then(this, [](MeetingPrompt *prompt) { prompt->start(); });
    });
    services.lifecycle.addQuitStep(
        QStringLiteral("meeting notifications"),
        [this] { return m_prompt ? m_prompt->withdrawPosted() : QtFuture::makeReadyFuture(); }, withdrawLimit);
}

QFuture<MeetingPrompt *> MeetingsFeature::madePrompt()
{
    // The switch and the start step may both ask before the calendar is chosen: each gets a future of its own.
    if (!m_promptAsked) {
        m_promptAsked = true;
        // One store a run: the offer reads the calendar the chips write to.
        OffThread::then(this, m_calendar->store(), [this](CalendarStore *store) {
            // The window is asked through the feature, since the views come after the notifier.
            m_notifier = new DesktopMeetingNotifier(
                QDBusConnection::sessionBus(),
                {.isActive = [this] { return m_window.isActive && m_window.isActive(); },
                 .raise = [this] { if (m_window.raise) m_window.raise(); },
                 .alert = [this] { if (m_window.alert) m_window.alert(); }},
                this);
            m_prompt = new MeetingPrompt(m_model, *store, *m_notifier, m_recorder, *m_templates, this);
            Q_EMIT promptMade();
            m_madePrompt.fulfil(m_prompt);
        });
    }
    return m_madePrompt.future();
}
