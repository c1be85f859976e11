/*
 * Decides at the moment of asking what to call the connected AI: the service's status is tested
 * first, and the preferences are read just for an AI that is ready.
 */
#include "AI/Feedback/FeedbackProvider.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIConnection.h"
#include "AI/Service/ClaudeService.h"

namespace FeedbackProvider {

std::optional<QString> named(const ClaudeCLI::Status &status, Prefs &prefs)
{
    if (!std::holds_alternative<ClaudeCLI::Ready>(status))
        return std::nullopt;
    const AIConnection connection = AIConnection::active(AIConfig(prefs));
    if (connection.isKey() && connection.presetID() == u"custom")
        return QStringLiteral("Not listed service");
    return connection.shortName(prefs);
}

std::optional<QString> now(const ClaudeService &service, Prefs &prefs) { return named(service.status(), prefs); }

FeedbackFeature::Provider of(const ClaudeService &service, Prefs &prefs)
{
    // Both are captured by reference, so they must outlive the returned function.
    return [&service, &prefs] { return now(service, prefs); };
}

} // namespace FeedbackProvider
