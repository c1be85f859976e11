#pragma once

// The desktop's mail app as real xdg-utils find it, in a temporary home of its own: a .desktop file that runs
// a script writing the address it was given, or no mail app at all, as on a desktop whose user reads mail in
// a browser. No browser stands in either, and no desktop is named, so xdg-email takes its generic road.

#include "Support/LibraryFiles.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <utility>

struct RecordingMailApp {
    enum class Handler { recorder, none };

    QTemporaryDir folder;
    QList<std::pair<QByteArray, QByteArray>> saved;

    explicit RecordingMailApp(Handler handler = Handler::recorder)
    {
        if (handler == Handler::recorder) {
            LibraryFiles::put(folder.filePath("record.sh"), "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/address.part\"\n"
                                               "mv \"$(dirname \"$0\")/address.part\" \"$(dirname \"$0\")/address\"\n");
            QFile::setPermissions(folder.filePath("record.sh"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            LibraryFiles::put(folder.filePath("data/applications/recorder.desktop"),
                "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + folder.filePath("record.sh").toUtf8()
                    + " %u\nMimeType=x-scheme-handler/mailto;\n");
            LibraryFiles::put(folder.filePath("config/mimeapps.list"),
                "[Default Applications]\nx-scheme-handler/mailto=recorder.desktop\n");
        }
        set("XDG_DATA_HOME", folder.filePath("data").toUtf8());
        set("XDG_CONFIG_HOME", folder.filePath("config").toUtf8());
        set("XDG_DATA_DIRS", folder.filePath("none").toUtf8());
        set("XDG_CONFIG_DIRS", folder.filePath("none").toUtf8());
        // xdg-utils look for a desktop's handlers only where there is a display; none is opened.
        set("DISPLAY", ":velt-test");
        set("BROWSER", folder.filePath("no-browser").toUtf8());
        for (const char *desktop : {"XDG_CURRENT_DESKTOP", "MAILER", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                    "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "DESKTOP_SESSION"})
            set(desktop, {});
    }
    ~RecordingMailApp()
    {
        for (const auto &[name, value] : saved)
            value.isNull() ? qunsetenv(name.constData()) : qputenv(name.constData(), value);
    }
    RecordingMailApp(const RecordingMailApp &) = delete;
    RecordingMailApp &operator=(const RecordingMailApp &) = delete;

    // The address the mail app was started with; empty until it was.
    QString address() const
    {
        return QFile::exists(folder.filePath("address")) ? QString::fromUtf8(LibraryFiles::contentOf(folder.filePath("address")))
                                                         : QString();
    }

private:
    // A null value unsets the variable.
    void set(const char *name, const QByteArray &value)
    {
        saved.append({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
};
