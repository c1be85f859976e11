#include "App/Core/StatusCapsule.h"

#include "App/Core/Messages.h"

StatusCapsule::StatusCapsule(Messages &messages, Clock &clock, QObject *parent)
    : QObject(parent), m_messages(messages), m_clock(clock)
{
    connect(&m_messages, &Messages::statusMessageChanged, this, &StatusCapsule::messageChanged);
}

void StatusCapsule::messageChanged()
{
    const std::optional<QString> shown = m_messages.statusMessage();
    if (!shown || m_messages.statusKind() != Messages::StatusKind::passing) {
        m_clear.cancel();
        return;
    }
    // The wait compares before it clears, so a sentence set again in the meantime is never cut short.
    m_clear = m_clock.schedule(passingTime, this, [this, shown] {
        if (m_messages.statusMessage() == shown && m_messages.statusKind() == Messages::StatusKind::passing)
            m_messages.dismissStatus();
    });
}
