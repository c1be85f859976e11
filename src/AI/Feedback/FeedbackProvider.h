#pragma once

#include "AI/Backends/ClaudeCLI.h"
#include "App/Feedback/FeedbackFeature.h"

class ClaudeService;
class Prefs;

// The name a feedback body gives the connected AI: the active connection's short name while the AI is
// ready, "Not listed service" for a custom endpoint (its host is the user's business), none otherwise.
// Thread: main thread only (the service's status is). Failure: none.
namespace FeedbackProvider {
// The name for an AI in `status`, the chosen back end read from `prefs`.
std::optional<QString> named(const ClaudeCLI::Status &status, Prefs &prefs);
std::optional<QString> now(const ClaudeService &service, Prefs &prefs);
FeedbackFeature::Provider of(const ClaudeService &service, Prefs &prefs);
} // namespace FeedbackProvider
