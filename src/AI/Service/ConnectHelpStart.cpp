/*
 * Registers a start step that loads the connect help, installs it as the catalog and then fits the
 * saved models to it.
 */
#include "AI/Service/ConnectHelpStart.h"

#include "AI/Backends/AICatalog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIConnection.h"
#include "AI/Backends/ConnectHelpLoader.h"
#include "AI/Backends/ModelChoice.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/Messages.h"

#include <QObject>

namespace ConnectHelpStart {

void add(Lifecycle &lifecycle, HTTPTransport &transport, Prefs &prefs, Messages &messages, QObject *context)
{
    // The step and its continuation hold references, so transport, prefs and messages must outlive
    // the load.
    lifecycle.addStartStep(QStringLiteral("connect help"), [&transport, &prefs, &messages, context] {
        ConnectHelpLoader::load(transport).then(
            context, [&prefs, &messages](const std::pair<ConnectHelp::Catalog, ConnectHelpSource> &loaded) {
                // The catalog is set first because the models are checked against it.
                AICatalog::set(loaded.first, loaded.second);
                if (const auto notice = ModelChoice(prefs).apply(AIConnection::active(AIConfig(prefs))))
                    messages.setStatusMessage(*notice);
            });
    });
}

} // namespace ConnectHelpStart
