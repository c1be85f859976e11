#pragma once

class AIFeatures;
class AppModel;
class OnboardingController;
class QWidget;

// The "Your AI" screen of the Getting Started window, made for one controller; the window replaces it when
// the step changes.
// Thread: main thread only. Failure: none of its own; the controller's problem sentences stand on it.
QWidget *makeOnboardingAIScreen(OnboardingController &flow, AppModel &model, AIFeatures &ai, QWidget *parent);
