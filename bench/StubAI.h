#pragma once

// The chosen AI for the benchmarks that run the application's AI over scripted sessions: a custom endpoint on
// the stub server, checked and allowed to send before the figures are taken. Main thread only.

#include "AI/Service/AIConsent.h"
#include "AI/Service/ClaudeService.h"
#include "App/Shell/AppModel.h"
#include "Platform/Prefs.h"
#include "Support/GraphStub.h"

#include <QCoreApplication>

namespace StubAI {

inline void chooseEndpoint(Prefs &prefs, const GraphStub &endpoint)
{
    prefs.set(QStringLiteral("ai.provider"), QStringLiteral("openAICompatible"));
    prefs.set(QStringLiteral("ai.openai.preset"), QStringLiteral("custom"));
    prefs.set(QStringLiteral("ai.openai.customBaseURL"), QString(endpoint.base().toString() + QStringLiteral("/v1")));
}

// Waits in the event loop for the status check, then gives the AI's party its consent.
inline void checkedAndAllowed(ClaudeService &claude, AppModel &model, Prefs &prefs)
{
    claude.setModel(&model);
    QFuture<void> checked = claude.checkStatusNow();
    while (!checked.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    prefs.set(AIConsent::key(claude.currentParty()).value(), true);
}

} // namespace StubAI
