/*
 * Leads a new user through connecting an AI, the offer to record meetings and bringing in notes,
 * then lands them on a page. `begin` clears the state and enters the first step; `enter` starts a
 * step's work, and `next` and `skip` move on until `finish` follows the last step. `finish` stores
 * that onboarding is done, closes the window and calls `land`, which chooses a page by how the
 * notes step ended and hands it to `arrive`, except for the sample, which it shows itself. The
 * owner lets go through `release`, which keeps the controller alive until a running import or
 * landing has ended.
 */
#include "AI/Onboarding/OnboardingController.h"

#include "AI/Onboarding/OnboardingCopy.h"
#include "AI/Setup/AISetupController.h"
#include "AI/Setup/ChatGPTRoute.h"
#include "AI/Setup/SetupWords.h"
#include "App/Import/BringNotesController.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"

namespace {

// `finish` sets the first two keys and `arrive` the panel tab; the two meeting keys are read here
// and not written.
const QString kOnboarded = QStringLiteral("start.onboarded");
const QString kSeenTour = QStringLiteral("hasSeenTour");
const QString kOfferToRecord = QStringLiteral("meetings.offerToRecord");
const QString kNotifications = QStringLiteral("meetings.notifications");
const QString kPanelTab = QStringLiteral("claudePanelTab");

// Missing preferences and a key never set both count as off.
bool flagOn(Prefs *prefs, const QString &key)
{
    return prefs && prefs->boolean(key).value_or(false);
}

} // namespace

OnboardingController::OnboardingController(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    // Either factory may be unset; its pointer then stays null, which is why the steps test it
    // before use.
    if (m_services.makeSetup)
        m_ai = m_services.makeSetup(this);
    if (m_services.makeNotes)
        m_notes = m_services.makeNotes(this);
    // The hooks outlive nothing: the controllers are children of this one, and a hook that fires while it is
    // being torn down finds the pointer cleared.
    QPointer<OnboardingController> self(this);
    if (m_notes) {
        m_notes->onImported = [self](const ImportOutcome &outcome) {
            if (self)
                self->importedInto(outcome.notebookID);
        };
        m_notes->onStartedFresh = [self](const QString &notebookID) {
            if (self)
                self->startedFreshWith(notebookID);
        };
    }
    if (m_ai) {
        m_ai->setOnConnected([self] {
            if (self)
                self->aiConnected();
        });
        m_ai->chatGPT().setSignInAfterInstall(true);
        m_ai->setTakesCopiedKey(true);
    }
}

OnboardingController::~OnboardingController() = default;

void OnboardingController::release(OnboardingController *flow)
{
    // The flag makes a second call harmless and lets `goWhenIdle` act; until it is set, that
    // method returns at once.
    if (!flow || flow->m_released)
        return;
    flow->m_released = true;
    if (flow->m_ai)
        flow->m_ai->stop();
    // Without a parent the controller survives the destruction of its former owner and is deleted
    // by `goWhenIdle` alone.
    flow->setParent(nullptr);
    if (flow->m_notes) {
        // The wizard is this controller's: its import is stopped as the import window stops one, and the
        // wizard is kept until the job has let go, so nothing is left half-made and no hook outlives it.
        flow->m_notes->cancel();
        connect(flow->m_notes, &BringNotesController::changed, flow, &OnboardingController::goWhenIdle);
    }
    if (flow->m_landing && !flow->m_landing->isFinished()) {
        QPointer<OnboardingController> self(flow);
        const auto settle = [self] {
            if (self)
                self->goWhenIdle();
        };
        // `then` runs when the landing finishes and `onCanceled` when its promise is dropped
        // unfinished, so either end leads to the idle check.
        flow->m_landing->then(flow, settle).onCanceled(flow, settle);
    }
    // When nothing is running no later signal will come, so the check is made once now.
    flow->goWhenIdle();
}

