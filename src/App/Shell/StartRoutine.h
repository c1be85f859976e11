#pragma once

#include <QObject>

#include <functional>

class LibrarySession;
class Prefs;
struct LaunchOptions;

// What the application does when its main window first shows: the steps for the shown window at once, the
// start steps once the library has been read. Both run once per process, however often the window shows
// again, so no background work is started twice. Main thread only.
class StartRoutine : public QObject {
    Q_OBJECT
public:
    StartRoutine(LibrarySession &library, QObject *parent = nullptr);

    // Run by the first showing, in the order added.
    void addShownStep(std::function<void()> step);
    // Run once after the first library load, or at the first showing when it is already loaded.
    void addStartStep(std::function<void()> step);

    // The window showed; only the first call does anything.
    void windowShown();
    bool hasRun() const { return m_ran; }

    // Whether the "Getting Started" window opens: not once the user went through it or asked to skip it.
    static bool opensGettingStarted(const Prefs &prefs, const LaunchOptions &options);

private:
    LibrarySession &m_library;
    QList<std::function<void()>> m_shownSteps;
    QList<std::function<void()>> m_startSteps;
    bool m_ran = false;
};
