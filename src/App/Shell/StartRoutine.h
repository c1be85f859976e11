#pragma once

#include <QObject>

class Lifecycle;
class LibrarySession;
class Prefs;
struct LaunchOptions;

// What the application does when its main window first shows: the lifecycle's shown steps at once, its start
// steps once the library has been read. Both run once per process, however often the window shows again, so
// no background work is started twice.
// Thread: main thread only. Failure: none of its own; a failing step is the lifecycle's to log.
class StartRoutine : public QObject {
    Q_OBJECT
public:
    StartRoutine(LibrarySession &library, Lifecycle &lifecycle, QObject *parent = nullptr);

    // The window showed; only the first call does anything.
    void windowShown();

    // Whether the "Getting Started" window opens: not once the user went through it or asked to skip it.
    static bool opensGettingStarted(const Prefs &prefs, const LaunchOptions &options);

private:
    LibrarySession &m_library;
    Lifecycle &m_lifecycle;
    bool m_ran = false;
};
