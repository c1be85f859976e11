// Transcripts on this computer against pocketsphinx's own program on the same sound, in one run: rust-book
// sentences said by flite in two voices, transcribed a minute at a time (as the recorder's chunks are) and live
// on two sides, each compared with `pocketsphinx_continuous -infile` on the whole as one file. Error is the word
// error rate against the sentences; time is CPU time, which a busy machine stretches less than the clock.
// `--sentences N` (default 200); `--quick` for 20.
#include "BenchFigures.h"
#include "Media/Speech/DeviceLiveSpeech.h"
#include "Media/Speech/DeviceSpeech.h"
#include "Platform/Clock.h"

#include <QDirIterator>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        std::exit(2);
    }
    return process.readAllStandardOutput();
}

QStringList words(const QString &text)
{
    QString plain = text.toLower();
    plain.replace(QRegularExpression(QStringLiteral("[^a-z' ]")), QStringLiteral(" "));
    return plain.split(u' ', Qt::SkipEmptyParts);
}

// Plain prose sentences of six to eighteen words, outside code.
QStringList sentences(const QString &book, int wanted)
{
    QStringList found;
    QStringList files;
    for (QDirIterator it(book, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    files.sort();
    const QRegularExpression sentence(QStringLiteral("[A-Z][A-Za-z ,']+[a-z]\\."));
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool inCode = false;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.startsWith(QStringLiteral("```")))
                inCode = !inCode;
            if (inCode || line.startsWith(u'#') || line.startsWith(u'<') || line.startsWith(u'|'))
                continue;
            for (auto match = sentence.globalMatch(line); match.hasNext();) {
                const QString text = match.next().captured();
                const qsizetype count = words(text).size();
                if (count >= 6 && count <= 18)
                    found << text;
                if (found.size() == wanted)
                    return found;
            }
        }
    }
    return found;
}

