/*
 * Asks the desktop's file manager over D-Bus to select a file, and hands the file's folder to the
 * opener when there is no connection or the call returns an error. The reply arrives through the
 * event loop, after `show` has returned. `finished` then carries true for a reply without error
 * and false after the fallback.
 */
#include "Platform/ShowInFolder.h"

#include "Platform/PlatformLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>

namespace {
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
} // namespace

ShowInFolder::ShowInFolder(const QDBusConnection &bus, std::function<void(const QUrl &folder)> openFolder,
                           QObject *parent)
    : QObject(parent), m_bus(bus), m_openFolder(std::move(openFolder))
{
}

void ShowInFolder::show(const QString &file)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file).absolutePath());
    // Holds the folder by value, since the reply can run this after `show` has returned.
    // `finished(false)` goes out even when no opener was set.
    auto fallBack = [this, folder] {
        if (m_openFolder)
            m_openFolder(folder);
        Q_EMIT finished(false);
    };
    if (!m_bus.isConnected()) {
        qCInfo(lcPlatform) << "No session bus to reach the file manager; opening the folder instead";
        fallBack();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService, QStringLiteral("ShowItems"));
    // The startup id is empty: the file manager raises its window the way the desktop lets it.
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    // A child of this object, so destroying it drops a pending reply instead of calling back.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, fallBack](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        if (reply.isError()) {
            qCInfo(lcPlatform) << "The file manager did not show the file:" << reply.error().message();
            fallBack();
            return;
        }
        Q_EMIT finished(true);
    });
}
