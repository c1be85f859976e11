#pragma once

// The first start of a session on pages another program wrote, as the window meets it, and the least the
// adoption of those pages has to cost; shared by the benchmarks that start sessions. Main thread only.

#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "Platform/Clock.h"
#include "Platform/ThreadPriority.h"
#include "BenchFigures.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace SessionFigures {

using BenchFigures::msSince;

// The application's own timing lines, passed through so that a run shows where its time went.
inline void printTimingLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "velt.timing") == 0)
        std::printf("    [velt.timing] %s\n", qPrintable(message));
    else if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

inline bool allPagesHaveFrontMatter(const QString &root)
{
    QDirIterator it(root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly) || f.read(4) != "---\n")
            return false;
    }
    return true;
}

// Every file an adoption wrote, by path below the root, with its bytes: what the floor has to write.
inline QHash<QString, QByteArray> filesBelow(const QString &root)
{
    QHash<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(root).relativeFilePath(it.next());
        // Pages and folder files only: the application's own data is no part of an adoption.
        const QStringList parts = relative.split(u'/');
        if (std::any_of(parts.begin(), parts.end() - 1, [](const QString &p) { return p.startsWith(u'.'); }) ||
            !(relative.endsWith(QStringLiteral(".md")) || relative.endsWith(QStringLiteral(".yml"))))
            continue;
        QFile f(it.filePath());
        if (f.open(QIODevice::ReadOnly))
            files.insert(relative, f.readAll());
    }
    return files;
}

