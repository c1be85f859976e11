/*
 * Decides what the AI screen shows from plain values passed in, with no widgets and no state kept
 * between calls. `pick` names the page, `chatGPTStatus` names the one status the ChatGPT page may
 * show, and the rest supply wording that depends on the build. The order of the tests is what
 * matters most here, since several conditions can be true at once and the first match wins.
 */
#include "UI/Onboarding/OnboardingAIPages.h"

namespace OnboardingAIPages {

// The Claude steps come before the choice, so a choice of Claude with `claudeSteps` set gives
// `guidedSteps` and not `claude`. A choice of ChatGPT likewise hides a pending switch offer.
Page pick(const State &state)
{
    if (state.claudeSteps)
        return Page::guidedSteps;
    if (state.choice) {
        switch (*state.choice) {
        case Choice::chatgpt:
            return Page::chatGPT;
        case Choice::gemini:
            return Page::gemini;
        case Choice::none:
            return Page::geminiRecommended;
        case Choice::claude:
            return Page::claude;
        // Leaves only the switch, so a built-in choice goes on to the tests below just as no
        // choice does.
        case Choice::builtIn:
            break;
        }
    }
    if (state.switchOffer)
        return Page::switchOffer;
    // A preselected built-in AI keeps the tiles, so that its marked tile and "Continue" stay in view.
    if (state.connected && !state.preselected)
        return Page::alreadySetUp;
    return Page::tiles;
}

// A step id alone is not enough: "install" while not busy gives `nothing`, so an idle step shows
// no progress. Returning a single value is what keeps two status areas from showing together.
ChatGPTStatus chatGPTStatus(const QString &stepID, bool busy, bool noticePresent)
{
    if (stepID == QLatin1String("install") && busy)
        return ChatGPTStatus::installing;
    if (stepID == QLatin1String("test") && busy)
        return ChatGPTStatus::checking;
    if (stepID == QLatin1String("signin") && noticePresent)
        return ChatGPTStatus::signingIn;
    return ChatGPTStatus::nothing;
}

Tile tile(Choice choice, bool appStore)
{
    switch (choice) {
    case Choice::builtIn:
        return {QStringLiteral("cpu"), QStringLiteral("Use the built-in AI"),
                QStringLiteral("Works right away with no account. It's slower than a connected AI.")};
    case Choice::chatgpt:
        // Only the ChatGPT line differs by build; the other tiles ignore `appStore`.
        return {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("ChatGPT"),
                appStore ? QStringLiteral("Paid, with an OpenAI key") : QStringLiteral("Sign in with your ChatGPT account")};
    case Choice::gemini:
        return {QStringLiteral("sparkles"), QStringLiteral("Gemini"), QStringLiteral("Free with a Google account")};
    case Choice::claude:
        return {QStringLiteral("staroflife"), QStringLiteral("Claude"), QStringLiteral("Paid, from Anthropic")};
    // Falls to the return after the switch, which also covers a value outside the enum.
    case Choice::none:
        break;
    }
    return {QStringLiteral("questionmark.circle"), QStringLiteral("I don't have one"),
            QStringLiteral("Get Gemini free, in a minute")};
}

Tile localTile(const QString &name)
{
    return {QStringLiteral("desktopcomputer"), QStringLiteral("Use the AI on this computer"),
            name + QStringLiteral(" is already here. Free, and your notes stay on this device.")};
}

QString subtitle(bool builtInAvailable)
{
    return builtInAvailable ? QStringLiteral("Velt comes with a built-in AI that runs on this device. You can also "
                                             "connect the AI you already use.")
                            : QStringLiteral("Velt doesn't include an AI. Connect the one you already use.");
}

std::optional<QString> hint(bool builtInAvailable, bool appStore)
{
    // Tested first, so `appStore` has no effect without the built-in AI. With it, the flag decides
    // whether ChatGPT is named beside Gemini.
    if (!builtInAvailable)
        return std::nullopt;
    return appStore ? QStringLiteral("For the fastest results, connect your own AI. Gemini takes about a minute to "
                                     "set up.")
                    : QStringLiteral("For the fastest results, connect your own AI. ChatGPT and Gemini take about a "
                                     "minute to set up.");
}

} // namespace OnboardingAIPages
