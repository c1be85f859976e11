// What the search index brings: "Rebuild Search Index" at the end of the File menu, the "ocrEnabled"
// setting for the deep pass, and the drain of its writes as a quit step.
#include "App/Search/SearchIndexSession.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/Lifecycle.h"
#include "App/Search/SearchSettings.h"

void SearchIndexSession::registerWith(AppServices &services)
{
    services.commands.add({.id = "index.rebuild", .title = "Rebuild Search Index", .place = {"File", {}, 400},
                           .paletteRank = 380, .run = [this] { rebuildIndex(); }});
    if (m_deepIndexer)
        m_deepIndexer->ocrEnabled = [prefs = &m_prefs] { return SearchSettings::ocr.read(*prefs); };
    services.lifecycle.addQuitStep(QStringLiteral("search index drain"), [this] { prepareForQuit(); });
}
