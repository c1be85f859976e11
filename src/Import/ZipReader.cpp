// Zip files read entry by entry with libarchive; Velt writes each entry itself, after its checks.
#include "Import/NoteImporter.h"
#include "Import/ImportWords.h"

#include "Import/ImportLog.h"
#include "Platform/FileOps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ImportWords::quoted;

namespace {

using Archive = std::unique_ptr<archive, int (*)(archive *)>;

Archive openZip(const QString &zip)
{
    // A pipe or device chosen by name would block the reader for good: only regular files are opened.
    struct stat info {};
    if (::stat(QFile::encodeName(zip).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return Archive(nullptr, archive_read_free);
    Archive reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(zip).constData(), 64 * 1024) != ARCHIVE_OK)
        return Archive(nullptr, archive_read_free);
    return reader;
}

QString entryName(archive_entry *entry)
{
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    return QFile::decodeName(archive_entry_pathname(entry));
}

// What an archive may unpack to before it is taken for a bomb; shared by a zip and the zips inside it.
struct Budget {
    const NoteImporter::ZipLimits &limits;
    qint64 bytes = 0;
    qint64 entries = 0;
};

NoteImporter::ImportError unreadable(const QString &zipName, const QString &details)
{
    return NoteImporter::ImportError::unreadable(quoted(zipName) + QStringLiteral(" couldn't be opened as a zip file."),
                                                 details);
}

NoteImporter::ImportError tooLarge(const QString &zipName, const QString &what)
{
    return NoteImporter::ImportError::unreadable(
        quoted(zipName) + QStringLiteral(" unpacks to far more than it holds, so Velt stopped reading it."),
        zipName + QStringLiteral(": ") + what);
}

// Counts the next entry against the budget.
void countEntry(Budget &budget, const QString &zipName)
{
    if (++budget.entries > budget.limits.entries)
        throw tooLarge(zipName, QStringLiteral("more than %1 entries").arg(budget.limits.entries));
}

// Hands the current entry's bytes to `sink` block by block, each counted against the budget first.
template <typename Sink>
void readData(archive *reader, const QString &zipName, const QString &name, Budget &budget, Sink &&sink)
{
    const void *block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        if (status < ARCHIVE_WARN)
            throw unreadable(zipName, QStringLiteral("archive_read_data_block ") + name + QStringLiteral(": ") +
                                          QString::fromUtf8(archive_error_string(reader)));
        budget.bytes += qint64(size);
        if (budget.bytes > budget.limits.bytes)
            throw tooLarge(zipName, QStringLiteral("more than %1 bytes").arg(budget.limits.bytes));
        sink(static_cast<const char *>(block), size, offset);
    }
}

VeltError cantUnpack(const QString &zipName, const char *call, const QString &target, int error)
{
    return VeltError(QStringLiteral("Velt couldn't unpack ") + quoted(zipName) + QStringLiteral(": ") +
                         errnoReason(error) + u'.',
                     errnoDetails(call, target, error));
}

// The whole of `data` at `offset` of the open file.
void writeAt(int fd, const char *data, size_t size, la_int64_t offset, const QString &zipName, const QString &target)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            throw cantUnpack(zipName, "write", target, error);
        }
        data += n;
        offset += n;
        size -= size_t(n);
    }
}

// The current entry's bytes into the open file.
void readInto(archive *reader, const QString &zipName, const QString &name, Budget &budget, int fd,
              const QString &target)
{
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    readData(reader, zipName, name, budget, [&](const char *data, size_t size, la_int64_t offset) {
        writeAt(fd, data, size, offset, zipName, target);
    });
}

class Unpacker {
public:
    Unpacker(Budget &budget, QStringList &issues) : m_budget(budget), m_issues(issues) {}

    // Throws ImportError::unreadable for an archive that can't be read or that passes the bounds.
    void unpack(const QString &zip, const QString &into)
    {
        const QString zipName = QFileInfo(zip).fileName();
        Archive reader = openZip(zip);
        if (!reader)
            throw unreadable(zipName, QStringLiteral("archive_read_open_filename ") + zip);
        for (;;) {
            archive_entry *entry = nullptr;
            const int status = archive_read_next_header(reader.get(), &entry);
            if (status == ARCHIVE_EOF)
                break;
            if (status < ARCHIVE_WARN)
                throw unreadable(zipName, QStringLiteral("archive_read_next_header ") + zip + QStringLiteral(": ") +
                                              QString::fromUtf8(archive_error_string(reader.get())));
            countEntry(m_budget, zipName);
            writeEntry(reader.get(), entry, zipName, into);
        }
    }

private:
    void leaveOut(const QString &zipName, const QString &name, const QString &why)
    {
        m_issues << quoted(zipName) + QStringLiteral(": ") + quoted(name) + QStringLiteral(" was left out: ") + why;
    }

