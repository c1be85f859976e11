// AI setup's costs beside their floors. Checking a published connect-help catalog: reading it strictly,
// naming its first problem, laying it over the built-in one and cleaning it, against parsing the same bytes
// as plain JSON, since a catalog is read at every start and every time the setup opens. And the window while
// a local model downloads: every progress line of the pull is folded off the GUI thread and shown on it, so
// the GUI thread's longest wait is held to an idle thread's.
#include "AI/Backends/ConnectHelpCatalog.h"
#include "AI/Backends/OllamaUpgrade.h"
#include "AI/Setup/AISetupController.h"
#include "AI/Setup/SetupServices.h"
#include "BenchFigures.h"
#include "GapMeter.h"
#include "Net/HTTPTransport.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"
#include "Support/AIStub.h"

#include <QProcess>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

constexpr int rounds = 7;

// The time `work` takes `times` times, in ms.
template <typename Work>
double timedMs(int times, Work work)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < times; ++i)
        work();
    return BenchFigures::msSince(clock);
}

// The median over `rounds` of the time `work` takes `times` times, in ms.
template <typename Work>
double medianMs(int times, Work work)
{
    std::vector<double> timings;
    for (int r = 0; r < rounds; ++r)
        timings.push_back(timedMs(times, work));
    return BenchFigures::median(timings);
}

void catalogChecks(BenchFigures::Verdict &verdict, int times)
{

    const QByteArray bytes = QJsonDocument(ConnectHelp::toJson(ConnectHelp::bundled())).toJson();
    qint64 sink = 0;
    const auto floor = [&] { sink += QJsonDocument::fromJson(bytes).object().size(); };
    const auto check = [&] {
        const ConnectHelp::Catalog published = ConnectHelp::fromJson(bytes);
        sink += ConnectHelp::problem(published).has_value();
        sink += published.merged(ConnectHelp::bundled()).sanitized().providers.size();
    };
    // The two sides take turns, round by round, so that both meet the same machine: timed one series after the
    // other, a build's swings land on one side only.
    std::vector<double> floors;
    std::vector<double> checks;
    for (int r = 0; r < rounds; ++r) {
        floors.push_back(timedMs(times, floor));
        checks.push_back(timedMs(times, check));
    }
    const double floorMs = BenchFigures::median(floors);
    const double checkMs = BenchFigures::median(checks);
    std::printf("the built-in catalog as JSON, %lld bytes, %d times (checksum %lld)\n", qint64(bytes.size()), times,
                sink);
    std::printf("  read, problem, merged and sanitized %.1f ms; QJsonDocument::fromJson %.1f ms\n", checkMs, floorMs);
    verdict.atMost("catalog checks / QJsonDocument::fromJson", checkMs / floorMs, 3.0);
}

// What one download came to: whether it finished, and the gaps measured over it.
struct DownloadRound {
    bool finished = false;
    int shown = 0;
    double seconds = 0;
    GapMeters::Gaps gaps;
};

