#include "Import/NotionReader.h"

#include "Import/CSV.h"
#include "Import/ImportWords.h"
#include "Import/MarkdownFolderImporter.h"
#include "Markdown/MarkdownWriter.h"
#include "Platform/FileOps.h"
#include "Storage/LibraryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

using ImportWords::quoted;
using ImportWords::trimmedBlanks;

namespace {

const QSet<QString> kPageExtensions{QStringLiteral("md"), QStringLiteral("csv")};
// A chain of sub-pages deeper than this still sorts, just no further down.
constexpr int kDeepest = 20;
constexpr int kPropertyLines = 20;

// The dates the export writes in page properties, read in the reader's local time.
std::optional<QDateTime> parseDate(const QString &value)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString text = trimmedBlanks(value);
    for (const QString &format : {QStringLiteral("MMMM d, yyyy h:mm a"), QStringLiteral("MMMM d, yyyy"),
                                  QStringLiteral("yyyy-MM-dd")}) {
        const QDateTime date = english.toDateTime(text, format);
        if (date.isValid())
            return date;
    }
    return std::nullopt;
}

// Property lines ("Created: …", "Tags: a, b") at the top of the body set the page's dates and tags; they
// stay in the body as the user wrote them.
void readProperties(const QString &body, StagedNote &note)
{
    const QStringList lines = body.split(u'\n');
    for (qsizetype i = 0; i < lines.size() && i < kPropertyLines; ++i) {
        QString line = lines[i];
        // A page saved with Windows line ends still has its properties read.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon < 0) {
            if (trimmedBlanks(line).isEmpty())
                continue;
            break;
        }
        const QString name = line.left(colon).toLower();
        const QString value = line.mid(colon + 2);
        if (name == u"created" || name == u"created time") {
            if (const auto date = parseDate(value))
                note.created = date;
        } else if (name == u"last edited time" || name == u"updated") {
            if (const auto date = parseDate(value))
                note.modified = date;
        } else if (name == u"tags") {
            note.tags.clear();
            for (const QString &piece : value.split(u','))
                if (const QString tag = trimmedBlanks(piece); !tag.isEmpty())
                    note.tags << tag;
        }
    }
}

// The database as one Markdown table, its first row the header; rows are padded or cut to the header.
QString table(const QList<QStringList> &rows)
{
    const auto cell = [](const QString &text) -> QString {
        // A field may hold line breaks, which would end the table row.
        QString escaped = MD::escapeInline(text, true);
        escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
        escaped.replace(u'\n', QStringLiteral("<br>"));
        escaped.replace(u'\r', QStringLiteral("<br>"));
        return escaped;
    };
    const auto line = [&](const QStringList &cells) -> QString {
        QStringList escaped;
        for (const QString &text : cells)
            escaped << cell(text);
        return QStringLiteral("| ") + escaped.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
    };
    const QStringList &header = rows.first();
    const qsizetype n = header.size();
    QString out = line(header) + u'|';
    for (qsizetype i = 0; i < n; ++i)
        out += QStringLiteral(" --- |");
    out += u'\n';
    for (qsizetype r = 1; r < rows.size(); ++r) {
        QStringList cells = rows[r].mid(0, n);
        while (cells.size() < n)
            cells << QString();
        out += line(cells);
    }
    return out;
}

QString baseName(const QString &file) { return QFileInfo(file).completeBaseName(); }

// The page a file lies under: its folder is named like a page or database file beside that folder.
std::optional<QString> parentOf(const QString &file, const QString &root)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (QDir::cleanPath(folder) == QDir::cleanPath(root))
        return std::nullopt;
    const QString name = QFileInfo(folder).fileName();
    const QString above = QFileInfo(folder).absolutePath();
    for (const char *ext : {".md", ".csv"})
        if (QFileInfo(above + u'/' + name + QLatin1String(ext)).isFile())
            return name;
    return std::nullopt;
}

void sortParentsFirst(QList<StagedNote> &notes)
{
    QHash<QString, qsizetype> firstWithKey;
    for (qsizetype i = 0; i < notes.size(); ++i)
        if (!firstWithKey.contains(notes[i].key))
            firstWithKey.insert(notes[i].key, i);
    QList<int> depths;
    for (const StagedNote &note : notes) {
        int depth = 0;
        std::optional<QString> key = note.parentKey;
        while (key && depth < kDeepest) {
            const auto found = firstWithKey.constFind(*key);
            if (found == firstWithKey.constEnd())
                break;
            ++depth;
            key = notes[*found].parentKey;
        }
        depths << depth;
    }
    QList<qsizetype> order(notes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return depths[a] < depths[b]; });
    QList<StagedNote> sorted;
    sorted.reserve(notes.size());
    for (const qsizetype i : order)
        sorted << std::move(notes[i]);
    notes = std::move(sorted);
}

} // namespace

QString NotionReader::clean(const QString &name)
{
    static const QRegularExpression identifier(QStringLiteral(" [0-9a-f]{32}$"));
    return trimmedBlanks(MarkdownFolderImporter::replace(name, identifier, [](const QStringList &) { return QString(); }));
}

QList<StagedNote> NotionReader::read(const QStringList &inputs, const QString &work, QStringList &issues)
{
    if (inputs.isEmpty())
        throw NoteImporter::ImportError::nothingChosen();
    const QString input = inputs.first();
    const QString root = QFileInfo(input).suffix().toLower() == u"zip" ? NoteImporter::unzip(input, work, issues)
                                                                        : FileOps::standardized(input);

    QList<StagedNote> notes;
    for (const QString &file : NoteImporter::files(root, {QStringLiteral("md")})) {
        const std::optional<NoteImporter::Text> text = NoteImporter::readText(file, LibraryStore::largestPage);
        if (text && text->note)
            issues << *text->note;
        const NoteImporter::TitleSplit split = NoteImporter::splitTitle(text ? text->text : QString());
        StagedNote note;
        const NoteImporter::Dates dates = NoteImporter::fileDates(file);
        note.created = dates.created;
        note.modified = dates.modified;
        readProperties(split.body, note);
        note.title = split.title.value_or(clean(baseName(file)));
        note.body = NoteImporter::collectRelativeLinks(split.body, QFileInfo(file).absolutePath(), root,
                                                       note.attachments, issues, note.title, kPageExtensions);
        note.key = baseName(file);
        note.parentKey = parentOf(file, root);
        notes << note;
    }

    for (const QString &file : NoteImporter::files(root, {QStringLiteral("csv")})) {
        // The export writes each database twice; the "_all" copy repeats the other.
        if (baseName(file).endsWith(QStringLiteral("_all")))
            continue;
        const std::optional<NoteImporter::Text> text = NoteImporter::readText(file, LibraryStore::largestPage);
        if (!text) {
            issues << quoted(QFileInfo(file).fileName()) + QStringLiteral(" couldn't be read");
            continue;
        }
        if (text->note)
            issues << *text->note;
        const QList<QStringList> rows = CSV::parse(text->text);
        if (rows.isEmpty())
            continue;
        StagedNote note;
        note.title = clean(baseName(file));
        note.body = table(rows);
        const NoteImporter::Dates dates = NoteImporter::fileDates(file);
        note.created = dates.created;
        note.modified = dates.modified;
        note.key = baseName(file);
        note.parentKey = parentOf(file, root);
        notes << note;
    }

    sortParentsFirst(notes);
    return notes;
}
