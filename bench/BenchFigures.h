#pragma once

// What every benchmark needs to build its library, to read its timings and to give its verdict; header
// only, as benchmarks are single files picked up by name.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <utility>
#include <deque>
#include <vector>

namespace BenchFigures {

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The nearest-rank percentile: the smallest timing that at least p of the timings do not exceed.
inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t rank = std::max<size_t>(1, size_t(std::ceil(p * double(values.size()))));
    return values[std::min(values.size(), rank) - 1];
}

inline double median(const std::vector<double> &values) { return percentile(values, 0.5); }

inline double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// `--quick` (or VELT_BENCH_QUICK=1) asks for a smaller library and fewer rounds: a try of the benchmark
// itself, whose figures say little about the targets.
inline bool quickMode(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0)
            return true;
    return qEnvironmentVariableIntValue("VELT_BENCH_QUICK") == 1;
}

// Every figure against its target, and the exit status: a benchmark that misses a target must fail, and
// say which, or nobody reads it.
class Verdict {
public:
    // Names the library the next figures belong to, in the list of what was missed.
    void setContext(const QByteArray &context) { m_context = context; }
    // A figure that must not exceed `target` (a ratio, or milliseconds).
    bool atMost(const QByteArray &what, double figure, double target, const char *unit = "")
    {
        const bool ok = figure <= target;
        std::printf("  %-50s %9.3f%s (target <= %.3g%s) %s\n", what.constData(), figure, unit, target, unit,
                    ok ? "ok" : "MISSED");
        if (!ok)
            m_missed.push_back(missed(what, QByteArray::number(figure, 'f', 3) + unit));
        std::fflush(stdout);
        return ok;
    }
    // A condition that has no figure, such as a progress line that counts up.
    bool holds(const QByteArray &what, bool ok)
    {
        std::printf("  %-50s %s\n", what.constData(), ok ? "ok" : "MISSED");
        if (!ok)
            m_missed.push_back(missed(what, {}));
        std::fflush(stdout);
        return ok;
    }
    int exitCode() const
    {
        if (m_missed.empty()) {
            std::printf("all targets met\n");
            return 0;
        }
        for (const QByteArray &what : m_missed)
            std::printf("MISSED: %s\n", what.constData());
        return 1;
    }

private:
    QByteArray missed(const QByteArray &what, const QByteArray &figure) const
    {
        QByteArray line = m_context.isEmpty() ? what : m_context + ": " + what;
        if (!figure.isEmpty())
            line += " (" + figure + ")";
        return line;
    }

    QByteArray m_context;
    std::vector<QByteArray> m_missed;
};

// The two shapes of library a scan meets: sections of a hundred pages, and the ten or so of real libraries.
struct LibraryShape {
    int pages;
    int pagesPerSection;
    int sectionsPerNotebook = 10;
    // Pages and folders as another program leaves them: no front matter and no folder files.
    bool foreign = false;
    // Cheat sheets (cheatSheetBody) instead of a few words of working notes.
    bool cheatSheets = false;
    // Page n's title and body, instead of either.
    std::function<std::pair<QByteArray, QByteArray>(int n)> content{};
};

inline QByteArray pageBody(int n)
{
    static const char *words[] = {"meeting", "budget", "review", "customer", "roadmap", "follow", "draft",
                                  "launch",  "hiring", "notes",  "design",   "quarter", "agenda", "risk"};
    QByteArray text = "# Page " + QByteArray::number(n) + "\n\n";
    // A few KB of prose with a list and a task or two, like a real working page.
    const int target = 2000 + (n * 7919) % 4000;
    int w = n;
    while (text.size() < target) {
        for (int i = 0; i < 12; ++i)
            text += QByteArray(words[(w++ * 31) % 14]) + ' ';
        text += (w % 5 == 0) ? "\n- [ ] follow up\n" : ".\n";
    }
    return text;
}

inline QByteArray frontMatter(const QByteArray &title)
{
    return "---\nid: " + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() + "\ntitle: " + title +
           "\ncreated: 2024-03-01T09:00:00Z\nmodified: 2024-06-01T10:30:00Z\ntags: [work]\n---\n\n";
}

inline QByteArray pageText(int n) { return frontMatter("Page " + QByteArray::number(n)) + pageBody(n); }