DownloadRound downloadOnce(const AIStub &stub, NetworkTransport &transport, GapMeters &meters)
{
    DownloadRound round;
    QTemporaryDir dir;
    Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
    prefs.set(QStringLiteral("ai.ollama.host"), stub.base().toString());
    MemorySecretStore secrets;
    SetupServices services;
    services.http = &transport;
    services.streamLines = OllamaUpgrade::linesOver(transport);
    services.memoryBytes = [] { return quint64(16) << 30; };
    services.freeDiskBytes = [] { return qint64(500'000'000'000); };
    services.home = dir.path();
    AISetupController setup(prefs, KeychainStore(QStringLiteral("bench.velt.ai"), secrets), services);
    setup.choose(SetupOptionID::ollama);
    const auto stepID = [&] { return setup.step() ? setup.step()->id : QString(); };
    if (!BenchFigures::spinUntil([&] { return stepID() == QLatin1String("model"); }, 10000))
        return round;
    QObject::connect(&setup, &AISetupController::transferChanged, &setup, [&] { ++round.shown; });
    QElapsedTimer took;
    meters.begin();
    took.start();
    setup.startPull();
    BenchFigures::spinUntil([&] { return !setup.busy(); }, 600000);
    round.seconds = BenchFigures::msSince(took) / 1000;
    round.gaps = meters.end();
    round.finished = stepID() == QLatin1String("test");
    return round;
}

// A 2 GB model pulled from a stub server on 127.0.0.1 as fast as it writes, a progress line every 64 KiB,
// through the live transport and line reader, while the GUI thread's gaps are measured beside an idle
// thread's; the medians of a few downloads, since one lasts about a second.
void windowWhileAModelDownloads(BenchFigures::Verdict &verdict, bool quick)
{
    const qint64 total = 2'000'000'000;
    const qint64 step = 64 * 1024;
    const QString digest = QStringLiteral("sha256:") + QString(64, QLatin1Char('b'));
    AIStub stub;
    AIStub::Reply pull = AIStub::Reply::lines("application/x-ndjson", {AIStub::pullStatus("pulling manifest")});
    for (qint64 done = step; done < total + step; done += step)
        pull.then(AIStub::pullProgress(digest, std::min(done, total), total));
    pull.then(AIStub::pullStatus("verifying sha256 digest")).then(AIStub::pullStatus("success"));
    stub.script("/api/pull", {pull});
    stub.script("/api/tags", {AIStub::ollamaTags({})});
    NetworkTransport transport;
    GapMeters meters;

    GapMedians gaps;
    std::vector<double> seconds;
    bool finished = true;
    int shown = 0;
    for (int r = 0; r < (quick ? 2 : 7); ++r) {
        const DownloadRound round = downloadOnce(stub, transport, meters);
        finished = finished && round.finished;
        shown = round.shown;
        gaps.add(round.gaps);
        seconds.push_back(round.seconds);
    }
    std::printf("the GUI thread while a 2 GB model downloads from a stub at full speed: %lld lines in %.1f s, "
                "%d progress updates shown (medians of %zu downloads)\n",
                qint64(pull.pieces.size()), BenchFigures::median(seconds), shown, seconds.size());
    gaps.print();
    if (verdict.holds("every download finished and moved on to the test", finished))
        gaps.judge(verdict);
}

// Checking the connector's download: its SHA-256 read in 1 MiB pieces, against the system's sha256sum over
// the same file (both read it from the page cache, which a first read fills).
void digestRow(bool quick, BenchFigures::Verdict &verdict)
{
    const qint64 size = qint64(quick ? 30 : 300) << 20;
    QTemporaryDir dir;
    const QString archive = dir.filePath("codex.tar.gz");
    {
        QFile file(archive);
        file.open(QIODevice::WriteOnly);
        QByteArray piece(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < piece.size(); ++i)
            piece[i] = char((i * 131) ^ (i >> 7));
        for (qint64 written = 0; written < size; written += piece.size())
            file.write(piece);
    }
    QString ours;
    QString theirs;
    auto sha256sum = [&] {
        QProcess tool;
        tool.start("sha256sum", {archive});
        tool.waitForFinished(-1);
        theirs = QString::fromLatin1(tool.readAllStandardOutput().left(64));
    };
    sha256sum();
    const int times = 1;
    const double floorMs = medianMs(times, sha256sum);
    const double digestMs = medianMs(times, [&] { ours = SetupServices::sha256(archive).value_or(QString()); });
    std::printf("SHA-256 of a %lld MB archive: SetupServices::sha256 %.1f ms; sha256sum %.1f ms (%s)\n",
                size >> 20, digestMs, floorMs, ours == theirs ? "same digest" : "DIGESTS DIFFER");
    verdict.atMost("download digest / sha256sum", ours == theirs ? digestMs / floorMs : 1e9, 1.3);
}

} // namespace

int main(int argc, char **argv)
{
    BenchFigures::TimedApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    BenchFigures::Verdict verdict;
    catalogChecks(verdict, quick ? 100 : 1000);
    digestRow(quick, verdict);
    windowWhileAModelDownloads(verdict, quick);
    return verdict.exitCode();
}
