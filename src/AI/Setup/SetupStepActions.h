#pragma once

#include "Platform/KeyFormats.h"

#include <QString>
#include <functional>

class AISetupController;

// What each catalog step does, keyed by option and step id: its main button (`primary`), what runs by itself
// when it is entered, and what runs again when the user comes back to it. The key, custom and web search rows
// call their routes directly; the ChatGPT and Ollama routes are joined through `routes`, one function each,
// set by whoever owns those routes (a row whose function is unset does nothing).
// Thread: main thread only. Failure: each route reports its own through the controller's `fail`.
class SetupStepActions {
public:
    struct Routes {
        std::function<void()> runInstall;
        std::function<void()> startSignIn;
        std::function<void()> runChatGPTTest;
        std::function<void()> checkOllamaNow;
        std::function<void()> startPull;
        std::function<void()> runOllamaTest;
        std::function<void()> startOllamaPolling;
    };

    explicit SetupStepActions(AISetupController &setup) : m_setup(setup) {}

    void primary();
    void entered(SetupOptionID option, const QString &stepID);
    void returned(SetupOptionID option, const QString &stepID);

    Routes routes;

private:
    // Opens the address when it parses, then moves on either way.
    void openThenAdvance(const QString &address);

    AISetupController &m_setup;
};
