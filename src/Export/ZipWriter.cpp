#include "Export/ZipWriter.h"

#include "Export/ExportLog.h"
#include "Platform/FileOps.h"
#include "Storage/Naming.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

void put16(QByteArray &out, quint32 value)
{
    const char bytes[2] = {char(value & 0xFF), char((value >> 8) & 0xFF)};
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF),
                           char((value >> 24) & 0xFF)};
    out.append(bytes, 4);
}

constexpr quint16 versionNeeded = 20;
constexpr quint16 utf8Names = 0x0800;
constexpr quint16 madeByUnix30 = 0x031E;
constexpr quint32 regularFile0644 = 0x81A40000;

bool isFolderFile(const QString &name)
{
    return name == QLatin1String(".notebook.yml") || name == QLatin1String(".section.yml") ||
           name == QLatin1String(".group.yml");
}

VeltError unreadable(const QString &path, const char *call, int error)
{
    return VeltError(u"Velt couldn't read \u201C" + QFileInfo(path).fileName() + u"\u201D: " + errnoReason(error) +
                         u'.',
                     errnoDetails(call, path, error));
}

// A file's bytes, mapped rather than read so that a large picture is not copied before it is compressed.
class MappedFile {
public:
    MappedFile(const QString &path, const struct stat &st) : m_path(path)
    {
        const QByteArray native = QFile::encodeName(path);
        int fd;
        do {
            fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            throw unreadable(path, "open", errno);
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino) {
            ::close(fd);
            throw unreadable(path, "open", EINVAL);
        }
        m_size = opened.st_size;
        if (m_size > 0) {
            void *mapped = ::mmap(nullptr, size_t(m_size), PROT_READ, MAP_PRIVATE, fd, 0);
            const int error = errno;
            ::close(fd);
            if (mapped == MAP_FAILED)
                throw unreadable(path, "mmap", error);
            m_bytes = static_cast<const char *>(mapped);
        } else {
            ::close(fd);
        }
    }
    ~MappedFile()
    {
        if (m_bytes)
            ::munmap(const_cast<char *>(m_bytes), size_t(m_size));
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    QByteArrayView bytes() const { return QByteArrayView(m_bytes, m_size); }

private:
    QString m_path;
    const char *m_bytes = nullptr;
    qint64 m_size = 0;
};

} // namespace

ZipWriter::TooBig::TooBig(QString details)
    : VeltError(QStringLiteral("This export is too big for a ZIP file (more than 65,535 files or 4 GB). Export a "
                               "smaller part, or export as Markdown."),
                std::move(details))
{
}

// The run of fields a local header and a central directory header share: version needed to extract, flags,
// method, DOS time and date, CRC, both sizes, the name's length and an empty extra field.
void ZipWriter::putEntryFields(QByteArray &out, const Entry &entry)
{
    put16(out, versionNeeded);
    put16(out, utf8Names);
    put16(out, entry.method);
    put16(out, entry.time);
    put16(out, entry.date);
    put32(out, entry.crc);
    put32(out, entry.compressed);
    put32(out, entry.size);
    put16(out, quint32(entry.name.size()));
    put16(out, 0);
}

void ZipWriter::raise(const QString &reason)
{
    if (!m_tooBig)
        m_tooBigReason = reason;
    m_tooBig = true;
}

void ZipWriter::throwIfTooBig() const
{
    if (m_tooBig)
        throw TooBig(m_tooBigReason);
}

void ZipWriter::add(const QString &name, const QString &text)
{
    add(name, text.toUtf8(), QDateTime::currentDateTime());
}

void ZipWriter::add(const QString &name, QByteArrayView content, const QDateTime &modified, bool store)
{
    const QByteArray nameBytes = name.toUtf8();
    // The limits that do not depend on the payload are judged first, so a 5 GB file is never compressed.
    if (nameBytes.size() > 0xFFFF) {
        raise(QStringLiteral("entry name of %1 bytes").arg(nameBytes.size()));
        return;
    }
    if (content.size() > maxOffset) {
        raise(QStringLiteral("entry \"%1\" of %2 bytes").arg(name).arg(content.size()));
        return;
    }
    const quint32 crc = crc32(content);
    std::optional<QByteArray> deflated;
    if (!store)
        deflated = deflate(content);
    const bool useDeflated = deflated && deflated->size() < content.size();
    const QByteArrayView payload = useDeflated ? QByteArrayView(*deflated) : content;
    if (qint64(m_data.size()) + 30 + nameBytes.size() + payload.size() > maxOffset) {
        raise(QStringLiteral("archive beyond 4 GB at entry \"%1\"").arg(name));
        return;
    }
    const auto [time, date] = dosDateTime(modified);
    Entry entry{nameBytes, crc, quint32(payload.size()), quint32(content.size()), quint16(useDeflated ? 8 : 0),
                quint32(m_data.size()), time, date};
    m_data.reserve(m_data.size() + 30 + nameBytes.size() + payload.size());
    put32(m_data, 0x04034B50);
    putEntryFields(m_data, entry);
    m_data.append(nameBytes);
    m_data.append(payload.data(), payload.size());
    m_entries.append(std::move(entry));
}

void ZipWriter::append(const ZipWriter &other)
{
    if (other.m_tooBig)
        raise(other.m_tooBigReason);
    if (other.m_entries.isEmpty())
        return;
    if (qint64(m_data.size()) + other.m_data.size() > maxOffset) {
        raise(QStringLiteral("archive beyond 4 GB at entry \"%1\"").arg(QString::fromUtf8(other.m_entries.constFirst().name)));
        return;
    }
    const quint32 shift = quint32(m_data.size());
    m_data.reserve(m_data.size() + other.m_data.size());
    m_data.append(other.m_data);
    m_entries.reserve(m_entries.size() + other.m_entries.size());
    for (Entry entry : other.m_entries) {
        entry.offset += shift;
        m_entries.append(std::move(entry));
    }
}

