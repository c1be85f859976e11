#pragma once

#include "Storage/LibraryModel.h"

#include <QList>
#include <QString>

// The rule for pages that share one id (a copy made by a file manager, a page synced in twice): one of
// them keeps the id, the others get new ones. Stateless; any thread. Failure: none; a page that can't be
// examined counts as not held open.
namespace DuplicateIDs {

// One page of a group that shares an id.
struct Sharer {
    QString url;
    bool known = false; // the library knew the page before this scan
};

// The order in which the sharers keep the id: first a page the library knew before, then one not named like
// a copy ("Plan copy", "Plan copy 2"), then the one created first (an unknown birth time counts as last),
// then by path. The first keeps it. Returns indexes into `sharers`.
QList<qsizetype> keeperOrder(const QList<Sharer> &sharers);

// While another program holds one of the pages open, the group is left as it is: giving only the others new
// ids could take the id from the page it belongs to. A later scan settles it.
bool anyHeldOpen(const QList<PageInfo> &group);

} // namespace DuplicateIDs
