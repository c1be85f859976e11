/*
 * Writes both request members before emitting, so a directly connected listener already reads the
 * new request.
 */
#include "AI/Setup/AISetupState.h"

AISetupState &AISetupState::instance()
{
    static AISetupState state;
    return state;
}

void AISetupState::request(std::optional<SetupOptionID> option)
{
    pendingStart = option;
    openToChoices = !option.has_value();
    Q_EMIT instance().startRequested();
}
