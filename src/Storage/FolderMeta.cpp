/*
 * Reads typed values out of a meta file's key map and turns the map back into text. Nothing is
 * cached, so a change to the map shows at the next call.
 */
#include "Storage/FolderMeta.h"

#include "Storage/DateCoding.h"

// Keys outside this list, such as "mode", are written after these in the order they already had.
const QStringList &FolderMeta::keyOrder()
{
    static const QStringList keys = {
        QStringLiteral("id"),     QStringLiteral("title"), QStringLiteral("created"),
        QStringLiteral("modified"), QStringLiteral("color"), QStringLiteral("pinned"),
        QStringLiteral("order"),  QStringLiteral("sort"),  QStringLiteral("claude_private"),
        QStringLiteral("proactivity")};
    return keys;
}

namespace {
// A value written as "" or ~ unquotes to empty text and so counts as absent.
std::optional<QString> nonEmpty(std::optional<QString> v)
{
    if (v && v->isEmpty())
        return std::nullopt;
    return v;
}
} // namespace

std::optional<QString> FolderMeta::id() const { return nonEmpty(map.value(u"id")); }
std::optional<QString> FolderMeta::title() const { return nonEmpty(map.value(u"title")); }
std::optional<QString> FolderMeta::color() const { return nonEmpty(map.value(u"color")); }
std::optional<QString> FolderMeta::mode() const { return nonEmpty(map.value(u"mode")); }

std::optional<QDateTime> FolderMeta::created() const
{
    const std::optional<QString> v = map.value(u"created");
    return v ? DateCoding::parse(*v) : std::nullopt;
}

std::optional<QDateTime> FolderMeta::modified() const
{
    const std::optional<QString> v = map.value(u"modified");
    return v ? DateCoding::parse(*v) : std::nullopt;
}

SortMode FolderMeta::sort() const
{
    const std::optional<QString> v = map.value(u"sort");
    // A missing key and an unknown word both give manual; the word itself stays in the map and is
    // written back.
    return v ? sortModeFromRaw(*v).value_or(SortMode::manual) : SortMode::manual;
}

Proactivity FolderMeta::proactivity() const
{
    const std::optional<QString> v = map.value(u"proactivity");
    return v ? proactivityFromRaw(*v).value_or(Proactivity::inherit) : Proactivity::inherit;
}

QString FolderMeta::fileText() const
{
    // Ordering works on a copy, so the map keeps its own order. Of a listed key that occurs twice,
    // just the first entry is written, the same one the readers use.
    YAMLMap ordered = map;
    ordered.order(keyOrder());
    return ordered.serialized() + u'\n';
}
