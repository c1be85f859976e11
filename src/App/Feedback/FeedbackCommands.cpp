#include "App/Feedback/FeedbackFeature.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/SheetHost.h"

void FeedbackFeature::registerWith(AppServices &services)
{
    SheetHost &sheets = services.sheets;
    services.sheets.add({.id = sheetID(), .title = QStringLiteral("Feedback")});
    services.commands.add({.id = QStringLiteral("help.feedback"), .run = [&sheets] { sheets.request(sheetID()); }});
    // What waited from an earlier run goes once the window is up and the library read, then every 15 minutes.
    services.lifecycle.addStartStep(QStringLiteral("feedback outbox"), [outbox = m_outbox] { outbox->start(); });
}
