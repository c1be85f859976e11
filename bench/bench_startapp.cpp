// Start to listed of the real application: the process is started on a library adopted before and timed
// until its own timing lines say the snapshot of every page was applied. Several starts, the median counts.
#include "Storage/LibraryScanner.h"
#include "BenchFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

// Milliseconds from the start of the process to the line that says all `pages` are listed; nothing when
// that line did not come within the time limit (the reason printed).
std::optional<double> startToListed(const QString &binary, const QString &library, int pages)
{
    // A home of its own: the application allows one instance per runtime folder and must not meet the
    // user's settings.
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velt.timing=true"));
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess velt;
    velt.setProcessEnvironment(env);
    velt.setProcessChannelMode(QProcess::MergedChannels);
    static const QRegularExpression applied(QStringLiteral("snapshot applied: (\\d+) pages"));
    std::optional<double> listed;
    QByteArray output;
    QElapsedTimer t;
    QObject::connect(&velt, &QProcess::readyRead, [&] {
        output += velt.readAll();
        for (const QByteArray &line : output.split('\n')) {
            const QRegularExpressionMatch m = applied.match(QString::fromUtf8(line));
            if (!listed && m.hasMatch() && m.captured(1).toInt() == pages)
                listed = BenchFigures::msSince(t);
        }
        output = output.mid(output.lastIndexOf('\n') + 1);
    });
    t.start();
    velt.start(binary, {QStringLiteral("--library"), library});
    BenchFigures::spinUntil([&] { return listed.has_value() || velt.state() == QProcess::NotRunning; }, 30000);
    if (velt.state() != QProcess::NotRunning) {
        velt.terminate();
        if (!velt.waitForFinished(10000))
            velt.kill();
        velt.waitForFinished(5000);
    }
    if (!listed)
        std::printf("  no \"snapshot applied: %d pages\" line within 30 s (the application's velt.timing lines)\n",
                    pages);
    return listed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int pages = quick ? 4000 : 20000;
    // VELT_BINARY points at another build of the application.
    const QString binary = qEnvironmentVariable("VELT_BINARY", QStringLiteral(VELT_BINARY));
    if (!QFile::exists(binary)) {
        std::fprintf(stderr, "the application is not built at %s\n", qPrintable(binary));
        return 2;
    }
    BenchFigures::Verdict verdict;
    for (const int perSection : {100, 10}) {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/Library");
        if (!BenchFigures::makeLibrary(root, BenchFigures::LibraryShape{pages, perSection})) {
            std::fprintf(stderr, "could not write the library\n");
            return 2;
        }
        LibraryScanner(root).scan();
        std::printf("%d pages, %d per section, adopted before:\n", pages, perSection);
        verdict.setContext(QByteArray::number(pages) + " pages, " + QByteArray::number(perSection) + " per section");
        std::vector<double> times;
        for (int run = 0; run < (quick ? 2 : 5); ++run)
            if (const std::optional<double> ms = startToListed(binary, root, pages))
                times.push_back(*ms);
        if (!verdict.holds("the application said when its pages were listed", !times.empty()))
            continue;
        std::printf("  start to listed (ms):");
        for (const double ms : times)
            std::printf(" %.0f", ms);
        std::printf("\n");
        verdict.atMost("application start to listed (median)", BenchFigures::median(times), 1000, " ms");
    }
    return verdict.exitCode();
}