    void writeEntry(archive *reader, archive_entry *entry, const QString &zipName, const QString &into)
    {
        const QString name = entryName(entry);
        QString relative = name;
        relative.replace(u'\\', u'/');
        const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
        if (relative.startsWith(u'/') || parts.contains(QStringLiteral("..")) || parts.isEmpty()) {
            leaveOut(zipName, name, QStringLiteral("its path leads out of the export."));
            return;
        }
        const QString target = FileOps::standardized(into + u'/' + parts.join(u'/'));
        if (!target.startsWith(into + u'/')) {
            leaveOut(zipName, name, QStringLiteral("its path leads out of the export."));
            return;
        }
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            if (FileOps::makePath(target) != 0)
                leaveOut(zipName, name, QStringLiteral("its folder couldn't be made."));
            return;
        }
        if (type != AE_IFREG || archive_entry_hardlink(entry)) {
            leaveOut(zipName, name, QStringLiteral("it is a link or a device, not a file."));
            return;
        }
        if (const int error = FileOps::makePath(QFileInfo(target).path())) {
            leaveOut(zipName, name, QStringLiteral("its folder couldn't be made (") + errnoReason(error) + u')');
            return;
        }
        const QByteArray native = QFile::encodeName(target);
        ::unlink(native.constData()); // an earlier entry of the same name, never anything outside
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && (errno == EEXIST || errno == EISDIR)) {
            leaveOut(zipName, name, QStringLiteral("a folder of the export has its name."));
            return;
        }
        if (fd < 0)
            throw cantUnpack(zipName, "open", target, errno);
        readInto(reader, zipName, name, m_budget, fd, target);
    }

    Budget &m_budget;
    QStringList &m_issues;
};

} // namespace

QString NoteImporter::unzip(const QString &zip, const QString &work, QStringList &issues, const ZipLimits &limits)
{
    const QString folder = FileOps::standardized(work + QStringLiteral("/unzipped-") +
                                                 QUuid::createUuid().toString(QUuid::WithoutBraces).left(6));
    if (const int error = FileOps::makePath(folder))
        throw FileError(FileError::Operation::createFolder, folder, error);
    Budget budget{limits};
    Unpacker unpacker(budget, issues);
    try {
        unpacker.unpack(zip, folder);
        // Zips inside the export are unpacked beside themselves, level by level, within the same bounds.
        QSet<QString> unpacked;
        const auto stillPacked = [&] {
            QStringList found;
            QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (it.fileInfo().suffix().compare(u"zip", Qt::CaseInsensitive) == 0 && !unpacked.contains(path))
                    found << path;
            }
            return found;
        };
        for (int depth = 0;; ++depth) {
            const QStringList found = stillPacked();
            if (found.isEmpty())
                break;
            // What lies deeper stays unread; said, or an export nested too deep would seem to hold nothing.
            if (depth == limits.nesting) {
                for (const QString &inner : found)
                    issues << quoted(QFileInfo(inner).fileName()) +
                                  QStringLiteral(" wasn't read: Velt opens zips inside %1 only %2 levels deep.")
                                      .arg(quoted(QFileInfo(zip).fileName()))
                                      .arg(limits.nesting);
                break;
            }
            for (const QString &inner : found) {
                unpacked.insert(inner);
                try {
                    unpacker.unpack(inner, QFileInfo(inner).path());
                } catch (const ImportError &error) {
                    if (budget.bytes > limits.bytes || budget.entries > limits.entries)
                        throw;
                    qCInfo(lcImport).noquote() << "a zip inside the export wasn't unpacked:" << error.details();
                }
            }
        }
    } catch (...) {
        QDir(folder).removeRecursively();
        throw;
    }
    return folder;
}

std::optional<QStringList> NoteImporter::zipNames(const QString &zip)
{
    Archive reader = openZip(zip);
    if (!reader)
        return std::nullopt;
    QStringList names;
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return names;
        if (status < ARCHIVE_WARN)
            return std::nullopt;
        names << entryName(entry);
        archive_read_data_skip(reader.get());
    }
}

std::optional<QHash<QString, QByteArray>> NoteImporter::zipEntries(const QString &zip, const QStringList &wanted,
                                                                  const QHash<QString, QString> &toFiles,
                                                                  const ZipLimits &limits)
{
    const auto partName = [](QString name) {
        name.replace(u'\\', u'/');
        while (name.startsWith(u'/'))
            name.remove(0, 1);
        return name.toCaseFolded();
    };
    QHash<QString, QString> asked; // a part's name → the name it was asked by
    for (const QString &name : wanted)
        asked.insert(partName(name), name);
    Archive reader = openZip(zip);
    if (!reader)
        return std::nullopt;
    const QString zipName = QFileInfo(zip).fileName();
    Budget budget{limits};
    QHash<QString, QByteArray> found;
    while (found.size() < asked.size()) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return std::nullopt;
        countEntry(budget, zipName);
        const QString name = entryName(entry);
        const auto it = asked.constFind(partName(name));
        // The first of two entries with one name counts, as a reader of the whole package would see it.
        if (it == asked.cend() || found.contains(*it) || archive_entry_filetype(entry) != AE_IFREG) {
            archive_read_data_skip(reader.get());
            continue;
        }
        const QString target = toFiles.value(*it);
        QByteArray bytes;
        try {
            if (target.isEmpty()) {
                readData(reader.get(), zipName, name, budget, [&](const char *data, size_t size, la_int64_t offset) {
                    if (bytes.size() < offset)
                        bytes.resize(qsizetype(offset), '\0');
                    bytes.replace(qsizetype(offset), qsizetype(size), QByteArray(data, qsizetype(size)));
                });
            } else {
                const QByteArray native = QFile::encodeName(target);
                const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
                if (fd < 0)
                    throw cantUnpack(zipName, "open", target, errno);
                readInto(reader.get(), zipName, name, budget, fd, target);
            }
        } catch (const ImportError &error) {
            // A damaged entry is a zip that can't be read; a bomb is said as such.
            if (budget.bytes > limits.bytes)
                throw;
            qCInfo(lcImport).noquote() << "a zip's entry couldn't be read:" << error.details();
            return std::nullopt;
        }
        found.insert(*it, bytes);
    }
    return found;
}