// Pseudo-words from syllables, so that the vocabulary is large and every word is a real token.
inline QByteArray word(int rank)
{
    static const char *syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "de", "fo",
                                      "gu", "ha", "ji", "pe", "qu", "re", "su", "ti", "wa", "zo"};
    QByteArray w;
    int n = rank + 20;
    while (n > 0) {
        w += syllables[n % 20];
        n /= 20;
    }
    return w;
}

// Words drawn by a Zipf law over 30,000 words, as in prose: a few very common, most rare.
class Prose {
public:
    static constexpr int vocabulary = 30000;
    explicit Prose(unsigned seed) : m_random(seed)
    {
        std::vector<double> weights(vocabulary);
        for (int r = 0; r < vocabulary; ++r)
            weights[r] = 1.0 / (r + 1);
        m_zipf = std::discrete_distribution<int>(weights.begin(), weights.end());
    }
    QByteArray next() { return word(m_zipf(m_random)); }
    QByteArray words(int count)
    {
        QByteArray text = next();
        for (int i = 1; i < count; ++i)
            text += ' ' + next();
        return text;
    }
    int below(int n) { return int(m_random() % unsigned(n)); }

private:
    std::mt19937 m_random;
    std::discrete_distribution<int> m_zipf;
};

// A cheat sheet as people keep them by the ten thousand: a tool's name, a line on what it is for, then
// headed groups of one-line descriptions, each with its command in code, a fenced block now and then and
// the odd task; 1 to 3 KB. Its words come from `prose`, so that the index and the word vectors meet a
// vocabulary of real size.
inline QByteArray cheatSheetBody(int n, Prose &prose)
{
    const QByteArray tool = word(n % 5000) + QByteArray::number(n / 5000);
    QByteArray text = "# " + tool + "\n\n> " + prose.words(8 + prose.below(8)) + ".\n> More information: <https://example.org/" +
                      tool + ">.\n";
    const int target = 1000 + (n * 7919) % 2000;
    while (text.size() < target) {
        if (prose.below(3) == 0)
            text += "\n## " + prose.words(2 + prose.below(3)) + "\n";
        text += "\n- " + prose.words(5 + prose.below(8)) + ":\n\n";
        switch (prose.below(6)) {
        case 0:
            text += "```sh\n" + tool + " --" + prose.next() + " {{" + prose.next() + "}}\n" + tool + ' ' + prose.next() +
                    " | " + prose.next() + " -" + QByteArray(1, char('a' + prose.below(26))) + "\n```\n";
            break;
        case 1:
            text += "- [ ] " + prose.words(3 + prose.below(4)) + "\n";
            break;
        default:
            text += '`' + tool + " -" + QByteArray(1, char('a' + prose.below(26))) + " {{" + prose.next() + '.' +
                    prose.next().left(3) + "}}`\n";
        }
    }
    return text;
}

inline QString sectionFolder(const QString &root, const LibraryShape &shape, int section)
{
    return root + QStringLiteral("/Notebook %1/Section %2").arg(section / shape.sectionsPerNotebook).arg(section);
}

inline int sectionCount(const LibraryShape &shape) { return (shape.pages + shape.pagesPerSection - 1) / shape.pagesPerSection; }

// Notebooks of `sectionsPerNotebook` sections; pages are "Notebook B/Section S/Page N.md".
inline bool makeLibrary(const QString &root, const LibraryShape &shape)
{
    const int sections = sectionCount(shape);
    Prose prose(1);
    for (int s = 0; s < sections; ++s) {
        const QString sec = sectionFolder(root, shape, s);
        if (!QDir().mkpath(sec))
            return false;
        if (!shape.foreign) {
            if (s % shape.sectionsPerNotebook == 0 &&
                !writeFile(QDir::cleanPath(sec + "/../.notebook.yml"), "id: NB" + QByteArray::number(s) + "\ncreated: 2024-01-01T00:00:00Z\n"))
                return false;
            if (!writeFile(sec + "/.section.yml", "id: S" + QByteArray::number(s) + "\ncreated: 2024-01-01T00:00:00Z\n"))
                return false;
        }
        for (int n = s * shape.pagesPerSection; n < std::min(shape.pages, (s + 1) * shape.pagesPerSection); ++n) {
            QByteArray body = shape.cheatSheets ? cheatSheetBody(n, prose) : QByteArray();
            QByteArray title = shape.cheatSheets ? body.mid(2, body.indexOf('\n') - 2) : "Page " + QByteArray::number(n);
            if (shape.content)
                std::tie(title, body) = shape.content(n);
            else if (!shape.cheatSheets)
                body = pageBody(n);
            if (!writeFile(sec + QStringLiteral("/Page %1.md").arg(n), shape.foreign ? body : frontMatter(title) + body))
                return false;
        }
    }
    return true;
}

