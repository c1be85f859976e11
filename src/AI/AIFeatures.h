#pragma once

#include "AI/Service/ClaudeService.h"

#include <QObject>

class AIService;
struct PageAdvice;
struct PassContext;
class AISettingsController;
class AISetupController;
class ClaudeSearch;
class CleanVersionFeature;
class FeedbackFeature;
class FollowUpDrafter;
class CrashReporter;
class LayerChoice;
class LinksEngine;
class MeetingsFeature;
class NotesSummarizer;
class AppModel;
class CallQuestions;
class ProactiveEngine;
class RecordingController;
class RecordingSummarizer;
class RecapSharer;
class ResearchEngine;
struct AppServices;

// The composition root of the AI features: given the application model (the peers every AI feature takes)
// and its infrastructure, it makes each AI feature, one line each, and has it register what it brings; the
// application object makes it right after the model, and the UI's root installs the features' views from
// it. Thread: main thread only. Failure: none of its own; each feature reports its own.
class AIFeatures : public QObject {
    Q_OBJECT
public:
    // `sessions` makes the AI's conversations; none gives every back end of this build (tests script them).
    AIFeatures(AppModel &model, AppServices &services, ClaudeService::SessionFactory sessions = {},
               QObject *parent = nullptr);
    ~AIFeatures() override;

    AppModel &model() const { return m_model; }
    // The one road of every AI request, its consent, status and pauses.
    AIService &service() const { return *m_service; }
    // The Settings window's AI pane without its widgets, the Ollama model upgrade and the web search key.
    AISettingsController &settings() const { return *m_settings; }
    // Reads along and keeps each page's advice and clean version.
    ProactiveEngine &engine() const { return *m_engine; }
    // The side files, accepting the clean version and the AI's to-dos.
    CleanVersionFeature &cleanVersion() const { return *m_cleanVersion; }
    // The questions to ask next on a recorded call, ticked by the recorder and kept beside each page.
    CallQuestions &callQuestions() const { return *m_callQuestions; }

    // A finished advice answer checked and completed by the rules against what its pass read. Thread: any.
    static PageAdvice finishedByRule(const PageAdvice &advice, const PassContext &context);
    // The editor column's layer: the page, the page beside its clean version, or the clean version.
    LayerChoice &layers() const { return *m_layers; }
    // Records meetings into the open page.
    RecordingController &recorder() const { return *m_recorder; }
    // The AI's summary of each finished recording, which the recorder starts.
    RecordingSummarizer &summarizer() const { return *m_summarizer; }
    // Meeting templates for new pages.
    MeetingsFeature &meetings() const { return *m_meetings; }
    // The outbox, the e-mail hand-off and the feedback form.
    FeedbackFeature &feedback() const { return *m_feedback; }
    // Offers, at launch, the report of a crash since the last one.
    CrashReporter &crashes() const { return *m_crashes; }
    // Drafts a meeting page's follow-up e-mail and hands it to the user's mail program.
    FollowUpDrafter &followUp() const { return *m_followUp; }
    // Shares a page as a recap with a public link, once the recap service is live (it is not).
    RecapSharer &recaps() const { return *m_recaps; }
    // Connects an AI step by step: finds one that works here, else walks the chosen option's steps.
    AISetupController &setup() const { return *m_setup; }
    // Answers questions from the user's own pages, with numbered sources.
    ClaudeSearch &askNotes() const { return *m_askNotes; }
    // Sums up the notes selected in the page list into a new page, with their deal's methodology gaps.
    NotesSummarizer &notesSummarizer() const { return *m_notesSummarizer; }
    // Researches a name from the notes into a dated card with its web sources.
    ResearchEngine &research() const { return *m_research; }
    // Finds profile, filing and news links for the people and companies each advice pass names.
    LinksEngine &links() const { return *m_links; }

private:
    AppModel &m_model;
    AppServices &m_services;
    AIService *m_service;
    AISettingsController *m_settings;
    ProactiveEngine *m_engine;
    CleanVersionFeature *m_cleanVersion;
    CallQuestions *m_callQuestions;
    LayerChoice *m_layers;
    RecordingController *m_recorder;
    RecordingSummarizer *m_summarizer;
    MeetingsFeature *m_meetings;
    FeedbackFeature *m_feedback;
    CrashReporter *m_crashes;
    FollowUpDrafter *m_followUp;
    RecapSharer *m_recaps;
    AISetupController *m_setup;
    ClaudeSearch *m_askNotes;
    NotesSummarizer *m_notesSummarizer;
    ResearchEngine *m_research;
    LinksEngine *m_links;
};
