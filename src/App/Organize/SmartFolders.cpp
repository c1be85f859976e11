/*
 * Converts a smart folder between the query it was made from, the plain value held in memory and
 * the JSON on disk. fromQuery() turns a fixed modification start into a day count, and query()
 * turns that count back into a date at the moment of asking. toJson() and decode() have to agree
 * on keys and kinds, since decode() refuses the whole list over one entry that breaks them. load()
 * reports that refusal as a flag, and save() loads again to learn whether the present file must be
 * moved aside before it writes.
 */
#include "App/Organize/SmartFolders.h"

#include "Platform/FileOps.h"
#include "Storage/JsonSideFile.h"
#include "Storage/Naming.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cmath>

namespace {

// Dates are kept as seconds since the first moment of 2001 (UTC), with a fraction.
constexpr double kReferenceOffset = 978307200.0;

// Milliseconds survive as the fraction: 978307201500 ms since the Unix epoch becomes 1.5.
double toReference(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - kReferenceOffset;
}

// Rounds to the nearest millisecond, because the sum of doubles can land just below a whole one
// and a plain cast would then lose a millisecond. 1.5 gives back 978307201500.
QDateTime fromReference(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + kReferenceOffset) * 1000.0)), Qt::UTC);
}

// A read of one object that remembers whether anything was missing or of the wrong kind.
struct Reader {
    // Held by reference, so the object must outlive the reader.
    const QJsonObject &object;
    // Only ever goes from true to false. Reads carry on after a failure and return default values,
    // so the caller can read every field and check once at the end.
    bool ok = true;

    // A missing key yields an undefined value, which is not a string, so it fails just as a wrong
    // kind does.
    QString string(const char *key)
    {
        const QJsonValue v = object.value(QLatin1String(key));
        ok = ok && v.isString();
        return v.toString();
    }
    bool boolean(const char *key)
    {
        const QJsonValue v = object.value(QLatin1String(key));
        ok = ok && v.isBool();
        return v.toBool();
    }
    // An empty array is fine. One item that is not a string fails the read, though the loop still
    // runs to the end.
    QStringList strings(const char *key)
    {
        const QJsonValue v = object.value(QLatin1String(key));
        ok = ok && v.isArray();
        QStringList out;
        for (const QJsonValue &item : v.toArray()) {
            ok = ok && item.isString();
            out << item.toString();
        }
        return out;
    }
    // Absent and null both mean "not set"; anything else must be of the right kind.
    template <class T, class Is, class To>
    std::optional<T> optional(const char *key, Is is, To to)
    {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        ok = ok && is(v);
        return to(v);
    }
    std::optional<QString> optionalString(const char *key)
    {
        return optional<QString>(key, [](const QJsonValue &v) { return v.isString(); },
                                 [](const QJsonValue &v) { return v.toString(); });
    }
    std::optional<QDateTime> optionalDate(const char *key)
    {
        return optional<QDateTime>(key, [](const QJsonValue &v) { return v.isDouble(); },
                                   [](const QJsonValue &v) { return fromReference(v.toDouble()); });
    }
    std::optional<qint64> optionalInteger(const char *key)
    {
        // JSON numbers arrive as doubles, so whole numbers are told apart by value: 7 and 7.0
        // pass, 7.5 fails. Below 1e15 a double holds every integer exactly, so the cast loses
        // nothing.
        return optional<qint64>(
            key,
            [](const QJsonValue &v) { return v.isDouble() && v.toDouble() == std::trunc(v.toDouble()) && std::abs(v.toDouble()) < 1e15; },
            [](const QJsonValue &v) { return qint64(v.toDouble()); });
    }
};

JsonValue::Array stringArray(const QStringList &items)
{
    JsonValue::Array out;
    for (const QString &item : items)
        out.push_back(item);
    return out;
}

} // namespace

