#include "Import/EvernoteReader.h"

#include "Import/ImportLog.h"
#include "Import/ImportWords.h"
#include "Import/MarkdownFolderImporter.h"
#include "Markdown/MarkdownWriter.h"
#include "Platform/FileOps.h"
#include "Storage/LibraryStore.h"
#include "Storage/WorkOnThreads.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <QXmlStreamReader>

#include <exception>

using ImportWords::quoted;

namespace {

// Where a note's en-media point until the converter hands them back: a made-up host under ".invalid",
// which can never be fetched, and a random part no note written before this process could contain.
const QString &placeholder()
{
    static const QString prefix = QStringLiteral("https://enex-") + QUuid::createUuid().toString(QUuid::Id128) +
                                  QStringLiteral(".invalid/");
    return prefix;
}

struct Resource {
    QByteArray data;  // empty when the bytes wait in `dataFile`
    QString dataFile;
    QString mime;
    std::optional<QString> name;
};

// Decoded resources go to disk at once, so the notes read so far never hold their pictures in memory.
class Spill {
public:
    explicit Spill(QString folder) : m_folder(std::move(folder)) {}

    // Bytes of equal hash are equal, so a resource seen twice in a note is written once.
    void place(Resource &resource, const QString &hash)
    {
        if (m_folder.isEmpty())
            return;
        const QString path = m_folder + u'/' + hash;
        if (!m_written.contains(hash)) {
            if (!m_made && FileOps::makePath(m_folder) != 0) {
                qCWarning(lcImport).noquote() << "resources stay in memory: the work folder can't be made:" << m_folder;
                m_folder.clear();
                return;
            }
            m_made = true;
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(resource.data) != resource.data.size()) {
                qCWarning(lcImport).noquote() << "a resource stays in memory:" << path << file.errorString();
                return;
            }
            m_written.insert(hash);
        }
        resource.dataFile = path;
        resource.data.clear();
    }

private:
    QString m_folder;
    bool m_made = false;
    QSet<QString> m_written;
};

QRegularExpression pattern(const char *text) { return QRegularExpression(QString::fromUtf8(text)); }

