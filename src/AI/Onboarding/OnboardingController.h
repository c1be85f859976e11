#pragma once

#include "AI/Backends/AIConnection.h"
#include "AI/Backends/AIProvider.h"
#include "Platform/KeyFormats.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AIFeatures;
class AISetupController;
class AppModel;
class BringNotesController;
class Prefs;
struct ImportOutcome;

// The state behind the "Getting Started" window: three steps (connect an AI, meeting prompts, bring notes in),
// what the user chose and skipped, then onboarding marked done, the window closed and the user landed on a
// page with the AI panel on its advice tab (with a first pass when notes were just imported). It owns its own
// AI setup and import wizard controllers; the screens read it and call its operations.
// Thread: main thread only; the landing is a future chain that holds the controller until it ends.
// Failure: nothing throws; a refused permission is `meetingsProblem()`, the peers report their own failures,
// and a landing that finds no page gives up silently (onboarding still counts as done).
class OnboardingController : public QObject {
    Q_OBJECT
public:
    enum class Step { ai, meetings, notes };
    enum class AIChoice { builtIn, chatgpt, gemini, claude, none };

    // Everything the flow does to the rest of the application, so that tests run it on fakes. `forApp`
    // fills it from the live application; a member left empty does nothing (and finds nothing).
    struct Services {
        Prefs *prefs = nullptr;
        // The store build and the on-device model; both false on this platform, injectable for tests.
        bool appStore = false;
        bool builtInAvailable = false;

        // The AI service.
        std::function<std::optional<AIProviderKind>()> provider;
        std::function<std::optional<QString>()> aiName; // the connected AI's display name
        std::function<bool()> ready;
        std::function<QFuture<void>()> checkStatusNow;
        std::function<bool(const QString &pageID)> isPrivate;
        std::function<void()> activateBuiltIn;
        // The first pass over a page; it asks for consent like any other request.
        std::function<QFuture<void>(const QString &pageID)> firstPass;

        // The meeting prompt's switch: whether the offer is on now.
        std::function<QFuture<bool>()> turnOnMeetings;
        std::function<void(const QUrl &)> openURL;

        // The library and the window.
        std::function<bool()> hasPages;
        std::function<std::optional<QString>()> openPageID;
        std::function<void(const QString &pageID)> openPage;
        std::function<void(const QString &pageID)> offerExample;
        std::function<void()> showAdvice; // the AI panel shown, on its advice tab
        std::function<void()> showSplit;  // the page beside its clean version
        // A blank notebook with one page, opened; its id, none on failure (already reported).
        std::function<std::optional<QString>()> startFreshBlank;
        // The sample page, made or reused (finished on the main thread); none when it can't be written.
        std::function<QFuture<std::optional<QString>>()> ensureSample;
        std::function<void(const QString &pageID)> showSample;
        // The page to land on: the newest meeting-like page, preferring the given notebook.
        std::function<QFuture<std::optional<QString>>(const std::optional<QString> &preferNotebook)> pickPage;

        // The controllers it owns: made for `parent`, or none for a flow without them.
        std::function<AISetupController *(QObject *parent)> makeSetup;
        std::function<BringNotesController *(QObject *parent)> makeNotes;

        static Services forApp(AppModel &model, AIFeatures &ai);
    };

    explicit OnboardingController(Services services, QObject *parent = nullptr);
    ~OnboardingController() override;
    // How the window lets go of its controller: the AI setup stops and a running import is stopped, and the
    // controller goes once neither the landing nor the import's job runs any more (it leaves its parent
    // meanwhile, so the window's own end doesn't take it and the wizard along while the job still writes).
    static void release(OnboardingController *flow);

    static QString toRaw(AIChoice choice);
    static std::optional<AIChoice> aiChoiceFromRaw(const QString &raw);
    // The choices the AI screen offers, in order.
    static QList<AIChoice> shown(bool builtInAvailable);
    QList<AIChoice> shownChoices() const { return shown(m_services.builtInAvailable); }

    // ---- State
    Step step() const { return m_step; }
    QSet<Step> skipped() const { return m_skipped; }
    std::optional<QString> importedNotebookID() const { return m_importedNotebookID; }
    bool startedFresh() const { return m_startedFresh; }
    std::optional<AIChoice> aiChoice() const { return m_aiChoice; }
    bool claudeSteps() const { return m_claudeSteps; }
    // The AI already running on this computer that the setup found and the user has not connected: a local
    // model server that holds models. None before the setup has looked, and when it found none.
    std::optional<AIConnection> localAI() const;
    std::optional<QString> connectedName() const { return m_connectedName; }
    std::optional<QString> landedPageID() const { return m_landedPageID; }
    bool finished() const { return m_finished; }
    bool meetingsAsking() const { return m_meetingsAsking; }
    std::optional<QString> meetingsProblem() const { return m_meetingsProblem; }
    // The landing's future while one was started.
    std::optional<QFuture<void>> landing() const { return m_landing; }

    // The AI screen sets these for its own actions.
    void setAIChoice(std::optional<AIChoice> choice);
    void setClaudeSteps(bool on);
    void setConnectedName(std::optional<QString> name);

    // Both owned; a flow built without them has none (the accessors must not then be used).
    AISetupController &ai() const { return *m_ai; }
    BringNotesController &notes() const { return *m_notes; }
    bool hasAI() const { return m_ai != nullptr; }
    bool hasNotes() const { return m_notes != nullptr; }
    const Services &services() const { return m_services; }

    // Closes the window; the window sets it.
    std::function<void()> close;

    // ---- Derived
    QList<Step> steps() const { return {Step::ai, Step::meetings, Step::notes}; }
    bool canSkip() const { return !m_finished; }
    std::optional<AIChoice> preselected() const;

    // ---- Operations
    void begin();
    void next();
    void skip();
    void finish();
    void chooseAI(AIChoice choice);
    void chooseAgain();
    // Connects `localAI` the way the Connect-AI window uses a found AI, with models its server holds, and the
    // step is done: nothing to set up. The server's list is asked first, so the step ends when it answers.
    void useLocalAI();
    void openGoogle();
    QFuture<void> turnOnMeetings();
    void startFresh();
    // What the import wizard's hooks record: the last of the two to come wins, each clearing the other.
    void importedInto(const QString &notebookID);
    void startedFreshWith(const QString &notebookID);

Q_SIGNALS:
    void changed();

private:
    template <class T>
    void set(T &field, T value);
    void enter();
    void aiConnected();
    void land(const std::shared_ptr<QPromise<void>> &done);
    // After release: goes once nothing of it runs.
    void goWhenIdle();
    // The page is chosen: opened, shown with the AI panel on its advice, and given a first pass after an import.
    void arrive(const QString &pageID, bool offerExample, const std::shared_ptr<QPromise<void>> &done);

    Services m_services;
    AISetupController *m_ai = nullptr;
    BringNotesController *m_notes = nullptr;

    Step m_step = Step::ai;
    QSet<Step> m_skipped;
    std::optional<QString> m_importedNotebookID;
    bool m_startedFresh = false;
    std::optional<AIChoice> m_aiChoice;
    bool m_claudeSteps = false;
    std::optional<QString> m_connectedName;
    std::optional<QString> m_landedPageID;
    bool m_finished = false;
    bool m_meetingsAsking = false;
    std::optional<QString> m_meetingsProblem;
    std::optional<QFuture<void>> m_landing;
    bool m_released = false;
};

inline size_t qHash(OnboardingController::Step step, size_t seed = 0) noexcept
{
    return ::qHash(int(step), seed);
}
