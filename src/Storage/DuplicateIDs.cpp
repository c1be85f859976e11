/*
 * Ranks the files that share an id and tells whether a group has to wait. keeperOrder() gathers
 * what it compares, birth times from the disk included, once per sharer before it sorts, so the
 * comparator works on fixed values. The result is positions in the caller's list, which is left
 * unchanged.
 */
#include "Storage/DuplicateIDs.h"

#include "Platform/FileOps.h"
#include "Storage/HeaderReading.h"
#include "Storage/Naming.h"

#include <QDateTime>

#include <algorithm>
#include <optional>

namespace {

bool looksLikeCopy(const QString &path)
{
    // "Name copy" or "Name copy 3", in any letter case, as file managers name duplicates.
    const QString base = HeaderReading::baseNameOf(path);
    // Steps back over a trailing number and the space before it. In "Plan copy 12", end starts at
    // 12, digits stops at 10, and end becomes 9, leaving "Plan copy". "Plan copy2" has no space
    // there and "2024" nothing before its digits, so neither is a copy.
    qsizetype end = base.size();
    qsizetype digits = end;
    while (digits > 0 && base[digits - 1].isDigit())
        --digits;
    if (digits < end) {
        if (digits == 0 || base[digits - 1] != u' ')
            return false;
        end = digits - 1;
    }
    // The leading space keeps "Photocopy", or a file named just "copy", from counting.
    return QStringView(base).first(end).endsWith(u" copy", Qt::CaseInsensitive);
}

// Duplicates ranked by creation: a file whose birth time is unknown counts as created last.
std::optional<QDateTime> creationOf(const QString &path) { return FileOps::birthTime(path); }

bool createdEarlier(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    // Equal times and two unknown ones give false both ways round, as a sort comparator must.
    if (a && b)
        return *a < *b;
    return a.has_value() && !b.has_value();
}

} // namespace

namespace DuplicateIDs {

QList<qsizetype> keeperOrder(const QList<Sharer> &sharers)
{
    struct Ranked {
        qsizetype index;
        bool known;
        bool copy;
        std::optional<QDateTime> created;
        QByteArray pathKey;
    };
    QList<Ranked> ranked;
    ranked.reserve(sharers.size());
    for (qsizetype i = 0; i < sharers.size(); ++i) {
        const QString &url = sharers[i].url;
        ranked.append({i, sharers[i].known, looksLikeCopy(url), creationOf(url), Naming::orderKey(url)});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        if (a.known != b.known)
            return a.known;
        if (a.copy != b.copy)
            return !a.copy;
        // Two absent times compare equal here, so such files fall through to the path.
        if (a.created != b.created)
            return createdEarlier(a.created, b.created);
        return a.pathKey < b.pathKey;
    });
    QList<qsizetype> order;
    order.reserve(ranked.size());
    for (const Ranked &r : std::as_const(ranked))
        order.append(r.index);
    return order;
}

bool anyHeldOpen(const QList<PageInfo> &group)
{
    // One open page is enough; an empty group gives false.
    return std::any_of(group.cbegin(), group.cend(),
                       [](const PageInfo &page) { return FileOps::isOpenElsewhere(page.url); });
}

} // namespace DuplicateIDs