// One en-media as a picture or a file the converter knows. Name and type come from the export and go into
// attributes, so they are escaped: a name must never be able to add an element of its own. One whose
// resource the note lacks has no address worth keeping (the placeholder never leaves the note's
// conversion), so it is left out and named in `missing` ("an image", "an attachment").
QString media(const QString &attributes, const QHash<QString, Resource> &table, QSet<QString> &referenced,
              QStringList &missing)
{
    static const QRegularExpression hashAttribute = pattern(R"re(hash="([0-9a-fA-F]+)")re");
    static const QRegularExpression typeAttribute = pattern(R"re(type="([^"]+)")re");
    const QRegularExpressionMatch hashMatch = hashAttribute.match(attributes);
    const QString hash = hashMatch.hasMatch() ? hashMatch.captured(1).toLower() : QString();
    const QRegularExpressionMatch typeMatch = typeAttribute.match(attributes);
    const auto entry = table.constFind(hash);
    const QString type = typeMatch.hasMatch() ? typeMatch.captured(1) : entry != table.constEnd() ? entry->mime : QString();
    referenced.insert(hash);
    if (entry == table.constEnd()) {
        missing << (type.startsWith(u"image/") ? QStringLiteral("an image") : QStringLiteral("an attachment"));
        return QString();
    }
    const QString source = placeholder() + hash;
    // The declared type names the picture's file ("image-1.jpg"), which the address can't.
    if (type.startsWith(u"image/"))
        return QStringLiteral("<img src=\"") + source + QStringLiteral("\" data-src-type=\"") + type.toHtmlEscaped() +
               QStringLiteral("\" alt=\"\"/>");
    const QString name = entry->name ? *entry->name : QStringLiteral("attachment");
    return QStringLiteral("<object data=\"") + source + QStringLiteral("\" data-attachment=\"") + name.toHtmlEscaped() +
           QStringLiteral("\" type=\"") + type.toHtmlEscaped() + QStringLiteral("\"></object>");
}

// ENML as the HTML the shared converter reads: the note element a page, to-dos as the converter's to-do
// divs or ballot boxes, media pointed at the placeholder, encrypted blocks left out.
QString html(QString enml, const QHash<QString, Resource> &table, QSet<QString> &referenced, bool &encrypted,
            QStringList &missing)
{
    static const QRegularExpression declarations = pattern(R"re(<\?xml[^>]*\?>|<!DOCTYPE[^>]*>)re");
    static const QRegularExpression noteStart = pattern(R"re(<en-note[^>]*>)re");
    static const QRegularExpression todoDiv = pattern(R"re(<div>\s*<en-todo\s+checked="(true|false)"\s*/?>(</en-todo>)?)re");
    static const QRegularExpression todo = pattern(R"re(<en-todo\s+checked="(true|false)"\s*/?>(</en-todo>)?)re");
    static const QRegularExpression bareTodo = pattern(R"re(<en-todo\s*/?>(</en-todo>)?)re");
    // A box at the start of a list item (with or without the item's block around its text) ticks the item.
    static const QRegularExpression todoItem = pattern(
        R"re(<li\b([^>]*)>(\s*(?:<(?:div|p)\b[^>]*>\s*)?)<en-todo(?:\s+checked="(true|false)")?\s*/?>(</en-todo>)?)re");
    // The newer program's checklists are lists whose items say in their style whether they are checked.
    static const QRegularExpression checklistItem =
        pattern(R"re(<li\b([^>]*?)\sstyle="[^"]*--en-checked:\s*(true|false)[^"]*"([^>]*)>)re");
    static const QRegularExpression mediaElement = pattern(R"re(<en-media([^>]*?)/?>(</en-media>)?)re");
    static const QRegularExpression crypt = pattern(R"re(<en-crypt[^>]*>[\s\S]*?</en-crypt>)re");
    const auto replace = &MarkdownFolderImporter::replace;
    enml = replace(enml, declarations, [](const QStringList &) { return QString(); });
    enml = replace(enml, noteStart, [](const QStringList &) { return QStringLiteral("<html><body><div>"); });
    enml.replace(QStringLiteral("</en-note>"), QStringLiteral("</div></body></html>"));
    enml = replace(enml, todoItem, [](const QStringList &g) -> QString {
        return QStringLiteral("<li") + g[1] + QStringLiteral(" data-tag=\"to-do") +
               (g[3] == u"true" ? QStringLiteral(":completed\">") : QStringLiteral("\">")) + g[2];
    });
    enml = replace(enml, todoDiv, [](const QStringList &g) {
        return g[1] == u"true" ? QStringLiteral("<div data-tag=\"to-do:completed\">") : QStringLiteral("<div data-tag=\"to-do\">");
    });
    enml = replace(enml, todo, [](const QStringList &g) { return g[1] == u"true" ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 "); });
    enml = replace(enml, bareTodo, [](const QStringList &) { return QStringLiteral("\u2610 "); });
    enml = replace(enml, checklistItem, [](const QStringList &g) -> QString {
        return QStringLiteral("<li") + g[1] + QStringLiteral(" data-tag=\"to-do") +
               (g[2] == u"true" ? QStringLiteral(":completed\"") : QStringLiteral("\"")) + g[3] + u'>';
    });
    enml = replace(enml, mediaElement, [&](const QStringList &g) { return media(g[1], table, referenced, missing); });
    if (enml.contains(QStringLiteral("<en-crypt"))) {
        encrypted = true;
        enml = replace(enml, crypt, [](const QStringList &) { return QStringLiteral("<p>[encrypted text]</p>"); });
    }
    return enml;
}

// Notes read but not yet converted: a few at a time go to a few threads (decoding, hashing and converting
// cost more than reading), and come out in the order they were read, issues included.
class Converting {
public:
    Converting(QString notebook, QString spillFolder, QList<StagedNote> &notes, QStringList &issues)
        : m_notebook(std::move(notebook)), m_spillFolder(std::move(spillFolder)), m_notes(notes), m_issues(issues)
    {
    }

    void add(EvernoteReader::Element note)
    {
        m_waiting.push_back(std::move(note));
        if (qsizetype(m_waiting.size()) >= kHeld)
            flush();
    }

    void flush()
    {
        const qsizetype count = qsizetype(m_waiting.size());
        std::vector<StagedNote> converted(m_waiting.size());
        std::vector<QStringList> issues(m_waiting.size());
        std::vector<std::exception_ptr> failures(m_waiting.size());
        workOnThreads(count, processorThreads(4), "note conversion", [&](qsizetype i) {
            try {
                converted[size_t(i)] = EvernoteReader::convert(m_waiting[size_t(i)], m_notebook, m_spillFolder, issues[size_t(i)]);
            } catch (...) {
                failures[size_t(i)] = std::current_exception();
            }
        });
        m_waiting.clear();
        for (qsizetype i = 0; i < count; ++i) {
            if (failures[size_t(i)])
                std::rethrow_exception(failures[size_t(i)]);
            m_notes << std::move(converted[size_t(i)]);
            m_issues << issues[size_t(i)];
        }
    }

private:
    // Memory holds this many notes at most, so it still follows the largest note, never the export.
    static constexpr qsizetype kHeld = 16;
    QString m_notebook;
    QString m_spillFolder;
    QList<StagedNote> &m_notes;
    QStringList &m_issues;
    std::vector<EvernoteReader::Element> m_waiting;
};

// One export file, note by note: each note's elements are gathered while it is read and converted when it
// closes, so only a few notes are ever held. Notes complete before a break in the file are kept.
void readFile(const QString &file, const QString &spillFolder, QList<StagedNote> &notes, QStringList &issues,
              const std::function<void(qint64 read)> &advanced)
{
    const QString unreadable = quoted(QFileInfo(file).fileName()) + QStringLiteral(" isn't a readable Evernote export");
    QFile device(file);
    // A pipe or device would keep the import waiting.
    if (!QFileInfo(file).isFile() || !device.open(QIODevice::ReadOnly)) {
        qCWarning(lcImport).noquote() << "an export can't be opened:" << file << device.errorString();
        issues << unreadable;
        return;
    }
    const QString notebook = QFileInfo(file).completeBaseName();
    Converting converting(notebook, spillFolder, notes, issues);
    // Qt's parser never fetches a DTD, and its entity expansion limit bounds what an internal one can do.
    QXmlStreamReader xml(&device);
    xml.setNamespaceProcessing(false);
    int depth = 0;
    bool sawRoot = false;
    std::optional<EvernoteReader::Element> note;
    std::vector<EvernoteReader::Element *> open;
    // Only the first levels of a note are ever asked for; deeper elements give their text to the deepest one
    // kept, which leaves every string value as it was and keeps the tree's walks off a deep stack.
    constexpr std::size_t kKeptLevels = 32;
    int flattened = 0;
    // A gigabyte file is one input: its bytes read are all that shows it going on, told each megabyte.
    constexpr qint64 kToldEvery = 1024 * 1024;
    qint64 told = 0;
    while (!xml.atEnd()) {
        if (advanced && device.pos() - told >= kToldEvery) {
            told = device.pos();
            advanced(told);
        }
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            sawRoot = true;
            if (note && open.size() >= kKeptLevels) {
                ++flattened;
            } else if (note) {
                EvernoteReader::Element &parent = *open.back();
                parent.children.push_back({xml.name().toString(), {}, {QString()}});
                parent.texts.emplace_back();
                open.push_back(&parent.children.back());
            } else if (depth == 2 && xml.name() == u"note") {
                note.emplace(EvernoteReader::Element{QStringLiteral("note"), {}, {QString()}});
                open = {&*note};
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            if (flattened > 0) {
                --flattened;
            } else if (note) {
                open.pop_back();
                if (open.empty()) {
                    converting.add(std::move(*note));
                    note.reset();
                }
            }
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            // The note's own text between its children is layout only.
            if (open.size() > 1)
                open.back()->texts.back() += xml.text();
            break;
        default:
            break;
        }
    }
    converting.flush();
    if (xml.hasError() || !sawRoot) {
        qCWarning(lcImport).noquote() << "an export isn't readable XML:" << file << "line" << xml.lineNumber()
                                      << xml.errorString();
        issues << unreadable;
    }
}

} // namespace

QString EvernoteReader::Element::stringValue() const
{
    QString value = texts.front();
    for (std::size_t i = 0; i < children.size(); ++i)
        value += children[i].stringValue() + texts[i + 1];
    return value;
}

const EvernoteReader::Element *EvernoteReader::Element::child(QStringView wanted) const
{
    for (const Element &element : children)
        if (element.name == wanted)
            return &element;
    return nullptr;
}

std::optional<QDateTime> EvernoteReader::date(const QString &text)
{
    static const QRegularExpression form = pattern(R"re(^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$)re");
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, Qt::UTC);
}

QList<StagedNote> EvernoteReader::read(const QStringList &inputs, const QString &work, QStringList &issues,
                                       const NoteImporter::ReadProgress &progress)
{
    QStringList files;
    for (const QString &input : inputs) {
        if (QFileInfo(input).isDir())
            files << NoteImporter::files(input, {QStringLiteral("enex")});
        else
            files << input;
    }
    const QString spillFolder =
        work.isEmpty() ? QString() : work + QStringLiteral("/enex-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    qint64 total = 0;
    for (const QString &file : std::as_const(files))
        total += QFileInfo(file).isFile() ? QFileInfo(file).size() : 0;
    QList<StagedNote> notes;
    qint64 before = 0;
    for (const QString &file : std::as_const(files)) {
        readFile(file, spillFolder, notes, issues, [&](qint64 read) {
            if (progress)
                progress(before + read, total);
        });
        before += QFileInfo(file).isFile() ? QFileInfo(file).size() : 0;
        if (progress)
            progress(before, total);
    }
    return notes;
}

StagedNote EvernoteReader::convert(const Element &note, const QString &notebook, const QString &spillFolder, QStringList &issues)
{
    const auto text = [&note](QStringView name) -> std::optional<QString> {
        const Element *element = note.child(name);
        return element ? std::optional<QString>(element->stringValue().trimmed()) : std::nullopt;
    };
    StagedNote staged;
    staged.title = text(u"title").value_or(QString());
    if (staged.title.isEmpty())
        staged.title = QStringLiteral("Untitled");
    staged.folder = notebook;

    Spill spill(spillFolder);
    QHash<QString, Resource> table;
    QStringList hashes;
    for (const Element &element : note.children) {
        if (element.name != u"resource")
            continue;
        Resource resource;
        const Element *data = element.child(u"data");
        resource.data = data ? QByteArray::fromBase64(data->stringValue().toLatin1()) : QByteArray();
        const Element *mime = element.child(u"mime");
        resource.mime = mime ? mime->stringValue().trimmed() : QStringLiteral("application/octet-stream");
        if (const Element *attributes = element.child(u"resource-attributes"))
            if (const Element *name = attributes->child(u"file-name"))
                resource.name = name->stringValue();
        if (resource.data.isEmpty()) {
            issues << staged.title + QStringLiteral(": an attachment") +
                          (resource.name ? QStringLiteral(" (") + *resource.name + u')' : QString()) +
                          QStringLiteral(" had no data");
            continue;
        }
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(resource.data, QCryptographicHash::Md5).toHex());
        spill.place(resource, hash);
        table.insert(hash, resource);
        hashes << hash;
    }

    QSet<QString> referenced;
    bool encrypted = false;
    QStringList missing;
    const QString page = html(text(u"content").value_or(QString()), table, referenced, encrypted, missing);
    if (encrypted)
        issues << staged.title + QStringLiteral(": encrypted text can't be decrypted and was left out");
    for (const QString &what : std::as_const(missing))
        issues << staged.title + QStringLiteral(": ") + what + QStringLiteral(" couldn't be brought over");
    const NoteImporter::HTMLMarkdown converted = NoteImporter::markdownFromHTML(
        page.toUtf8(), staged.title, staged.attachments, issues,
        [&table](const QString &reference) -> std::optional<NoteImporter::Resolved> {
            if (!reference.startsWith(placeholder()))
                return std::nullopt;
            const auto found = table.constFind(reference.mid(placeholder().size()));
            if (found == table.constEnd())
                return std::nullopt;
            return NoteImporter::Resolved{found->data, found->dataFile};
        });
    staged.body = converted.markdown;

    // Resources the body never shows still belong to the note: listed as links after it.
    for (const QString &hash : std::as_const(hashes)) {
        const auto found = table.constFind(hash);
        if (referenced.contains(hash) || found == table.constEnd())
            continue;
        const QString wanted = found->name ? *found->name
                                           : QStringLiteral("attachment-") + QString::number(staged.attachments.size() + 1);
        const QString name = NoteImporter::attachmentName(wanted, staged.attachments);
        staged.attachments.append({name, found->dataFile, found->data});
        const QString encoded = AssetLinks::encode(name);
        while (staged.body.endsWith(u'\n'))
            staged.body.chop(1);
        if (!staged.body.isEmpty())
            staged.body += QStringLiteral("\n\n");
        staged.body += u'[' + MD::escapeInline(name, false) + QStringLiteral("](") + NoteImporter::attachScheme +
                       (encoded.isEmpty() ? name : encoded) + u')';
    }

    staged.created = date(text(u"created").value_or(QString()));
    staged.modified = date(text(u"updated").value_or(QString()));
    for (const Element &element : note.children)
        if (element.name == u"tag")
            if (const QString tag = element.stringValue(); !tag.isEmpty())
                staged.tags << tag;
    return staged;
}
