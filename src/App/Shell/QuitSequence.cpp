#include "App/Shell/QuitSequence.h"

#include "App/Core/AppLog.h"
#include "App/Shell/AppModel.h"
#include "App/Editing/EditorSession.h"
#include "Platform/JobRegistry.h"

#include <QEventLoop>
#include <QFuture>
#include <QTimer>

#include <exception>

void QuitSequence::request()
{
    if (m_state != State::idle)
        return;
    m_state = State::saving;
    if (!m_model) {
        finish();
        return;
    }
    QFuture<void> jobsEnded = endJobs();
    m_model->editor().prepareForQuit().then(this, [this, jobsEnded]() mutable {
        jobsEnded.then(this, [this] { finish(); });
    });
}

// Cancelled as the quit begins, the jobs' work winds down while the editor hands over its typing.
QFuture<void> QuitSequence::endJobs()
{
    using namespace std::chrono_literals;
    m_model->jobs().cancelAll();
    return m_model->jobs().whenAllEnded(3s);
}

void QuitSequence::requestAndWait(std::chrono::milliseconds bound)
{
    request();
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
    for (const auto &hook : m_hooks) {
        try {
            hook();
        } catch (const std::exception &error) {
            qCWarning(lcApp) << "A quit hook failed; the quit goes on:" << error.what();
        }
    }
    m_state = State::done;
    Q_EMIT mayEnd();
}
