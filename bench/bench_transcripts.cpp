// Transcripts on this computer against pocketsphinx's own program on the same sound, in one run: rust-book
// sentences said by flite in two voices, transcribed a minute at a time (as the recorder's chunks are) and live
// on two sides, each compared with `pocketsphinx_continuous -infile` on the same sound as one file. Error is the
// word error rate against the sentences; time is CPU time.
//
// "The same sound" is the very samples our side decodes, which is not flite's clean output: the chunks' AAC
// loses enough that the decoder searches a tenth more paths in them, so the program is given what our reading
// makes of each chunk (and what our converter makes of each side's buffers), joined into one file. Both
// programs use pocketsphinx's defaults and Debian's model, so they differ in the calls around the decoder only.
// And each side runs at the same time as its floor: CPU time on a busy machine stretches by a fifth from one
// minute to the next, which would swamp a comparison made one after the other.
// `--sentences N` (default 200); `--quick` for 20.
#include "AI/Recording/RecordingController.h"
#include "App/Editing/EditorSession.h"
#include "App/Shell/AppModel.h"
#include "BenchFigures.h"
#include "GapMeter.h"
#include "Media/Speech/DeviceLiveSpeech.h"
#include "Media/Speech/DeviceSpeech.h"
#include "Media/Speech/SpeechAudio.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "Storage/LibraryStore.h"
#include "Support/FakeAudioCapture.h"
#include "Support/FakeTranscribers.h"
#include "UI/Recording/TranscriptWindow.h"

#include <QApplication>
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

// 16 kHz mono samples as a WAV file pocketsphinx's program reads: its header is the plain 44 bytes it skips.
void writeWav(const QVector<qint16> &samples, const QDir &work, const QString &name)
{
    const QString raw = work.filePath(name + QStringLiteral(".raw"));
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char *>(samples.constData()), samples.size() * 2)
               != samples.size() * 2) {
        std::fprintf(stderr, "can't write %s\n", qPrintable(raw));
        std::exit(2);
    }
    file.close();
    run(QStringLiteral("sox"), {"-t", "raw", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", raw,
                                work.filePath(name + QStringLiteral(".wav"))});
}

// pocketsphinx's own program on one WAV file, running beside whatever the caller does until `finish`.
class Floor {
public:
    Floor(const QDir &work, const QString &name) : m_output(work.filePath(name + QStringLiteral(".txt")))
    {
        // To a file, not a pipe: nobody reads a pipe while our side runs, and a full one would stop the program.
        m_process.setStandardOutputFile(m_output);
        m_before = childrenCpuMs();
        m_process.start(QStringLiteral("pocketsphinx_continuous"),
                        {"-infile", work.filePath(name + QStringLiteral(".wav")), "-logfn", "/dev/null"});
    }

    Figures finish(const QStringList &reference)
    {
        if (!m_process.waitForFinished(-1) || m_process.exitStatus() != QProcess::NormalExit
            || m_process.exitCode() != 0) {
            std::fprintf(stderr, "pocketsphinx_continuous failed: %s\n", m_process.readAllStandardError().constData());
            std::exit(2);
        }
        Figures figures;
        figures.cpuMs = childrenCpuMs() - m_before;
        QFile out(m_output);
        out.open(QIODevice::ReadOnly);
        figures.error = wordError(reference, words(QString::fromUtf8(out.readAll())));
        return figures;
    }

private:
    QString m_output;
    QProcess m_process;
    double m_before = 0;
};