// Runs `work(i)` for every i below `count` on `threads` threads (1: on this one), taking the next index
// as each finishes, which is how a scanner shares out sections.
inline void forEachOnThreads(int count, int threads, const std::function<void(int)> &work)
{
    if (threads <= 1) {
        for (int i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = next++; i < count; i = next++)
                work(i);
        });
    for (std::thread &t : pool)
        t.join();
}

// The folders a walk has to list before it reaches any page: notebooks, then their sections.
inline std::vector<QByteArray> sectionFolders(const QByteArray &root)
{
    std::vector<QByteArray> sections;
    auto list = [](const QByteArray &folder) {
        std::vector<QByteArray> names;
        if (DIR *dir = ::opendir(folder.constData())) {
            while (const struct dirent *e = ::readdir(dir))
                if (e->d_name[0] != '.' && e->d_type == DT_DIR)
                    names.push_back(folder + '/' + e->d_name);
            ::closedir(dir);
        }
        return names;
    };
    for (const QByteArray &notebook : list(root))
        for (const QByteArray &section : list(notebook))
            sections.push_back(section);
    return sections;
}

// The least any scan has to do: list every folder, stat every file in a section (its pages and its folder
// file, which a scan has to look at as well) and, with `readHead`, read its first 4 KiB, with the sections
// shared out over `threads` threads. With `statAssets`, the place of each page's attachment folder is
// stat'ed as well, as the index's reconcile does. Returns the number of pages seen.
inline int baselineWalk(const QByteArray &root, int threads, bool readHead, bool statAssets = false)
{
    const std::vector<QByteArray> sections = sectionFolders(root);
    std::atomic<int> pages{0};
    forEachOnThreads(int(sections.size()), threads, [&](int i) {
        DIR *dir = ::opendir(sections[size_t(i)].constData());
        if (!dir)
            return;
        char buffer[4096];
        int seen = 0;
        while (const struct dirent *e = ::readdir(dir)) {
            if (qstrcmp(e->d_name, ".") == 0 || qstrcmp(e->d_name, "..") == 0)
                continue;
            const bool isPage = e->d_name[0] != '.';
            struct stat st;
            if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0)
                continue;
            bool read = true;
            if (readHead) {
                const int fd = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    read = ::read(fd, buffer, sizeof buffer) >= 0;
                    ::close(fd);
                }
            }
            if (statAssets && isPage) {
                QByteArray assets(e->d_name);
                assets.chop(3);
                assets += ".assets";
                ::fstatat(::dirfd(dir), assets.constData(), &st, 0);
            }
            seen += isPage && read;
        }
        ::closedir(dir);
        pages += seen;
    });
    return pages;
}

// The processor time of all the process's threads so far (user and system), in milliseconds.
inline double processCpuMs()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Milliseconds since the process's first call: the time stamp of the slow-event lines.
inline double processMs()
{
    static QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return msSince(since);
}

// The system's monotonic clock, which a profiler can be told to stamp its samples with.
inline double monotonicSeconds()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// What this thread has spent on a processor, in milliseconds: far less than the wall time of a stretch
// means the thread waited (for a processor, a lock or the disk) rather than worked.
inline double threadCpuMs()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Our side and its floor run in turn, round for round, on this thread; the best round of each on the thread's
// processor clock, so a machine busy with other work slows both alike.
inline std::pair<double, double> bestRoundsInTurn(int rounds, const std::function<void()> &ours,
                                                  const std::function<void()> &floor)
{
    double best = 1e18, floorBest = 1e18;
    for (int r = 0; r < rounds; ++r) {
        double start = threadCpuMs();
        ours();
        best = std::min(best, threadCpuMs() - start);
        start = threadCpuMs();
        floor();
        floorBest = std::min(floorBest, threadCpuMs() - start);
    }
    return {best, floorBest};
}

