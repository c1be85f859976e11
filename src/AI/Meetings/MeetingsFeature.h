#pragma once

#include <QObject>

class AppModel;
class MeetingTemplates;
class ProactiveEngine;
struct AppServices;

// Meetings: so far the templates offered to new pages. Made by one line of `AIFeatures` with its peers (the
// application model's objects, and the proactive engine, whose notebook note type steers the offer) and the
// bundle, which the templates need nothing of: they register nothing, their views reach them.
// Thread: main thread only. Failure: none of its own; each part reports its own.
class MeetingsFeature : public QObject {
    Q_OBJECT
public:
    MeetingsFeature(AppModel &model, AppServices &services, ProactiveEngine &engine, QObject *parent = nullptr);

    MeetingTemplates &templates() const { return *m_templates; }

private:
    MeetingTemplates *m_templates;
};
