#pragma once

#include <QDateTime>
#include <QUrl>

#include <functional>

// Where the OneNote import signs in and reads, and how its waits pass: Microsoft's addresses and real time in
// the application, a stub on 127.0.0.1 and injected time in tests and walkthroughs.
// A value; any thread. Failure: none.
struct OneNoteConnection {
    QUrl loginBase;                // the identity platform; empty: Microsoft's
    QUrl graphBase;                // Graph's v1.0 root; empty: Microsoft's
    double minimumInterval = 0.35; // seconds between two Graph requests
    // Time for token expiries and Retry-After dates; none: the system's.
    std::function<QDateTime()> now;
    // Graph's pacing and back-off waits; none: real waits that a stop ends at once.
    std::function<void(double seconds)> sleeper;
    // The waits between two polls of a sign-in; none: real waits that a stop ends at once.
    std::function<void(int seconds)> pollSleep;
};
