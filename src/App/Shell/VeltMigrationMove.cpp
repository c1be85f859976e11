/*
 * Moves one folder to a new place by copying it, proving the copy equal and only then sending the
 * original to the Trash. migrateFolder drives the sequence: it copies to a hidden sibling of the
 * destination, lets verifySame compare the manifests of both trees, and renames the copy into
 * place. Helpers below it report trouble by throwing, and migrateFolder turns those exceptions
 * into a FolderResult with a message for the user. Until the Trash step succeeds the source stays
 * as it was, which is why a failed result can name it as the root to use.
 */
#include "App/Shell/VeltMigration.h"

#include "App/Core/AppLog.h"
#include "Platform/FileOps.h"
#include "Platform/Trash.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace VeltMigration {

namespace {

const QString kDSStore = QStringLiteral(".DS_Store");

QString curlyQuoted(const QString &text) { return u'\u201C' + text + u'\u201D'; }

// Lets an error sentence sit inside parentheses that bring their own stop: "Access denied."
// becomes "(Access denied)." in the message.
QString withoutFinalStop(QString sentence)
{
    if (sentence.endsWith(u'.'))
        sentence.chop(1);
    return sentence;
}

// MoveError has to be tested first because it is a VeltError as well. Its base text opens with
// "Velt couldn't move the folder: ", and failedResult writes an opening of its own, so only the
// bare reason is wanted.
QString reasonOf(const std::exception &e)
{
    if (const auto *move = dynamic_cast<const MoveError *>(&e))
        return move->reason();
    if (const auto *velt = dynamic_cast<const VeltError *>(&e))
        return velt->sentence();
    return QString::fromLocal8Bit(e.what());
}

QString trashReason(const std::exception &e)
{
    const auto *velt = dynamic_cast<const VeltError *>(&e);
    const QString detail = velt ? velt->sentence() : QString::fromLocal8Bit(e.what());
    return QStringLiteral("the old folder couldn't be moved to the Trash (") + withoutFinalStop(detail) +
           QStringLiteral(").");
}

bool isDirectory(const QString &path) { return QFileInfo(path).isDir(); }

// A folder holding nothing but ".DS_Store" counts as empty, in line with manifest, which leaves
// that file out. migrateFolder may therefore replace such a destination.
bool isEmptyDirectory(const QString &path)
{
    const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::all_of(names.begin(), names.end(), [](const QString &n) { return n == kDSStore; });
}

void removeTree(const QString &path)
{
    // A leftover of our own making; what cannot go stays until the next attempt removes it.
    std::error_code error;
    // The error_code overload reports file system errors instead of throwing them, and a path that
    // doesn't exist is no error, so this can be called without checking first. A link inside the
    // tree is removed itself, not what it points to.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        qCWarning(lcMigration).noquote() << "Velt couldn't remove" << path << ":" << error.message().c_str();
}

// The root is the source here, so the application goes on with the old folder, as the message
// promises.
FolderResult failedResult(const QString &from, const QString &to, const QString &what, const QString &reason)
{
    const QString source = display(from);
    return {FolderOutcome::failed, from,
            QStringLiteral("Velt couldn't move ") + what + QStringLiteral(" from ") + source + QStringLiteral(" to ") +
                display(to) + QStringLiteral(": ") + reason +
                QStringLiteral("\n\nNothing was lost \u2014 everything is still in ") + source +
                QStringLiteral(", and Velt is using it. It will try again the next time it opens.")};
}

FolderResult migratedResult(const QString &from, const QString &to, const QString &what, int files)
{
    return {FolderOutcome::migrated, to,
            QStringLiteral("Moved ") + what + QStringLiteral(" to ") + display(to) + QStringLiteral(" (") +
                QString::number(files) + QStringLiteral(" files, all verified). The old folder, ") + display(from) +
                QStringLiteral(", is in the Trash.")};
}

[[noreturn]] void unreadable(const QByteArray &path, int error)
{
    throw VerifyError(display(QFile::decodeName(path)) + QStringLiteral(" can't be read (") +
                      FileOps::errorText(error) + QStringLiteral(")."));
}

// coreutils' archive copy keeps what a plain copy drops: modification times (page lists sort by them),
// permissions, links as links, pipes and extended attributes.
void copyFolder(const QString &from, const QString &to)
{
    QFileInfo target(to);
    // exists() follows links and is false for one whose target is gone, so isSymLink() is needed
    // to notice a dangling link at the target.
    if (target.exists() || target.isSymLink())
        throw MoveError(curlyQuoted(to) + QStringLiteral(" is in the way of the copy."));
    QProcess cp;
    cp.setProgram(QStringLiteral("cp"));
    // "-T" makes the target the copy itself; without it cp would put the source inside a folder
    // that already exists there. "--" ends the options, so a path starting with a dash is not read
    // as one.
    cp.setArguments({QStringLiteral("-a"), QStringLiteral("-T"), QStringLiteral("--"), from, to});
    cp.start();
    // -1 waits without a time limit, as a large library can take far longer than the default 30
    // seconds. If cp could not be started this is false too, and the reason then comes from
    // errorString(), since there is no error output.
    if (!cp.waitForFinished(-1) || cp.exitStatus() != QProcess::NormalExit || cp.exitCode() != 0) {
        QString said = QString::fromLocal8Bit(cp.readAllStandardError()).trimmed().section(u'\n', 0, 0);
        if (said.isEmpty())
            said = cp.errorString();
        throw MoveError(QStringLiteral("copying failed (") + said + QStringLiteral(")."));
    }
}

} // namespace

