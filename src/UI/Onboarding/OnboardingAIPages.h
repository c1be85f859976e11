#pragma once

#include "AI/Onboarding/OnboardingController.h"

#include <QString>

#include <optional>

// The "Your AI" screen's decisions, apart from its widgets: which page follows from the two controllers, what
// the ChatGPT page's status area shows, and the fixed words of the choice page and its tiles.
// Thread: any. Failure: none.
namespace OnboardingAIPages {

using Choice = OnboardingController::AIChoice;

enum class Page { guidedSteps, chatGPT, gemini, geminiRecommended, claude, switchOffer, alreadySetUp, tiles };

// What the page depends on, read off the onboarding and setup controllers.
struct State {
    std::optional<Choice> choice;
    bool claudeSteps = false;
    bool switchOffer = false;
    bool connected = false; // the setup's stage is `connected`
    std::optional<Choice> preselected;
};
// The first that holds: the guided steps, the chosen AI's own page, the switch offer, the AI already set up,
// the tiles. A picked built-in AI has moved the flow on, so it shows the choice page like no choice.
Page pick(const State &state);

enum class ChatGPTStatus { nothing, installing, checking, signingIn };
// The connector's download, its test, or the browser sign-in once the setup says it runs.
ChatGPTStatus chatGPTStatus(const QString &stepID, bool busy, bool noticePresent);

struct Tile {
    QString symbol; // a symbol name of `AISymbols`
    QString name;
    QString line;
    bool operator==(const Tile &) const = default;
};
Tile tile(Choice choice, bool appStore);
// The tile of the AI found running on this computer, given its short name.
Tile localTile(const QString &name);

QString subtitle(bool builtInAvailable);
// Only beside the built-in AI, whose tile would otherwise look like the quick choice.
std::optional<QString> hint(bool builtInAvailable, bool appStore);

} // namespace OnboardingAIPages
