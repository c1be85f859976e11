#pragma once

#include "Platform/Error.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class KeychainStore;
class Prefs;
class SecretStore;
struct LaunchOptions;

// Takes over what the earlier products (Fennic, Brindlow) left behind: their settings files, the
// sign-in secrets of their services, their library folder in Documents and the data folder ".brindlow"
// inside the library. Every step does nothing when there is nothing left to move, so a step that failed
// simply runs again at the next launch. Folders are moved by a verified copy: the old folder goes to the
// Trash only after every file of the copy was proved identical.
// Thread: runs on the thread that creates the model, before the model exists; it blocks while it
// copies and hashes. Failure: nothing throws out of `runAtLaunch`; a failed folder move is reported by
// its message and `failed`, and the settings and secret steps leave what they could not move in place.
namespace VeltMigration {

struct LaunchResult {
    QString root;          // the library folder the model opens
    QStringList messages;  // for the user, in order (zero, one or two)
    bool failed = false;   // a folder move failed: show the messages as an error
    bool migratedFolder = false; // a folder was moved: rebuild the search index
    bool operator==(const LaunchResult &) const = default;

    // What the main window shows: the messages with a blank line between them.
    QString text() const { return messages.join(QStringLiteral("\n\n")); }
};

enum class FolderOutcome { nothingToMove, alreadyMigrated, migrated, failed };

struct FolderResult {
    FolderOutcome outcome = FolderOutcome::nothingToMove;
    QString root; // the destination, except after a failure, when it is the source
    std::optional<QString> message;
    bool operator==(const FolderResult &) const = default;
};

// A step of a folder move that failed; `reason` is the fragment that follows the colon in the failure
// message ("“a/b.md” differs in the copy.").
class MoveError : public VeltError {
public:
    explicit MoveError(QString reason)
        : VeltError(QStringLiteral("Velt couldn't move the folder: ") + reason), m_reason(std::move(reason))
    {
    }
    const QString &reason() const { return m_reason; }

private:
    QString m_reason;
};

// The copy does not hold exactly what the source holds, or a folder could not be read through.
class VerifyError : public MoveError {
public:
    using MoveError::MoveError;
};

// The two file operations of a folder move; both throw VeltError. Tests replace them.
struct FolderOps {
    // Copies the folder with everything inside it (links as links, times kept) to `to`, which must not
    // exist yet.
    std::function<void(const QString &from, const QString &to)> copy;
    // Moves the item to the user's Trash.
    std::function<void(const QString &path)> trash;

    static FolderOps standard();
};

// Where the earlier products kept their things: the XDG config folder (their settings files
// "Fennic/settings.json" and "Brindlow/settings.json") and the user's Documents folder.
struct Places {
    QString configHome;
    QString documents;
    static Places standard();
};

// The whole launch migration: settings, then secrets, then the library and its data folder.
LaunchResult runAtLaunch(Prefs &prefs, SecretStore &secrets, const Places &places, const FolderOps &ops);
LaunchResult runAtLaunch(Prefs &prefs, SecretStore &secrets);
// The migration this launch runs: none when "--library" names the library, which then opens as it is.
std::optional<LaunchResult> forLaunch(const LaunchOptions &options, Prefs &prefs, SecretStore &secrets,
                                      const Places &places, const FolderOps &ops);
std::optional<LaunchResult> forLaunch(const LaunchOptions &options, Prefs &prefs, SecretStore &secrets);

// The settings of an earlier product; nothing when the file is missing or unreadable.
std::optional<QVariantMap> readSettings(const QString &file);
// Copies every key the target does not hold yet, the first domain winning, once: afterwards the
// target carries "migratedSettingsToVelt". Returns the number of keys copied.
int migrateSettings(const QList<std::optional<QVariantMap>> &domains, Prefs &target);
// Moves every item of the old service that the new one lacks; an old item is deleted only after the
// same bytes were read back from the new one. Returns the accounts moved.
QStringList migrateKeychain(const KeychainStore &from, const KeychainStore &to);
// The library folder (to "Notes Library" in Documents unless "libraryRoot" names a folder of its own)
// and then its data folder.
LaunchResult migrateLibrary(const QString &documents, Prefs &prefs, const FolderOps &ops);

// One verified move of `from` to `to`; `what` names the folder in messages ("your notes").
FolderResult migrateFolder(const QString &from, const QString &to, const QString &what, const FolderOps &ops);
// The number of files when the two folders hold the same items; throws VerifyError when they differ
// or one cannot be read all the way through, MoveError when a file cannot be hashed.
int verifySame(const QString &source, const QString &copy);
// Every item below the folder by relative path: "d" for a folder, "l:<target>" for a link (not
// followed), "f:<sha-256>" for a file, "o:" for anything else (pipes, sockets: never opened). ".DS_Store"
// files are left out. Throws VerifyError when any folder can't be listed or an item can't be read.
QMap<QString, QString> manifest(const QString &root);
// The file's SHA-256 in lower-case hex, read in 1 MiB pieces. Throws MoveError.
QString sha256(const QString &file);
// The path as messages show it: "~/…" inside the home folder.
QString display(const QString &path);

// A link of the earlier product ("brindlow://page/<id>") in today's scheme; other links unchanged.
QString currentLink(const QString &link);
// The secret store's service name of the OneNote sign-in.
QString keychainService();

} // namespace VeltMigration
