#pragma once

#include "Storage/StorageLog.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

// How many syncs of a batch wait on the disk at once: on a journalling file system more than a few only
// queue behind the same commit and slow it down.
inline constexpr qsizetype kSyncThreads = 6;

// For work that keeps a processor busy: one thread per processor, at least one and at most `most`.
inline qsizetype processorThreads(qsizetype most)
{
    return std::clamp<qsizetype>(qsizetype(std::thread::hardware_concurrency()), 1, std::max<qsizetype>(most, 1));
}

// Runs `work(i)` for every i below `count` on up to `threads` threads, the calling one included; each
// thread takes the next index not yet taken, and the call returns once every index has run. A helper
// thread that can't be started leaves its share to the others, with one log line naming `what`.
template <typename Work>
void workOnThreads(qsizetype count, qsizetype threads, const char *what, Work &&work)
{
    threads = std::min(threads, count);
    if (threads <= 1) {
        for (qsizetype i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<qsizetype> next = 0;
    auto drain = [&] {
        for (qsizetype i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            work(i);
    };
    std::vector<std::thread> helpers;
    for (qsizetype t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(drain);
        } catch (const std::system_error &error) {
            qCWarning(lcStorage) << what << "helper thread not started:" << error.what();
            break;
        }
    }
    drain();
    for (std::thread &helper : helpers)
        helper.join();
}
