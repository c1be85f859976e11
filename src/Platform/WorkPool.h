#pragma once

#include <QThreadPool>

// The pool the application's own work off the main thread runs on, in place of Qt's shared pool. Qt 6.4's
// raster paint engine splits a tall fill over the shared pool's threads and waits for them, so long work
// queued there (an index build, an import, an export) held every paint of the window until a thread came free;
// on a machine of two processors, two such tasks froze it. Thread-safe; as many threads as processors, at
// least two; its tasks are waited for when the application object is destroyed, as the shared pool's are.
QThreadPool &workPool();

// A pool made on the first call, named `name`, with `threads` threads at most (0: Qt's default, one per
// processor), whose tasks the application object's end waits for: a task still running after it could reach
// what went with it. The pool lives until the program ends. For a function-local static reference, so that
// each pool is made once; thread-safe.
QThreadPool &poolWaitedForAtTheEnd(const QString &name, int threads = 0);
