#pragma once

#include "AI/Backends/AIProvider.h"
#include "AI/Backends/ClaudeCLI.h"

#include <utility>

// The user's own Codex and Gemini command-line tools: where they are, whether they run and are signed in,
// whether they can write JSON events, and the hint shown when one is missing or signed out. Shaped as the
// Claude Code tool's probe and using its runner, login-shell lookup and status.
// Thread: any; `locate` and `check` block while children run (callers use the pool). Failure: nothing throws;
// trouble becomes a status.
namespace AICLI {
// "codex" for the Codex kind, "gemini" for every other.
QString toolName(AIProviderKind kind);
QStringList candidatePaths(AIProviderKind kind, const CLIHost &host);
ClaudeCLI::Located locate(AIProviderKind kind, const QString &override, const CLIHost &host);
// The status and whether the tool writes JSON events, from up to three runs of 15 seconds at most.
std::pair<ClaudeCLI::Status, bool> check(AIProviderKind kind, const QString &override, const CLIHost &host);
QString setupHint(AIProviderKind kind, bool signedOut);
} // namespace AICLI
