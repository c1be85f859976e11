/*
 * Runs a quit as a chain of futures: cancel the jobs, let the editor hand over its typing, run the
 * lifecycle's steps, then emit mayEnd. The state moves from idle to saving to done and doesn't go
 * back, which makes a second request a no-op.
 */
#include "App/Shell/QuitSequence.h"

#include "App/Core/AppLog.h"
#include "App/Shell/AppModel.h"
#include "App/Core/Lifecycle.h"
#include "App/Editing/EditorSession.h"
#include "Platform/JobRegistry.h"

#include <QEventLoop>
#include <QFuture>
#include <QTimer>

void QuitSequence::request()
{
    if (m_state != State::idle)
        return;
    m_state = State::saving;
    if (!m_model) {
        finish();
        return;
    }
    // Cancelled now, the jobs' work winds down while the editor hands over its typing; their quit step then
    // waits for what is left.
    m_model->jobs().cancelAll();
    // The model may be destroyed before the editor answers; this copy then reads as null.
    QPointer<AppModel> model = m_model;
    m_model->editor().prepareForQuit().then(this, [this, model] {
        if (!model) {
            finish();
            return;
        }
        model->lifecycle().runQuitSteps().then(this, [this] { finish(); });
    });
}

void QuitSequence::requestAndWait(std::chrono::milliseconds bound)
{
    request();
    // Without a model the signal has already gone out, and a loop entered now would wait out the
    // whole bound.
    if (m_state == State::done)
        return;
    QEventLoop loop;
    connect(this, &QuitSequence::mayEnd, &loop, &QEventLoop::quit);
    QTimer::singleShot(bound, &loop, [&loop] {
        qCWarning(lcApp) << "The quit did not finish in time; the session ends without waiting longer.";
        loop.quit();
    });
    loop.exec();
}

void QuitSequence::finish()
{
    m_state = State::done;
    Q_EMIT mayEnd();
}