// The least an adoption has to do: read each page, write its new bytes (and the folder files) to a
// temporary file, rename it over the old one, and sync each section's folder once. Milliseconds, or -1.
inline double adoptionFloor(const QString &root, const QHash<QString, QByteArray> &adopted)
{
    QHash<QString, QStringList> bySection;
    for (auto it = adopted.constBegin(); it != adopted.constEnd(); ++it)
        bySection[QFileInfo(it.key()).path()].append(it.key());
    QElapsedTimer t;
    t.start();
    for (auto section = bySection.constBegin(); section != bySection.constEnd(); ++section) {
        for (const QString &relative : section.value()) {
            const QString path = root + u'/' + relative;
            QFile old(path);
            if (old.open(QIODevice::ReadOnly))
                old.readAll();
            const QString temporary = QFileInfo(path).path() + QStringLiteral("/.~") + QFileInfo(path).fileName();
            if (!BenchFigures::writeFile(temporary, adopted.value(relative)) ||
                ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
                return -1;
        }
        const int fd = ::open(QFile::encodeName(root + u'/' + section.key()).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || ::fsync(fd) != 0)
            return -1;
        ::close(fd);
    }
    return msSince(t);
}

inline std::optional<long long> firstNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("\\d[\\d,.\\x{202F}\\x{00A0} ]*"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString digits = m.captured();
    digits.remove(QRegularExpression(QStringLiteral("\\D")));
    return digits.toLongLong();
}

// Points the session's settings and data at a folder of their own, echoes the application's timing lines,
// and returns that folder (to be kept while the benchmark runs). Before the application object is made.
inline std::unique_ptr<QTemporaryDir> isolate()
{
    auto home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", QFile::encodeName(home->path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home->path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home->path() + QStringLiteral("/config")));
    QLoggingCategory::setFilterRules(QStringLiteral("velt.timing.debug=true"));
    qInstallMessageHandler(printTimingLines);
    return home;
}

struct FirstStart {
    bool adopted = false;
    double firstListed = -1, allListed = -1, adoption = -1, longestGap = -1; // milliseconds
    std::vector<long long> progress; // the numbers of the status line, in the order shown
    qsizetype listedPages = 0;

    bool progressCountsUp() const
    {
        return progress.size() >= 2 && std::is_sorted(progress.begin(), progress.end()) &&
               progress.front() < progress.back();
    }
};

// Opens a session on `root` as the window does, and waits until all `pages` are listed and every one of
// them has front matter on disk, timing the event loop throughout.
inline FirstStart firstStart(const QString &root, int pages)
{
    FirstStart figures;
    Messages messages;
    LibrarySession session(root, messages, Clock::system());
    QElapsedTimer sinceStart;
    QObject::connect(&session, &LibrarySession::libraryChanged, [&] {
        if (figures.firstListed < 0 && !session.snapshot().pagesByID.isEmpty())
            figures.firstListed = msSince(sinceStart);
    });
    QObject::connect(&messages, &Messages::statusMessageChanged, [&] {
        if (const std::optional<QString> &text = messages.statusMessage())
            if (const std::optional<long long> n = firstNumber(*text))
                figures.progress.push_back(*n);
    });
    // When the session says its adoption ended; the files are checked after that, off the clock.
    double finished = -1;
    QObject::connect(&session, &LibrarySession::adoptionFinished, [&] {
        if (finished < 0)
            finished = msSince(sinceStart);
    });
    BenchFigures::EventLoopGapMeter gaps;
    gaps.start();
    sinceStart.start();
    session.reloadInBackground();
    const bool listed = BenchFigures::spinUntil(
        [&] { return session.isLoaded() && session.snapshot().pagesByID.size() == pages; }, 600000);
    figures.allListed = msSince(sinceStart);
    // The pages may be listed before their front matter is written: adoption ends when every page has it.
    // The files are checked off the event loop's thread, so that the check is no stall of the window's.
    auto adoptedOnDisk = [&] {
        std::future<bool> check = std::async(std::launch::async, allPagesHaveFrontMatter, root);
        BenchFigures::spinUntil([&] { return check.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                600000);
        return check.get();
    };
    // Polling the disk would add a check of every page and up to one pause to the adoption's time, which
    // the floor does not pay: the clock stops when the session reports the end, and the disk must then
    // show every page adopted. Should it not, polling takes over and the time runs on.
    if (listed)
        BenchFigures::spinUntil([&] { return finished >= 0; }, 600000);
    const double reported = finished;
    figures.adopted = listed && adoptedOnDisk();
    const bool adoptedWhenReported = figures.adopted && reported >= 0;
    while (listed && !figures.adopted && sinceStart.elapsed() < 600000) {
        BenchFigures::spinUntil([] { return false; }, 250);
        figures.adopted = adoptedOnDisk();
    }
    figures.adoption = adoptedWhenReported ? reported : msSince(sinceStart);
    figures.longestGap = gaps.stop();
    figures.listedPages = session.snapshot().pagesByID.size();
    return figures;
}

// The adoption of a first start against its floor, which writes the same files into `floorRoot` (a copy of
// the library as it was before). False, with the reason printed, when either could not be measured.
inline bool adoptionAgainstFloor(BenchFigures::Verdict &verdict, const FirstStart &start, const QString &root,
                                 const QString &floorRoot, int pages)
{
    if (!start.adopted) {
        std::fprintf(stderr, "the first start listed %lld of %d pages and did not adopt them all\n",
                     qint64(start.listedPages), pages);
        return false;
    }
    const QHash<QString, QByteArray> written = filesBelow(root);
    // At the nice value of the scan's threads, which adopt: beside a build, a floor at the normal one would
    // measure the scan's giving way to the window rather than its work.
    double floor = -1;
    std::thread lowered([&] {
        lowerThisThreadTo(QThread::LowPriority);
        floor = adoptionFloor(floorRoot, written);
    });
    lowered.join();
    if (floor < 0) {
        std::fprintf(stderr, "the adoption floor could not write its files\n");
        return false;
    }
    std::printf("  first start: first pages listed after %.0f ms, all after %.0f ms, adopted after %.0f ms; "
                "the floor wrote the same %lld files in %.0f ms\n",
                start.firstListed, start.allListed, start.adoption, qint64(written.size()), floor);
    verdict.atMost("adoption vs writes + renames + a sync per section", start.adoption / floor, 2.0);
    return true;
}

} // namespace SessionFigures