// What this thread has spent ready to run but waiting for a processor, in milliseconds, from the
// scheduler's own account; 0 where the kernel keeps none. With the time on a processor it splits a
// stall: the rest the thread slept (on a lock, the disk, or a timer the machine fired late).
inline double threadRunQueueMs()
{
    static thread_local const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[96];
    const ssize_t got = fd >= 0 ? ::pread(fd, text, sizeof text - 1, 0) : -1;
    if (got <= 0)
        return 0;
    text[got] = 0;
    // Read at every tick of the gap meter: parsed by hand, as a formatted scan would cost the thread measured.
    char *end = nullptr;
    std::strtoull(text, &end, 10); // the time on a processor, which the thread clock gives already
    const unsigned long long waiting = std::strtoull(end, nullptr, 10);
    return double(waiting) / 1e6;
}

// Page faults this thread has taken, minor and major.
inline long threadPageFaults()
{
    struct rusage usage {};
    return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_minflt + usage.ru_majflt : 0;
}

// The stretches in which a processor could not run a thread that had only slept 1 ms, though the thread did
// not wait behind another of the system's threads either: the host of a virtual machine stopped that
// processor (a host out of its share stops them for up to its 100 ms period, one or all, and the system
// sees neither a wait nor stolen time). Times are monotonicMs(). Thread: any.
class HeldSpans {
public:
    void add(int cpu, double fromMs, double toMs)
    {
        std::lock_guard lock(m_mutex);
        m_spans.push_back({cpu, fromMs, toMs});
    }
    // How much of [fromMs, toMs] the processor `cpu` was held.
    double overlap(int cpu, double fromMs, double toMs) const
    {
        std::lock_guard lock(m_mutex);
        double held = 0;
        for (const Span &span : m_spans)
            if (span.cpu == cpu)
                held += std::max(0.0, std::min(span.to, toMs) - std::max(span.from, fromMs));
        return held;
    }

private:
    struct Span {
        int cpu;
        double from, to;
    };
    mutable std::mutex m_mutex;
    std::vector<Span> m_spans;
};

inline double monotonicMs() { return monotonicSeconds() * 1e3; }

// One thread on each processor, bound to it, that sleeps 1 ms at a time and notes in `held()` every
// stretch beyond its sleep that it did not spend waiting behind other threads.
class ProcessorSleepers {
public:
    ProcessorSleepers()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ::sched_getaffinity(0, sizeof allowed, &allowed);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                m_threads.emplace_back([this, cpu] { sleepOn(cpu); });
    }
    ~ProcessorSleepers()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }
    ProcessorSleepers(const ProcessorSleepers &) = delete;
    ProcessorSleepers &operator=(const ProcessorSleepers &) = delete;
    const HeldSpans &held() const { return m_held; }

private:
    void sleepOn(int cpu)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (::sched_setaffinity(0, sizeof one, &one) != 0)
            return;
        double last = monotonicMs();
        double waitingAtLast = threadRunQueueMs();
        while (!m_stop.load(std::memory_order_relaxed)) {
            const timespec pause{0, 1'000'000};
            ::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
            const double now = monotonicMs();
            const double waiting = threadRunQueueMs();
            const double held = now - last - 1 - (waiting - waitingAtLast);
            if (held > 1)
                m_held.add(cpu, now - held, now);
            last = now;
            waitingAtLast = waiting;
        }
    }

    HeldSpans m_held;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// A thread's gaps long enough to matter, each with the processor it went to sleep on and the time in it