// The GUI thread's longest gap while the transcript window follows a long meeting in real time: a partial on
// each side every 100 ms, a settled phrase every 2 s, over two hours of lines already heard.
void guiWhileFollowing(bool quick, BenchFigures::Verdict &verdict)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Library"));
    LibraryStore store(root);
    store.ensureLibrary();
    const QString notebook =
        store.createFolder(QStringLiteral("Work"), root, FolderKind::notebook, std::nullopt, QStringLiteral("nb"));
    const QString section =
        store.createFolder(QStringLiteral("Calls"), notebook, FolderKind::section, std::nullopt, QStringLiteral("s1"));
    LibraryStore::NewPage page;
    page.id = QStringLiteral("p1");
    page.title = QStringLiteral("Weekly sync");
    store.createPage(page, section);
    Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
    prefs.set(QStringLiteral("recording.skipConsent"), true);
    AppModel model(root, nullptr, AppModelOptions{false, true}, prefs, Clock::system());
    model.editor().openPageByID(QStringLiteral("p1"));

    FakeLiveSpeech *live = nullptr;
    RecordingEffects effects;
    effects.makeCapture = [] { return std::make_unique<FakeAudioCapture>(); };
    effects.makeLive = [&live]() -> std::unique_ptr<LiveTranscribing> {
        auto made = std::make_unique<FakeLiveSpeech>();
        live = made.get();
        return made;
    };
    effects.transcriber = std::make_shared<FakeSpeech>();
    effects.openTranscriptWindow = [] {};
    effects.compose = [](const QStringList &, const QString &, bool) { return QtFuture::makeReadyFuture(); };
    effects.storeRoot = dir.filePath(QStringLiteral("Recordings"));
    RecordingController recorder(model, model.services(), effects);
    TranscriptWindow window(recorder, model.window());
    window.show();
    recorder.requestStart();
    const auto settle = [](const std::function<bool()> &done) {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    settle([&] { return recorder.manifest() && recorder.manifest()->liveFrom.has_value(); });
    const QString words = QStringLiteral("so the next thing on the list is the budget for the pilot and who owns it");
    const QStringList said = words.split(u' ');
    const auto phrase = [&](int n) { return said.mid(n % 7, 6 + n % 5).join(u' '); };
    // Two hours at a phrase every four seconds on each side.
    constexpr int heardBefore = 1800;
    for (int n = 0; n < heardBefore; ++n)
        live->say(n * 4.0, n % 2 ? SpokenLine::Speaker::them : SpokenLine::Speaker::you, phrase(n));
    settle([&] { return recorder.manifest()->live && recorder.manifest()->live->size() == heardBefore; });
    QCoreApplication::processEvents();

    GapMeters meters;
    meters.begin();
    QElapsedTimer running;
    running.start();
    const qint64 forMs = quick ? 3000 : 15000;
    int tick = 0;
    QTimer partials;
    partials.setTimerType(Qt::PreciseTimer);
    QObject::connect(&partials, &QTimer::timeout, [&] {
        ++tick;
        const double at = heardBefore * 4.0 + tick * 0.1;
        const int length = 1 + tick % 20;
        live->hear(SpokenLine::Speaker::them, said.mid(0, std::min<int>(length, said.size())).join(u' '));
        live->hear(SpokenLine::Speaker::you, said.mid(2, std::min<int>(length, said.size() - 2)).join(u' '));
        if (tick % 20 == 0)
            live->say(at, tick % 40 ? SpokenLine::Speaker::them : SpokenLine::Speaker::you, phrase(tick));
    });
    partials.start(100);
    settle([&] { return running.elapsed() >= forMs; });
    partials.stop();
    const GapMeters::Gaps gaps = meters.end();
    std::printf("transcript window following %d lines, partials every 100 ms for %lld s: longest gap GUI %.2f ms "
                "(%.2f ms less what the machine took), idle thread %.2f ms\n",
                heardBefore, qlonglong(forMs / 1000), gaps.own, gaps.ownBeyondMachine, gaps.idle);
    verdict.atMost("GUI thread's longest gap while the window follows, partials every 100 ms", gaps.ownBeyondMachine,
                   16.0, " ms");
    recorder.stopForQuit().waitForFinished();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchFigures::TimedApplicationOf<QApplication> app(argc, argv);
    BenchFigures::Verdict verdict;
    guiWhileFollowing(BenchFigures::quickMode(argc, argv), verdict);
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

    QVector<qint16> read;
    for (const QString &chunk : chunks)
        readSpeechAudio(chunk, [&](const qint16 *samples, qsizetype n) {
            read.append(QList<qint16>(samples, samples + n));
        });
    writeWav(read, work, QStringLiteral("chunks-read"));

    Floor chunksFloor(work, QStringLiteral("chunks-read"));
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
    const Figures floor = chunksFloor.finish(reference);

    // Each side's sound as the capture gives it, in tenths of a second.
    QVector<PcmBuffer> fed[2];
    for (int side = 0; side < 2; ++side) {
        const QByteArray sound = run(QStringLiteral("sox"), {side ? call : mic, "-t", "raw", "-r", "48000", "-c", "2",
                                                             "-e", "floating-point", "-b", "32", "-"});
        const qsizetype piece = 48000 / 10 * 2 * 4;
        for (qsizetype at = 0; at < sound.size(); at += piece)
            fed[side] << PcmBuffer{PcmBuffer::SampleFormat::f32, 48000, 2, sound.mid(at, piece)};
    }
    QStringList saidBySide[2];
    for (int i = 0; i < count; ++i)
        saidBySide[i % 2] << words(said[i]);
    QVector<qint16> converted;
    for (int side = 0; side < 2; ++side) {
        SpeechResampler resampler; // each side converts with its own, as the transcriber's do
        for (const PcmBuffer &buffer : fed[side])
            resampler.convert(buffer, converted);
    }
    writeWav(converted, work, QStringLiteral("sides-converted"));

    Floor sidesFloor(work, QStringLiteral("sides-converted"));
    Figures live;
    {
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
        for (int side = 0; side < 2; ++side) {
            for (const PcmBuffer &buffer : fed[side])
                transcriber.feed(buffer, side ? SpokenLine::Speaker::them : SpokenLine::Speaker::you);
        }
        transcriber.finish().waitForFinished();
        live.cpuMs = BenchFigures::processCpuMs() - before;
        // Each side's phrases in their order, the microphone's sentences and the call's interleaved as said.
        QStringList heard[2];
        for (const SpokenLine &line : phrases)
            heard[line.speaker == SpokenLine::Speaker::them ? 1 : 0] << words(line.text);
        live.error = (wordError(saidBySide[0], heard[0]) * saidBySide[0].size()
                      + wordError(saidBySide[1], heard[1]) * saidBySide[1].size())
                     / std::max<qsizetype>(1, reference.size());
    }
    const Figures liveFloor = sidesFloor.finish(saidBySide[0] + saidBySide[1]);

    std::printf("%-52s %8s %10s\n", "", "error", "cpu s");
    std::printf("%-52s %7.1f%% %10.1f\n", "pocketsphinx_continuous -infile, the chunks as read", floor.error * 100,
                floor.cpuMs / 1e3);
    std::printf("%-52s %7.1f%% %10.1f\n", "segments, 60 s chunks", chunked.error * 100, chunked.cpuMs / 1e3);
    std::printf("%-52s %7.1f%% %10.1f\n", "pocketsphinx_continuous -infile, the sides as fed", liveFloor.error * 100,
                liveFloor.cpuMs / 1e3);
    std::printf("%-52s %7.1f%% %10.1f\n", "live, both sides fed at once", live.error * 100, live.cpuMs / 1e3);
    // A floor without a single error would make any error an infinite ratio: a tenth of a point is the least.
    const double floorError = std::max(floor.error, 0.001);
    verdict.atMost("segments' word error / floor's", chunked.error / floorError, 1.15);
    verdict.atMost("segments' CPU time / floor's", chunked.cpuMs / floor.cpuMs, 1.3);
    verdict.atMost("live decoding's CPU time / floor's", live.cpuMs / liveFloor.cpuMs, 1.3);
    return verdict.exitCode();
}