// Word error rate: the edit distance between the word lists over the reference's length.
double wordError(const QStringList &reference, const QStringList &heard)
{
    std::vector<int> row(heard.size() + 1);
    for (qsizetype j = 0; j <= heard.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return reference.isEmpty() ? 0 : double(row[heard.size()]) / double(reference.size());
}

double childrenCpuMs()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Figures {
    double error = 0;
    double cpuMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = BenchFigures::quickMode(argc, argv) ? 20 : 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--sentences") == 0)
            count = std::atoi(argv[i + 1]);
    const QString book = QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/rust-book");
    const QStringList said = sentences(book, count);
    if (said.size() < count) {
        std::fprintf(stderr, "the rust-book corpus at %s gives %lld sentences\n", qPrintable(book),
                     qlonglong(said.size()));
        return 2;
    }
    QTemporaryDir dir;
    const QDir work(dir.path());
    const QStringList wav{"-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer"};
    const QString gap = work.filePath(QStringLiteral("gap.wav"));
    run(QStringLiteral("sox"), QStringList{"-n"} + wav + QStringList{gap, "synth", "0.6", "whitenoise", "vol", "0.002"});
    QStringList whole{gap};
    QStringList sides[2] = {{gap}, {gap}}; // slt on the microphone, rms on the call
    QStringList reference;
    for (int i = 0; i < count; ++i) {
        const QString raw = work.filePath(QStringLiteral("s%1-raw.wav").arg(i));
        const QString piece = work.filePath(QStringLiteral("s%1.wav").arg(i));
        run(QStringLiteral("flite"), {"-voice", i % 2 ? "rms" : "slt", "-t", said[i], "-o", raw});
        run(QStringLiteral("sox"), QStringList{raw} + wav + QStringList{piece});
        whole << piece << gap;
        sides[i % 2] << piece << gap;
        reference << words(said[i]);
    }
    const QString all = work.filePath(QStringLiteral("all.wav"));
    run(QStringLiteral("sox"), whole + QStringList{all});
    const QString mic = work.filePath(QStringLiteral("mic.wav"));
    const QString call = work.filePath(QStringLiteral("call.wav"));
    run(QStringLiteral("sox"), sides[0] + QStringList{mic});
    run(QStringLiteral("sox"), sides[1] + QStringList{call});
    // The recorder's chunks: a minute each, AAC at 32 kHz mono.
    run(QStringLiteral("sox"), {all, work.filePath(QStringLiteral("minute.wav")), "trim", "0", "60", ":", "newfile",
                                ":", "restart"});
    QStringList chunks;
    for (int n = 1; QFile::exists(work.filePath(QStringLiteral("minute%1.wav").arg(n, 3, 10, QLatin1Char('0')))); ++n) {
        const QString chunk = work.filePath(QStringLiteral("mic-%1.m4a").arg(n - 1));
        run(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-i",
                                       work.filePath(QStringLiteral("minute%1.wav").arg(n, 3, 10, QLatin1Char('0'))),
                                       "-c:a", "aac", "-ar", "32000", "-ac", "1", "-b:a", "48k", chunk});
        chunks << chunk;
    }
    const double audioSeconds = run(QStringLiteral("soxi"), {"-D", all}).trimmed().toDouble();
    std::printf("%d sentences, %.0f s of speech, %lld chunks\n", count, audioSeconds, qlonglong(chunks.size()));

    Figures floor;
    {
        const double before = childrenCpuMs();
        const QByteArray out = run(QStringLiteral("pocketsphinx_continuous"), {"-infile", all, "-logfn", "/dev/null"});
        floor.cpuMs = childrenCpuMs() - before;
        floor.error = wordError(reference, words(QString::fromUtf8(out)));
    }

    Figures chunked;
    {
        const double before = BenchFigures::processCpuMs();
        DeviceSpeech speech;
        speech.prepare().waitForFinished();
        QStringList heard;
        for (const QString &chunk : chunks) {
            for (const SpeechSegment &segment : speech.segments(chunk).result())
                heard << words(segment.text);
        }
        chunked.cpuMs = BenchFigures::processCpuMs() - before;
        chunked.error = wordError(reference, heard);
    }

    Figures live;
    {
        const QByteArray sound[2] = {run(QStringLiteral("sox"), {mic, "-t", "raw", "-r", "48000", "-c", "2", "-e",
                                                                 "floating-point", "-b", "32", "-"}),
                                     run(QStringLiteral("sox"), {call, "-t", "raw", "-r", "48000", "-c", "2", "-e",
                                                                 "floating-point", "-b", "32", "-"})};
        const double before = BenchFigures::processCpuMs();
        DeviceLiveSpeech transcriber(SpeechModel::installed(), Clock::system());
        QMutex lock;
        QVector<SpokenLine> phrases;
        transcriber.onPhrase = [&](SpokenLine line) {
            QMutexLocker locker(&lock);
            phrases << line;
        };
        const QDateTime origin = QDateTime::currentDateTimeUtc();
        transcriber.start(origin).waitForFinished();
        const qsizetype piece = 48000 / 10 * 2 * 4;
        for (int side = 0; side < 2; ++side) {
            for (qsizetype at = 0; at < sound[side].size(); at += piece)
                transcriber.feed({PcmBuffer::SampleFormat::f32, 48000, 2, sound[side].mid(at, piece)},
                                 side ? SpokenLine::Speaker::them : SpokenLine::Speaker::you);
        }
        transcriber.finish().waitForFinished();
        live.cpuMs = BenchFigures::processCpuMs() - before;
        // Each side's phrases in their order, the microphone's sentences and the call's interleaved as said.
        QStringList heard[2];
        for (const SpokenLine &line : phrases)
            heard[line.speaker == SpokenLine::Speaker::them ? 1 : 0] << words(line.text);
        QStringList saidBySide[2];
        for (int i = 0; i < count; ++i)
            saidBySide[i % 2] << words(said[i]);
        live.error = (wordError(saidBySide[0], heard[0]) * saidBySide[0].size()
                      + wordError(saidBySide[1], heard[1]) * saidBySide[1].size())
                     / std::max<qsizetype>(1, reference.size());
    }

    std::printf("%-44s %8s %10s\n", "", "error", "cpu s");
    std::printf("%-44s %7.1f%% %10.1f\n", "pocketsphinx_continuous -infile, one file", floor.error * 100,
                floor.cpuMs / 1e3);
    std::printf("%-44s %7.1f%% %10.1f\n", "segments, 60 s chunks", chunked.error * 100, chunked.cpuMs / 1e3);
    std::printf("%-44s %7.1f%% %10.1f\n", "live, both sides fed at once", live.error * 100, live.cpuMs / 1e3);
    BenchFigures::Verdict verdict;
    // A floor without a single error would make any error an infinite ratio: a tenth of a point is the least.
    const double floorError = std::max(floor.error, 0.001);
    verdict.atMost("segments' word error / floor's", chunked.error / floorError, 1.15);
    verdict.atMost("segments' CPU time / floor's", chunked.cpuMs / floor.cpuMs, 1.3);
    verdict.atMost("live decoding's CPU time / floor's", live.cpuMs / floor.cpuMs, 1.3);
    return verdict.exitCode();
}
