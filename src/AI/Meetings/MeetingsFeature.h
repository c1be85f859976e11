#pragma once

#include <QObject>

class AppModel;
class MeetingTemplates;
class ProactiveEngine;
struct AppServices;

// Meetings: the templates offered to new pages, so far. Made by one line of `AIFeatures` with its peers (the
// application model's objects and the proactive engine, whose notebook note type steers the offer) and the
// bundle, into which the meeting parts that register something put it.
// Thread: main thread only. Failure: none of its own; each part reports its own.
class MeetingsFeature : public QObject {
    Q_OBJECT
public:
    MeetingsFeature(AppModel &model, AppServices &services, ProactiveEngine &engine, QObject *parent = nullptr);

    MeetingTemplates &templates() const { return *m_templates; }

private:
    MeetingTemplates *m_templates;
};
