#include "Import/BearReader.h"

#include "Import/ImportWords.h"
#include "Import/MarkdownFolderImporter.h"
#include "Platform/Collation.h"
#include "Platform/FileOps.h"
#include "Storage/DateCoding.h"
#include "Storage/LibraryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using ImportWords::quoted;

namespace {

struct Found {
    QString text;  // read as the note
    QString base;  // relative links resolve against it
    QString dates; // file dates and the fallback title
    bool bundle = false;
};

// Bear's own facts about a note, kept in a bundle's "info.json" beside the text.
struct BearFacts {
    bool trashed = false;
    bool locked = false;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
};

std::optional<QDateTime> internetDate(const QJsonValue &value)
{
    const QString text = value.toString();
    if (std::optional<QDateTime> date = DateCoding::parseInternet(text))
        return date;
    return DateCoding::parseFractional(text);
}

BearFacts bearFacts(const QString &bundle)
{
    BearFacts facts;
    const std::optional<NoteImporter::Text> info = NoteImporter::readText(bundle + QStringLiteral("/info.json"), 1024 * 1024);
    if (!info)
        return facts;
    const QJsonObject bear = QJsonDocument::fromJson(info->text.toUtf8()).object().value(u"net.shinyfrog.bear").toObject();
    facts.trashed = bear.value(u"trashed").toInt() == 1;
    facts.locked = bear.value(u"encrypted").toInt() == 1;
    facts.created = internetDate(bear.value(u"creationDate"));
    facts.modified = internetDate(bear.value(u"modificationDate"));
    return facts;
}

bool isBundle(const QFileInfo &info) { return info.isDir() && info.suffix().toLower() == u"textbundle"; }

// The bundle's text file, the first of the three names that is a file inside the export.
QString bundleText(const QString &bundle, const QString &root)
{
    for (const char *name : {"text.md", "text.markdown", "text.txt"}) {
        const QString file = bundle + u'/' + QLatin1String(name);
        if (QFileInfo(file).isFile() && NoteImporter::inside(file, root))
            return file;
    }
    return {};
}

// A bundle is one note, read from its text file; one without any costs a line.
void takeBundle(const QString &bundle, const QString &root, QList<Found> &found, QStringList &issues)
{
    const QString text = bundleText(bundle, root);
    if (text.isEmpty())
        issues << quoted(QFileInfo(bundle).fileName()) + QStringLiteral(" had no text");
    else
        found << Found{text, bundle, bundle, true};
}

// Each folder's items in title order, hidden ones and links leading out of the export passed over; a
// bundle is one note and never entered.
void walk(const QString &folder, const QString &root, QList<Found> &found, QStringList &issues)
{
    QFileInfoList items = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    std::stable_sort(items.begin(), items.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return Collation::compare(a.fileName(), b.fileName()) < 0;
    });
    for (const QFileInfo &item : items) {
        const QString path = item.filePath();
        if (!NoteImporter::inside(path, root))
            continue;
        if (isBundle(item)) {
            takeBundle(path, root, found, issues);
        } else if (item.isDir()) {
            // A zip made on a Mac shadows every entry in "__MACOSX" with its resource fork: never a note.
            if (!item.isSymLink() && item.fileName() != u"__MACOSX")
                walk(path, root, found, issues);
        } else {
            const QString extension = item.suffix().toLower();
            if (extension == u"md" || extension == u"markdown")
                found << Found{path, item.path(), path, false};
        }
    }
}

// The chosen folder, or where a chosen backup (a zip of bundles) was unpacked.
QString exportFolder(const QString &input, const QString &work, QStringList &issues)
{
    const QFileInfo info(input);
    if (info.isDir())
        return FileOps::standardized(input);
    if (!info.isFile() || !NoteImporter::zipNames(input))
        throw NoteImporter::ImportError::unsupported(
            quoted(info.fileName()) +
                QStringLiteral(" isn't a Bear export. Choose the folder of .md or .textbundle files, or a Bear backup."),
            input);
    return NoteImporter::unzip(input, work, issues);
}

} // namespace

namespace BearReader {

const QRegularExpression &tagPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"((?<![\w#])#([^#\n]*[^#\s\\])#(?!\w))"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QList<StagedNote> read(const QStringList &inputs, const QString &work, QStringList &issues)
{
    if (inputs.isEmpty())
        throw NoteImporter::ImportError::nothingChosen();
    const QString root = exportFolder(inputs.first(), work, issues);

    QList<Found> found;
    // One bundle chosen on its own is the note, its own folder the export.
    if (isBundle(QFileInfo(root)))
        takeBundle(root, root, found, issues);
    else
        walk(root, root, found, issues);

    QList<StagedNote> notes;
    qsizetype trashed = 0;
    for (const Found &item : found) {
        const BearFacts facts = item.bundle ? bearFacts(item.dates) : BearFacts();
        if (facts.trashed) {
            ++trashed;
            continue;
        }
        QString text;
        if (const std::optional<NoteImporter::Text> read = NoteImporter::readText(item.text, LibraryStore::largestPage)) {
            text = read->text;
            if (read->note)
                issues << *read->note;
        }
        const NoteImporter::TitleSplit split = NoteImporter::splitTitle(text);
        StagedNote note;
        note.title = split.title && !split.title->isEmpty() ? *split.title : QFileInfo(item.dates).completeBaseName();
        if (facts.locked && text.trimmed().isEmpty()) {
            issues << note.title + QStringLiteral(": it's locked in Bear, so its text wasn't in the export");
            continue;
        }
        note.body = NoteImporter::collectRelativeLinks(split.body, item.base, root, note.attachments, issues, note.title,
                                                       {QStringLiteral("md")});
        for (const QStringList &match : MarkdownFolderImporter::matches(note.body, tagPattern()))
            note.tags << match[1];
        const NoteImporter::Dates dates = NoteImporter::fileDates(item.dates);
        note.created = facts.created ? facts.created : dates.created;
        note.modified = facts.modified ? facts.modified : dates.modified;
        notes << note;
    }
    if (trashed > 0)
        issues << (trashed == 1 ? QStringLiteral("1 note in Bear's trash wasn't imported")
                                : QString::number(trashed) + QStringLiteral(" notes in Bear's trash weren't imported"));
    return notes;
}

} // namespace BearReader
