// What Stop costs in audio work: every chunk's two sides overlaid into its mixed file, then all the mixed files
// joined into the kept recording, against ffmpeg doing the same with amix (no normalisation) and concat,
// encoding to the same AAC. Both sides work one file at a time on one thread; each round runs both in turn and
// the best round of each is compared, so a machine busy with other work slows both alike.
#include "BenchFigures.h"
#include "Media/AudioFiles.h"
#include "Support/ToneFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QStringList kSameAac{QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("32000"),
                           QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("48k"),
                           QStringLiteral("-f"), QStringLiteral("ipod")};
const QStringList kOneThread{QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-filter_threads"),
                             QStringLiteral("1")};

QString chunk(const QString &folder, const char *side, int index)
{
    return folder + QStringLiteral("/%1-%2.m4a").arg(QLatin1String(side)).arg(index);
}

bool ours(const QString &folder, int pairs)
{
    QStringList mixed;
    for (int i = 0; i < pairs; ++i) {
        mixed.append(chunk(folder, "mixed", i));
        AudioFiles::compose({chunk(folder, "mic", i), chunk(folder, "call", i)}, mixed.last(), false).waitForFinished();
    }
    AudioFiles::compose(mixed, folder + QStringLiteral("/keep.m4a"), true).waitForFinished();
    return true;
}

bool floorRun(const QString &folder, int pairs)
{
    QByteArray list;
    for (int i = 0; i < pairs; ++i) {
        const QString out = chunk(folder, "floor", i);
        if (!ToneFiles::runFfmpeg(kOneThread + QStringList{QStringLiteral("-i"), chunk(folder, "mic", i),
                                                           QStringLiteral("-i"), chunk(folder, "call", i),
                                                           QStringLiteral("-filter_complex"),
                                                           QStringLiteral("amix=inputs=2:duration=longest:normalize=0")} +
                                  kSameAac + QStringList{out}))
            return false;
        list += "file '" + QFile::encodeName(out) + "'\n";
    }
    const QString listFile = folder + QStringLiteral("/floor.txt");
    if (!BenchFigures::writeFile(listFile, list))
        return false;
    return ToneFiles::runFfmpeg(kOneThread + QStringList{QStringLiteral("-f"), QStringLiteral("concat"),
                                                         QStringLiteral("-safe"), QStringLiteral("0"),
                                                         QStringLiteral("-i"), listFile} +
                                kSameAac + QStringList{folder + QStringLiteral("/floor-keep.m4a")});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int pairs = quick ? 6 : 60;
    const double seconds = quick ? 10 : 60;
    const int rounds = quick ? 1 : 3;
    if (!ToneFiles::haveFfmpeg()) {
        std::fprintf(stderr, "ffmpeg is not installed: nothing measured\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString folder = dir.path();
    std::printf("making %d chunk pairs of %.0f s...\n", pairs, seconds);
    std::atomic<bool> made{true};
    BenchFigures::forEachOnThreads(pairs, 4, [&](int i) {
        // The call a little shorter, as a call side that began late is.
        if (!ToneFiles::makeTone(chunk(folder, "mic", i), seconds, 300 + i, 0.2) ||
            !ToneFiles::makeTone(chunk(folder, "call", i), seconds - 2, 900 + i, 0.3))
            made = false;
    });
    if (!made) {
        std::fprintf(stderr, "ffmpeg could not make the chunks: nothing measured\n");
        return 2;
    }

    double best = 1e18, floorBest = 1e18;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        ours(folder, pairs);
        best = std::min(best, BenchFigures::msSince(timer));
        timer.restart();
        if (!floorRun(folder, pairs)) {
            std::fprintf(stderr, "ffmpeg's amix or concat failed: nothing measured\n");
            return 2;
        }
        floorBest = std::min(floorBest, BenchFigures::msSince(timer));
    }
    const double keptSeconds = ToneFiles::secondsOf(ToneFiles::samplesOf(folder + QStringLiteral("/keep.m4a")));
    std::printf("%d chunk pairs overlaid, then joined: %.0f ms; ffmpeg amix=normalize=0 and concat: %.0f ms "
                "(kept audio %.0f s)\n",
                pairs, best, floorBest, keptSeconds);
    BenchFigures::Verdict verdict;
    verdict.holds("the kept audio is as long as its chunks", std::abs(keptSeconds - pairs * seconds) < pairs * 0.1 + 1);
    verdict.atMost("overlaid and joined / ffmpeg", best / floorBest, 1.5);
    return verdict.exitCode();
}
