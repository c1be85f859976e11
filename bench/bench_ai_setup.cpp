// AI setup's costs beside their floors. Checking a published connect-help catalog: reading it strictly,
// naming its first problem, laying it over the built-in one and cleaning it, against parsing the same bytes
// as plain JSON, since a catalog is read at every start and every time the setup opens.
#include "AI/Backends/ConnectHelpCatalog.h"
#include "AI/Setup/SetupServices.h"
#include "BenchFigures.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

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

    digestRow(BenchFigures::quickMode(argc, argv), verdict);
    return verdict.exitCode();
}
