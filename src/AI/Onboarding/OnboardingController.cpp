#include "AI/Onboarding/OnboardingController.h"

OnboardingController::OnboardingController(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

OnboardingController::~OnboardingController() = default;

OnboardingController::Services OnboardingController::Services::forApp(AppModel &, AIFeatures &) { return {}; }
QString OnboardingController::toRaw(AIChoice) { return {}; }
std::optional<OnboardingController::AIChoice> OnboardingController::aiChoiceFromRaw(const QString &) { return {}; }
QList<OnboardingController::AIChoice> OnboardingController::shown(bool) { return {}; }
void OnboardingController::setAIChoice(std::optional<AIChoice>) {}
void OnboardingController::setClaudeSteps(bool) {}
void OnboardingController::setConnectedName(std::optional<QString>) {}
std::optional<OnboardingController::AIChoice> OnboardingController::preselected() const { return {}; }
void OnboardingController::begin() {}
void OnboardingController::next() {}
void OnboardingController::skip() {}
void OnboardingController::finish() {}
void OnboardingController::chooseAI(AIChoice) {}
void OnboardingController::chooseAgain() {}
void OnboardingController::openGoogle() {}
QFuture<void> OnboardingController::turnOnMeetings() { return {}; }
void OnboardingController::startFresh() {}
