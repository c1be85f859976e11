#include "AI/Onboarding/OnboardingCopy.h"

namespace OnboardingCopy {
Service Service::of(const ClaudeService &, Prefs &) { return {}; }
std::optional<QString> name(const Service &) { return {}; }
QString claudeEasier(const Build &) { return {}; }
bool answers(const Service &) { return false; }
QString found(const Service &, const Build &) { return {}; }
Tile noteTile(const QString &, const Build &) { return {}; }
std::optional<QString> geminiProblem(const std::optional<QString> &, const std::optional<QString> &) { return {}; }
std::optional<QString> chatGPTProblem(const std::optional<QString> &, const QString &) { return {}; }
QString notificationsOff() { return {}; }
QString calendarRefused() { return {}; }
} // namespace OnboardingCopy
