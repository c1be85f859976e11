#pragma once

#include "AI/Backends/ClaudeCLI.h"

#include <QString>

// What the small status views say about the chosen AI, worked out from the service's state alone so that
// every view (the inspector's host today, the AI panel later) says the same: the status dot's colour and
// hover text, the "Connect your AI" card's texts, and which of them a host shows.
// Thread: any (values). Failure: none.
namespace PanelStatus {

enum class DotColour { red, orange, green, gray };

struct Dot {
    DotColour colour = DotColour::gray;
    QString help;
    bool operator==(const Dot &) const = default;
};
// `name`: the chosen AI's name.
Dot dot(const ClaudeCLI::Status &status, const QString &name);

// The card shown while no AI is ready: while a check runs only `checking`, otherwise the three texts; the hint
// is empty when the message already points at "Connect Another AI…".
struct Setup {
    bool checking = false;
    QString checkingText;
    QString headline;
    QString message;
    QString hint;
    bool operator==(const Setup &) const = default;
};
Setup setup(const ClaudeCLI::Status &status, const QString &providerName, const QString &statusMessage,
            bool appStore);

// What a host of these views shows: the setup card until the AI is ready, the consent card while a question
// is pending (above everything else, since it is what the user must answer).
struct Shown {
    bool setup = false;
    bool consent = false;
    bool operator==(const Shown &) const = default;
};
Shown shown(const ClaudeCLI::Status &status, bool consentPending);

} // namespace PanelStatus
