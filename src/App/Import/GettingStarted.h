#pragma once

#include <QList>
#include <QString>

class Prefs;

// The getting-started checklist: four first things to do, each done once its setting has been set by the
// feature that does it (a finished import sets "start.imported"), and whether the checklist still shows.
// Both read the settings afresh on every call; a setting never written counts as not done.
// Thread: main thread (the settings' thread). Failure: none.
namespace GettingStarted {

struct Item {
    QString title;
    bool done = false;
    bool operator==(const Item &) const = default;
};

QList<Item> items(const Prefs &prefs);
// Hidden once dismissed, or once every item is done.
bool visible(const Prefs &prefs);

} // namespace GettingStarted
