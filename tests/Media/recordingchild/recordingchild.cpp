// Records both sides through the real capture, as the recorder does, into the folder given as its argument, in
// one-minute chunks on a manual clock: the first minute passes once a second and a half of sound was recorded,
// and the second chunk records in real time until the process is killed. Says "recording" once it records and
// "chunk <index>" as each chunk is handed over, so that the test knows the second chunk is open, and
// "advanced <ms>" with the monotonic clock's reading as the first minute is passed, where the second chunk
// begins (a busy machine hands the first over later than that).
#include "Media/LiveAudioCapture.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 3;
    ManualClock clock;
    LiveAudioCapture capture(clock);
    capture.onChunk = [](const RecordedChunk &chunk) { say("chunk " + QByteArray::number(chunk.index)); };
    QFutureWatcher<void> starting;
    QObject::connect(&starting, &QFutureWatcher<void>::finished, &app, [&] {
        try {
            starting.waitForFinished();
        } catch (const VeltError &error) {
            say("failed: " + error.sentence().toUtf8());
            QCoreApplication::exit(2);
            return;
        }
        say("recording");
        QTimer::singleShot(1500, &app, [&] {
            QElapsedTimer now;
            now.start();
            say("advanced " + QByteArray::number(now.msecsSinceReference()));
            clock.advance(std::chrono::minutes(1));
        });
    });
    starting.setFuture(capture.start(QString::fromLocal8Bit(argv[1]), 60));
    return app.exec();
}
