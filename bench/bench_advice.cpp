// The advice rules on large pages and long answers, each against the least work the same job needs, timed in
// the same run: merging a clean section into a long page whose first source line recurs, finding the source
// lines of many findings, and cutting a long streamed answer into objects. Both sides run on this one thread,
// round for round in turn, and are timed by the thread's processor clock: on a busy machine a round of a few
// milliseconds that loses the processor for a time slice would otherwise count the slice as work, on
// whichever side the scheduler happened to pick.
#include "Advice/AdviceRules.h"
#include "Advice/JSONObjectStream.h"
#include "Advice/PolishedMerge.h"
#include "BenchFigures.h"

#include <QJsonDocument>
#include <QSet>

#include <cstdio>
#include <memory>

namespace {

BenchFigures::Verdict verdict;

struct Medians {
    double ours = 0;
    double floor = 0;
};

// The median processor time of `rounds` runs of each side, in milliseconds, the two taking turns.
template <typename Ours, typename Floor>
Medians medianMs(int rounds, Ours &&ours, Floor &&floor)
{
    std::vector<double> oursTimes, floorTimes;
    const auto timed = [](auto &work, std::vector<double> &into) {
        const double start = BenchFigures::threadCpuMs();
        work();
        into.push_back(BenchFigures::threadCpuMs() - start);
    };
    for (int i = 0; i < rounds; ++i) {
        timed(ours, oursTimes);
        timed(floor, floorTimes);
    }
    return {BenchFigures::median(oursTimes), BenchFigures::median(floorTimes)};
}

void ratio(const char *what, const Medians &times, double target)
{
    verdict.atMost(what, times.ours / times.floor, target);
    std::printf("    %.2f ms against %.2f ms on the processor\n", times.ours, times.floor);
}

// A vocabulary of a few hundred made-up words, as varied as a page's.
QString word(quint32 n)
{
    static const char *syllables[] = {"ba", "ker", "lo", "mi", "nus", "tra", "vel", "po", "ri", "sen", "da", "qu",
                                      "fi", "gor", "wen", "zo", "ha", "ple", "dro", "tes"};
    n %= 400;
    return QString::fromLatin1(syllables[n % 20]) + QString::fromLatin1(syllables[(n / 20) % 20]) +
           QString::fromLatin1(syllables[(n * 7) % 20]);
}

// A line of prose that differs from its neighbours.
QString proseLine(int i)
{
    QString line;
    quint32 state = quint32(i) * 2654435761u + 17;
    for (int w = 0; w < 10; ++w) {
        state = state * 1664525u + 1013904223u;
        line += (w ? u" "_qs : QString()) + word(state >> 16);
    }
    return line;
}

void mergeIntoALongPage(int rounds)
{
    const int lineCount = 20000;
    QStringList lines;
    for (int i = 0; i < lineCount; ++i)
        lines << (i % 10 == 0 ? QStringLiteral("- [ ] follow up") : proseLine(i));
    const QString page = lines.join(u'\n') + u'\n';
    const PolishedSection section{QStringLiteral("S1"), QStringLiteral("Follow-ups"),
                                  QStringLiteral("- Follow up with Acme on the budget\n- Book the review"),
                                  {QStringLiteral("- [ ] follow up"), proseLine(15001), proseLine(15002), QStringLiteral("follow up")},
                                  false};
    qsizetype size = 0;
    const QSet<QString> wanted(section.source.cbegin(), section.source.cend());
    qsizetype found = 0;
    const Medians times = medianMs(
        rounds, [&] { size += PolishedMerge::apply(section, page).size(); },
        [&] {
            for (const QString &line : page.split(u'\n'))
                found += wanted.contains(line) ? 1 : 0;
        });
    std::printf("merge of one clean section into a %d-line page (%lld chars out, %lld lines looked up)\n", lineCount,
                qint64(size / rounds), qint64(found / rounds));
    ratio("merge: against splitting and one lookup per line", times, 3);
}

void sourceLinesOfFindings(int rounds)
{
    const int lineCount = 5000;
    QStringList lines;
    for (int i = 0; i < lineCount; ++i)
        lines << (i % 3 == 0 ? u"- "_qs + proseLine(i) : proseLine(i));
    const QString body = lines.join(u'\n');
    struct Finding {
        QString text;
        QString quote;
    };
    QList<Finding> findings;
    for (int f = 0; f < 150; ++f) {
        const int at = (f * 331) % (lineCount - 1);
        const QString line = proseLine(at);
        if (f % 10 < 7) // the page's own words, in other case
            findings.append({u"About "_qs + line.mid(8, 20), line.mid(8, 30).toUpper()});
        else if (f % 10 < 9) // two lines quoted as one
            findings.append({u"Both lines"_qs, line + u" " + proseLine(at + 1)});
        else // a paraphrase the page does not hold
            findings.append({u"The "_qs + word(quint32(f)) + u" " + word(quint32(f) * 3) + u" question", u"something else said about it"_qs});
    }
    qsizetype found = 0;
    qsizetype floorFound = 0;
    const Medians times = medianMs(
        rounds,
        [&] {
            const AdviceRules::PageLines page(body);
            for (const Finding &f : std::as_const(findings))
                found += page.source(f.text, f.quote) ? 1 : 0;
        },
        [&] {
            QStringList normalizedLines;
            for (const QString &line : body.split(u'\n'))
                normalizedLines.append(AdviceRules::normalized(line));
            for (const Finding &f : std::as_const(findings)) {
                const QString quote = AdviceRules::normalized(f.quote);
                for (const QString &line : std::as_const(normalizedLines))
                    if (line.contains(quote)) {
                        ++floorFound;
                        break;
                    }
            }
        });
    std::printf("source lines of %lld findings in a %d-line page (%lld found, %lld by quote alone)\n",
                qint64(findings.size()), lineCount, qint64(found / rounds), qint64(floorFound / rounds));
    ratio("source lines: against normalising and one quote search", times, 3);
}

void splitALongAnswer(int rounds)
{
    // JSON Lines as the advice exchange gets them, and one whole answer whose lists stream item by item.
    QString answer = QStringLiteral("Here is the advice:\n```json\n");
    int n = 0;
    while (answer.size() < 1800 * 1024) {
        answer += QStringLiteral("{\"point\":{\"kind\":\"gap\",\"text\":\"%1 \\\"needs\\\" an owner {%2}\",\"quote\":\"%1\"}}\n")
                      .arg(proseLine(n), QString::number(n));
        answer += QStringLiteral("{\"checklist\":{\"item\":\"Decisions recorded\",\"present\":%1,\"note\":\"[%2]\"}}\n")
                      .arg(n % 2 ? u"true"_qs : u"false"_qs, proseLine(n + 1));
        ++n;
    }
    answer += QStringLiteral("```\n{\"read\":\"The whole answer\",\"points\":[");
    for (int i = 0; answer.size() < 2048 * 1024; ++i)
        answer += QStringLiteral("%1{\"kind\":\"action\",\"text\":\"%2\",\"owner\":\"Anna\"}").arg(i ? u","_qs : QString(), proseLine(i));
    answer += QStringLiteral("],\"mode\":\"sales\",\"questions\":[\"Who signs?\"]}\nDone.");

    const auto splitter = [] {
        return std::make_unique<JSONObjectStream>(
            JSONObjectStream::Unwrap{{u"points"_qs, u"point"_qs}, {u"elements"_qs, u"element"_qs},
                                     {u"checklist"_qs, u"checklist"_qs}, {u"entities"_qs, u"entity"_qs}},
            QSet<QString>{u"read"_qs});
    };
    QStringList objects;
    qsizetype parsed = 0;
    // Each round's floor parses what the same round's split gave.
    const Medians times = medianMs(
        rounds,
        [&] {
            const auto split = splitter();
            QStringList out;
            for (qsizetype at = 0; at < answer.size(); at += 20) {
                split->append(QStringView(answer).mid(at, 20));
                out += split->takeObjects();
            }
            out += split->takeObjects(answer);
            objects = out;
        },
        [&] {
            for (const QString &object : std::as_const(objects))
                parsed += QJsonDocument::fromJson(object.toUtf8()).isObject() ? 1 : 0;
        });
    std::printf("a %lld-character answer in 20-character pieces: %lld objects (%lld parsed)\n", qint64(answer.size()),
                qint64(objects.size()), qint64(parsed / rounds));
    ratio("splitter: against parsing its objects once", times, 2);
}

} // namespace

// `--only merge|source|split` runs one figure, for a profiler.
int main(int argc, char **argv)
{
    const int rounds = BenchFigures::quickMode(argc, argv) ? 3 : 9;
    const QByteArray only = argc == 3 && qstrcmp(argv[1], "--only") == 0 ? QByteArray(argv[2]) : QByteArray();
    if (only.isEmpty() || only == "merge")
        mergeIntoALongPage(rounds);
    if (only.isEmpty() || only == "source")
        sourceLinesOfFindings(rounds);
    if (only.isEmpty() || only == "split")
        splitALongAnswer(rounds);
    return verdict.exitCode();
}
