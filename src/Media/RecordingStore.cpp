#include "Media/RecordingStore.h"

#include "Media/AudioFiles.h"
#include "Media/MediaLog.h"
#include "Platform/FileOps.h"
#include "Platform/JsonFields.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1StringView kManifestName("recording.json");
// Far above any meeting's manifest (a two-hour live transcript is well under a megabyte).
constexpr qint64 kLargestManifest = 64 * 1024 * 1024;

QByteArray native(const QString &path) { return QFile::encodeName(path); }

bool isKind(const QString &path, mode_t kind)
{
    struct stat info;
    return ::lstat(native(path).constData(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

// Every missing folder on the way made owner-only: the recordings hold people's words. Returns 0 or an errno.
int makePrivatePath(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    qsizetype from = 1;
    while (from <= clean.size()) {
        qsizetype slash = clean.indexOf(u'/', from);
        if (slash < 0)
            slash = clean.size();
        const QByteArray step = native(clean.left(slash));
        if (::mkdir(step.constData(), 0700) == 0) {
            // The umask may not take from 0700; this makes sure nothing was added either.
            ::chmod(step.constData(), 0700);
        } else if (errno != EEXIST) {
            return errno;
        }
        from = slash + 1;
    }
    return isKind(clean, S_IFDIR) ? 0 : ENOTDIR;
}

// Removes `name` in the folder open as `parent`: a folder with all it holds, anything else (a link among them)
// by unlinking its own name. Opening every folder with O_NOFOLLOW relative to its parent means a link swapped
// in mid-way is never entered. Returns 0 or the first errno.
int removeEntry(int parent, const char *name)
{
    struct stat info;
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parent, name, 0) == 0 ? 0 : errno;
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    int first = 0;
    for (const QByteArray &inner : names) {
        const int error = removeEntry(::dirfd(dir), inner.constData());
        if (!first)
            first = error;
    }
    ::closedir(dir);
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && !first)
        first = errno;
    return first;
}

struct StoredChunk {
    RecordedChunk::Side side;
    qint64 index;
};

// A name the recorder gives chunk files ("mic-10.m4a"; no leading zeros), and what it names.
std::optional<StoredChunk> storedChunk(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^(mic|call|mixed)-(0|[1-9][0-9]{0,17})\\.m4a$"));
    const QRegularExpressionMatch match = form.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    const QStringView word = match.capturedView(1);
    const auto side = word == u"mic"    ? RecordedChunk::Side::mic
                      : word == u"call" ? RecordedChunk::Side::call
                                        : RecordedChunk::Side::mixed;
    return StoredChunk{side, match.capturedView(2).toLongLong()};
}

// Seconds of audio in a chunk file that is a regular file of ours (never through a link); none otherwise.
std::optional<double> readableSeconds(const QString &path)
{
    if (!isKind(path, S_IFREG))
        return std::nullopt;
    const auto seconds = AudioFiles::duration(path);
    return seconds && *seconds > 0 ? seconds : std::nullopt;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Unsorted);
}

QString saveSentence(int errorNumber)
{
    return QStringLiteral("Velt couldn't save the recording's progress: ") + errnoReason(errorNumber) + u'.';
}

} // namespace

RecordingStore::SaveFailure::SaveFailure(QString path, int errorNumber, const char *call)
    : VeltError(saveSentence(errorNumber), errnoDetails(call, path, errorNumber)), m_errorNumber(errorNumber)
{
}

RecordingStore::RecordingStore(QString root) : m_root(QDir::cleanPath(std::move(root))) {}

QString RecordingStore::folder(const QString &id) const { return m_root + u'/' + id; }

RecordingManifest RecordingStore::create(const QString &pageID, const QDateTime &started) const
{
    RecordingManifest manifest;
    manifest.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    manifest.pageID = pageID;
    manifest.started = started;
    const QString made = folder(manifest.id);
    if (const int error = makePrivatePath(made))
        throw FileError(FileError::Operation::createFolder, made, error);
    save(manifest);
    return manifest;
}

