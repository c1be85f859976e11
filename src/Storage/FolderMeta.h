#pragma once

#include "Storage/Proactivity.h"
#include "Storage/SortMode.h"
#include "Storage/YAMLMap.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The parsed meta file of a folder or of the library. Readers give nothing (or the documented default)
// for a missing key or a value they do not understand; unknown keys are carried through untouched.
// A value; any thread. Failure: none; any text parses.
struct FolderMeta {
    YAMLMap map;

    static FolderMeta parse(QStringView text) { return FolderMeta{YAMLMap::parse(text)}; }
    // Keys written first, in this order, whenever a meta file is written.
    static const QStringList &keyOrder();

    // Absent when the key is missing or its value is empty.
    std::optional<QString> id() const;
    std::optional<QString> title() const;
    std::optional<QString> color() const;
    std::optional<QString> mode() const;
    std::optional<QDateTime> created() const;
    std::optional<QDateTime> modified() const;
    bool pinned() const { return map.boolValue(u"pinned").value_or(false); }
    std::optional<qint64> order() const { return map.intValue(u"order"); }
    SortMode sort() const;
    bool claudePrivate() const { return map.boolValue(u"claude_private").value_or(false); }
    Proactivity proactivity() const;

    // The file's text: keys in keyOrder(), serialized, one final line feed.
    QString fileText() const;

    bool operator==(const FolderMeta &) const = default;
};
