#include "App/Shell/StartRoutine.h"

#include "App/Shell/LaunchOptions.h"
#include "App/Library/LibrarySession.h"
#include "Platform/Prefs.h"

StartRoutine::StartRoutine(LibrarySession &library, QObject *parent) : QObject(parent), m_library(library) {}

void StartRoutine::addShownStep(std::function<void()> step) { m_shownSteps << std::move(step); }

void StartRoutine::addStartStep(std::function<void()> step) { m_startSteps << std::move(step); }

void StartRoutine::windowShown()
{
    if (m_ran)
        return;
    m_ran = true;
    for (const auto &step : std::as_const(m_shownSteps))
        step();
    m_library.whenLibraryLoaded(this, [this] {
        for (const auto &step : std::as_const(m_startSteps))
            step();
    });
}

bool StartRoutine::opensGettingStarted(const Prefs &prefs, const LaunchOptions &options)
{
    return !options.skipTour && !prefs.boolean(QStringLiteral("hasSeenTour")).value_or(false) &&
           !prefs.boolean(QStringLiteral("start.onboarded")).value_or(false);
}
