// The work during and after a recorded call, each row against the least work its answer needs. Both sides of a
// row run on one thread, turn about, timed by the thread's processor time, so a busy machine that takes the
// processor away now and then slows neither.
#include "AI/FollowThrough/QuestionRefreshRule.h"
#include "BenchFigures.h"

#include <cstdio>

namespace {

// Two hours of a call, a line every three seconds, each side in runs of one to four lines.
QVector<SpokenLine> twoHourCall()
{
    BenchFigures::Prose prose(11);
    QVector<SpokenLine> lines;
    auto speaker = SpokenLine::Speaker::them;
    int left = 0;
    for (int i = 0; i < 2400; ++i) {
        if (left-- <= 0) {
            speaker = speaker == SpokenLine::Speaker::them ? SpokenLine::Speaker::you : SpokenLine::Speaker::them;
            left = prose.below(4);
        }
        const double at = i * 3.0;
        lines.append({at, at + 2.5, speaker, QString::fromUtf8(prose.words(3 + prose.below(12)))});
    }
    return lines;
}

// The recorder's tick once a second: the rule's decision on the lines heard so far, and a refresh recorded
// whenever it gives a reason. The floor finds the other side's last run and splits the new lines into words.
void tickEverySecond(BenchFigures::Verdict &verdict, int rounds)
{
    const QVector<SpokenLine> call = twoHourCall();
    const int repeats = 5; // each call takes about a millisecond: well above the clock's grain five times over
    std::vector<double> ours, floor;
    int refreshes = 0;
    qsizetype words = 0;
    for (int round = 0; round < rounds; ++round) {
        double start = BenchFigures::threadCpuMs();
        for (int r = 0; r < repeats; ++r) {
            QuestionRefreshRule rule;
            QVector<SpokenLine> heard;
            refreshes = 0;
            for (int second = 0; second < 7200; ++second) {
                while (heard.size() < call.size() && call[heard.size()].at <= second)
                    heard.append(call[heard.size()]);
                if (rule.decide(second, heard)) {
                    rule.started(second, heard);
                    ++refreshes;
                }
            }
        }
        ours.push_back(BenchFigures::threadCpuMs() - start);

        start = BenchFigures::threadCpuMs();
        for (int r = 0; r < repeats; ++r) {
            QVector<SpokenLine> heard;
            words = 0;
            double runStart = 0, runEnd = 0;
            for (int second = 0; second < 7200; ++second) {
                const qsizetype before = heard.size();
                while (heard.size() < call.size() && call[heard.size()].at <= second)
                    heard.append(call[heard.size()]);
                for (qsizetype i = before; i < heard.size(); ++i)
                    words += QuestionRefreshRule::wordCount(heard[i].text);
                qsizetype last = heard.size() - 1;
                while (last >= 0 && heard[last].speaker != SpokenLine::Speaker::them)
                    --last;
                if (last < 0)
                    continue;
                runEnd = heard[last].end.value_or(heard[last].at);
                while (last > 0 && heard[last - 1].speaker == SpokenLine::Speaker::them) {
                    --last;
                    runEnd = std::max(runEnd, heard[last].end.value_or(heard[last].at));
                }
                runStart = heard[last].at;
            }
            words += qsizetype(runStart + runEnd) & 1;
        }
        floor.push_back(BenchFigures::threadCpuMs() - start);
    }
    const double oursMs = BenchFigures::median(ours), floorMs = BenchFigures::median(floor);
    std::printf("a tick a second through a two-hour call: 7,200 ticks, %lld lines, %d refreshes (%lld words)\n",
                qint64(call.size()), refreshes, qint64(words));
    verdict.atMost("call-question ticks: against a plain scan", oursMs / floorMs, 1.5);
    std::printf("    %.2f ms against %.2f ms of processor time, %d calls each\n", oursMs, floorMs, repeats);
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = BenchFigures::quickMode(argc, argv) ? 3 : 15;
    BenchFigures::Verdict verdict;
    tickEverySecond(verdict, rounds);
    return verdict.exitCode();
}