void OnboardingController::goWhenIdle()
{
    // May be called many times, from the wizard's `changed`, from the landing and from `release`;
    // the one that finds neither landing nor import running lets the controller go.
    if (!m_released)
        return;
    if (m_landing && !m_landing->isFinished())
        return;
    if (m_notes && m_notes->importing())
        return;
    // Further `changed` signals would only repeat the release. The deletion is deferred because
    // this may be running inside a signal of the wizard, a child that would be destroyed with its
    // parent.
    if (m_notes)
        disconnect(m_notes, nullptr, this, nullptr);
    deleteLater();
}

QString OnboardingController::toRaw(AIChoice choice)
{
    switch (choice) {
    case AIChoice::builtIn:
        return QStringLiteral("builtIn");
    case AIChoice::chatgpt:
        return QStringLiteral("chatgpt");
    case AIChoice::gemini:
        return QStringLiteral("gemini");
    case AIChoice::claude:
        return QStringLiteral("claude");
    case AIChoice::none:
        return QStringLiteral("none");
    }
    return {};
}

std::optional<OnboardingController::AIChoice> OnboardingController::aiChoiceFromRaw(const QString &raw)
{
    // Reads back through `toRaw`, so the two directions can't disagree. A new choice must be added
    // to this list as well, or its stored text gives none.
    for (AIChoice choice : {AIChoice::builtIn, AIChoice::chatgpt, AIChoice::gemini, AIChoice::claude, AIChoice::none}) {
        if (toRaw(choice) == raw)
            return choice;
    }
    return std::nullopt;
}

QList<OnboardingController::AIChoice> OnboardingController::shown(bool builtInAvailable)
{
    // Four choices either way: the built-in AI comes first when it is available, and otherwise
    // `none` closes the list.
    if (builtInAvailable)
        return {AIChoice::builtIn, AIChoice::chatgpt, AIChoice::gemini, AIChoice::claude};
    return {AIChoice::chatgpt, AIChoice::gemini, AIChoice::claude, AIChoice::none};
}

template <class T>
void OnboardingController::set(T &field, T value)
{
    // An equal value isn't announced, so a `changed` signal means some field has a new value.
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT changed();
}

void OnboardingController::setAIChoice(std::optional<AIChoice> choice) { set(m_aiChoice, choice); }
void OnboardingController::setClaudeSteps(bool on) { set(m_claudeSteps, on); }
void OnboardingController::setConnectedName(std::optional<QString> name) { set(m_connectedName, std::move(name)); }

std::optional<OnboardingController::AIChoice> OnboardingController::preselected() const
{
    // Preselected only when the built-in AI is both available and already the current provider.
    if (m_services.builtInAvailable && m_services.provider && m_services.provider() == AIProviderKind::builtIn)
        return AIChoice::builtIn;
    return std::nullopt;
}

// ---- moving through the steps ----------------------------------------------------------------------------

void OnboardingController::begin()
{
    set(m_skipped, {});
    set(m_importedNotebookID, {});
    set(m_startedFresh, false);
    set(m_aiChoice, {});
    set(m_claudeSteps, false);
    set(m_connectedName, {});
    set(m_landedPageID, {});
    set(m_finished, false);
    set(m_step, steps().value(0, Step::ai));
    // Comes after the resets because a step may move on at once, and a later reset would undo what
    // it set.
    enter();
}

void OnboardingController::enter()
{
    // The step may have changed by the time this returns: with prompts already on, the meetings
    // step calls `next`, which enters the following step from within this call.
    switch (m_step) {
    case Step::ai:
        if (m_ai)
            m_ai->start();
        break;
    case Step::meetings:
        set(m_meetingsProblem, {});
        // Prompts already on: the step has nothing to offer, and passing it over is not the user skipping it.
        if (flagOn(m_services.prefs, kOfferToRecord))
            next();
        break;
    case Step::notes:
        if (m_notes)
            m_notes->start();
        break;
    }
}

void OnboardingController::next()
{
    const QList<Step> all = steps();
    // A step that `steps()` doesn't list has no successor, so the flow stays where it is instead
    // of finishing.
    const qsizetype at = all.indexOf(m_step);
    if (at < 0)
        return;
    if (at + 1 < all.size()) {
        set(m_step, all.at(at + 1));
        enter();
        return;
    }
    finish();
}

