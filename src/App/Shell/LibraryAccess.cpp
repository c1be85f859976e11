/*
 * Decides which library folder a launch opens, and carries out a change of folder. launchPlan
 * takes the command line's folder, else what resolve makes of the saved setting, else a plan to
 * ask; chooseAtLaunch then puts the question and choose saves the answer, while relaunch hands the
 * folder to a new process. Windows and processes are reached through one shared Dialogs table, and
 * an entry left empty is skipped.
 */
#include "App/Shell/LibraryAccess.h"

#include "App/Core/AppSettings.h"
#include "App/Shell/LaunchOptions.h"
#include "Platform/FileOps.h"
#include "Platform/Prefs.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace LibraryAccess {

namespace {

// Built on first use with its functions empty. Callers get a reference to this one object, so
// setDialogs takes effect for whoever already holds it.
Dialogs &installed()
{
    static Dialogs d;
    return d;
}

} // namespace

void setDialogs(Dialogs d) { installed() = std::move(d); }
const Dialogs &dialogs() { return installed(); }

QString homeFolder()
{
    // The passwd entry belongs to the C library and a later lookup may overwrite it, so its path
    // is copied into a QString at once. A missing or empty entry falls through to Qt's answer.
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QDir::cleanPath(QString::fromLocal8Bit(entry->pw_dir));
    return QDir::cleanPath(QDir::homePath());
}

Resolved resolve(const Prefs &prefs)
{
    const QString saved = AppSettings::storedLibraryRoot.read(prefs);
    if (saved.isEmpty())
        return {Resolved::None{}};
    const QFileInfo info(saved);
    // A relative path counts as lost too: it would name a different folder depending on where the
    // process was started.
    if (!info.isAbsolute() || !info.exists() || !info.isDir())
        return {Resolved::Lost{saved}};
    return {Resolved::Folder{QDir::cleanPath(info.absoluteFilePath())}};
}

LaunchPlan launchPlan(const LaunchOptions &options, const Prefs &prefs, const QString &meanwhile)
{
    // The option wins without a look at the saved setting or at the disk, and it isn't stored
    // here.
    if (options.library)
        return {LaunchPlan::Open{*options.library}};
    const Resolved resolved = resolve(prefs);
    if (const auto *folder = std::get_if<Resolved::Folder>(&resolved.value))
        return {LaunchPlan::Open{folder->url}};
    if (const auto *lost = std::get_if<Resolved::Lost>(&resolved.value))
        return {LaunchPlan::Ask{lost->path, meanwhile}};
    return {LaunchPlan::Ask{std::nullopt, meanwhile}};
}

Question launchQuestion(const std::optional<QString> &lostPath)
{
    const QStringList buttons{QStringLiteral("Choose Folder…"), QStringLiteral("Not Now")};
    if (lostPath && !lostPath->isEmpty())
        return {QStringLiteral("Velt can't open your Notes Library"),
                QStringLiteral("It was at ") + *lostPath +
                    QStringLiteral(". It may have been moved or renamed. Choose it again, or choose another folder."),
                buttons};
    return {QStringLiteral("Where should Velt keep your notes?"),
            QStringLiteral("Velt keeps your notes as Markdown files in a folder you choose, such as a “Notes Library” "
                           "folder in Documents. You can change it later in Settings ▸ General."),
            buttons};
}

std::optional<QString> chooseAtLaunch(const std::optional<QString> &lostPath, Prefs &prefs)
{
    const Dialogs &d = dialogs();
    if (!d.ask)
        return std::nullopt;
    const Question question = launchQuestion(lostPath);
    // Only index 0, Choose Folder…, goes on; Not Now (1) and a dismissed alert (-1) both end the
    // loop. A cancelled chooser or a failed save brings the same question back.
    while (d.ask(question) == 0) {
        if (auto folder = choose(QStringLiteral("Choose a folder for your notes, or make a new one with New Folder."),
                                 prefs))
            return folder;
    }
    return std::nullopt;
}

std::optional<QString> choose(const QString &message, Prefs &prefs)
{
    const Dialogs &d = dialogs();
    if (!d.chooseFolder)
        return std::nullopt;
    const auto chosen = d.chooseFolder(message, QStringLiteral("Use This Folder"), homeFolder() + QStringLiteral("/Documents"));
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    const QString folder = FileOps::standardized(*chosen);
    AppSettings::storedLibraryRoot.write(prefs, folder);
    // The folder is only ours to keep when the setting that remembers it reached the disk.
    if (!prefs.lastError().isEmpty()) {
        if (d.ask)
            d.ask({QStringLiteral("Velt couldn't keep access to that folder"), prefs.lastError(), {QStringLiteral("OK")}});
        return std::nullopt;
    }
    return folder;
}

void relaunch(const QString &folder, const Prefs &prefs, const QString &program)
{
    const Dialogs &d = dialogs();
    // Settings are written through on every change, so the new instance reads the chosen folder.
    const bool started = d.startProcess && prefs.lastError().isEmpty() &&
                         d.startProcess(program, {QStringLiteral("--library"), folder});
    if (!started && d.ask)
        d.ask({QStringLiteral("Velt needs to open again"),
               QStringLiteral("Your folder is chosen. Open Velt again to start using it."),
               {QStringLiteral("OK")}});
    // Reached after a failed start as well, once the alert has been answered.
    if (d.exit)
        d.exit(0);
}

} // namespace LibraryAccess
