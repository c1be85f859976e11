#pragma once

#include <QList>
#include <QString>

#include <optional>

class Prefs;

// What the AI column shows, decided from plain facts so that the widgets only draw: the two tabs and the one
// the user last chose, which of the three bodies fills the column, and the header's menu item.
// Thread: any (pure, except the two functions that read and write the stored tab). Failure: none; a stored
// word that names no tab reads as the advice tab.
namespace PanelRules {

enum class Tab { advice, library };

// In the picker's order.
const QList<Tab> &tabs();
// "advice", "library": the stored form, which other features also write to bring a tab to the front.
QString toRaw(Tab tab);
// "Advice", "Ask Notes".
QString title(Tab tab);
Tab tabFromRaw(const std::optional<QString> &raw);

// The user default the chosen tab lives under.
const QString &tabKey();
Tab storedTab(const Prefs &prefs);
void storeTab(Prefs &prefs, Tab tab);

enum class Body {
    // No AI is ready: the "Connect your AI" card.
    connect,
    // The open page's notebook is never sent to AI.
    locked,
    // The tab picker and the chosen tab.
    tabs,
};
// `openPagePrivate`: a page is open and the service counts it as private (also when the library does not
// know its notebook).
Body body(bool aiReady, bool openPagePrivate);

// The header's name while no AI is connected.
const QString &noAIConnected();

// The lock notice.
const QString &lockedTitle();
const QString &lockedDescription();

// The header menu's one item: "Check " + the AI's name + " Again", or "Check AI Again" without a name.
QString checkAgainTitle(const std::optional<QString> &statusName);
const QString &checkAgainHelp();

} // namespace PanelRules