void OnboardingController::skip()
{
    if (!canSkip())
        return;
    // Changed on a copy: `set` compares with the field, so an insertion into the field itself
    // would go unannounced. It is recorded before `next`, which may finish the flow.
    QSet<Step> skipped = m_skipped;
    skipped.insert(m_step);
    set(m_skipped, skipped);
    next();
}

// ---- the AI step --------------------------------------------------------------------------------------------

void OnboardingController::chooseAI(AIChoice choice)
{
    set(m_aiChoice, std::optional<AIChoice>(choice));
    set(m_claudeSteps, false);
    switch (choice) {
    // The choice is cleared before anything is activated, so a connection reported meanwhile finds
    // no choice in `aiConnected` and can't advance a second time; this branch calls `next` itself.
    case AIChoice::builtIn:
        set(m_aiChoice, {});
        if (m_ai)
            m_ai->stop();
        if (m_services.activateBuiltIn)
            m_services.activateBuiltIn();
        set(m_connectedName, m_services.aiName ? m_services.aiName() : std::nullopt);
        next();
        break;
    case AIChoice::chatgpt:
        // With `appStore` set, the ChatGPT choice is carried out by the `openai` option, and
        // `m_claudeSteps` is turned on for it although Claude wasn't chosen.
        if (m_services.appStore) {
            set(m_claudeSteps, true);
            if (m_ai)
                m_ai->choose(SetupOptionID::openai);
        } else if (m_ai) {
            m_ai->choose(SetupOptionID::chatgpt);
        }
        break;
    case AIChoice::gemini:
    case AIChoice::none: // someone without an AI is set up with the free one
        if (m_ai)
            m_ai->choose(SetupOptionID::gemini);
        break;
    case AIChoice::claude:
        // The screen shows Claude's introduction first; the setup waits for its choice there.
        if (m_ai)
            m_ai->stop();
        break;
    }
}

void OnboardingController::aiConnected()
{
    // A connection that arrives after the step was left, or with no choice made, must not move the
    // flow on.
    if (m_step != Step::ai || !m_aiChoice)
        return;
    std::optional<QString> name = m_services.aiName ? m_services.aiName() : std::nullopt;
    if (!name && m_ai)
        name = m_ai->providerTitle();
    set(m_connectedName, name);
    next();
}

std::optional<AIConnection> OnboardingController::localAI() const
{
    if (!m_ai)
        return std::nullopt;
    // The first Ollama connection found wins; other kinds of connection are passed over.
    for (const AIConnection &connection : m_ai->found()) {
        if (connection.kind() == AIConnection::Case::ollama)
            return connection;
    }
    return std::nullopt;
}

void OnboardingController::useLocalAI()
{
    // `localAI` gives none when there is no setup controller, so this test also covers the uses of
    // `m_ai` below. The choice is then cleared, which keeps `aiConnected` from advancing as well
    // when `useFound` connects.
    const std::optional<AIConnection> local = localAI();
    if (m_step != Step::ai || !local)
        return;
    set(m_aiChoice, {});
    set(m_claudeSteps, false);
    // The server is asked what it holds now: the models the service asks for must be ones it has, not the
    // defaults it may never have pulled.
    OffThread::then(this, m_ai->ollamaModels(), [this, connection = *local](std::optional<QStringList> models) {
        // The user may have left the step or closed the window while the server was answering.
        if (m_released || m_step != Step::ai)
            return;
        m_ai->useFound(connection);
        // Without the AI service nothing was connected, and the step stays for another choice.
        if (m_ai->stage() != AISetupController::Stage::connected)
            return;
        // No answer or an empty list leaves the connection as `useFound` made it.
        if (models && !models->isEmpty())
            m_ai->use(SwitchTarget::ollama(*models));
        std::optional<QString> name = m_services.aiName ? m_services.aiName() : std::nullopt;
        if (!name && m_services.prefs)
            name = connection.shortName(*m_services.prefs);
        set(m_connectedName, name);
        next();
    });
}

