#pragma once

// How responsive a thread stays while work runs elsewhere: the longest wait between the ticks of a 1 ms timer
// on the thread it lives in. Benchmarks compare the GUI thread's with an idle thread's, and take from the
// GUI thread's gaps what the machine took from it (BenchFigures::OwnGaps).

#include "BenchFigures.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

class GapMeter : public QObject {
public:
    void begin()
    {
        m_max = 0;
        m_gaps.clear();
        m_since.start();
        m_cpuAtLast = ::sched_getcpu();
        m_lastMs = BenchFigures::monotonicMs();
        m_waitingAtLast = BenchFigures::threadRunQueueMs();
        m_traced = m_slowMs > 0 && QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
        m_cpuMsAtLast = m_traced ? BenchFigures::threadCpuMs() : 0;
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(1);
    }
    double end()
    {
        m_timer.stop();
        m_timer.disconnect(this);
        return m_max;
    }
    double longestBeyondMachine(const BenchFigures::HeldSpans &idle) const { return m_gaps.longestBeyondMachine(&idle); }

private:
    void tick()
    {
        const double gap = BenchFigures::msSince(m_since);
        const double nowMs = BenchFigures::monotonicMs();
        m_max = std::max(m_max, gap);
        const double waiting = BenchFigures::threadRunQueueMs();
        m_gaps.add(m_cpuAtLast, m_lastMs, nowMs, waiting - m_waitingAtLast);
        // Traced, a gap the wait for a processor doesn't explain is named with its time, to be found among the
        // slow events (a host that stopped the processor is not told apart here).
        if (m_traced) {
            const double cpuMs = BenchFigures::threadCpuMs();
            if (gap - (waiting - m_waitingAtLast) > m_slowMs)
                std::fprintf(stderr, "    [gap meter] at %.0f: %.1f ms (on processor %.1f ms, waiting for one %.1f ms)\n",
                             BenchFigures::processMs(), gap, cpuMs - m_cpuMsAtLast, waiting - m_waitingAtLast);
            m_cpuMsAtLast = cpuMs;
        }
        m_waitingAtLast = waiting;
        m_since.restart();
        m_lastMs = nowMs;
        m_cpuAtLast = ::sched_getcpu();
    }

    // VELT_BENCH_SLOW_EVENTS, as the application object traces with it.
    const int m_slowMs = qEnvironmentVariableIntValue("VELT_BENCH_SLOW_EVENTS");
    bool m_traced = false;
    double m_cpuMsAtLast = 0;
    QTimer m_timer{this};
    QElapsedTimer m_since;
    double m_max = 0;
    double m_lastMs = 0;
    double m_waitingAtLast = 0;
    int m_cpuAtLast = -1;
    BenchFigures::OwnGaps m_gaps;
};

// A GapMeter on the calling thread and one on a thread that does nothing else, measured over the same time:
// the idle thread's gap is what the machine did to any thread meanwhile, the floor under the other.
class GapMeters {
public:
    struct Gaps {
        double own = 0;
        double idle = 0;
        // The calling thread's longest gap less what the machine took from it meanwhile.
        double ownBeyondMachine = 0;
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
        gaps.ownBeyondMachine = m_own.longestBeyondMachine(m_sleepers.held());
        return gaps;
    }

private:
    BenchFigures::ProcessorSleepers m_sleepers;
    QThread m_idleThread;
    GapMeter *m_idle = new GapMeter;
    GapMeter m_own;
};

// The gaps of several rounds, judged by their medians: the GUI thread's longest gap less what the machine took
// from it, at most a frame, and its raw longest gap at most twice an idle thread's.
struct GapMedians {
    std::vector<double> own, idle, beyond;

    void add(const GapMeters::Gaps &gaps)
    {
        own.push_back(gaps.own);
        idle.push_back(gaps.idle);
        beyond.push_back(gaps.ownBeyondMachine);
    }
    void print() const
    {
        std::printf("    longest gap %.2f ms (%.2f ms less what the machine took), idle thread %.2f ms\n",
                    BenchFigures::median(own), BenchFigures::median(beyond), BenchFigures::median(idle));
    }
    void judge(BenchFigures::Verdict &verdict) const
    {
        verdict.atMost("GUI thread's longest gap less the machine's", BenchFigures::median(beyond), 16.0, " ms");
        // Both raw: the idle thread's gap is what the machine did to any thread meanwhile.
        verdict.atMost("GUI thread's longest gap against an idle thread's",
                       BenchFigures::median(own) / std::max(BenchFigures::median(idle), 1.0), 2.0);
    }
};
