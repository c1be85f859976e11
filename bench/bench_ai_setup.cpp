// AI setup's costs beside their floors. Checking a published connect-help catalog: reading it strictly,
// naming its first problem, laying it over the built-in one and cleaning it, against parsing the same bytes
// as plain JSON, since a catalog is read at every start and every time the setup opens.
#include "AI/Backends/ConnectHelpCatalog.h"
#include "BenchFigures.h"

#include <QJsonDocument>

namespace {

constexpr int rounds = 7;

// The median over `rounds` of the time `work` takes `times` times, in ms.
template <typename Work>
double medianMs(int times, Work work)
{
    std::vector<double> timings;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < times; ++i)
            work();
        timings.push_back(BenchFigures::msSince(clock));
    }
    return BenchFigures::median(timings);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int times = BenchFigures::quickMode(argc, argv) ? 100 : 1000;
    BenchFigures::Verdict verdict;

    const QByteArray bytes = QJsonDocument(ConnectHelp::toJson(ConnectHelp::bundled())).toJson();
    qint64 sink = 0;
    const double floorMs = medianMs(times, [&] { sink += QJsonDocument::fromJson(bytes).object().size(); });
    const double checkMs = medianMs(times, [&] {
        const ConnectHelp::Catalog published = ConnectHelp::fromJson(bytes);
        sink += ConnectHelp::problem(published).has_value();
        sink += published.merged(ConnectHelp::bundled()).sanitized().providers.size();
    });
    std::printf("the built-in catalog as JSON, %lld bytes, %d times (checksum %lld)\n", qint64(bytes.size()), times,
                sink);
    std::printf("  read, problem, merged and sanitized %.1f ms; QJsonDocument::fromJson %.1f ms\n", checkMs, floorMs);
    verdict.atMost("catalog checks / QJsonDocument::fromJson", checkMs / floorMs, 3.0);
    return verdict.exitCode();
}
