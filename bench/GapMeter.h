#pragma once

// How responsive a thread stays while work runs elsewhere: the longest wait between the ticks of a 1 ms timer
// on the thread it lives in. Benchmarks compare the GUI thread's with an idle thread's.

#include "BenchFigures.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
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

// A GapMeter on the calling thread and one on a thread that does nothing else, measured over the same time:
// the idle thread's gap is what the machine did to any thread meanwhile, the floor under the other.
class GapMeters {
public:
    struct Gaps {
        double own = 0;
        double idle = 0;
    };

    GapMeters()
    {
        m_idle->moveToThread(&m_idleThread);
        QObject::connect(&m_idleThread, &QThread::finished, m_idle, &QObject::deleteLater);
        m_idleThread.start();
    }
    ~GapMeters()
    {
        m_idleThread.quit();
        m_idleThread.wait();
    }
    GapMeters(const GapMeters &) = delete;
    GapMeters &operator=(const GapMeters &) = delete;

    void begin()
    {
        QMetaObject::invokeMethod(m_idle, [idle = m_idle] { idle->begin(); }, Qt::BlockingQueuedConnection);
        m_own.begin();
    }
    Gaps end()
    {
        Gaps gaps;
        gaps.own = m_own.end();
        QMetaObject::invokeMethod(m_idle, [&gaps, idle = m_idle] { gaps.idle = idle->end(); }, Qt::BlockingQueuedConnection);
        return gaps;
    }

private:
    QThread m_idleThread;
    GapMeter *m_idle = new GapMeter;
    GapMeter m_own;
};
