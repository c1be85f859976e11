#pragma once

#include "AI/Service/ClaudeService.h"
#include "AI/Service/YourAIs.h"

#include <functional>

class OllamaUpgrade;
class Prefs;
class WindowState;

// What the AI status views read and call: the settings, the AI service, the window's palette, how the
// Connect-AI and Settings windows open, and the Ollama upgrade shown under an Ollama connection (none: no
// upgrade offer).
// Thread: main only. Failure: none (references).
struct AIStatusPeers {
    Prefs &prefs;
    ClaudeService &claude;
    WindowState &window;
    std::function<void()> openConnectAI;
    std::function<void()> openSettings;
    OllamaUpgrade *upgrade = nullptr;

    // Read afresh at every call, like the list itself.
    YourAIs yours() const { return YourAIs(prefs, claude.aiKeys()); }
};
