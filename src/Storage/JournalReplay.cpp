// Undo and redo of a library step by replaying its journal.

#include "Storage/FileJournal.h"

#include "Platform/FileOps.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"
#include "Storage/SafeWrite.h"
#include "Storage/StorageLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// What lies at a path now. An item that exists but cannot be read (a folder, a file we may not
// read) is neither "no file" nor any content, so it matches no recorded state and is never
// replaced or removed by a replay.
struct Current {
    enum class Kind { absent, content, unreadable } kind = Kind::absent;
    QByteArray data;

    static Current at(const QString &path)
    {
        if (!LibraryStore::itemExists(path))
            return {};
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            return {Kind::unreadable, {}};
        QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return {Kind::unreadable, {}};
        return {Kind::content, std::move(data)};
    }
    static Current of(const std::optional<QByteArray> &data)
    {
        return data ? Current{Kind::content, *data} : Current{};
    }

    bool matches(const std::optional<QByteArray> &expected) const
    {
        switch (kind) {
        case Kind::absent:
            return !expected;
        case Kind::content:
            return expected && *expected == data;
        case Kind::unreadable:
            return false;
        }
        return false;
    }
};

QString clean(const QString &path) { return QDir::cleanPath(path); }

// The sentence the user sees for a failure that is not one of the replay's own.
QString friendlyMessage(const std::exception &error)
{
    if (const auto *velt = dynamic_cast<const VeltError *>(&error))
        return velt->sentence();
    return QString::fromLocal8Bit(error.what());
}

// Puts a file back into a recorded state.
void restore(const FileJournal::State &state, const QString &url)
{
    if (state.data) {
        SafeWrite::write(*state.data, url);
        // Content first; the date is a courtesy.
        if (state.modifiedNanoseconds)
            if (const int error = FileOps::setModificationTime(url, *state.modifiedNanoseconds))
                qCWarning(lcStorage).noquote() << errnoDetails("utimensat", url, error);
        return;
    }
    if (!LibraryStore::itemExists(url))
        return;
    QFile file(url);
    if (!file.remove())
        throw VeltError(QStringLiteral("Velt couldn't remove ") + FileJournal::name(url) + QStringLiteral(": ") +
                            file.errorString() + u'.',
                        QStringLiteral("QFile::remove ") + url + QStringLiteral(": ") + file.errorString());
}

// Where the item that an entry names (by the path it has after the entries before it) is now.
QString currentPath(const std::vector<std::pair<QString, QString>> &mappings, QString path)
{
    for (auto it = mappings.rbegin(); it != mappings.rend(); ++it) {
        const auto &[later, now] = *it;
        if (path == later)
            path = now;
        else if (path.startsWith(later + u'/'))
            path = now + path.mid(later.size());
    }
    return path;
}

// The first written file (as recorded) whose content on disk is not what the replay expects, or the first
// item a redo would put in the Trash that is no longer the one the step deleted.
std::optional<QString> changedSince(const std::vector<FileJournal::Entry> &entries, const std::vector<size_t> &order,
                                    bool forward)
{
    std::vector<std::pair<QString, QString>> mappings; // (where the item will be, where it is now)
    QHash<QString, std::optional<QByteArray>> expected;

    for (const size_t index : order) {
        const FileJournal::Entry &entry = entries[index];
        if (const auto *move = std::get_if<FileJournal::Move>(&entry)) {
            mappings.emplace_back(forward ? std::pair{clean(move->to), clean(move->from)}
                                          : std::pair{clean(move->from), clean(move->to)});
        } else if (const auto *trash = std::get_if<FileJournal::Trash>(&entry)) {
            if (forward && trash->identity) {
                const QString path = currentPath(mappings, clean(trash->from));
                // Nothing there is the entry's own problem ("no longer there"); something else is a change.
                const std::optional<FileJournal::Identity> now = FileJournal::Identity::of(path);
                if (now && *now != *trash->identity)
                    return trash->from;
            }
            mappings.emplace_back(forward ? std::pair{clean(trash->to), clean(trash->from)}
                                          : std::pair{clean(trash->from), clean(trash->to)});
        } else if (const auto *write = std::get_if<FileJournal::Write>(&entry)) {
            const QString path = currentPath(mappings, clean(write->url));
            const Current current = expected.contains(path) ? Current::of(expected.value(path)) : Current::at(path);
            const FileJournal::State &want = forward ? write->before : write->after;
            if (!current.matches(want.data))
                return write->url;
            expected.insert(path, (forward ? write->after : write->before).data);
        }
    }
    return std::nullopt;
}

} // namespace

QString FileJournal::name(const QString &url)
{
    QString last = QFileInfo(clean(url)).fileName();
    if (last.endsWith(QLatin1String(".md")) && last.size() > 3)
        last.chop(3);
    return u'\u201C' + last + u'\u201D';
}

FileJournal::ReplayResult FileJournal::replay(const std::vector<Entry> &entries, bool forward, LibraryStore &store)
{
    ReplayResult result{entries, {}};
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order[i] = forward ? i : entries.size() - 1 - i;

    if (const auto changed = changedSince(entries, order, forward)) {
        result.problems << name(*changed) + QStringLiteral(" has changed since, so nothing was changed.");
        return result;
    }

    for (const size_t index : order) {
        try {
            const Entry &entry = entries[index];
            if (const auto *move = std::get_if<Move>(&entry)) {
                const QString source = clean(forward ? move->from : move->to);
                const QString destination = clean(forward ? move->to : move->from);
                if (!LibraryStore::itemExists(source))
                    throw Problem(name(source) +
                                  QStringLiteral(" is no longer where it was, so it couldn't be moved back."));
                if (source.toLower() != destination.toLower() && LibraryStore::itemExists(destination))
                    throw Problem(QStringLiteral("Something else is now at ") + name(destination) +
                                  QStringLiteral("'s old place, so it wasn't moved."));
                LibraryStore::moveItemUnrecorded(source, destination);
            } else if (const auto *trash = std::get_if<Trash>(&entry)) {
                const QString from = clean(trash->from);
                const QString to = clean(trash->to);
                if (forward) {
                    if (!LibraryStore::itemExists(from))
                        throw Problem(name(from) + QStringLiteral(" is no longer there, so it wasn't deleted again."));
                    result.entries[index] = Trash{from, store.moveToTrash(from), trash->identity};
                } else {
                    if (!LibraryStore::itemExists(to))
                        throw Problem(name(from) +
                                      QStringLiteral(" is no longer in the Trash, so it couldn't be put back."));
                    if (LibraryStore::itemExists(from))
                        throw Problem(QStringLiteral("Something else is now where ") + name(from) +
                                      QStringLiteral(" was, so it was left in the Trash."));
                    if (!QFileInfo(QFileInfo(from).path()).isDir())
                        throw Problem(QStringLiteral("The folder ") + name(from) +
                                      QStringLiteral(" was in is gone, so it was left in the Trash."));
                    store.putBackFromTrash(to, from);
                }
            } else if (const auto *write = std::get_if<Write>(&entry)) {
                const QString url = clean(write->url);
                const State &want = forward ? write->before : write->after;
                if (!Current::at(url).matches(want.data))
                    throw Problem(name(url) + QStringLiteral(" has changed since, so it was left as it is."));
                restore(forward ? write->after : write->before, url);
            }
        } catch (const std::exception &error) {
            result.problems << friendlyMessage(error);
        }
    }

    store.scanner().forgetAllPages();
    return result;
}