// that it waited for a processor; at the end, the longest less what the machine took from it: the larger of
// that wait and the time its processor was held meanwhile (the two can be one stretch, so never added).
class OwnGaps {
public:
    void clear() { m_gaps.clear(); }
    void add(int cpu, double fromMs, double toMs, double waitingMs)
    {
        if (toMs - fromMs > 2)
            m_gaps.push_back({cpu, fromMs, toMs, waitingMs});
    }
    double longestBeyondMachine(const HeldSpans *held) const
    {
        double longest = 0;
        const Gap *found = nullptr;
        double foundMachine = 0;
        for (const Gap &gap : m_gaps) {
            const double machine = held ? held->overlap(gap.cpu, gap.from, gap.to) : 0;
            const double own = gap.to - gap.from - std::max(gap.waiting, machine);
            if (own > longest) {
                longest = own;
                found = &gap;
                foundMachine = machine;
            }
        }
        // Traced (VELT_BENCH_SLOW_EVENTS), the gap is told with its time, to be found among the slow events.
        if (found && qEnvironmentVariableIntValue("VELT_BENCH_SLOW_EVENTS") > 0)
            std::fprintf(stderr, "    [longest own gap] at %.0f: %.1f ms, waiting for a processor %.1f ms, processor %d held %.1f ms\n",
                         found->from + processMs() - monotonicMs(), found->to - found->from, found->waiting, found->cpu,
                         foundMachine);
        return longest;
    }

private:
    struct Gap {
        int cpu;
        double from, to, waiting;
    };
    // Added at every tick of a measured loop, for minutes beside a build: a vector's growth would copy
    // megabytes inside a tick and lengthen the gap it measures.
    std::deque<Gap> m_gaps;
};

// The application object of a benchmark that times an event loop. With VELT_BENCH_SLOW_EVENTS=N in the
// environment it names every event of the main thread that took longer than N ms to deliver (its
// receiver's class and the event's type), so a stall can be traced to the handler that made it. A benchmark
// with windows passes QApplication as `Base`.
template <class Base = QCoreApplication>
class TimedApplicationOf : public Base {
public:
    TimedApplicationOf(int &argc, char **argv) : Base(argc, argv), m_slowMs(qEnvironmentVariableIntValue("VELT_BENCH_SLOW_EVENTS"))
    {
    }
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_slowMs <= 0 || QThread::currentThread() != this->thread())
            return Base::notify(receiver, event);
        // Taken before delivery: the receiver may be gone after it.
        const int type = event->type();
        const char *className = receiver ? receiver->metaObject()->className() : "?";
        const QString name = receiver ? receiver->objectName() : QString();
        // The rest of a stretch, neither on a processor nor waiting for one, the thread slept: on a lock, a
        // disk, or in the event loop's own wait.
        if (m_depth == 0 && m_sinceLastEvent.isValid() && msSince(m_sinceLastEvent) > m_slowMs)
            std::fprintf(stderr, "    [slow gap] at %.0f: %.1f ms (on processor %.1f ms, waiting for one %.1f ms) between events, after %s, event type %d\n",
                         processMs(), msSince(m_sinceLastEvent), threadCpuMs() - m_cpuAtLastEvent,
                         threadRunQueueMs() - m_waitingAtLastEvent, m_lastClass, m_lastType);
        QElapsedTimer t;
        t.start();
        const double cpu = threadCpuMs();
        const double waiting = threadRunQueueMs();
        ++m_depth;
        const bool result = Base::notify(receiver, event);
        --m_depth;
        const double ms = msSince(t);
        if (ms > m_slowMs)
            std::fprintf(stderr, "    [slow event] at %.0f: %.1f ms (on processor %.1f ms, waiting for one %.1f ms), depth %d: %s (%s), event type %d\n",
                         processMs(), ms, threadCpuMs() - cpu, threadRunQueueMs() - waiting, m_depth, className,
                         qPrintable(name), type);
        if (m_depth == 0) {
            m_lastClass = className;
            m_lastType = type;
            m_sinceLastEvent.start();
            m_cpuAtLastEvent = threadCpuMs();
            m_waitingAtLastEvent = threadRunQueueMs();
        }
        return result;
    }

private:
    int m_slowMs;
    int m_depth = 0;
    // Time spent between two deliveries: the event loop's own work, and the freeing of each delivered event.
    QElapsedTimer m_sinceLastEvent;
    const char *m_lastClass = "";
    int m_lastType = 0;
    double m_cpuAtLastEvent = 0;
    double m_waitingAtLastEvent = 0;
};

using TimedApplication = TimedApplicationOf<>;

