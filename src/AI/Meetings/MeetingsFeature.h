#pragma once

#include <QObject>

class AppModel;
class CalendarController;
class MeetingTemplates;
class ProactiveEngine;
struct AppServices;

// Meetings: the templates offered to new pages, and the calendar with the date chips of the open page. Made by
// one line of `AIFeatures` with its peers (the application model's objects, and the proactive engine, whose
// notebook note type steers the offer) and the bundle, whose clock the calendar keeps time by. They register
// nothing: their views reach them, and the chips reach the page through the editor's bridge.
// Thread: main thread only. Failure: none of its own; each part reports its own.
class MeetingsFeature : public QObject {
    Q_OBJECT
public:
    MeetingsFeature(AppModel &model, AppServices &services, ProactiveEngine &engine, QObject *parent = nullptr);

    MeetingTemplates &templates() const { return *m_templates; }
    CalendarController &calendar() const { return *m_calendar; }

private:
    MeetingTemplates *m_templates;
    CalendarController *m_calendar;
};
