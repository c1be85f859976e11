#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// Shows a file selected in the desktop's file manager through its org.freedesktop.FileManager1 service, and
// opens the file's folder instead when no file manager answers. Main thread only; never waits on the bus.
// A failed call is logged in "velt.platform" and falls back; the fallback's own failure is the opener's.
class ShowInFolder : public QObject {
    Q_OBJECT
public:
    // `openFolder` opens a folder's address in the desktop's default program (the window passes the
    // desktop services' opener; Platform links no GUI).
    ShowInFolder(const QDBusConnection &bus, std::function<void(const QUrl &folder)> openFolder,
                 QObject *parent = nullptr);

    void show(const QString &file);

Q_SIGNALS:
    // The call ended: through the file manager, or through the fallback.
    void finished(bool shownByFileManager);

private:
    QDBusConnection m_bus;
    std::function<void(const QUrl &)> m_openFolder;
};
