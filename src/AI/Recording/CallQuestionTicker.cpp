// The call questions' ticks while a meeting is recorded.
#include "AI/Recording/RecordingController.h"

void RecordingController::startCallQuestions()
{
    m_callQuestionTicker.cancel();
    if (m_callTicking.every.count() <= 0 || !m_callTicking.tick)
        return;
    m_callQuestionTicker = m_clock.schedule(m_callTicking.every, this, [this] {
        if (m_phase != Phase::recording)
            return;
        checkCallQuestions();
        startCallQuestions();
    });
}

void RecordingController::checkCallQuestions()
{
    if (m_phase != Phase::recording || !m_pageID || !m_started || !m_manifest || !m_callTicking.tick)
        return;
    m_callTicking.tick(*m_pageID, double(m_started->msecsTo(m_clock.now())) / 1000.0, spokenLines(*m_manifest));
}
