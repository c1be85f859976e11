#include "Import/OneNoteImportState.h"

#include "Markdown/MarkdownWriter.h"
#include "Storage/DateCoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

QDateTime wholeSeconds(const QDateTime &date)
{
    const QDateTime utc = date.toUTC();
    return QDateTime::fromSecsSinceEpoch(utc.toSecsSinceEpoch(), QTimeZone::utc());
}

JsonValue::Object mapObject(const QMap<QString, QString> &map)
{
    JsonValue::Object object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.append(it.key(), it.value());
    return object;
}

// Only the form the state is written in: "2025-03-01T09:15:07Z".
std::optional<QDateTime> readDate(const QJsonValue &value)
{
    static const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!value.isString() || !form.match(value.toString()).hasMatch())
        return std::nullopt;
    return DateCoding::parseInternet(value.toString());
}

std::optional<QMap<QString, QString>> readMap(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    QMap<QString, QString> map;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

} // namespace

JsonValue OneNoteImportState::toJson() const
{
    JsonValue::Object pageObjects;
    for (auto it = pages.constBegin(); it != pages.constEnd(); ++it)
        pageObjects.append(it.key(), JsonValue::Object{{QStringLiteral("localID"), it->localID},
                                                    {QStringLiteral("remoteModified"), wholeSeconds(it->remoteModified)},
                                                    {QStringLiteral("localModifiedAtImport"),
                                                     wholeSeconds(it->localModifiedAtImport)}});
    // Set one by one: a list of members would copy the thousands of page records once more.
    JsonValue::Object object;
    object.set(QStringLiteral("notebooks"), mapObject(notebooks));
    object.set(QStringLiteral("groups"), mapObject(groups));
    object.set(QStringLiteral("sections"), mapObject(sections));
    object.set(QStringLiteral("pages"), std::move(pageObjects));
    object.set(QStringLiteral("runInProgress"), runInProgress);
    if (lastRunStarted)
        object.set(QStringLiteral("lastRunStarted"), wholeSeconds(*lastRunStarted));
    if (lastRunFinished)
        object.set(QStringLiteral("lastRunFinished"), wholeSeconds(*lastRunFinished));
    return object;
}

std::optional<OneNoteImportState> OneNoteImportState::decode(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    OneNoteImportState state;
    const auto notebooks = readMap(object.value(QStringLiteral("notebooks")));
    const auto groups = readMap(object.value(QStringLiteral("groups")));
    const auto sections = readMap(object.value(QStringLiteral("sections")));
    const QJsonValue pages = object.value(QStringLiteral("pages"));
    const QJsonValue running = object.value(QStringLiteral("runInProgress"));
    if (!notebooks || !groups || !sections || !pages.isObject() || !running.isBool())
        return std::nullopt;
    state.notebooks = *notebooks;
    state.groups = *groups;
    state.sections = *sections;
    state.runInProgress = running.toBool();
    const QJsonObject records = pages.toObject();
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
        const QJsonObject record = it.value().toObject();
        const QJsonValue localID = record.value(QStringLiteral("localID"));
        const std::optional<QDateTime> remote = readDate(record.value(QStringLiteral("remoteModified")));
        const std::optional<QDateTime> local = readDate(record.value(QStringLiteral("localModifiedAtImport")));
        if (!localID.isString() || !remote || !local)
            return std::nullopt;
        state.pages.insert(it.key(), PageRecord{localID.toString(), *remote, *local});
    }
    for (const auto &[key, field] : {std::pair{QStringLiteral("lastRunStarted"), &state.lastRunStarted},
                                     std::pair{QStringLiteral("lastRunFinished"), &state.lastRunFinished}}) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            continue;
        const std::optional<QDateTime> date = readDate(value);
        if (!date)
            return std::nullopt;
        *field = date;
    }
    return state;
}

QString OneNoteImportReport::markdown() const
{
    QString text = QStringLiteral("# OneNote import report\n\n");
    text += QStringLiteral("Run: ") + DateCoding::internet(startedAt) +
            (cancelled ? QStringLiteral(" (stopped early \u2014 run again to resume)") : QString()) + QStringLiteral("\n\n");
    auto line = [&text](const char *label, int count) {
        text += QStringLiteral("- ") + QString::fromUtf8(label) + QStringLiteral(": ") + QString::number(count) + u'\n';
    };
    line("Notebooks", notebooks);
    line("Sections", sections);
    line("Pages imported", pagesImported);
    line("Pages updated", pagesUpdated);
    line("Pages unchanged since last run", pagesUnchanged);
    line("Pages edited in both places (kept both)", pagesConflicted);
    line("Images and files", resources);
    text += u'\n';
    if (issues.isEmpty())
        return text + QStringLiteral("Everything converted cleanly.\n");
    text += QStringLiteral("## Not converted cleanly\n\n");
    for (const Issue &issue : issues)
        text += QStringLiteral("- **") + MD::escapeInline(issue.location, false) + QStringLiteral("** \u2014 ") +
                MD::escapeInline(issue.message, false) + u'\n';
    return text;
}
