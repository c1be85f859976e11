#pragma once

#include "AI/Backends/AIConnection.h"
#include "AI/Backends/ClaudeCLI.h"
#include "Platform/KeyFormats.h"

#include <QString>
#include <optional>

class ClaudeService;
class YourAIs;

// What picking one of the user's AIs means, and when the AI banners show: the rules the AI button, its picker,
// the limit banner and the editor banner share, so that none of them activates an AI that isn't set up.
// Thread: `pick` on the main thread (it switches the AI service and posts the start request); the others any.
// Failure: none.
namespace AIPicker {

// The setup option that connects `connection`; none for those without steps of their own (Claude Code, the
// Gemini CLI, the built-in model) and for a preset no option sets up.
std::optional<SetupOptionID> setupOption(const AIConnection &connection);

// Activates a connection that is set up and answers true; otherwise records the start request for its option
// (or for the choice of options) and answers false, and the caller opens the "connect-ai" window.
bool pick(const AIConnection &connection, const YourAIs &yours, ClaudeService &claude);

// The editor's "no longer answers" banner: only once some AI was ever connected, while the status is a
// failure of some kind, and until the user hides it for this run.
bool bannerVisible(bool everConnected, const ClaudeCLI::Status &status, bool dismissed);

// The limit banner shows one notice at a time: a switch notice hides a limit notice until it is closed.
enum class LimitBannerNotice { none, switchNotice, limitNotice };
LimitBannerNotice limitBannerNotice(bool hasSwitchNotice, bool hasLimitNotice);

} // namespace AIPicker
