/*
 * Runs the lifecycle's two groups of steps around the first showing of the main window, and works
 * out from launch options and two stored flags whether the tour opens.
 */
#include "App/Shell/StartRoutine.h"

#include "App/Core/Lifecycle.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/LaunchOptions.h"
#include "Platform/Setting.h"

namespace {
const Setting<bool> kHasSeenTour{"hasSeenTour", false};
const Setting<bool> kOnboarded{"start.onboarded", false};
} // namespace

StartRoutine::StartRoutine(LibrarySession &library, Lifecycle &lifecycle, QObject *parent)
    : QObject(parent), m_library(library), m_lifecycle(lifecycle)
{
}

void StartRoutine::windowShown()
{
    if (m_ran)
        return;
    // Set before the steps run, so a nested call during them returns at once.
    m_ran = true;
    m_lifecycle.runShownSteps();
    m_library.whenLibraryLoaded(this, [this] { m_lifecycle.runStartSteps(); });
}

bool StartRoutine::opensGettingStarted(const Prefs &prefs, const LaunchOptions &options)
{
    return !options.skipTour && !kHasSeenTour.read(prefs) && !kOnboarded.read(prefs);
}
