#pragma once

#include "Platform/KeyFormats.h"

#include <QObject>
#include <optional>

// The process-wide request to open the AI setup at an option or at the list of options: a requester sets
// `pendingStart` or `openToChoices`, emits `startRequested`, then opens the window; whichever consumer runs
// first (an open setup's listener, or the next start) takes the request and clears what it took.
// Thread: main thread only. Failure: none.
class AISetupState : public QObject {
    Q_OBJECT
public:
    static AISetupState &instance();
    static inline std::optional<SetupOptionID> pendingStart;
    static inline bool openToChoices = false;
    // Sets both members and emits `startRequested`; choices are opened exactly when no option is given.
    static void request(std::optional<SetupOptionID> option);

Q_SIGNALS:
    void startRequested();
};
