#pragma once

// A clock that moves only when a wait is taken, for code that is handed `now` and a sleeper: every wait is
// recorded and moves the clock by its length at once, so nothing in a test waits for real.

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QTimeZone>

#include <functional>

class SteppedTime {
public:
    explicit SteppedTime(QDateTime start = QDateTime(QDate(2025, 3, 1), QTime(9, 0), QTimeZone::utc())) : m_now(start) {}

    QDateTime now() const
    {
        QMutexLocker locker(&m_mutex);
        return m_now;
    }
    void advance(double seconds)
    {
        QMutexLocker locker(&m_mutex);
        m_now = m_now.addMSecs(qint64(seconds * 1000));
    }
    QList<double> slept() const
    {
        QMutexLocker locker(&m_mutex);
        return m_slept;
    }

    std::function<QDateTime()> clock()
    {
        return [this] { return now(); };
    }
    std::function<void(double)> sleeper()
    {
        return [this](double seconds) {
            {
                QMutexLocker locker(&m_mutex);
                m_slept.append(seconds);
            }
            advance(seconds);
        };
    }

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
    QList<double> m_slept;
};
