#include "AI/Proactive/EngineState.h"

namespace {
constexpr const char *kTriggerWords[] = {"typingPause", "paragraphEnd", "leftPage", "manual", "recording"};
}

QString toRaw(PassTrigger trigger)
{
    return QString::fromLatin1(kTriggerWords[int(trigger)]);
}

std::optional<PassTrigger> passTriggerFromRaw(QStringView word)
{
    for (int i = 0; i < int(std::size(kTriggerWords)); ++i) {
        if (word == QLatin1String(kTriggerWords[i]))
            return PassTrigger(i);
    }
    return std::nullopt;
}
