// The staging writer and the Markdown helpers the readers share.
#include "Import/NoteImporter.h"
#include "Import/ImportWords.h"

#include "Import/MarkdownFolderImporter.h"
#include "Markdown/MarkdownWriter.h"
#include "Platform/FileOps.h"
#include "Storage/DateCoding.h"
#include "Storage/LibraryStore.h"
#include "Storage/Naming.h"
#include "Storage/PageDocument.h"
#include "Storage/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using ImportWords::quoted;
using ImportWords::trimmedBlanks;

namespace {

void makeFolder(const QString &folder)
{
    if (const int error = FileOps::makePath(folder))
        throw FileError(FileError::Operation::createFolder, folder, error);
}

// The staging folder is the run's scratch, read back once by the folder import and removed after it; a crash
// loses the run whatever was synced. So a file there is written whole under a hidden name and renamed into
// place, but never synced: for an export of ten thousand notes that is ten thousand waits for the disk saved.
void writeScratch(const QByteArray &data, const QString &target)
{
    const QString temporary = QFileInfo(target).path() + QStringLiteral("/.") + QFileInfo(target).fileName() +
                              QStringLiteral(".writing");
    const QByteArray path = QFile::encodeName(temporary);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw SafeWrite::Failure(SafeWrite::Failure::Kind::open, target, errno, "open");
    for (qsizetype written = 0; written < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(path.constData());
            throw SafeWrite::Failure(SafeWrite::Failure::Kind::write, target, error, "write");
        }
        written += n;
    }
    if (::close(fd) != 0 || ::rename(path.constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        ::unlink(path.constData());
        throw SafeWrite::Failure(SafeWrite::Failure::Kind::rename, target, error, "rename");
    }
}

// An attachment's bytes into the staging folder, from memory or from where a reader left them.
void writeAttachment(const StagedNote::Attachment &attachment, const QString &target)
{
    if (attachment.dataFile.isEmpty()) {
        writeScratch(attachment.data, target);
        return;
    }
    QFile::remove(target);
    // The reader's file is never changed again, so on the same disk a second name for it costs no copy.
    if (::link(QFile::encodeName(attachment.dataFile).constData(), QFile::encodeName(target).constData()) == 0)
        return;
    QFile source(attachment.dataFile);
    if (!source.copy(target))
        throw VeltError(QStringLiteral("Velt couldn't copy ") + quoted(attachment.name) +
                            QStringLiteral(" while getting the notes ready: ") + source.errorString() + u'.',
                        QStringLiteral("QFile::copy ") + attachment.dataFile + QStringLiteral(" → ") + target +
                            QStringLiteral(": ") + source.errorString());
}

QStringList cleanedTags(const QStringList &tags)
{
    QStringList cleaned;
    for (const QString &tag : tags) {
        QString t = tag.trimmed();
        while (t.startsWith(u'#'))
            t.remove(0, 1);
        t = t.toLower();
        if (!t.isEmpty())
            cleaned << t;
    }
    return cleaned;
}

// "name 2.ext", "name 3.ext" … (or with `separator` "-"), the first whose lower-cased form `isFree`.
QString numbered(const QString &name, const QString &separator, bool dotWithoutExtension,
                 const std::function<bool(const QString &)> &isFree)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot + 1) : QString();
    for (int n = 2;; ++n) {
        QString candidate = stem + separator + QString::number(n);
        if (!ext.isEmpty() || dotWithoutExtension)
            candidate += u'.' + ext;
        if (isFree(candidate.toLower()))
            return candidate;
    }
}

} // namespace

