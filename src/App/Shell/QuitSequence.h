#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <vector>

class AppModel;

// The one way the application ends: the last window's close, the Quit action, SIGTERM/SIGINT/SIGHUP and the
// session manager's save request all call request(). With a model, the editor hands over its last typing
// (waited for at most 2 s) and the pending body is written while the background jobs are cancelled and their
// work winds down (waited for at most 3 s from the request); then the quit hooks run, in the order added
// (the background writers are drained), and mayEnd() tells the application to end. A quit is never
// cancelled, and a request while one runs joins it.
// Thread: main thread only. Failure: a hook that throws is logged and the others still run; a failed save
// is reported by the editor session and the quit goes on.
class QuitSequence : public QObject {
    Q_OBJECT
public:
    enum class State { idle, saving, done };

    using QObject::QObject;

    // The model is known once the main window has shown; before that a quit ends at once. Not owned.
    void setModel(AppModel *model) { m_model = model; }
    AppModel *model() const { return m_model; }

    // Runs just before the application may end (stop a recording, shut down helpers, drain writers).
    void addQuitHook(std::function<void()> hook) { m_hooks.push_back(std::move(hook)); }

    void request();
    // For a caller that must not return before the quit is over (the session manager may end the process
    // soon after its save request returns): requests, then runs the event loop until mayEnd() or `bound`,
    // a safety net only, since the wait for the editor is bounded already.
    void requestAndWait(std::chrono::milliseconds bound);
    State state() const { return m_state; }

Q_SIGNALS:
    // Everything is written: the application may end now. Told once.
    void mayEnd();

private:
    QFuture<void> endJobs();
    void finish();

    QPointer<AppModel> m_model;
    std::vector<std::function<void()>> m_hooks;
    State m_state = State::idle;
};
