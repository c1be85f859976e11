#include "UI/Onboarding/OnboardingAIScreen.h"

#include "AI/AIFeatures.h"
#include "AI/Service/AIService.h"
#include "App/Core/WindowState.h"
#include "App/Shell/AppModel.h"
#include "UI/Onboarding/OnboardingAIScreenView.h"

QWidget *makeOnboardingAIScreen(OnboardingController &flow, AppModel &model, AIFeatures &ai, QWidget *parent)
{
    auto *screen = new OnboardingAIScreen(
        flow, {model.prefs(), model.window().palette(), &ai.service().claude(), PrivacySummary::current()}, parent);
    // The palette is the window state's, changed in place; the page takes its new colours by being drawn again.
    QObject::connect(&model.window(), &WindowState::paletteChanged, screen, &OnboardingAIScreen::redraw);
    return screen;
}
