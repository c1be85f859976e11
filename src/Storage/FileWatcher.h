#pragma once

#include "Platform/Clock.h"

#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class InotifyWatcher;

// Tells the model which paths under the library root other programs (or the model itself) changed. Each batch of
// changed paths reaches the handler on the thread that created the watcher; the watcher does no filtering of its
// own. Files are reported by their own paths, renames by both the old and the new path, and a lost event queue by
// the root itself. One per running watch; destroying it stops the watch. Thread: its creator's only.
// Failure: nothing throws; a folder that can't be watched, or only in part, is a sentence in problem().
class FileWatcher {
public:
    using Handler = std::function<void(const QStringList &paths)>;

    FileWatcher(QString root, std::chrono::milliseconds latency, Handler handler, Clock &clock = Clock::system());
    ~FileWatcher();

    FileWatcher(const FileWatcher &) = delete;
    FileWatcher &operator=(const FileWatcher &) = delete;

    // Starts watching from now on; does nothing while watching. When the folder can't be watched the watcher stays
    // stopped and problem() says why. The folders below the root are taken in on another thread; until that ends
    // (hasWalked()), a change in one not reached yet is reported by its folder when its entries changed, since a
    // deleted or renamed-away name can't be known then.
    void start();
    bool hasWalked() const;
    // Stops watching; changes not yet handed over are dropped. Safe to call from inside the handler.
    void stop();
    bool isWatching() const;

    const QString &root() const;
    std::chrono::milliseconds latency() const;

    // A sentence for the user when watching failed or covers only part of the library (the system's watch limit).
    const std::optional<QString> &problem() const;
    void setProblemHandler(std::function<void(const QString &sentence)> handler);

private:
    std::unique_ptr<InotifyWatcher> m_watcher;
};