FolderOps FolderOps::standard()
{
    return {copyFolder, [](const QString &path) { Trash::moveToTrash(path); }};
}

QString display(const QString &path)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString clean = FileOps::standardized(path);
    // The slash keeps a sibling from matching: with the home "/home/u", "/home/u2/a" stays whole
    // while "/home/u/a" becomes "~/a". The home folder itself is shown in full.
    if (clean.startsWith(home + u'/'))
        return u'~' + clean.mid(home.size());
    return clean;
}

QString sha256(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    const int fd = FileOps::calls().open(path.constData(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        unreadable(path, errno);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd, piece.data(), size_t(piece.size()));
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first because close() may overwrite errno.
            const int error = errno;
            ::close(fd);
            unreadable(path, error);
        }
        if (got == 0)
            break;
        // A read may return less than a full piece, so only the bytes received are hashed; the
        // rest of the buffer is uninitialised or left from the previous round.
        hash.addData(QByteArrayView(piece.constData(), got));
    }
    ::close(fd);
    return QString::fromLatin1(hash.result().toHex());
}

QMap<QString, QString> manifest(const QString &root)
{
    char resolved[PATH_MAX];
    const QByteArray given = QFile::encodeName(QDir::cleanPath(root));
    // Resolving the root lets it be a link to a folder, while links below it are recorded and not
    // followed.
    if (!::realpath(given.constData(), resolved))
        unreadable(given, errno);
    const QByteArray base(resolved);

    QMap<QString, QString> entries;
    // Folders still to list, by relative path; a stack rather than recursion, for any depth.
    QList<QByteArray> pending{QByteArray()};
    while (!pending.isEmpty()) {
        // Taking the last entry makes the walk depth first, but the order has no effect on the
        // result because the map sorts by path.
        const QByteArray relative = pending.takeLast();
        const QByteArray folder = relative.isEmpty() ? base : base + '/' + relative;
        // Every folder goes through the file-call seam: a folder that can't be listed must fail the
        // check, or two walks cut short at the same place would look alike.
        const int fd = FileOps::calls().open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0)
            unreadable(folder, errno);
        // On success the stream owns the descriptor and closedir() releases both. On failure the
        // descriptor is still ours to close.
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            const int error = errno;
            ::close(fd);
            unreadable(folder, error);
        }
        QList<QByteArray> names;
        // readdir() returns null both at the end and on an error, and only errno tells them apart.
        // It is therefore cleared before each call, and a value other than zero after the loop
        // means the listing was cut short.
        errno = 0;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
            errno = 0;
        }
        if (errno != 0) {
            const int error = errno;
            ::closedir(dir);
            unreadable(folder, error);
        }
        for (const QByteArray &name : std::as_const(names)) {
            if (name == ".DS_Store")
                continue;
            const QByteArray childRelative = relative.isEmpty() ? name : relative + '/' + name;
            const QByteArray child = base + '/' + childRelative;
            struct stat st;
            // Looks at the entry itself, so a link to a folder is recorded as a link and never
            // walked into, which also rules out endless loops.
            if (::fstatat(::dirfd(dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                const int error = errno;
                ::closedir(dir);
                unreadable(child, error);
            }
            QString entry;
            if (S_ISLNK(st.st_mode)) {
                QByteArray target(PATH_MAX, Qt::Uninitialized);
                const ssize_t length = ::readlinkat(::dirfd(dir), name.constData(), target.data(), size_t(target.size()));
                if (length < 0) {
                    const int error = errno;
                    ::closedir(dir);
                    unreadable(child, error);
                }
                // readlinkat() adds no terminating null, so its returned length is what marks the
                // end of the target.
                target.truncate(length);
                entry = QStringLiteral("l:") + QFile::decodeName(target);
            } else if (S_ISDIR(st.st_mode)) {
                entry = QStringLiteral("d");
                pending << childRelative;
            } else if (S_ISREG(st.st_mode)) {
                // Caught only to close the folder stream before the error travels on.
                try {
                    entry = QStringLiteral("f:") + sha256(QFile::decodeName(child));
                } catch (...) {
                    ::closedir(dir);
                    throw;
                }
            } else {
                entry = QStringLiteral("o:");
            }
            entries.insert(QFile::decodeName(childRelative), entry);
        }
        ::closedir(dir);
    }
    return entries;
}

