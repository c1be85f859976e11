#pragma once

#include "UI/Onboarding/OnboardingWindow.h"

#include <QString>

class AIFeatures;
class AppModel;
class ViewHost;
struct LaunchOptions;

// The Getting Started feature's views: the "onboarding" window (a fresh flow each opening), Help ▸ Getting
// Started…, and the checklist at the foot of the sidebar.
// Thread: main thread only. Failure: none of its own.
namespace OnboardingViews {

inline const QString sceneID = QStringLiteral("onboarding");

void install(ViewHost &host, AppModel &model, AIFeatures &ai);

// The screen of each step over the live application.
OnboardingFrame::ScreenFactory screens(AppModel &model, AIFeatures &ai);

// The main window's first showing opens Getting Started for a user who has not been through it and did not
// ask to skip it.
void openAtFirstShow(ViewHost &host, AppModel &model, const LaunchOptions &options);

} // namespace OnboardingViews
