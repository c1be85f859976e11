// The scanner's folders: their listings, which tell sections from groups, and their meta files, read through
// the memos of the last scan.

#include "Storage/LibraryScanner.h"

#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Platform/FilePackage.h"
#include "Storage/DateCoding.h"
#include "Storage/HeaderReading.h"
#include "Storage/LibraryScannerParts.h"
#include "Storage/Naming.h"
#include "Storage/SafeWrite.h"
#include "Storage/StorageLog.h"

#include <QDir>
#include <QFile>

#include <algorithm>

using namespace HeaderReading;
using namespace LibraryScannerParts;

void LibraryScanner::writeMeta(const FolderMeta &meta, const QString &folder, FolderKind kind) const
{
    const QString file = joined(folder, metaFileName(kind));
    // A meta file that exists but can't be read as text was parsed as empty: writing the repair over
    // it would throw away every key it holds. The repair then lives in memory only.
    if (::access(native(file).constData(), F_OK) == 0 && !readTextFile(file))
        return;
    try {
        SafeWrite::write(meta.fileText(), file);
    } catch (const VeltError &error) {
        // A read-only library keeps the repair in memory for this scan.
        qCWarning(lcStorage).noquote() << "meta file repair not written:" << error.sentence() << error.details();
    }
}

FolderMeta LibraryScanner::folderMeta(const QString &folder, FolderKind kind)
{
    const QString clean = QDir::cleanPath(folder);
    bool given = false;
    FolderMeta meta =
        withID(FolderMeta::parse(readTextFile(joined(clean, metaFileName(kind))).value_or(QString())), clean, &given);
    if (given && adoptsUnknownFiles)
        writeMeta(meta, clean, kind);
    return meta;
}

void LibraryScanner::readSectionMeta(SectionScan &section) const
{
    section.metaFile = joined(section.folder, metaName(FolderKind::section));
    section.metaFound = readMeta(section.metaFile, section.metaRead, &section.metaFresh);
}