void RecordingStore::save(const RecordingManifest &manifest) const
{
    const QString target = folder(manifest.id) + u'/' + kManifestName;
    // Never a path: the id names the one folder this manifest may be written into.
    if (!RecordingManifest::isRecordingID(manifest.id))
        throw SaveFailure(target, EINVAL, "save (the id isn't a recording's)");
    const QByteArray bytes = manifest.toJson();
    const QString home = folder(manifest.id);
    if (const int error = makePrivatePath(home))
        throw FileError(FileError::Operation::createFolder, home, error);

    FileOps::Calls &calls = FileOps::calls();
    const QByteArray temporary =
        native(home + QStringLiteral("/.recording.json.") + QUuid::createUuid().toString(QUuid::Id128).left(8) +
               QStringLiteral(".tmp"));
    const int fd = calls.open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw SaveFailure(target, errno, "open (temporary file beside)");
    const auto abandon = [&](int error, const char *call) {
        ::close(fd);
        ::unlink(temporary.constData());
        throw SaveFailure(target, error, call);
    };
    const char *cursor = bytes.constData();
    qsizetype remaining = bytes.size();
    while (remaining > 0) {
        const ssize_t written = calls.write(fd, cursor, size_t(remaining));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            abandon(errno, "write");
        if (written == 0)
            abandon(EIO, "write (no progress)");
        cursor += written;
        remaining -= written;
    }
    // A failed sync may mean the bytes never reach the disk: the manifest is not saved.
    if (calls.fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        abandon(errno, "fsync");
    ::close(fd);
    if (calls.rename(temporary.constData(), native(target).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw SaveFailure(target, error, "rename (temporary file over)");
    }
    // The new name is in place and readable; only a power cut could still bring the old one back.
    if (const int error = FileOps::syncFolder(home))
        qCWarning(lcMedia).noquote() << errnoDetails("fsync (folder)", home, error);
}

std::optional<RecordingManifest> RecordingStore::read(const QString &id) const
{
    if (!RecordingManifest::isRecordingID(id) || !isKind(folder(id), S_IFDIR))
        return std::nullopt;
    const QString path = folder(id) + u'/' + kManifestName;
    QFile file(path);
    // A regular file only: a pipe put there would hold the read for good.
    if (!isKind(path, S_IFREG) || file.size() > kLargestManifest || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        RecordingManifest manifest = RecordingManifest::fromJson(file.readAll());
        if (manifest.id == id)
            return manifest;
        qCWarning(lcMedia).noquote() << "skipped" << path << "- its id is" << manifest.id;
    } catch (const JsonFields::Error &error) {
        qCWarning(lcMedia).noquote() << "skipped" << path << "-" << error.sentence();
    }
    return std::nullopt;
}

QVector<RecordingManifest> RecordingStore::leftovers() const
{
    QVector<RecordingManifest> found;
    for (const QString &name : entriesOf(m_root)) {
        if (auto manifest = read(name))
            found.append(std::move(*manifest));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const RecordingManifest &a, const RecordingManifest &b) { return a.started < b.started; });
    return found;
}

void RecordingStore::remove(const QString &id) const
{
    if (!RecordingManifest::isRecordingID(id)) {
        qCWarning(lcMedia).noquote() << "kept" << id << "- not a recording's id";
        return;
    }
    const int root = ::open(native(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return;
    const int error = removeEntry(root, native(id).constData());
    ::close(root);
    if (error && error != ENOENT)
        qCWarning(lcMedia).noquote() << errnoDetails("remove (recording folder)", folder(id), error);
}

bool RecordingStore::hasReadableChunks(const QString &id) const
{
    if (!RecordingManifest::isRecordingID(id) || !isKind(folder(id), S_IFDIR))
        return false;
    const QStringList names = entriesOf(folder(id));
    return std::any_of(names.cbegin(), names.cend(), [&](const QString &name) {
        return storedChunk(name) && readableSeconds(folder(id) + u'/' + name);
    });
}

RecordingManifest RecordingStore::adoptingChunkFiles(RecordingManifest manifest) const
{
    if (!RecordingManifest::isRecordingID(manifest.id) || !isKind(folder(manifest.id), S_IFDIR))
        return manifest;
    std::map<qint64, RecordedChunk> found;
    for (const QString &name : entriesOf(folder(manifest.id))) {
        const auto file = storedChunk(name);
        if (!file || file->side == RecordedChunk::Side::mixed)
            continue;
        const bool known = std::any_of(manifest.chunks.cbegin(), manifest.chunks.cend(),
                                       [&](const RecordedChunk &chunk) { return chunk.index == file->index; });
        if (known)
            continue;
        const auto seconds = readableSeconds(folder(manifest.id) + u'/' + name);
        if (!seconds)
            continue;
        RecordedChunk &chunk = found[file->index];
        chunk.index = file->index;
        chunk.duration = std::max(chunk.duration, *seconds);
        (file->side == RecordedChunk::Side::mic ? chunk.mic : chunk.call) = name;
    }
    for (auto &[index, chunk] : found) {
        // Where the chunk before it ended: the sum of the durations before it, as the capture counts offsets.
        const RecordedChunk *before = nullptr;
        for (const RecordedChunk &other : manifest.chunks) {
            if (other.index < index && (!before || other.index > before->index))
                before = &other;
        }
        chunk.offset = before ? before->offset + before->duration : 0;
        const auto after = std::find_if(manifest.chunks.begin(), manifest.chunks.end(),
                                        [&](const RecordedChunk &other) { return other.index > index; });
        manifest.chunks.insert(after, chunk);
        qCInfo(lcMedia).noquote() << "recording" << manifest.id << "adopts chunk" << index
                                  << "whose files its manifest lacked";
    }
    return manifest;
}

std::optional<QDateTime> RecordingStore::lastWritten(const QString &id) const
{
    if (!RecordingManifest::isRecordingID(id) || !isKind(folder(id), S_IFDIR))
        return std::nullopt;
    std::optional<QDateTime> latest;
    for (const QString &name : entriesOf(folder(id))) {
        // Only the capture writes these; the manifest and mixed files are written again as a recording finishes.
        const auto file = storedChunk(name);
        if (!file || file->side == RecordedChunk::Side::mixed)
            continue;
        struct stat info;
        if (::lstat(native(folder(id) + u'/' + name).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const QDateTime written = QDateTime::fromMSecsSinceEpoch(
            qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, Qt::UTC);
        if (!latest || written > *latest)
            latest = written;
    }
    return latest;
}
