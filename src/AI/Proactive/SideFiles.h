#pragma once

#include "Advice/PageAdvice.h"
#include "Advice/PolishedLayer.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class LibrarySession;

// A page's AI results beside it, in its ".assets" folder: the advice (".advice.json"), the clean version
// (".polished.json" and its Markdown copy ".polished.md"), and under ".history" the page text as it was before
// each change made on the user's behalf, with its basis record (the clean version's basis and Markdown hashes)
// and after record (the hash of the text written). Memory copies are kept per page. Every file written or
// deleted is an own write of the library by its path and stamp, so the watcher never takes it for another
// program's change; the folder is always the one beside the page's current file, and a page gone from the
// library gets none.
// Thread: main. Failure: a side file or record that cannot be written or deleted is logged in "velt.ai" and
// the results stay in memory; only `backupRaw` throws (a VeltError naming the page), because a change must not
// go ahead without its copy of the old text.
class SideFiles : public QObject {
    Q_OBJECT
public:
    explicit SideFiles(LibrarySession &library, QObject *parent = nullptr);

    // The page's ".assets" folder beside its current file; none when the library has no such page.
    std::optional<QString> folder(const QString &pageID) const;

    // The memory copy, else the file read once it reads well (a missing or broken file is tried again next time).
    std::optional<PageAdvice> loadAdvice(const QString &pageID);
    std::optional<PolishedLayer> loadPolished(const QString &pageID);
    void saveAdvice(const QString &pageID, const PageAdvice &advice);
    // The memory copy, ".polished.json" and ".polished.md".
    void savePolished(const QString &pageID, const PolishedLayer &layer);
    // The memory copy alone, as the engine holds it while its own writes are on their way.
    void rememberPolished(const QString &pageID, const std::optional<PolishedLayer> &layer);
    // Forgets and deletes the advice and the clean version (backups stay); false when there was nothing.
    bool clearResults(const QString &pageID);

    // The content hash a clean version's basis and the records hold.
    static QString hash(const QString &text);

    // Keeps `body` in a new backup of the page, with the clean version's basis record when there is one.
    // Throws a VeltError when the copy cannot be written (nothing is left behind then).
    QString backupRaw(const QString &pageID, const QString &body);
    // The backup's after record: the hash of the text its change wrote.
    void noteAfter(const QString &backup, const QString &body);
    // The basis record's second line becomes the hash of the clean version as it stands after the accept.
    void noteLayerAfterAccept(const QString &backup, const PolishedLayer &layer);
    struct Backup {
        QString path;
        // The page still holds exactly what the backup's change wrote.
        bool current = false;
    };
    // The page's newest backup; none without one (an unreadable ".history" counts as empty).
    std::optional<Backup> latestBackup(const QString &pageID, const QString &body) const;
    // The basis record's two lines: the clean version's basis hash before the change, and its Markdown hash
    // after the accept; each none when missing.
    static std::pair<std::optional<QString>, std::optional<QString>> basisOf(const QString &backup);
    // Deletes the backup with its two records.
    void removeBackup(const QString &backup);

Q_SIGNALS:
    void adviceChanged(const QString &pageID);
    void polishedChanged(const QString &pageID);

private:
    // Writes through the atomic write, recorded as the library's own; false (logged) on failure.
    bool write(const QByteArray &data, const QString &path, const char *what);
    // Runs a write that throws; false (logged) on failure. Either way `path` counts as an own write.
    bool attempt(const QString &path, const char *what, const std::function<void()> &write);
    void remove(const QString &path);
    // The file and the folders it sits in, as they are now, are the library's own writes.
    void recorded(const QString &path);
    std::optional<QString> pageURL(const QString &pageID) const;

    LibrarySession &m_library;
    QHash<QString, PageAdvice> m_advice;
    QHash<QString, PolishedLayer> m_polished;
    int m_backupCounter = 0;
};
