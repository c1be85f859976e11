#include "App/QuitSequence.h"

#include "App/AppLog.h"
#include "App/AppModel.h"
#include "App/EditorSession.h"

#include <QFuture>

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
    m_model->editor().prepareForQuit().then(this, [this] { finish(); });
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
