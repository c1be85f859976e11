#pragma once

#include "Platform/Clock.h"

#include <QObject>

class Messages;

// Clears a passing status sentence 3.5 s after it was set, unless another took its place meanwhile; any
// other kind stays until dismissed or replaced.
// Thread: main thread only. Failure: none.
class StatusCapsule : public QObject {
    Q_OBJECT
public:
    StatusCapsule(Messages &messages, Clock &clock, QObject *parent = nullptr);

    static constexpr std::chrono::milliseconds passingTime{3500};

private:
    void messageChanged();

    Messages &m_messages;
    Clock &m_clock;
    ScheduledCall m_clear;
};