bool LibraryScanner::readMeta(const QString &file, MetaMemo &into, bool *fresh) const
{
    auto stamped = [&into](const struct stat &st) {
        into = MetaMemo{quint64(st.st_ino), stampOf(st), qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, {}};
    };
    struct stat st;
    // A file with a memo is looked at first, as it is most likely unchanged; any other is read at once,
    // and examined through its descriptor.
    const auto memo = m_metaMemos.constFind(file);
    if (memo != m_metaMemos.cend() && memo->settled) {
        // Only a regular file is read at all: anything else under the name reads as no meta file.
        if (::stat(NativePath(file).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        stamped(st);
        // A file replaced by a save has a new inode; one written over in place, a new change time.
        if (memo->sameFile(into)) {
            into.meta = memo->meta;
            into.settled = true;
            return true;
        }
    }
    const std::optional<QString> text = readTextFile(file, st);
    if (!S_ISREG(st.st_mode))
        return false;
    if (fresh)
        *fresh = true;
    stamped(st);
    const qint64 changed = std::max(into.stamp.mtimeNanoseconds, into.changeNanoseconds);
    into.settled = clock->now().toMSecsSinceEpoch() * 1'000'000 - changed > settleNanoseconds;
    into.meta = FolderMeta::parse(text.value_or(QString()));
    return true;
}

FolderMeta LibraryScanner::scannedMeta(const QString &folder, FolderKind kind, ScanState &state)
{
    const QString file = joined(folder, metaName(kind));
    MetaMemo read;
    bool fresh = false;
    const bool found = readMeta(file, read, &fresh);
    state.metasFresh += fresh;
    if (!found)
        return {};
    FolderMeta meta = read.meta;
    state.metas.insert(file, std::move(read));
    return meta;
}

FolderMeta LibraryScanner::withID(FolderMeta meta, const QString &clean, bool *given)
{
    if (meta.id())
        return meta;
    meta.map.setRaw(QStringLiteral("id"), YAMLMap::quoteIfNeeded(newID()));
    if (!meta.created()) {
        const QDateTime created = FileOps::birthTime(clean).value_or(Clock::system().now());
        meta.map.setRaw(QStringLiteral("created"), DateCoding::internet(created));
    }
    if (given)
        *given = true;
    return meta;
}

QStringList LibraryScanner::subfolders(const QString &folder) const
{
    QStringList out;
    for (const Subfolder &sub : listSubfolders(QDir::cleanPath(folder)))
        out.append(sub.path);
    return out;
}

QList<LibraryScanner::Subfolder> LibraryScanner::listSubfolders(const QString &folder, ScanState *state,
                                                                const Subfolder *expected) const
{
    struct Candidate {
        QByteArray key;
        Subfolder sub;
        FolderIdentity identity;
    };
    QSet<FolderIdentity> *const visited = state ? &state->visited : nullptr;
    const QSet<FolderIdentity> *const takenBefore = state ? state->takenBefore : nullptr;
    const bool exact = state && state->exact;
    std::optional<QString> realRoot; // resolved only when a link is met
    const bool atRoot = folder == m_root;
    QList<Candidate> taken;
    Directory dir(folder);
    if (!dir.isOpen())
        return {};
    const quint64 device = quint64(dir.stat().st_dev);
    if (state && expected && expected->guessed &&
        !(expected->stamp.device == device && expected->stamp.inode == quint64(dir.stat().st_ino)))
        state->misjudged = true; // another file system is mounted there: only a stat tells its identity
    static const QByteArray notebookMeta = '/' + QFile::encodeName(metaFileName(FolderKind::notebook));
    static const QByteArray groupMeta = '/' + QFile::encodeName(metaFileName(FolderKind::group));
    static const QByteArray sectionMeta = '/' + QFile::encodeName(metaFileName(FolderKind::section));

    while (const struct dirent64 *entry = dir.next()) {
        const QByteArrayView name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
            continue;
        struct stat st;
        bool isLink = entry->d_type == DT_LNK;
        // A folder the listing names as one is taken by the listing's inode on this folder's device, with no
        // stat of its own: its own listing, which opens it anyway, tells whether that was right.
        const bool guessed = entry->d_type == DT_DIR && !exact;
        if (entry->d_type == DT_UNKNOWN) {
            if (::fstatat(dir.fd(), name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            isLink = S_ISLNK(st.st_mode);
        }
        if (!guessed && (::fstatat(dir.fd(), name.data(), &st, 0) != 0 || !S_ISDIR(st.st_mode)))
            continue;
        if (isLink) {
            // A link to a folder elsewhere would let the scan write meta files and page repairs outside the
            // library; only links that stay inside it are followed.
            const QString linkPath = joined(folder, QFile::decodeName(name.toByteArray()));
            if (!realRoot)
                realRoot = FileOps::realPath(m_root).value_or(m_root);
            const std::optional<QString> target = FileOps::realPath(linkPath);
            if (!target || !FileOps::isWithin(*target, *realRoot)) {
                qCDebug(lcStorage).noquote() << "not followed, leads outside the library:" << linkPath;
                continue;
            }
        }
        const QString decoded = decodedName(name);
        const QString path = joined(folder, decoded);
        const FolderStamp stamp = guessed ? FolderStamp{device, quint64(entry->d_ino), 0, 0}
                                          : FolderStamp{quint64(st.st_dev), quint64(st.st_ino), nanoseconds(st.st_mtim),
                                                        nanoseconds(st.st_ctim)};
        // Only a scan reads the memos (they are its own); a rescan spares a stat per section that way. The
        // library's own subfolders are notebooks whatever they hold. A folder taken on trust as the plain
        // section it was is one as long as its own listing names no group file.
        const auto plain = visited ? m_plainSections.constFind(path) : m_plainSections.cend();
        const bool trusted = guessed && plain != m_plainSections.cend() && plain->device == stamp.device &&
                             plain->inode == stamp.inode;
        const bool isGroup = !atRoot && !trusted && !(plain != m_plainSections.cend() && *plain == stamp) &&
                             fileAt(dir.fd(), name, groupMeta);
        // A meta file matters only to a folder that would be skipped without one.
        if (!isGroup && (decoded.endsWith(u".assets") || (decoded.contains(u'.') && FilePackage::isPackage(path))) &&
            !(atRoot && fileAt(dir.fd(), name, groupMeta)) && !fileAt(dir.fd(), name, notebookMeta) &&
            !fileAt(dir.fd(), name, sectionMeta))
            continue;
        taken.append({Naming::orderKey(decoded), Subfolder{path, isGroup, stamp, guessed, trusted},
                      FolderIdentity{stamp.device, stamp.inode}});
    }
    std::sort(taken.begin(), taken.end(), [](const Candidate &a, const Candidate &b) { return a.key < b.key; });
    QList<Subfolder> out;
    out.reserve(taken.size());
    for (Candidate &c : taken) {
        // A folder met again through a link (a loop, or a second way to the same folder) is skipped: seen
        // twice, its id would count as a duplicate and be replaced.
        if (visited && !(takenBefore && takenBefore->contains(c.identity)) && !visited->contains(c.identity) &&
            (visited->insert(c.identity), true))
            out.append(std::move(c.sub));
        else if (!visited)
            out.append(std::move(c.sub));
        else
            qCDebug(lcStorage).noquote() << "seen before in this scan, skipped:" << c.sub.path;
    }
    return out;
}
