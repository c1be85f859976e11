#pragma once

#include "Calendar/DesktopMeetingNotifier.h"
#include "Platform/SharedResult.h"

#include <QFuture>
#include <QObject>

#include <optional>

class AppModel;
class CalendarController;
class CalendarStore;
class MeetingPrompt;
class MeetingRecorder;
class MeetingTemplates;
class ProactiveEngine;
struct AppServices;

// Meetings: the templates offered to new pages, the calendar with the date chips of the open page, and the
// offer to record a meeting as it starts. Made by one line
// of `AIFeatures` with its peers (the application model's objects, the proactive engine, whose notebook note
// type steers the template offer, and the recorder the offer starts) and the bundle, in which it registers the
// settings' meeting switch, a start step that starts the offer and a quit step that withdraws its notifications.
// The offer is made once the calendar is chosen (at the start step while the offer is on, or when the switch is
// turned), so nothing reaches the desktop's services before the library has been read.
// Thread: main thread only. Failure: none of its own; each part reports its own.
class MeetingsFeature : public QObject {
    Q_OBJECT
public:
    // How long the quit waits for the desktop to take the withdrawn notifications.
    static constexpr std::chrono::milliseconds withdrawLimit{2000};

    MeetingsFeature(AppModel &model, AppServices &services, ProactiveEngine &engine, MeetingRecorder &recorder,
                    QObject *parent = nullptr);

    MeetingTemplates &templates() const { return *m_templates; }
    CalendarController &calendar() const { return *m_calendar; }
    // The meeting offer, once the calendar has been chosen; null before.
    MeetingPrompt *prompt() const { return m_prompt; }
    // The offer, made on first use.
    QFuture<MeetingPrompt *> madePrompt();
    // What the notifications ask of the window; the views give it.
    void setAppWindow(DesktopMeetingNotifier::AppWindow window) { m_window = std::move(window); }

Q_SIGNALS:
    void promptMade();

private:
    AppModel &m_model;
    AppServices &m_services;
    MeetingRecorder &m_recorder;
    MeetingTemplates *m_templates;
    CalendarController *m_calendar;
    MeetingPrompt *m_prompt = nullptr;
    DesktopMeetingNotifier *m_notifier = nullptr;
    bool m_promptAsked = false;
    SharedResult<MeetingPrompt *> m_madePrompt;
    DesktopMeetingNotifier::AppWindow m_window;
};
