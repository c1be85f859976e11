#pragma once

#include "Storage/SortMode.h"
#include "Storage/LibraryModel.h"


#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The one ordering rule for every list of the library that the user sees: notebooks, the sections and
// groups of a notebook or group, and the pages of a section. Pinned items first, then the list's mode,
// and every tie broken down to the id, so that an order never depends on the order of the folder scan.
// Pure functions of their arguments; any thread may call them, and nothing fails.
namespace Sorting {

// The facts of one item that the comparison looks at.
struct Key {
    QString title;
    QDateTime created;
    QDateTime modified;
    std::optional<qint64> order;
    bool pinned = false;
    QString id;
    QDateTime activity; // the item's latest activity
};

// One line of a section's page list: subpages follow their parent, indented by depth (0 to 8).
struct PageRow {
    PageInfo page;
    int depth = 0;

    // What list views identify the row by.
    const QString &id() const { return page.id; }
    bool operator==(const PageRow &) const = default;
};
size_t qHash(const PageRow &row, size_t seed = 0);

inline constexpr int maxDepth = 8;

// Earlier than any real date, so that undated items sort as the oldest.
QDateTime distantPast();

QList<NotebookInfo> sorted(const QList<NotebookInfo> &notebooks, SortMode mode);
QList<ContainerChild> sorted(const QList<ContainerChild> &children, SortMode mode);
// One row per page id.
QList<PageRow> pageRows(const QList<PageInfo> &pages, SortMode mode);

Key key(const ContainerChild &child);
Key key(const NotebookInfo &notebook);
Key key(const PageInfo &page);
// The newest page change in a section, or in every section under a group; absent without pages.
std::optional<QDateTime> latestPageChange(const ContainerChild &child);

bool areInIncreasingOrder(const Key &a, const Key &b, SortMode mode);

} // namespace Sorting
