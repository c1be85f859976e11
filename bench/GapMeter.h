#pragma once

// How responsive a thread stays while work runs elsewhere: the longest wait between the ticks of a 1 ms timer
// on the thread it lives in. Benchmarks compare the GUI thread's with an idle thread's.

#include "BenchFigures.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class GapMeter : public QObject {
public:
    void begin()
    {
        m_max = 0;
        m_since.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_max = std::max(m_max, BenchFigures::msSince(m_since));
            m_since.restart();
        });
        m_timer.start(1);
    }
    double end()
    {
        m_timer.stop();
        m_timer.disconnect(this);
        return m_max;
    }

private:
    QTimer m_timer{this};
    QElapsedTimer m_since;
    double m_max = 0;
};

