#pragma once

// A sleeper that lets its first wait be ended by a stop given from another thread, as a user's Stop reaches a
// run: the wait is real (on the stop signal), so a test shows that it ends at once instead of being sat out.

#include "Import/StopSignal.h"

#include <functional>
#include <future>
#include <thread>

class StopInWait {
public:
    explicit StopInWait(StopSignal stop)
        : m_stop(std::move(stop)), m_stopper([this, entered = m_entered.get_future()]() mutable {
              entered.wait();
              m_stop.stop();
          })
    {
    }
    ~StopInWait()
    {
        if (!m_signalled)
            m_entered.set_value(); // never waited: let the stopper end
        m_stopper.join();
    }

    std::function<void(double)> sleeper()
    {
        return [this](double seconds) {
            if (!m_signalled) {
                m_signalled = true;
                m_entered.set_value();
            }
            m_stop.sleep(seconds);
        };
    }

private:
    StopSignal m_stop;
    std::promise<void> m_entered;
    bool m_signalled = false;
    std::thread m_stopper;
};