void OnboardingController::chooseAgain()
{
    set(m_aiChoice, {});
    set(m_claudeSteps, false);
    if (m_ai)
        m_ai->chooseDifferent();
}

void OnboardingController::openGoogle()
{
    if (!m_ai)
        return;
    // At the sign-in step the setup's own primary action does the work; at other steps the
    // provider's key page is opened.
    if (const auto step = m_ai->step(); step && step->id == QLatin1String("signin")) {
        m_ai->primary();
        return;
    }
    const auto provider = m_ai->provider();
    if (!provider || !provider->keyPage)
        return;
    // Text without a scheme can still parse as a valid relative URL, so the scheme is tested
    // separately.
    const QUrl page(*provider->keyPage, QUrl::StrictMode);
    if (!page.isValid() || page.scheme().isEmpty())
        return;
    if (m_ai->services().open)
        m_ai->services().open(page);
    else if (m_services.openURL)
        m_services.openURL(page);
}

// ---- the meetings step --------------------------------------------------------------------------------------

QFuture<void> OnboardingController::turnOnMeetings()
{
    // While one request is being answered a second call does nothing, so the calendar isn't asked
    // twice.
    if (!m_services.turnOnMeetings || m_meetingsAsking)
        return QtFuture::makeReadyFuture();
    set(m_meetingsAsking, true);
    return OffThread::then(this, m_services.turnOnMeetings(), [this](bool on) {
        set(m_meetingsAsking, false);
        // A refusal keeps the user on this step with a sentence, and the request can be repeated.
        if (!on) {
            set(m_meetingsProblem, std::optional<QString>(OnboardingCopy::calendarRefused()));
            return;
        }
        // Meetings are on in both cases below. With notifications on the flow advances; otherwise
        // it stays so that the user can read why no notification would appear.
        if (flagOn(m_services.prefs, kNotifications)) {
            next();
            return;
        }
        set(m_meetingsProblem, std::optional<QString>(OnboardingCopy::notificationsOff()));
    });
}

// ---- the notes step -----------------------------------------------------------------------------------------

void OnboardingController::importedInto(const QString &notebookID)
{
    set(m_importedNotebookID, std::optional<QString>(notebookID));
    set(m_startedFresh, false);
}

// The imported ID and the fresh flag never hold together: the later outcome clears the earlier
// one. `land` tests the imported ID first, so one left over would win. The notebook ID isn't
// needed, since a fresh start lands on the open page.
void OnboardingController::startedFreshWith(const QString &)
{
    set(m_startedFresh, true);
    set(m_importedNotebookID, {});
}

void OnboardingController::startFresh()
{
    if (m_finished || !m_services.startFreshBlank)
        return;
    const std::optional<QString> notebookID = m_services.startFreshBlank();
    // No notebook means nothing was made, and the user stays on the step.
    if (!notebookID)
        return;
    // The constructor's hook ends in `startedFreshWith`, so this start takes the same path as one
    // made in the wizard; the direct call serves when there is no wizard.
    if (m_notes && m_notes->onStartedFresh)
        m_notes->onStartedFresh(*notebookID);
    else
        startedFreshWith(*notebookID);
    finish();
}

// ---- finishing and landing ----------------------------------------------------------------------------------

void OnboardingController::finish()
{
    // Several paths lead here, and the preferences, the closing and the landing must happen once.
    if (m_finished)
        return;
    set(m_finished, true);
    if (m_services.prefs) {
        m_services.prefs->set(kOnboarded, true);
        m_services.prefs->set(kSeenTour, true);
    }
    // The window goes at once; the landing is known before, so a window that lets go of the controller in
    // `close` leaves it to the landing.
    auto done = std::make_shared<QPromise<void>>();
    // The promise is shared because the landing's callbacks outlive this call. `release` waits for
    // its future, so a path through `land` that forgot to finish it would keep a released
    // controller alive.
    done->start();
    m_landing = done->future();
    if (close)
        close();
    land(done);
}

