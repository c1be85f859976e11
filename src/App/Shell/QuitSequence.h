#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <chrono>

class AppModel;

// The one way the application ends: the last window's close, the Quit action, SIGTERM/SIGINT/SIGHUP and the
// session manager's save request all call request(). With a model, the editor hands over its last typing
// (waited for at most 2 s), the pending body is written, and the quit steps the features added to the
// model's lifecycle run in order: the background jobs' end first (their work, cancelled as the quit begins,
// winds down while the editor hands over; waited for at most 3 s), the search index's drain among the rest;
// then mayEnd() tells the application to end. A quit is never cancelled, and a request while one runs joins it.
// Thread: main thread only. Failure: a step that fails or outlasts its bound is logged by name and the
// others still run; a failed save is reported by the editor session and the quit goes on.
class QuitSequence : public QObject {
    Q_OBJECT
public:
    enum class State { idle, saving, done };

    using QObject::QObject;

    // The model is known once the main window has shown; before that a quit ends at once. Not owned.
    void setModel(AppModel *model) { m_model = model; }
    AppModel *model() const { return m_model; }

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
    void finish();

    QPointer<AppModel> m_model;
    State m_state = State::idle;
};
