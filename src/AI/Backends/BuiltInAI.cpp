#include "AI/Backends/BuiltInAI.h"

namespace BuiltInAI {

Availability availability()
{
    return Unavailable{QStringLiteral("This computer has no built-in AI. Choose Connect Another AI… (Settings ▸ AI) "
                                      "to connect an AI.")};
}

} // namespace BuiltInAI