QByteArray ZipWriter::finish()
{
    if (m_entries.size() > maxEntries)
        raise(QStringLiteral("%1 entries").arg(m_entries.size()));
    QByteArray out;
    qsizetype directorySize = 0;
    for (const Entry &entry : std::as_const(m_entries))
        directorySize += 46 + entry.name.size();
    out.reserve(m_data.size() + directorySize + 22);
    out.append(m_data);
    const qsizetype directoryOffset = m_data.size();
    for (const Entry &entry : std::as_const(m_entries)) {
        put32(out, 0x02014B50);
        put16(out, madeByUnix30);
        putEntryFields(out, entry);
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, regularFile0644);
        put32(out, entry.offset);
        out.append(entry.name);
    }
    if (qint64(out.size()) > maxOffset)
        raise(QStringLiteral("central directory ends at byte %1").arg(out.size()));
    const quint32 count = quint32(std::min<qsizetype>(m_entries.size(), maxEntries));
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, quint32(directorySize));
    put32(out, quint32(directoryOffset));
    put16(out, 0);
    return out;
}

void ZipWriter::addContentsOf(const QString &path, const QString &name)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT)
        return;
    const QString top = FileOps::realPath(path).value_or(FileOps::standardized(path));
    QList<QPair<quint64, quint64>> seen;
    walk(path, name, top, seen);
}

void ZipWriter::walk(const QString &path, const QString &name, const QString &top,
                     QList<QPair<quint64, quint64>> &seen)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            return;
        throw unreadable(path, "lstat", errno);
    }
    if (S_ISLNK(st.st_mode)) {
        const std::optional<QString> real = FileOps::realPath(path);
        if (!real || !FileOps::isWithin(*real, top)) {
            qCInfo(lcExport) << "zip: left out a link that leads out of the folder:" << path;
            return;
        }
        if (::stat(native.constData(), &st) != 0)
            throw unreadable(path, "stat", errno);
    }
    if (S_ISDIR(st.st_mode)) {
        const QPair<quint64, quint64> identity(quint64(st.st_dev), quint64(st.st_ino));
        if (seen.contains(identity)) {
            qCInfo(lcExport) << "zip: left out a folder already walked:" << path;
            return;
        }
        seen.append(identity);
        DIR *dir = ::opendir(native.constData());
        if (!dir)
            throw unreadable(path, "opendir", errno);
        QList<QPair<QByteArray, QString>> children;
        errno = 0;
        while (const dirent *item = ::readdir(dir)) {
            const QString child = QFile::decodeName(item->d_name);
            if (child == QLatin1String(".") || child == QLatin1String(".."))
                continue;
            if (child.startsWith(u'.') && !isFolderFile(child))
                continue;
            children.append({Naming::orderKey(child), child});
        }
        const int error = errno;
        ::closedir(dir);
        if (error != 0)
            throw unreadable(path, "readdir", error);
        std::sort(children.begin(), children.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[key, child] : std::as_const(children))
            walk(path + u'/' + child, name.isEmpty() ? child : name + u'/' + child, top, seen);
        seen.removeLast();
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        qCInfo(lcExport) << "zip: left out what is neither file nor folder:" << path;
        return;
    }
    const MappedFile file(path, st);
    const QDateTime modified = FileOps::modificationTime(path).value_or(QDateTime::currentDateTime());
    add(name, file.bytes(), modified);
}

quint32 ZipWriter::crc32(QByteArrayView bytes)
{
    return quint32(::crc32_z(0L, reinterpret_cast<const Bytef *>(bytes.data()), size_t(bytes.size())));
}

std::optional<QByteArray> ZipWriter::deflate(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        qCWarning(lcExport) << "zip: deflateInit2 failed";
        return std::nullopt;
    }
    // Output larger than the input is never kept, so a buffer of the input's size is enough to decide.
    QByteArray out(bytes.size(), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    qsizetype inLeft = bytes.size();
    qsizetype outLeft = out.size();
    int result = Z_OK;
    while (result == Z_OK) {
        const uInt inChunk = uInt(std::min<qsizetype>(inLeft, 1 << 30));
        const uInt outChunk = uInt(std::min<qsizetype>(outLeft, 1 << 30));
        if (outChunk == 0)
            break;
        stream.avail_in = inChunk;
        stream.avail_out = outChunk;
        result = ::deflate(&stream, inChunk == inLeft ? Z_FINISH : Z_NO_FLUSH);
        inLeft -= inChunk - stream.avail_in;
        outLeft -= outChunk - stream.avail_out;
    }
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt; // did not shrink, or zlib failed: stored instead
    out.truncate(out.size() - outLeft);
    return out;
}

std::pair<quint16, quint16> ZipWriter::dosDateTime(const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    QDate date = local.date();
    QTime time = local.time();
    if (!date.isValid() || date.year() < 1980) {
        date = QDate(1980, 1, 1);
        time = QTime(0, 0, 0);
    } else if (date.year() > 2107) {
        date = QDate(2107, 12, 31);
        time = QTime(23, 59, 58);
    }
    if (!time.isValid())
        time = QTime(0, 0, 0);
    const quint16 dosTime = quint16(time.hour() * 2048 + time.minute() * 32 + time.second() / 2);
    const quint16 dosDate = quint16((date.year() - 1980) * 512 + date.month() * 32 + date.day());
    return {dosTime, dosDate};
}