// Copies the query's filters and makes its modification start relative to `now`. The other three
// dates stay fixed moments.
SmartFolder SmartFolder::fromQuery(const QString &name, const SearchQuery &query, const QDateTime &now)
{
    SmartFolder out;
    out.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    out.name = name;
    out.text = query.text;
    out.tags = query.tags;
    out.notebookIDs = query.notebookIDs;
    out.hasOpenTodos = query.hasOpenTodos;
    out.hasAttachments = query.hasAttachments;
    // Division drops the part of a day: a start 7 days and 5 hours back is 622800 s, which gives
    // 7. A start 5 hours back, or one after `now`, would give 0 or less and is raised to 1.
    if (query.modifiedFrom)
        out.modifiedWithinDays = std::max<qint64>(1, query.modifiedFrom->secsTo(now) / 86400);
    out.modifiedTo = query.modifiedTo;
    out.createdFrom = query.createdFrom;
    out.createdTo = query.createdTo;
    // The widest scope is stored as no scope at all, and its scopeID is dropped with it; query()
    // reads an unset scope as `all`.
    if (query.scope != SearchQuery::Scope::all) {
        out.scope = toRaw(query.scope);
        out.scopeID = query.scopeID;
    }
    out.sort = toRaw(query.sort);
    out.icon = defaultIcon;
    return out;
}

SearchQuery SmartFolder::query(const QDateTime &now) const
{
    SearchQuery out;
    out.text = text;
    out.tags = tags;
    out.notebookIDs = notebookIDs;
    out.hasOpenTodos = hasOpenTodos;
    out.hasAttachments = hasAttachments;
    // A count too large to mean a date is treated as no limit rather than a date Qt cannot hold.
    if (modifiedWithinDays && std::abs(*modifiedWithinDays) <= 3650000) {
        // Counts calendar days in local time, so the start keeps the clock time of `now` even
        // across a daylight saving change: with 7, 15 March 10:00 gives 8 March 10:00. Subtracting
        // 7 × 86400 seconds could be an hour off.
        const QDateTime from = now.toLocalTime().addDays(-*modifiedWithinDays);
        if (from.isValid())
            out.modifiedFrom = from;
    }
    out.modifiedTo = modifiedTo;
    out.createdFrom = createdFrom;
    out.createdTo = createdTo;
    // A raw scope that is not recognised widens to `all`, and an unrecognised sort falls back to
    // `modified`. The folder keeps its own strings, so a later save writes them back unchanged.
    out.scope = scope ? scopeFromRaw(*scope).value_or(SearchQuery::Scope::all) : SearchQuery::Scope::all;
    out.scopeID = scopeID;
    out.sort = sortFromRaw(sort).value_or(SearchQuery::Sort::modified);
    return out;
}

// Text "tax" with the tag "home" and open to-dos reads “tax” · #home · open to-dos. Notebooks,
// scope, sort and the three fixed dates are not mentioned, so a folder that filters by those alone
// gives an empty string.
QString SmartFolder::describe() const
{
    QStringList parts;
    if (!text.isEmpty())
        parts << u'\u201C' + text + u'\u201D';
    for (const QString &tag : tags)
        parts << u'#' + tag;
    if (hasOpenTodos)
        parts << QStringLiteral("open to-dos");
    if (hasAttachments)
        parts << QStringLiteral("attachments");
    if (modifiedWithinDays)
        parts << QStringLiteral("changed in the last %1 days").arg(*modifiedWithinDays);
    return parts.join(QStringLiteral(" \u00B7 "));
}

