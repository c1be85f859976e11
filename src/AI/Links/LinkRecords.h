#pragma once

#include "Storage/JsonEncoder.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The link records the links engine keeps for a page, in memory and in its ".links.json" side file.
// Thread: any (plain values). Failure: reading never throws; a record of the wrong shape reads as none.
namespace Links {

// One link shown in a group.
struct Link {
    // "LinkedIn", "Investor relations", "News" or a filing's label; written before the link when added.
    QString label;
    QString title;
    // Absolute address text, as the result gave it.
    QString url;
    // A second, smaller line: a news date and publisher, or a filing date.
    std::optional<QString> detail;

    // Two links with the same label and address are the same row.
    QString id() const { return label + u'|' + url; }
    bool operator==(const Link &) const = default;
    JsonValue toJson() const;
};

// The links found for one entity of a page.
struct Group {
    // The entity's key, under which the group is stored.
    QString key;
    QString heading;
    QList<Link> links;
    // A sentence shown instead of, or beside, the links.
    std::optional<QString> note;
    // True for a placeholder made without a web search; never written false (absent is not false).
    std::optional<bool> provisional;

    QString id() const { return key; }
    bool operator==(const Group &) const = default;
    JsonValue toJson() const;
};

// Everything remembered for one page.
struct Saved {
    // The keys of the entities of the page's last refresh, in their order; only these are shown.
    QStringList order;
    // Every group ever found for the page, by entity key, shown again when its entity comes back.
    QHash<QString, Group> groups;
    // When the last refresh that went through its lookups ended.
    // Whole seconds, as the file keeps it.
    QDateTime updated = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);

    bool operator==(const Saved &) const = default;
    JsonValue toJson() const;
    // None for text that is not a whole record: a required key missing, a wrong type, a date without a time.
    static std::optional<Saved> read(const QByteArray &json);
    // The groups to show, in `order`: those with a note or at least one link.
    QList<Group> shown() const;
};

size_t qHash(const Link &link, size_t seed = 0) noexcept;

} // namespace Links
