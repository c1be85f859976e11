/*
 * Passes each call on to an InotifyWatcher, which does the watching and holds the state, so code
 * that includes the header needs only that type's name.
 */
#include "Storage/FileWatcher.h"

#include "Platform/InotifyWatcher.h"

FileWatcher::FileWatcher(QString root, std::chrono::milliseconds latency, Handler handler, Clock &clock)
    : m_watcher(std::make_unique<InotifyWatcher>(std::move(root), latency, std::move(handler), clock))
{
}

// Defined here because the header only declares InotifyWatcher, and unique_ptr needs the complete
// type to delete it.
FileWatcher::~FileWatcher() = default; // the watcher stops itself

void FileWatcher::start()
{
    m_watcher->start();
}

void FileWatcher::stop()
{
    m_watcher->stop();
}

bool FileWatcher::hasWalked() const
{
    return m_watcher->hasWalked();
}

bool FileWatcher::isWatching() const
{
    return m_watcher->isRunning();
}

const QString &FileWatcher::root() const
{
    return m_watcher->root();
}

std::chrono::milliseconds FileWatcher::latency() const
{
    return m_watcher->latency();
}

const std::optional<QString> &FileWatcher::problem() const
{
    return m_watcher->problem();
}

void FileWatcher::setProblemHandler(std::function<void(const QString &)> handler)
{
    m_watcher->setProblemHandler(std::move(handler));
}
