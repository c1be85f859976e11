// What a user waits for: the first start on a folder of pages another program wrote (adopting them while
// the window stays responsive and the first pages show early), an edit made by another program showing
// up in the list, and the start of a library already adopted. Measured through the session the window
// uses, with the window's event loop timed for stalls.
#include "App/LibrarySession.h"
#include "App/Messages.h"
#include "Platform/Clock.h"
#include "Storage/LibraryScanner.h"
#include "BenchFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <future>
#include <optional>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

using BenchFigures::LibraryShape;
using BenchFigures::msSince;
using BenchFigures::Verdict;

// The application's own timing lines, passed through so that a run shows where its time went.
void printTimingLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "velt.timing") == 0)
        std::printf("    [velt.timing] %s\n", qPrintable(message));
    else if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

bool allPagesHaveFrontMatter(const QString &root)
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
QHash<QString, QByteArray> filesBelow(const QString &root)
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
double adoptionFloor(const QString &root, const QHash<QString, QByteArray> &adopted)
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

std::optional<long long> firstNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("\\d[\\d,.\\x{202F}\\x{00A0} ]*"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString digits = m.captured();
    digits.remove(QRegularExpression(QStringLiteral("\\D")));
    return digits.toLongLong();
}

// The first start on pages without front matter, in folders without folder files.
bool measureFirstStart(Verdict &verdict, const QString &root, const QString &floorRoot, int pages)
{
    Messages messages;
    LibrarySession session(root, messages, Clock::system());
    QElapsedTimer sinceStart;
    double firstListed = -1;
    std::vector<long long> progress;
    QObject::connect(&session, &LibrarySession::libraryChanged, [&] {
        if (firstListed < 0 && !session.snapshot().pagesByID.isEmpty())
            firstListed = msSince(sinceStart);
    });
    QObject::connect(&messages, &Messages::statusMessageChanged, [&] {
        if (const std::optional<QString> &text = messages.statusMessage())
            if (const std::optional<long long> n = firstNumber(*text))
                progress.push_back(*n);
    });
    BenchFigures::EventLoopGapMeter gaps;
    gaps.start();
    sinceStart.start();
    session.reloadInBackground();
    const bool listed = BenchFigures::spinUntil(
        [&] { return session.isLoaded() && session.snapshot().pagesByID.size() == pages; }, 600000);
    const double allListed = msSince(sinceStart);
    // The pages may be listed before their front matter is written: adoption ends when every page has it.
    // The files are checked off the event loop's thread, so that the check is no stall of the window's.
    auto adoptedOnDisk = [&] {
        std::future<bool> check = std::async(std::launch::async, allPagesHaveFrontMatter, root);
        BenchFigures::spinUntil([&] { return check.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                600000);
        return check.get();
    };
    bool adopted = listed && adoptedOnDisk();
    while (listed && !adopted && sinceStart.elapsed() < 600000) {
        BenchFigures::spinUntil([] { return false; }, 250);
        adopted = adoptedOnDisk();
    }
    const double adoption = msSince(sinceStart);
    const double longestGap = gaps.stop();
    if (!adopted) {
        std::fprintf(stderr, "the first start listed %lld of %d pages and did not adopt them all\n",
                     qint64(session.snapshot().pagesByID.size()), pages);
        return false;
    }

    const QHash<QString, QByteArray> written = filesBelow(root);
    const double floor = adoptionFloor(floorRoot, written);
    if (floor < 0) {
        std::fprintf(stderr, "the adoption floor could not write its files\n");
        return false;
    }
    std::printf("  first start: first pages listed after %.0f ms, all after %.0f ms, adopted after %.0f ms; "
                "the floor wrote the same %lld files in %.0f ms\n",
                firstListed, allListed, adoption, qint64(written.size()), floor);
    QByteArray counts;
    for (const long long n : progress)
        counts += QByteArray::number(n) + ' ';
    std::printf("  progress counts seen: %s\n", counts.isEmpty() ? "none" : counts.constData());
    verdict.atMost("adoption vs writes + renames + a sync per section", adoption / floor, 2.0);
    verdict.atMost("first start: first pages listed", firstListed, 2000, " ms");
    verdict.atMost("first start: longest event loop gap", longestGap, 50, " ms");
    const bool countsUp = progress.size() >= 2 && std::is_sorted(progress.begin(), progress.end()) &&
                          progress.front() < progress.back();
    verdict.holds("first start: the progress line counts up", countsUp);
    return true;
}

// One page changed by another program, `edits` times, while the library is open and watched.
bool measureOutsideEdit(Verdict &verdict, const QString &root, int pages, int edits)
{
    Messages messages;
    LibrarySession session(root, messages, Clock::system());
    // What the editor session does for the window once a burst of outside changes is over.
    QObject::connect(&session, &LibrarySession::outsideChangesSettled, &session,
                     [&](quint64 generation) { session.finishOutsideReload(generation); });
    session.reloadInBackground();
    if (!BenchFigures::spinUntil([&] { return session.isLoaded() && session.snapshot().pagesByID.size() == pages; },
                                 600000)) {
        std::fprintf(stderr, "the adopted library did not load\n");
        return false;
    }
    session.startWatching();
    std::vector<double> listed, stalls;
    const QList<PageInfo> all = session.snapshot().allPages();
    for (int edit = 0; edit < edits; ++edit) {
        const PageInfo page = all.at((edit * 7919) % all.size());
        QFile file(page.url);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QByteArray text = file.readAll();
        file.close();
        const QString title = QStringLiteral("Edited elsewhere %1").arg(edit);
        static const QRegularExpression titleLine(QStringLiteral("^title:.*$"), QRegularExpression::MultilineOption);
        QString changed = QString::fromUtf8(text);
        if (changed.contains(titleLine))
            changed.replace(titleLine, QStringLiteral("title: ") + title);
        else
            changed.insert(4, QStringLiteral("title: ") + title + u'\n');
        BenchFigures::EventLoopGapMeter gaps;
        gaps.start();
        QElapsedTimer t;
        t.start();
        if (!BenchFigures::writeFile(page.url, changed.toUtf8()))
            return false;
        const bool seen = BenchFigures::spinUntil(
            [&] { return session.snapshot().pagesByID.value(page.id).title == title; }, 30000);
        listed.push_back(msSince(t));
        stalls.push_back(gaps.stop());
        if (!seen) {
            std::fprintf(stderr, "the outside edit of %s was not listed\n", qPrintable(page.url));
            return false;
        }
    }
    std::printf("  outside edits listed after (ms):");
    for (const double ms : listed)
        std::printf(" %.0f", ms);
    std::printf("\n");
    verdict.atMost("outside edit: listed (median)", BenchFigures::median(listed), 300, " ms");
    verdict.atMost("outside edit: longest event loop gap", *std::max_element(stalls.begin(), stalls.end()), 16, " ms");
    return true;
}

// The start of a library adopted before, up to its pages being listed.
bool measureStart(Verdict &verdict, const QString &root, int pages, int runs)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        Messages messages;
        LibrarySession session(root, messages, Clock::system());
        session.reloadInBackground();
        if (!BenchFigures::spinUntil([&] { return session.isLoaded() && session.snapshot().pagesByID.size() == pages; },
                                     600000))
            return false;
        times.push_back(msSince(t));
    }
    std::printf("  start to listed (ms):");
    for (const double ms : times)
        std::printf(" %.0f", ms);
    std::printf("\n");
    verdict.atMost("start to listed, adopted library (median)", BenchFigures::median(times), 1000, " ms");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The session must not meet the user's own settings or data.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("velt.timing.debug=true"));
    qInstallMessageHandler(printTimingLines);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int foreignPages = quick ? 3800 : 38000;
    const int adoptedPages = quick ? 4000 : 20000;
    Verdict verdict;

    QTemporaryDir dir;
    const QString foreign = dir.path() + QStringLiteral("/Foreign");
    const QString floorCopy = dir.path() + QStringLiteral("/Floor");
    const LibraryShape foreignShape{foreignPages, 10, 10, true};
    if (!BenchFigures::makeLibrary(foreign, foreignShape) || !BenchFigures::makeLibrary(floorCopy, foreignShape)) {
        std::fprintf(stderr, "could not write the library\n");
        return 2;
    }
    std::printf("%d pages without front matter, 10 per section:\n", foreignPages);
    verdict.setContext(QByteArray::number(foreignPages) + " pages without front matter");
    if (!measureFirstStart(verdict, foreign, floorCopy, foreignPages) ||
        !measureOutsideEdit(verdict, foreign, foreignPages, quick ? 3 : 7))
        return 2;
    QDir(floorCopy).removeRecursively();

    for (const int perSection : {100, 10}) {
        const QString root = dir.path() + QStringLiteral("/Adopted%1").arg(perSection);
        if (!BenchFigures::makeLibrary(root, LibraryShape{adoptedPages, perSection})) {
            std::fprintf(stderr, "could not write the library\n");
            return 2;
        }
        LibraryScanner(root).scan();
        std::printf("%d pages, %d per section, adopted before:\n", adoptedPages, perSection);
        verdict.setContext(QByteArray::number(adoptedPages) + " pages, " + QByteArray::number(perSection) +
                           " per section");
        if (!measureStart(verdict, root, adoptedPages, quick ? 3 : 5))
            return 2;
        QDir(root).removeRecursively();
    }
    return verdict.exitCode();
}