// The longest time the event loop of this thread went without running a 1 ms timer, from start() on: what
// the user sees as a frozen window. With VELT_BENCH_SLOW_EVENTS set it names each new longest gap as it
// comes, with the page faults the thread took in it.
class EventLoopGapMeter {
public:
    EventLoopGapMeter() : m_tracing(qEnvironmentVariableIntValue("VELT_BENCH_SLOW_EVENTS") > 0)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_inLongest = {};
        m_gaps.clear();
        m_sinceLast.start();
        m_lastMs = monotonicMs();
        m_cpuAtLast = ::sched_getcpu();
        m_atLast = sample();
        m_timer.start();
    }
    // Ends the measure, the time since the last tick included.
    double stop()
    {
        m_timer.stop();
        tick();
        return m_longest;
    }
    // How much of the longest gap this thread spent on a processor: the rest it waited.
    double longestOnProcessor() const { return m_inLongest.onProcessorMs; }
    // How much of it the thread was ready but waited for a processor.
    double longestWaitingForProcessor() const { return m_inLongest.waitingMs; }
    // The longest gap less what the machine took from it (see OwnGaps), with `held` what ProcessorSleepers
    // saw over the same time.
    double longestBeyondMachine(const HeldSpans *held) const { return m_gaps.longestBeyondMachine(held); }

private:
    // The thread's own account at one tick; the difference of two is what it did between them.
    struct Sample {
        double onProcessorMs = 0;
        double waitingMs = 0;
        long pageFaults = 0;
        Sample operator-(const Sample &earlier) const
        {
            return {onProcessorMs - earlier.onProcessorMs, waitingMs - earlier.waitingMs, pageFaults - earlier.pageFaults};
        }
    };
    // Read at every tick: the page faults only when traced, as each read costs the thread measured.
    Sample sample() const { return {threadCpuMs(), threadRunQueueMs(), m_tracing ? threadPageFaults() : 0}; }

    void tick()
    {
        const double gap = msSince(m_sinceLast);
        const Sample now = sample();
        const double nowMs = monotonicMs();
        m_gaps.add(m_cpuAtLast, m_lastMs, nowMs, now.waitingMs - m_atLast.waitingMs);
        m_lastMs = nowMs;
        m_cpuAtLast = ::sched_getcpu();
        if (gap > m_longest) {
            m_longest = gap;
            m_inLongest = now - m_atLast;
            if (m_tracing)
                std::fprintf(stderr,
                             "    [gap meter] at %.0f (monotonic %.6f s): longest gap so far %.1f ms (on processor %.1f, "
                             "waiting for one %.1f), %ld page faults\n",
                             processMs(), monotonicSeconds(), gap, m_inLongest.onProcessorMs, m_inLongest.waitingMs,
                             m_inLongest.pageFaults);
        }
        m_sinceLast.start();
        m_atLast = now;
    }

    const bool m_tracing;
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    double m_longest = 0;
    double m_lastMs = 0;
    int m_cpuAtLast = -1;
    Sample m_atLast;
    Sample m_inLongest;
    OwnGaps m_gaps;
};

// The longest time a thread of this process that does nothing but sleep 1 ms at a time took to come round
// again, from restart() on: what the machine does to any thread at that moment, the floor under an event
// loop's gaps measured over the same time.
class IdleThreadGapMeter {
public:
    IdleThreadGapMeter()
        : m_thread([this] {
              timespec last{};
              ::clock_gettime(CLOCK_MONOTONIC, &last);
              while (!m_stop.load(std::memory_order_relaxed)) {
                  const timespec pause{0, 1'000'000};
                  ::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
                  timespec now{};
                  ::clock_gettime(CLOCK_MONOTONIC, &now);
                  const long long gap = (now.tv_sec - last.tv_sec) * 1'000'000'000LL + (now.tv_nsec - last.tv_nsec);
                  last = now;
                  if (m_reset.exchange(false, std::memory_order_acq_rel))
                      m_longestNs.store(0, std::memory_order_relaxed);
                  else if (gap > m_longestNs.load(std::memory_order_relaxed))
                      m_longestNs.store(gap, std::memory_order_relaxed);
              }
          })
    {
    }
    ~IdleThreadGapMeter()
    {
        m_stop = true;
        m_thread.join();
    }
    void restart() { m_reset = true; }
    double longestMs() const { return double(m_longestNs.load(std::memory_order_relaxed)) / 1e6; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_reset{true};
    std::atomic<long long> m_longestNs{0};
    std::thread m_thread;
};

// Runs the event loop until `done()` holds or `timeoutMs` passes; false on the timeout.
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || t.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
}

} // namespace BenchFigures
