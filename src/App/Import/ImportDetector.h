#pragma once

#include <QFuture>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

struct ImportCatalog;

// What is already on this computer to bring in: the notes applications the catalog knows (by their desktop
// entries), the vaults Obsidian lists, and exports waiting in Downloads (by the catalog's file-name
// patterns). The places are fields, filled from the environment by the default detector, so tests point
// them into a temporary home.
// Thread: any; each call reads the file system on the caller's thread, so the wizard calls `findLater`
// (or wraps the calls in its own background task) to keep the window responsive. Failure: never throws; a
// missing or unreadable place gives an empty result.
struct ImportDetector {
    // Folders of desktop entries, in precedence order: an entry found first hides one of the same desktop
    // id further on (a user's own copy marked Hidden=true removes the system's).
    QStringList applications;
    QString home;
    // Obsidian's lists of vaults: its own, and those of its Flatpak and Snap packages.
    QStringList obsidianSettings;
    QString downloadsFolder;
    // The program that starts a desktop entry ("gio launch <file>").
    QString gio = QStringLiteral("gio");

    // Every place from the current environment: XDG_DATA_HOME and XDG_DATA_DIRS, the Flatpak exports (the
    // user's and the system's), Snap's entries, XDG_CONFIG_HOME, and the XDG Downloads folder.
    ImportDetector();

    // The ids of the tiles whose application is installed, in catalog order.
    QStringList installedApps(const ImportCatalog &catalog) const;
    // The vault folders that exist, most recently opened first.
    QStringList obsidianVaults() const;
    // Per tile id, the matching top-level entries of Downloads, newest first; tiles without one are absent.
    QMap<QString, QStringList> downloads(const ImportCatalog &catalog) const;

    // The desktop entry whose Name= is the application's name without ".app", first in precedence order.
    std::optional<QString> desktopEntry(const QString &appName) const;
    // Starts that entry through `gio`; false when no entry is installed or the program could not start.
    bool openApp(const QString &appName) const;

    // "*" is the only wildcard; both sides are compared in lower case.
    static bool patternMatches(const QString &pattern, const QString &name);

    struct Findings {
        QStringList apps;
        QStringList vaults;
        std::optional<QMap<QString, QStringList>> downloads; // none when not asked for
        bool operator==(const Findings &) const = default;
    };
    // All of the above at once; the future runs on the global thread pool and never fails.
    Findings find(const ImportCatalog &catalog, bool withDownloads) const;
    QFuture<Findings> findLater(const ImportCatalog &catalog, bool withDownloads) const;
};
