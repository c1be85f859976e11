#pragma once

#include <QThread>
#include <QThreadPool>

// Qt sets no priority for threads of Linux's normal scheduling class, where a thread's priority is its nice
// value: this gives the calling thread the nice value a lower QThread priority stands for, so that
// background work (scans, the index's writes, a deep pass) gives way to the window when processors are
// short. Threads it starts later inherit it. Call it on the thread itself; normal and higher priorities
// leave the thread as it is (raising needs a privilege), and a refusal logs one line.
void lowerThisThreadTo(QThread::Priority priority);

// For a program the application starts for background work: lowers the calling thread as above, and makes
// the process the leader of a new session whose scheduling group gets the same lower weight. Where Linux
// groups processes by session (autogroup), processors are shared between groups before nice values count,
// so a lowered child left in the application's session still takes that session's share, and the window
// waits behind it when processors are short. Call it first in main(), before threads or children start;
// the process then no longer hears the terminal's signals. A refusal logs one line.
void lowerThisProcessAsASession(QThread::Priority priority);

// The pool for background tasks that lower their thread (the library's scans). A thread of the work pool,
// once lowered, would stay low for every task it runs later, the window's index reads among them, as
// raising it again needs a privilege. Thread-safe; its tasks are waited for when the application object
// is destroyed, as the work pool's are.
QThreadPool &lowPriorityPool();
