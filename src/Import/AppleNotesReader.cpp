#include "Import/AppleNotesReader.h"

#include "Import/ImportWords.h"
#include "Storage/DateCoding.h"

#include <QJsonArray>
#include <QJsonDocument>

using ImportWords::trimmedBlanks;

namespace {

std::optional<std::optional<QDateTime>> dateFrom(const QJsonObject &object, const QString &key)
{
    if (!object.contains(key))
        return std::optional<QDateTime>();
    const std::optional<QDateTime> date = DateCoding::parseInternet(object.value(key).toString());
    if (!date)
        return std::nullopt;
    return date;
}

std::optional<AppleNote> noteFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    if (!object.value(u"name").isString() || !object.value(u"html").isString() || !object.value(u"attachments").isArray())
        return std::nullopt;
    AppleNote note;
    note.name = object.value(u"name").toString();
    note.html = object.value(u"html").toString();
    for (const QJsonValue &name : object.value(u"attachments").toArray()) {
        if (!name.isString())
            return std::nullopt;
        note.attachments << name.toString();
    }
    const auto created = dateFrom(object, QStringLiteral("created"));
    const auto modified = dateFrom(object, QStringLiteral("modified"));
    if (!created || !modified)
        return std::nullopt;
    note.created = *created;
    note.modified = *modified;
    return note;
}

QString trimmedOf(const QString &text, const QString &characters)
{
    qsizetype start = 0, end = text.size();
    while (start < end && characters.contains(text[start]))
        ++start;
    while (end > start && characters.contains(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString plural(qsizetype count, const char *word)
{
    return QString::number(count) + QLatin1String(word) + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// ---- JSON

QJsonObject AppleNotesFolder::toJson() const
{
    QJsonArray list;
    for (const AppleNote &note : notes) {
        QJsonObject object{{"name", note.name}, {"html", note.html},
                           {"attachments", QJsonArray::fromStringList(note.attachments)}};
        if (note.created)
            object.insert(u"created", DateCoding::internet(*note.created));
        if (note.modified)
            object.insert(u"modified", DateCoding::internet(*note.modified));
        list.append(object);
    }
    return {{"name", name}, {"notes", list}};
}

std::optional<AppleNotesFolder> AppleNotesFolder::fromJson(const QJsonObject &object)
{
    if (!object.value(u"name").isString() || !object.value(u"notes").isArray())
        return std::nullopt;
    AppleNotesFolder folder;
    folder.name = object.value(u"name").toString();
    for (const QJsonValue &value : object.value(u"notes").toArray()) {
        const std::optional<AppleNote> note = noteFromJson(value);
        if (!note)
            return std::nullopt;
        folder.notes << *note;
    }
    return folder;
}

QList<AppleNotesFolder> AppleNotesFolder::listFromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const auto unreadable = [](const QString &details) {
        return NoteImporter::ImportError::unreadable(QStringLiteral("Apple Notes couldn't be read: the list of notes "
                                                                    "was damaged."),
                                                     details);
    };
    if (error.error != QJsonParseError::NoError)
        throw unreadable(error.errorString());
    if (!document.isArray())
        throw unreadable(QStringLiteral("not a list of folders"));
    QList<AppleNotesFolder> folders;
    for (const QJsonValue &value : document.array()) {
        const std::optional<AppleNotesFolder> folder = fromJson(value.toObject());
        if (!folder)
            throw unreadable(QStringLiteral("folder %1 lacks a key or has a wrong value").arg(folders.size() + 1));
        folders << *folder;
    }
    return folders;
}

QByteArray AppleNotesFolder::listToJson(const QList<AppleNotesFolder> &folders)
{
    QJsonArray list;
    for (const AppleNotesFolder &folder : folders)
        list.append(folder.toJson());
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// ---- Sources

QList<AppleNotesFolder> ChosenAppleNotes::folders()
{
    QList<AppleNotesFolder> kept;
    for (const AppleNotesFolder &folder : m_source->folders())
        if (m_chosen.contains(folder.name))
            kept << folder;
    return kept;
}

// ---- Reading

namespace AppleNotesReader {

QString withoutNameLine(const QString &markdown, const QString &name)
{
    QStringList lines = markdown.split(u'\n');
    if (trimmedOf(lines.first(), QStringLiteral("#* ")) != trimmedBlanks(name))
        return markdown;
    lines.removeFirst();
    return trimmedOf(lines.join(u'\n'), QStringLiteral("\r\n"));
}

QList<StagedNote> read(AppleNotesSource &source, QStringList &issues)
{
    const QList<AppleNotesFolder> folders = source.folders();
    QList<StagedNote> notes;
    for (const AppleNotesFolder &folder : folders) {
        if (folder.name == recentlyDeleted) {
            // One sentence for every count: only the noun follows the number.
            if (!folder.notes.isEmpty())
                issues << plural(folder.notes.size(), " recently deleted note") + QStringLiteral(" weren't imported");
            continue;
        }
        for (const AppleNote &note : folder.notes) {
            StagedNote staged;
            staged.title = note.name;
            // No resolver: only pictures the HTML holds itself ("data:") can come along.
            const NoteImporter::HTMLMarkdown converted = NoteImporter::markdownFromHTML(
                (QStringLiteral("<html><body>") + note.html + QStringLiteral("</body></html>")).toUtf8(), note.name,
                staged.attachments, issues);
            staged.body = withoutNameLine(converted.markdown, note.name);
            const qsizetype lost = note.attachments.size() - staged.attachments.size();
            if (lost > 0)
                issues << note.name + QStringLiteral(": ") + plural(lost, " attachment") +
                              QStringLiteral(" (like PDFs or scans) can only be saved from the Notes app");
            staged.created = note.created;
            staged.modified = note.modified;
            staged.folder = folder.name;
            notes << staged;
        }
    }
    return notes;
}

} // namespace AppleNotesReader