void OnboardingController::land(const std::shared_ptr<QPromise<void>> &done)
{
    const auto openPage = [this]() -> std::optional<QString> {
        return m_services.openPageID ? m_services.openPageID() : std::nullopt;
    };
    // Lands on a page picked from the given notebook, or from any when it is none. Without a page
    // the landing ends and the user stays where they are.
    const auto picked = [this, done](const std::optional<QString> &notebookID) {
        if (!m_services.pickPage) {
            done->finish();
            return;
        }
        OffThread::then(this, m_services.pickPage(notebookID), [this, done](std::optional<QString> page) {
            if (!page) {
                done->finish();
                return;
            }
            arrive(*page, false, done);
        });
    };

    if (m_importedNotebookID) {
        picked(m_importedNotebookID);
    } else if (m_startedFresh) {
        // The page open now is taken for the blank one just made; it is the kind of page that gets
        // the example offer.
        if (const auto page = openPage())
            arrive(*page, true, done);
        else
            done->finish();
    } else if (m_services.hasPages && m_services.hasPages()) {
        // A library with pages keeps the page the user already has open; one is picked only when
        // none is.
        if (const auto page = openPage())
            arrive(*page, false, done);
        else
            picked(std::nullopt);
    } else {
        // An empty library: the sample shows what the AI does without anything being sent.
        const auto sampled = [this, done, openPage](const std::optional<QString> &sample) {
            // The sample doesn't go through `arrive`, so neither the advice tab nor a first pass
            // follows.
            if (sample) {
                if (m_services.showSample)
                    m_services.showSample(*sample);
                set(m_landedPageID, sample);
                done->finish();
            } else if (m_services.startFreshBlank && m_services.startFreshBlank()) {
                if (const auto page = openPage())
                    arrive(*page, true, done);
                else
                    done->finish();
            } else {
                done->finish();
            }
        };
        // A missing `ensureSample` is handled like a sample that couldn't be made: a blank
        // notebook is tried next.
        if (m_services.ensureSample)
            OffThread::then(this, m_services.ensureSample(), sampled);
        else
            sampled(std::nullopt);
    }
}

void OnboardingController::arrive(const QString &pageID, bool offerExample,
                                  const std::shared_ptr<QPromise<void>> &done)
{
    // A page already open isn't opened again; with none open the comparison differs and the page
    // is opened.
    const std::optional<QString> open = m_services.openPageID ? m_services.openPageID() : std::nullopt;
    if (open != pageID && m_services.openPage)
        m_services.openPage(pageID);
    set(m_landedPageID, std::optional<QString>(pageID));
    if (offerExample && m_services.offerExample)
        m_services.offerExample(pageID);
    if (m_services.showAdvice)
        m_services.showAdvice();
    if (m_services.prefs)
        m_services.prefs->set(kPanelTab, QStringLiteral("advice"));
    // The first pass is for imported notes. After a fresh start or in an existing library the
    // landing ends here, and nothing is sent to an AI.
    if (!m_importedNotebookID) {
        done->finish();
        return;
    }
    const auto ready = [this] { return m_services.ready && m_services.ready(); };
    // The pass asks the AI service like any other request, so an AI not yet allowed gets its question.
    const auto pass = [this, pageID, done, ready] {
        // Readiness is asked again because a status check may have run in between. An unset
        // privacy check counts the page as private, so no pass runs without a clear answer.
        if (!ready() || !m_services.isPrivate || m_services.isPrivate(pageID) || !m_services.firstPass) {
            done->finish();
            return;
        }
        if (m_services.showSplit)
            m_services.showSplit();
        // The landing ends with the pass and not before, which keeps a released controller alive
        // while the AI is answering.
        OffThread::then(this, m_services.firstPass(pageID), [done] { done->finish(); });
    };
    // An AI that isn't ready may merely not have been checked yet, so its status is fetched first
    // and `pass` decides afterwards.
    if (ready() || !m_services.checkStatusNow)
        pass();
    else
        OffThread::then(this, m_services.checkStatusNow(), pass);
}
