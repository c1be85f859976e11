// The transcript window's rows of a two-hour meeting, worked out from the manifest as they are after every
// change of its lines (echo removal over both sides, the live window, the phrases in progress), against the
// least work any such list needs: putting the same lines in time order and splitting each into its words.
// Both sides run on one thread, turn about, and are timed by the thread's processor time, so a busy machine
// that takes the processor away now and then slows neither.
#include "AI/Recording/RecordingController.h"
#include "BenchFigures.h"

#include <cstdio>

namespace {

// Two hours in one-minute chunks: each side speaks a line every five seconds or so, a few of the call's lines
// come back softer through the microphone, and the last forty minutes were heard live.
RecordingManifest twoHourMeeting()
{
    BenchFigures::Prose prose(7);
    RecordingManifest manifest;
    manifest.id = QStringLiteral("7D1C0F3E-2B4A-4C59-8E61-0A9B8C7D6E5F");
    manifest.started = QDateTime::currentDateTimeUtc();
    manifest.liveFrom = 80 * 60;
    manifest.live = QVector<SpokenLine>{};
    for (int minute = 0; minute < 120; ++minute) {
        RecordedChunk chunk;
        chunk.index = minute;
        chunk.offset = minute * 60.0;
        chunk.duration = 60;
        QVector<SpokenLine> lines;
        for (double at = chunk.offset + prose.below(3); at < chunk.offset + 60; at += 4 + prose.below(3)) {
            const bool call = prose.below(2) == 0;
            const QString text = QString::fromUtf8(prose.words(6 + prose.below(10)));
            SpokenLine line{at, at + 3.5, call ? SpokenLine::Speaker::them : SpokenLine::Speaker::you, text};
            (minute >= 80 ? *manifest.live : lines).append(line);
            if (call && prose.below(5) == 0) // the echo
                (minute >= 80 ? *manifest.live : lines).append({at + 0.4, at + 3.9, SpokenLine::Speaker::you, text});
        }
        chunk.lines = lines;
        manifest.chunks.append(chunk);
    }
    return manifest;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = BenchFigures::quickMode(argc, argv) ? 3 : 15;
    const int repeats = 3; // a few milliseconds a side, well above the clock's grain
    BenchFigures::Verdict verdict;
    const RecordingManifest manifest = twoHourMeeting();
    const RecordingController::Partials partials{
        {SpokenLine::Speaker::them, {7190, std::nullopt, SpokenLine::Speaker::them, QStringLiteral("and one more thing about the")}},
        {SpokenLine::Speaker::you, {7191, std::nullopt, SpokenLine::Speaker::you, QStringLiteral("before we close")}}};

    QVector<SpokenLine> all = manifest.live.value_or(QVector<SpokenLine>());
    for (const RecordedChunk &chunk : manifest.chunks)
        all += chunk.lines.value_or(QVector<SpokenLine>());

    std::vector<double> ours, floor;
    qsizetype rows = 0, words = 0;
    for (int round = 0; round < rounds; ++round) {
        double start = BenchFigures::threadCpuMs();
        for (int r = 0; r < repeats; ++r)
            rows = RecordingController::windowLines(RecordingController::spokenLines(manifest), partials).size();
        ours.push_back(BenchFigures::threadCpuMs() - start);

        start = BenchFigures::threadCpuMs();
        for (int r = 0; r < repeats; ++r) {
            words = 0;
            for (const SpokenLine &line : RecordingController::inOrder(all))
                words += RecordingController::words(line.text).size();
        }
        floor.push_back(BenchFigures::threadCpuMs() - start);
    }
    const double oursMs = BenchFigures::median(ours), floorMs = BenchFigures::median(floor);
    std::printf("windowLines of a two-hour transcript: %lld lines in, %lld rows out (%lld words)\n", qint64(all.size()),
                qint64(rows), qint64(words));
    verdict.atMost("windowLines: against sorting and word-splitting", oursMs / floorMs, 3);
    std::printf("    %.2f ms against %.2f ms of processor time, %d times each\n", oursMs, floorMs, repeats);
    return verdict.exitCode();
}
