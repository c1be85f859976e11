/*
 * Works out the checklist and whether it shows from stored flags alone, holding no state of its
 * own.
 */
#include "App/Import/GettingStarted.h"

#include "App/Import/ImportRunner.h"
#include "Platform/Setting.h"

namespace {

const Setting<bool> kConnected{"aiSetup.everConnected", false};
const Setting<bool> kClean{"start.clean", false};
const Setting<bool> kResearch{"start.research", false};
const Setting<bool> kDismissed{"start.dismissed", false};

} // namespace

namespace GettingStarted {

QList<Item> items(const Prefs &prefs)
{
    // The import flag comes from ImportRunner, so its key is not repeated here.
    return {{QStringLiteral("Connect your AI"), kConnected.read(prefs)},
            {QStringLiteral("Bring your notes"), ImportRunner::importedSetting().read(prefs)},
            {QStringLiteral("See a note's Clean view"), kClean.read(prefs)},
            {QStringLiteral("Research something"), kResearch.read(prefs)}};
}

bool visible(const Prefs &prefs)
{
    if (kDismissed.read(prefs))
        return false;
    const QList<Item> all = items(prefs);
    // With three of four items done the list still shows; the fourth hides it.
    return std::any_of(all.cbegin(), all.cend(), [](const Item &item) { return !item.done; });
}

} // namespace GettingStarted