int verifySame(const QString &source, const QString &copy)
{
    const QMap<QString, QString> a = manifest(source);
    const QMap<QString, QString> b = manifest(copy);
    const auto files = [](const QMap<QString, QString> &m) {
        return int(std::count_if(m.cbegin(), m.cend(), [](const QString &e) { return e.startsWith(u"f:"); }));
    };
    const int fa = files(a);
    const int fb = files(b);
    // Compared first so that an incomplete copy is reported by its size, such as "the copy has 9
    // of 10 files.", rather than by the first missing name.
    if (fb != fa)
        throw VerifyError(QStringLiteral("the copy has %1 of %2 files.").arg(fb).arg(fa));
    // Covers kind, link target and file content; times and permissions are not part of a manifest
    // and are not compared.
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend())
            throw VerifyError(curlyQuoted(it.key()) + QStringLiteral(" is missing from the copy."));
        if (*other != it.value())
            throw VerifyError(curlyQuoted(it.key()) + QStringLiteral(" differs in the copy."));
    }
    // By now every source item was found in the copy, so a larger map can only mean extras. This
    // catches, for example, an additional empty folder, which the file counts don't show.
    if (b.size() > a.size())
        throw VerifyError(QStringLiteral("the copy has extra items."));
    return fa;
}

FolderResult migrateFolder(const QString &from, const QString &to, const QString &what, const FolderOps &ops)
{
    // Without a source there is nothing to copy, and the destination becomes the root whether or
    // not it exists yet.
    if (!isDirectory(from)) {
        return {isDirectory(to) ? FolderOutcome::alreadyMigrated : FolderOutcome::nothingToMove, to, std::nullopt};
    }

    // Both folders can exist when an earlier run ended between putting the copy in place and
    // trashing the source. If they match, only the Trash step is left.
    if (isDirectory(to) && !isEmptyDirectory(to)) {
        int files = 0;
        try {
            files = verifySame(from, to);
        } catch (const std::exception &e) {
            // The exact difference goes to the log only; the user gets advice on how to settle it.
            qCWarning(lcMigration).noquote() << "Velt migration: the folders differ:" << reasonOf(e);
            return failedResult(from, to, what,
                                QStringLiteral("both folders exist and hold different files. Move or merge them in "
                                               "your file manager, then reopen Velt."));
        }
        try {
            // If this fails both folders stay, and the next launch comes back to this same
            // comparison.
            ops.trash(from);
        } catch (const std::exception &e) {
            return failedResult(from, to, what, trashReason(e));
        }
        return migratedResult(from, to, what, files);
    }

    const QFileInfo destination(to);
    // The copy is built beside its destination, so the final step stays within one parent folder:
    // for "/d/Notes Library" it is "/d/.Notes Library-migrating".
    const QString temp = QDir::cleanPath(destination.absolutePath() + QStringLiteral("/.") + destination.fileName() +
                                         QStringLiteral("-migrating"));
    // Clears what an interrupted run left, because the copy requires that its target doesn't
    // exist.
    removeTree(temp);
    int files = 0;
    try {
        // The final step doesn't replace anything, so an empty folder in its place has to go
        // first.
        if (isDirectory(to) && !QDir(to).removeRecursively())
            throw MoveError(QStringLiteral("the empty folder ") + display(to) + QStringLiteral(" couldn't be removed."));
        ops.copy(from, temp);
        files = verifySame(from, temp);
        // Runs only after the check, so a partial or differing copy never appears under the final
        // name. A result other than zero is the error number.
        if (const int error = FileOps::moveNoReplace(temp, to))
            throw MoveError(QStringLiteral("the copy couldn't be put in place (") + FileOps::errorText(error) +
                            QStringLiteral(")."));
    } catch (const std::exception &e) {
        removeTree(temp);
        return failedResult(from, to, what, reasonOf(e));
    }
    try {
        ops.trash(from);
    } catch (const std::exception &e) {
        // Only the source may remain, so the next launch starts the same move again from scratch.
        removeTree(to);
        return failedResult(from, to, what, trashReason(e));
    }
    return migratedResult(from, to, what, files);
}

} // namespace VeltMigration
