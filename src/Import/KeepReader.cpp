#include "Import/KeepReader.h"

#include "Import/ImportWords.h"
#include "Markdown/MarkdownWriter.h"
#include "Platform/FileOps.h"
#include "Storage/LibraryStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <cmath>

using ImportWords::quoted;

namespace {

constexpr int kTitleCharacters = 60;

// At most `count` user-perceived characters, so a title never ends inside an emoji or an accent.
QString firstCharacters(const QString &text, int count)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

std::optional<QDateTime> usec(const QJsonObject &note, const QString &key)
{
    const QJsonValue value = note.value(key);
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    // Far outside any real note's time the value is noise, and the conversion to milliseconds would overflow.
    const double ms = value.toDouble() / 1000.0;
    if (std::abs(ms) > 1e15)
        return std::nullopt;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), Qt::UTC);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString text(const QJsonObject &object, const QString &key) { return object.value(key).toString(); }

bool isNote(const QJsonObject &object)
{
    return object.contains(QStringLiteral("textContent")) || object.contains(QStringLiteral("listContent")) ||
           object.contains(QStringLiteral("title"));
}

QString titleOf(const QJsonObject &note)
{
    const QString title = text(note, QStringLiteral("title")).trimmed();
    if (!title.isEmpty())
        return title;
    const QString content = text(note, QStringLiteral("textContent"));
    const QString firstLine = firstCharacters(content.left(content.indexOf(u'\n')), kTitleCharacters).trimmed();
    return firstLine.isEmpty() ? QStringLiteral("Untitled") : firstLine;
}

// A paragraph of its own; a body never starts with blank lines.
void addBlock(QString &body, const QString &block)
{
    if (block.isEmpty())
        return;
    if (!body.isEmpty())
        body += QStringLiteral("\n\n");
    body += block;
}

QString checklist(const QJsonArray &items)
{
    QStringList lines;
    for (const QJsonValue &item : items) {
        const QJsonObject object = item.toObject();
        const bool checked = object.value(QStringLiteral("isChecked")).toBool(false);
        lines << QStringLiteral("- [") + (checked ? u'x' : u' ') + QStringLiteral("] ") +
                     MD::escapeInline(text(object, QStringLiteral("text")), false);
    }
    return lines.join(u'\n');
}

// The attached file as the export holds it: the phone writes ".jpg" where the list says ".jpeg" and back.
QString locate(const QString &folder, const QString &filePath)
{
    const QString file = folder + u'/' + filePath;
    if (QFileInfo::exists(file))
        return file;
    const QFileInfo info(file);
    const QString ext = info.suffix().toLower();
    if (ext != u"jpg" && ext != u"jpeg")
        return file;
    const QString other = file.left(file.size() - info.suffix().size()) + (ext == u"jpg" ? u"jpeg" : u"jpg");
    return QFileInfo::exists(other) ? other : file;
}

bool readable(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return false;
    QFile f(file);
    return f.open(QIODevice::ReadOnly);
}

void addAttachments(const QJsonArray &list, const QString &folder, const QString &root, const QString &title,
                    StagedNote &note, QStringList &issues)
{
    for (const QJsonValue &value : list) {
        const QJsonObject object = value.toObject();
        if (!object.value(QStringLiteral("filePath")).isString())
            continue;
        const QString filePath = text(object, QStringLiteral("filePath"));
        const std::optional<QString> file = NoteImporter::inside(locate(folder, filePath), root);
        if (!file || !readable(*file)) {
            issues << title + QStringLiteral(": ") + quoted(filePath) + QStringLiteral(" wasn't in the export");
            continue;
        }
        const QString name = NoteImporter::attachmentName(filePath, note.attachments);
        // The bytes stay where the export left them until the writer copies them.
        note.attachments << StagedNote::Attachment{name, *file, {}};
        const bool image = text(object, QStringLiteral("mimetype")).startsWith(QStringLiteral("image/"));
        addBlock(note.body, (image ? QStringLiteral("![") : QStringLiteral("[")) +
                                MD::escapeInline(name, false) + QStringLiteral("](") + NoteImporter::attachScheme +
                                AssetLinks::encode(name) + u')');
    }
}

StagedNote noteFrom(const QJsonObject &object, const QString &folder, const QString &root, QStringList &issues)
{
    StagedNote note;
    note.title = titleOf(object);
    note.body = NoteImporter::markdownFromText(text(object, QStringLiteral("textContent")));

    if (const QJsonValue list = object.value(QStringLiteral("listContent")); list.isArray()) {
        addBlock(note.body, checklist(list.toArray()));
    }
    for (const QJsonValue &value : object.value(QStringLiteral("annotations")).toArray()) {
        const QJsonObject link = value.toObject();
        if (!link.value(QStringLiteral("url")).isString())
            continue;
        const QString url = text(link, QStringLiteral("url"));
        const QString label = link.value(QStringLiteral("title")).isString() ? text(link, QStringLiteral("title")) : url;
        addBlock(note.body, u'[' + MD::escapeInline(label, false) + QStringLiteral("](") + url + u')');
    }
    addAttachments(object.value(QStringLiteral("attachments")).toArray(), folder, root, note.title, note, issues);

    for (const QJsonValue &value : object.value(QStringLiteral("labels")).toArray())
        if (const QJsonValue name = value.toObject().value(QStringLiteral("name")); name.isString())
            note.tags << name.toString();
    if (object.value(QStringLiteral("isArchived")).toBool(false))
        note.tags << QStringLiteral("archived");
    note.created = usec(object, QStringLiteral("createdTimestampUsec"));
    note.modified = usec(object, QStringLiteral("userEditedTimestampUsec"));
    return note;
}

} // namespace

QList<StagedNote> KeepReader::read(const QStringList &inputs, const QString &work, QStringList &issues)
{
    return readWithin(inputs, work, issues, NoteImporter::ZipLimits());
}

QList<StagedNote> KeepReader::readWithin(const QStringList &inputs, const QString &work, QStringList &issues,
                                         const NoteImporter::ZipLimits &limits)
{
    if (inputs.isEmpty())
        throw NoteImporter::ImportError::nothingChosen();
    const QString input = inputs.first();
    const QString root = QFileInfo(input).suffix().toLower() == u"zip" ? NoteImporter::unzip(input, work, issues, limits)
                                                                        : FileOps::standardized(input);
    QList<StagedNote> notes;
    int trashed = 0;
    for (const QString &file : NoteImporter::files(root, {QStringLiteral("json")})) {
        // The export's other JSON files (and anything broken) aren't notes and are passed over.
        const std::optional<NoteImporter::Text> content = NoteImporter::readText(file, LibraryStore::largestPage);
        if (!content)
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(content->text.toUtf8());
        if (!document.isObject() || !isNote(document.object()))
            continue;
        const QJsonObject object = document.object();
        if (object.value(QStringLiteral("isTrashed")).toBool(false)) {
            ++trashed;
            continue;
        }
        notes << noteFrom(object, QFileInfo(file).absolutePath(), root, issues);
    }
    if (trashed > 0)
        issues << QString::number(trashed) + (trashed == 1 ? QStringLiteral(" note") : QStringLiteral(" notes")) +
                      QStringLiteral(" in Keep's trash weren't imported");
    return notes;
}
