/*
 * Splits a picked AI by whether it is set up: one that is becomes the service's back end at once,
 * and one that isn't becomes a start request in AISetupState, which the setup controller picks up.
 * The banner rules work from their arguments alone.
 */
#include "AI/Setup/AIPicker.h"

#include "AI/Service/YourAIs.h"
#include "AI/Setup/AISetupState.h"
#include "AI/Setup/SetupWords.h"

namespace AIPicker {

std::optional<SetupOptionID> setupOption(const AIConnection &connection)
{
    switch (connection.kind()) {
    case AIConnection::Case::chatGPT:
        return SetupOptionID::chatgpt;
    case AIConnection::Case::ollama:
        return SetupOptionID::ollama;
    case AIConnection::Case::key:
        return SetupWords::forPreset(connection.presetID());
    case AIConnection::Case::claudeCode:
    case AIConnection::Case::geminiCLI:
    case AIConnection::Case::builtIn:
        // The switch has no default label, so a compiler that warns about unhandled enumerators
        // can point here when a Case is added.
        break;
    }
    return std::nullopt;
}

bool pick(const AIConnection &connection, const YourAIs &yours, ClaudeService &claude)
{
    if (yours.isSetUp(connection)) {
        yours.activate(connection, claude);
        return true;
    }
    AISetupState::request(setupOption(connection));
    return false;
}

bool bannerVisible(bool everConnected, const ClaudeCLI::Status &status, bool dismissed)
{
    // With everConnected true and nothing dismissed, NotLoggedIn shows the banner; Ready hides it
    // whatever the two flags say.
    const bool failing = std::holds_alternative<ClaudeCLI::NotInstalled>(status) ||
        std::holds_alternative<ClaudeCLI::NotLoggedIn>(status) || std::holds_alternative<ClaudeCLI::Failed>(status);
    return everConnected && failing && !dismissed;
}

LimitBannerNotice limitBannerNotice(bool hasSwitchNotice, bool hasLimitNotice)
{
    if (hasSwitchNotice)
        return LimitBannerNotice::switchNotice;
    return hasLimitNotice ? LimitBannerNotice::limitNotice : LimitBannerNotice::none;
}

} // namespace AIPicker
