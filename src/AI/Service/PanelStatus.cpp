/*
 * Maps the AI's status to what small views display: a coloured dot with its text, the setup card
 * and the choice of cards. The functions keep no state, so the same arguments give the same answer
 * and a view can call them again on each status change.
 */
#include "AI/Service/PanelStatus.h"

#include "Platform/Overloaded.h"

namespace PanelStatus {

Dot dot(const ClaudeCLI::Status &status, const QString &name)
{
    // There is no catch-all case, so a status type added to the variant won't compile until it
    // gets a dot here.
    return std::visit(
        Overloaded{
            [&](const ClaudeCLI::NotInstalled &) { return Dot{DotColour::red, name + QStringLiteral(" not found")}; },
            [](const ClaudeCLI::NotLoggedIn &) { return Dot{DotColour::orange, QStringLiteral("Not signed in")}; },
            [&](const ClaudeCLI::Ready &ready) { return Dot{DotColour::green, name + u' ' + ready.version}; },
            [](const ClaudeCLI::Failed &failed) { return Dot{DotColour::red, failed.sentence}; },
            [](const ClaudeCLI::Checking &) { return Dot{DotColour::gray, QStringLiteral("Checking…")}; },
        },
        status);
}

Setup setup(const ClaudeCLI::Status &status, const QString &providerName, const QString &statusMessage,
            bool appStore)
{
    Setup out;
    // Returning here leaves headline, message and hint empty, so a running check shows no setup
    // advice.
    if (std::holds_alternative<ClaudeCLI::Checking>(status)) {
        out.checking = true;
        out.checkingText = QStringLiteral("Checking ") + providerName + QStringLiteral("…");
        return out;
    }
    out.headline = QStringLiteral("Connect your AI");
    out.message = statusMessage;
    // A message that already sends the user to Connect Another AI… would be said twice by the hint.
    if (statusMessage.contains(QStringLiteral("Connect Another AI…")))
        return out;
    out.hint = appStore ? QStringLiteral("Connect Another AI… walks you through it in a few clicks: sign in with "
                                         "Google, a private AI on this device, or another AI's key.")
                        : QStringLiteral("Connect Another AI… walks you through it in a few clicks: sign in with "
                                         "ChatGPT or Google, a private AI on this device, or another AI's key.");
    return out;
}

Shown shown(const ClaudeCLI::Status &status, bool consentPending)
{
    // Filled by position, setup first and consent second; both are bools, so a swap would still
    // compile. Both can be true at once.
    return {!std::holds_alternative<ClaudeCLI::Ready>(status), consentPending};
}

} // namespace PanelStatus