void NoteImporter::write(const QList<StagedNote> &notes, const QString &root)
{
    // File names first, unique across the whole folder so that "parent_file" names exactly one page.
    QStringList names;
    QSet<QString> taken;
    QHash<QString, QString> nameByKey;
    for (const StagedNote &note : notes) {
        const QString base = !note.key.isEmpty() ? note.key : !note.title.isEmpty() ? note.title : QStringLiteral("Untitled");
        QString name = Naming::fileName(base);
        if (name.isEmpty())
            name = QStringLiteral("Untitled");
        if (taken.contains(name.toLower())) {
            const QString wanted = name;
            for (int n = 2; taken.contains(name.toLower()); ++n)
                name = wanted + u' ' + QString::number(n);
        }
        taken.insert(name.toLower());
        names << name;
        if (!note.key.isEmpty())
            nameByKey.insert(note.key, name);
    }

    for (qsizetype i = 0; i < notes.size(); ++i) {
        const StagedNote &note = notes[i];
        const QString &name = names[i];
        const QString sectionName = note.folder.isEmpty() ? QStringLiteral("Notes") : Naming::fileName(note.folder);
        const QString section = root + u'/' + (sectionName.isEmpty() ? QStringLiteral("Notes") : sectionName);
        makeFolder(section);
        QString body = note.body;
        if (!note.attachments.isEmpty()) {
            const QString folder = section + QStringLiteral("/_files/") + name;
            makeFolder(folder);
            QList<StagedNote::Attachment> written;
            for (const StagedNote::Attachment &attachment : note.attachments) {
                // A reader's name is never trusted as a path: "../x" or "a/b" must not leave the folder.
                const QString safe = attachmentName(attachment.name, written);
                if (safe != attachment.name)
                    body.replace(attachScheme + AssetLinks::encode(attachment.name), attachScheme + AssetLinks::encode(safe));
                writeAttachment(attachment, folder + u'/' + safe);
                StagedNote::Attachment placed = attachment;
                placed.name = safe;
                written << placed;
            }
            body.replace(attachScheme, QStringLiteral("_files/") + AssetLinks::encode(name) + u'/');
        }

        PageDocument doc;
        doc.meta.setRaw(QStringLiteral("title"), YAMLMap::quoteIfNeeded(note.title.isEmpty() ? QStringLiteral("Untitled") : note.title));
        if (note.created)
            doc.meta.setRaw(QStringLiteral("created"), DateCoding::internet(*note.created));
        if (const std::optional<QDateTime> modified = note.modified ? note.modified : note.created)
            doc.meta.setRaw(QStringLiteral("modified"), DateCoding::internet(*modified));
        if (!note.tags.isEmpty())
            doc.meta.setList(QStringLiteral("tags"), cleanedTags(note.tags));
        if (note.parentKey && nameByKey.contains(*note.parentKey))
            doc.meta.setRaw(QStringLiteral("parent_file"), YAMLMap::quoteIfNeeded(nameByKey.value(*note.parentKey)));
        if (!body.endsWith(u'\n'))
            body += u'\n';
        doc.body = body;
        writeScratch(doc.serialized().toUtf8(), section + u'/' + name + QStringLiteral(".md"));
    }
}

std::optional<QByteArray> NoteImporter::decodeDataURI(const QString &text)
{
    if (!text.startsWith(u"data:"))
        return std::nullopt;
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0)
        return std::nullopt;
    const QString media = text.mid(5, comma - 5);
    const QString payload = text.mid(comma + 1);
    if (media.endsWith(u";base64")) {
        const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return *decoded;
        // Characters outside the alphabet (line breaks, spaces) are left out, as lenient readers do.
        QByteArray kept;
        for (const QChar c : payload)
            if (c.isLetterOrNumber() || c == u'+' || c == u'/' || c == u'=' || c == u'-' || c == u'_')
                kept += char(c.unicode());
        const auto retried = QByteArray::fromBase64Encoding(kept, QByteArray::AbortOnBase64DecodingErrors);
        if (!retried)
            return std::nullopt;
        return *retried;
    }
    const std::optional<QString> decoded = percentDecoded(payload);
    if (!decoded)
        return std::nullopt;
    return decoded->toUtf8();
}

QString NoteImporter::markdownFromText(const QString &text)
{
    // A line written as a list item ("- milk", "2) eggs", "* [x] bread"): its indent and marker, then its text.
    static const QRegularExpression listItem(
        QStringLiteral(R"(^([ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]+(?:\[[ xX]\][ \t]+)?)(\S.*)$)"));
    // "* * *" reads as a separator, not as an item holding "* *".
    static const QRegularExpression rule(QStringLiteral(R"(^[ \t]*([-*_])(?:[ \t]*\1){2,}[ \t]*$)"));
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString out;
    bool previousBlank = true;
    bool previousItem = false;
    for (const QString &line : normalized.split(u'\n')) {
        const bool blank = trimmedBlanks(line).isEmpty();
        const QRegularExpressionMatch item =
            blank || rule.match(line).hasMatch() ? QRegularExpressionMatch() : listItem.match(line);
        if (blank) {
            if (!previousBlank)
                out += QStringLiteral("\n\n");
        } else if (item.hasMatch()) {
            // Items follow one another line by line; a hard break would end the item before with a backslash.
            // After other text a blank line lets the list begin whatever its first number.
            if (!previousBlank)
                out += previousItem ? QStringLiteral("\n") : QStringLiteral("\n\n");
            out += item.captured(1) + MD::escapeInline(item.captured(2), false);
        } else {
            if (!previousBlank)
                out += QStringLiteral("\\\n");
            out += MD::escapeInline(line, false);
        }
        previousBlank = blank;
        previousItem = item.hasMatch();
    }
    return out;
}

