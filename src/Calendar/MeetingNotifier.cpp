/*
 * Passes answers on to the receiver; one that arrives while there is none waits, replaced by any
 * later one, until setReceiver brings a receiver with a callback.
 */
#include "Calendar/MeetingNotifier.h"

void MeetingNotifier::setReceiver(QObject *receiver, Answer answer)
{
    m_receiver = receiver;
    // Without a receiver the callback is dropped too, so deliver goes back to keeping answers.
    m_answer = receiver ? std::move(answer) : Answer();
    if (!m_receiver || !m_answer || !m_waiting)
        return;
    // Cleared before the call: the receiver may answer back into this notifier.
    const Waiting waiting = *std::exchange(m_waiting, std::nullopt);
    m_answer(waiting.key, waiting.record);
}

void MeetingNotifier::deliver(const QString &key, bool record)
{
    if (m_receiver && m_answer)
        m_answer(key, record);
    else
        m_waiting = Waiting{key, record};
}

QString MeetingNotifier::notificationsOffSentence()
{
    return QStringLiteral("Notifications are off for Velt, so the nudge shows only in its window. To get it in your "
                          "call app, turn them on in your desktop's notification settings.");
}