JsonValue SmartFolderStore::toJson(const QList<SmartFolder> &folders)
{
    JsonValue::Array array;
    for (const SmartFolder &f : folders) {
        JsonValue::Object o;
        // These nine keys are written for every folder, even when empty or false, because decode()
        // rejects an entry that lacks one of them. A new key that decode() requires would make
        // files saved before it unreadable.
        o.set(QStringLiteral("id"), f.id)
            .set(QStringLiteral("name"), f.name)
            .set(QStringLiteral("text"), f.text)
            .set(QStringLiteral("tags"), stringArray(f.tags))
            .set(QStringLiteral("notebookIDs"), stringArray(f.notebookIDs))
            .set(QStringLiteral("hasOpenTodos"), f.hasOpenTodos)
            .set(QStringLiteral("hasAttachments"), f.hasAttachments)
            .set(QStringLiteral("sort"), f.sort)
            .set(QStringLiteral("icon"), f.icon);
        // Unset optionals are left out rather than written as null; decode() takes either as not
        // set.
        if (f.modifiedWithinDays)
            o.set(QStringLiteral("modifiedWithinDays"), *f.modifiedWithinDays);
        if (f.modifiedTo)
            o.set(QStringLiteral("modifiedTo"), toReference(*f.modifiedTo));
        if (f.createdFrom)
            o.set(QStringLiteral("createdFrom"), toReference(*f.createdFrom));
        if (f.createdTo)
            o.set(QStringLiteral("createdTo"), toReference(*f.createdTo));
        if (f.scope)
            o.set(QStringLiteral("scope"), *f.scope);
        if (f.scopeID)
            o.set(QStringLiteral("scopeID"), *f.scopeID);
        array.push_back(std::move(o));
    }
    return JsonValue(std::move(array));
}

// All or nothing: a single bad entry gives nullopt instead of a shorter list, since a later save
// of the shorter list would lose that entry. An empty array is a valid empty list, and keys not
// read here are ignored.
std::optional<QList<SmartFolder>> SmartFolderStore::decode(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<SmartFolder> out;
    for (const QJsonValue &item : doc.array()) {
        if (!item.isObject())
            return std::nullopt;
        const QJsonObject object = item.toObject();
        Reader r{object};
        SmartFolder f;
        f.id = r.string("id");
        f.name = r.string("name");
        f.text = r.string("text");
        f.tags = r.strings("tags");
        f.notebookIDs = r.strings("notebookIDs");
        f.hasOpenTodos = r.boolean("hasOpenTodos");
        f.hasAttachments = r.boolean("hasAttachments");
        f.modifiedWithinDays = r.optionalInteger("modifiedWithinDays");
        f.modifiedTo = r.optionalDate("modifiedTo");
        f.createdFrom = r.optionalDate("createdFrom");
        f.createdTo = r.optionalDate("createdTo");
        f.scope = r.optionalString("scope");
        f.scopeID = r.optionalString("scopeID");
        f.sort = r.string("sort");
        f.icon = r.string("icon");
        // Checked before the folder is added, so default values left by failed reads never reach
        // the list.
        if (!r.ok)
            return std::nullopt;
        out << f;
    }
    return out;
}

SmartFolderStore::Loaded SmartFolderStore::load() const
{
    QFile file(m_url);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // An empty file holds nothing worth keeping; it reads as no folders.
    if (bytes.trimmed().isEmpty())
        return {};
    // Keeps nullopt apart from an empty list: `[]` loads as no folders and readable, while broken
    // JSON loads as no folders and unreadable, which is what makes save() move the file away.
    if (auto folders = decode(bytes))
        return {*folders, false};
    return {{}, true};
}

std::optional<QString> SmartFolderStore::save(const QList<SmartFolder> &folders) const
{
    std::optional<QString> setAside;
    // The file is read again here because it may have changed since the list was loaded, so each
    // save costs a read as well.
    if (load().unreadable) {
        const QFileInfo info(m_url);
        // For "saved-searches.json" the name starts as "saved-searches (unreadable)", in the same
        // directory.
        const QString aside = Naming::unique(info.completeBaseName() + QStringLiteral(" (unreadable)"),
                                             QStringLiteral("json"), info.path());
        // A nonzero result is the error code. Throwing here stops the save before the write below,
        // so the unreadable bytes are not replaced when they could not be moved.
        if (const int error = FileOps::moveNoReplace(m_url, aside))
            throw FileError(FileError::Operation::move, m_url, error, aside);
        setAside = aside;
    }
    JsonSideFile::save(toJson(folders), m_url);
    return setAside;
}