QString NoteImporter::attachmentName(const QString &wanted, const QList<StagedNote::Attachment> &taken)
{
    QString name = wanted;
    name.replace(u'/', u'-').replace(u':', u'-');
    name = trimmedBlanks(name);
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("attachment");
    QSet<QString> used;
    for (const StagedNote::Attachment &attachment : taken)
        used.insert(attachment.name.toLower());
    if (!used.contains(name.toLower()))
        return name;
    return numbered(name, QStringLiteral(" "), false, [&](const QString &candidate) { return !used.contains(candidate); });
}

NoteImporter::TitleSplit NoteImporter::splitTitle(const QString &markdown)
{
    QStringList lines = markdown.split(u'\n');
    qsizetype first = 0;
    while (first < lines.size() && trimmedBlanks(lines[first]).isEmpty())
        ++first;
    if (first >= lines.size() || !lines[first].startsWith(u"# "))
        return {std::nullopt, markdown};
    const QString title = trimmedBlanks(lines[first].mid(2));
    QString body = lines.mid(first + 1).join(u'\n');
    qsizetype start = 0, end = body.size();
    while (start < end && body[start] == u'\n')
        ++start;
    while (end > start && body[end - 1] == u'\n')
        --end;
    return {title, body.mid(start, end - start)};
}

QString NoteImporter::collectRelativeLinks(const QString &markdown, const QString &base, const std::optional<QString> &root,
                                           QList<StagedNote::Attachment> &attachments, QStringList &issues,
                                           const QString &note, const QSet<QString> &pageExtensions)
{
    static const QRegularExpression pattern(QStringLiteral(R"((!?)\[([^\]]*)\]\(<?([^)>]+?)>?(\s+"[^"]*")?\))"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QSet<QString> used;
    return MarkdownFolderImporter::transformOutsideCode(markdown, [&](const QString &stretch) {
        return MarkdownFolderImporter::replace(stretch, pattern, [&](const QStringList &groups) -> QString {
            const QString target = trimmedBlanks(groups[3]);
            if (!MarkdownFolderImporter::isRelativeLink(target) || target.startsWith(u'#') ||
                target.startsWith(attachScheme))
                return groups[0];
            const QString path = percentDecoded(target).value_or(target);
            const QFileInfo pathInfo(path);
            if (pageExtensions.contains(pathInfo.suffix().toLower()))
                return groups[1] + u'[' + groups[2] + QStringLiteral("](") +
                       AssetLinks::encode(pathInfo.completeBaseName() + QStringLiteral(".md")) + u')';
            const QString file = FileOps::standardized(base + u'/' + path);
            // Only regular files inside the export: never a pipe, a device, a folder or a hidden file.
            const QFileInfo info(file);
            const bool hidden = file.mid(FileOps::standardized(root.value_or(base)).size()).contains(u"/.");
            QFile readable(file);
            if (!inside(file, root.value_or(base)) || hidden || !info.isFile() || !readable.open(QIODevice::ReadOnly)) {
                issues << note + QStringLiteral(": ") + quoted(path) + QStringLiteral(" wasn't in the export");
                return groups[0];
            }
            QString name = info.fileName();
            if (used.contains(name.toLower()))
                name = numbered(name, QStringLiteral("-"), true, [&](const QString &candidate) { return !used.contains(candidate); });
            used.insert(name.toLower());
            attachments << StagedNote::Attachment{name, file, {}};
            return groups[1] + u'[' + groups[2] + QStringLiteral("](") + attachScheme + AssetLinks::encode(name) +
                   groups[4] + u')';
        });
    });
}
