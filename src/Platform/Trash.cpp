#include "Platform/Trash.h"

#include "Platform/FileOps.h"
#include "Platform/PlatformLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// “Plan” for a page file Plan.md; other files and folders keep their whole name.
QString displayName(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".md")) && name.size() > 3)
        name.chop(3);
    return u'\u201C' + name + u'\u201D';
}

bool existsNoFollow(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace

QString Trash::homeTrash()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QLatin1String("/Trash"));
}

QString Trash::moveToTrash(const QString &path)
{
    const QString clean = FileOps::standardized(path);
    if (!existsNoFollow(QFile::encodeName(clean)))
        throw Failure(Failure::Kind::missing, displayName(clean) + QLatin1String(" no longer exists on disk."));
    // QFile picks the home Trash only when the data home already exists; otherwise it "trashes" into a
    // "files" folder of the current directory and reports success. Making the Trash first rules that out.
    const QString home = homeTrash();
    if (!QDir().mkpath(home + QLatin1String("/files")) || !QDir().mkpath(home + QLatin1String("/info")))
        throw Failure(Failure::Kind::refused, QLatin1String("Velt couldn't move ") + displayName(clean) +
                                                  QLatin1String(" to the Trash, because the Trash folder can't be created."),
                      QLatin1String("mkpath ") + home + QLatin1String("/files, /info failed"));
    QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile item(clean);
    if (!item.moveToTrash()) {
        // QFile leaves a bare system message; the sentence stays ours and the message goes to the details.
        throw Failure(Failure::Kind::refused,
                      QLatin1String("Velt couldn't move ") + displayName(clean) + QLatin1String(" to the Trash."),
                      QLatin1String("QFile::moveToTrash ") + clean + QLatin1String(": ") + item.errorString());
    }
    // QFile::moveToTrash renames the object to the item's new place.
    const QString landed = QDir::cleanPath(item.fileName());
    if (!QFileInfo(landed).isAbsolute() || !infoFile(landed)) {
        // Somewhere that isn't a Trash: bring it straight back rather than lose track of it.
        const QString strayed = QFileInfo(landed).absoluteFilePath();
        const int back = FileOps::moveNoReplace(strayed, clean);
        throw Failure(Failure::Kind::refused,
                      QLatin1String("Velt couldn't move ") + displayName(clean) + QLatin1String(" to the Trash."),
                      QLatin1String("QFile::moveToTrash ") + clean + QLatin1String(" landed outside a Trash at ") +
                          strayed + (back ? QLatin1String("; moving it back failed: ") +
                                                errnoDetails("rename", strayed + QLatin1String(" → ") + clean, back)
                                          : QString()));
    }
    return landed;
}

std::optional<QString> Trash::infoFile(const QString &pathInTrash)
{
    const QFileInfo item(QDir::cleanPath(pathInTrash));
    const QDir files = item.dir();
    if (files.dirName() != QLatin1String("files"))
        return std::nullopt;
    const QString info = QDir::cleanPath(files.absolutePath() + QLatin1String("/../info/") + item.fileName() +
                                         QLatin1String(".trashinfo"));
    if (!QFileInfo(info).isFile())
        return std::nullopt;
    return info;
}

void Trash::putBack(const QString &pathInTrash, const QString &originalPath)
{
    const QString from = FileOps::standardized(pathInTrash);
    const QString to = FileOps::standardized(originalPath);
    const QByteArray fromBytes = QFile::encodeName(from);
    const QByteArray toBytes = QFile::encodeName(to);

    if (!existsNoFollow(fromBytes))
        throw Failure(Failure::Kind::missing,
                      displayName(to) + QLatin1String(" is no longer in the Trash, so it couldn't be put back."));
    if (existsNoFollow(toBytes))
        throw Failure(Failure::Kind::occupied, QLatin1String("Something else is now where ") + displayName(to) +
                                                   QLatin1String(" was, so it was left in the Trash."));
    if (!QFileInfo(QFileInfo(to).absolutePath()).isDir())
        throw Failure(Failure::Kind::folderGone, QLatin1String("The folder ") + displayName(to) +
                                                     QLatin1String(" was in is gone, so it was left in the Trash."));

    // Read the record's place before the move: afterwards the item is no longer in the Trash to find it by.
    const std::optional<QString> info = infoFile(from);
    switch (const int err = FileOps::moveNoReplace(from, to)) {
    case 0:
        break;
    case EEXIST:
    case ENOTEMPTY:
        throw Failure(Failure::Kind::occupied, QLatin1String("Something else is now where ") + displayName(to) +
                                                   QLatin1String(" was, so it was left in the Trash."));
    case ENOENT:
        // The check above raced with someone else: find out which side vanished.
        if (!existsNoFollow(fromBytes))
            throw Failure(Failure::Kind::missing, displayName(to) +
                                                      QLatin1String(" is no longer in the Trash, so it couldn't be put back."));
        throw Failure(Failure::Kind::folderGone, QLatin1String("The folder ") + displayName(to) +
                                                     QLatin1String(" was in is gone, so it was left in the Trash."));
    case EXDEV:
        throw Failure(Failure::Kind::refused, QLatin1String("Velt couldn't put ") + displayName(to) +
                                                  QLatin1String(" back, because the Trash is on another disk."));
    default:
        throw Failure(Failure::Kind::refused, QLatin1String("Velt couldn't put ") + displayName(to) +
                                                  QLatin1String(" back: ") + errnoReason(err) + u'.',
                      errnoDetails("rename", from + QLatin1String(" → ") + to, err));
    }
    // The item is back; a record left behind would only show a ghost entry, so its failure is not an error.
    if (info) {
        QFile record(*info);
        if (!record.remove())
            qCWarning(lcPlatform).noquote() << "Trash record left behind:" << *info << record.errorString();
    }
}
