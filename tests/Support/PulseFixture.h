#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// A private sound server for one test: `pulseaudio -n` in its own runtime folder with the native protocol,
// the null sinks "call_out" (the default output), "mic_in" and "spare_out", and "fake_mic" remapped from
// "mic_in.monitor" as the default source, so what is played into "mic_in" is what the microphone hears.
// This process's clients reach it through PULSE_SERVER while the fixture lives; the server is killed at the end.
// Use: `PulseFixture pulse; if (!pulse.running()) QSKIP(qPrintable(pulse.why()));`
class PulseFixture {
public:
    PulseFixture()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
            m_why = QStringLiteral("pulseaudio is not installed");
            return;
        }
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        QFile script(m_dir.filePath(QStringLiteral("server.pa")));
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                    "load-module module-null-sink sink_name=call_out\n"
                                    "load-module module-null-sink sink_name=mic_in\n"
                                    "load-module module-null-sink sink_name=spare_out\n"
                                    "load-module module-remap-source source_name=fake_mic master=mic_in.monitor\n"
                                    "set-default-source fake_mic\n"
                                    "set-default-sink call_out\n")
                         .arg(socket)
                         .toUtf8());
        script.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.remove(QStringLiteral("PULSE_SERVER"));
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("--system=no"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"), QStringLiteral("-n"),
                        QStringLiteral("-F"), script.fileName()});
        if (!m_server.waitForStarted(10000)) {
            m_why = QStringLiteral("pulseaudio did not start");
            return;
        }
        m_address = QStringLiteral("unix:") + socket;
        m_previous = qgetenv("PULSE_SERVER");
        m_hadPrevious = qEnvironmentVariableIsSet("PULSE_SERVER");
        qputenv("PULSE_SERVER", m_address.toUtf8());
        // Ready once it answers; each try is a round trip, never a fixed wait.
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && m_server.state() == QProcess::Running) {
            QProcess info;
            info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            if (info.waitForFinished(5000) && info.exitCode() == 0) {
                m_running = true;
                return;
            }
            m_server.waitForReadyRead(100); // returns as soon as the server says anything
        }
        m_why = QStringLiteral("pulseaudio did not answer: ") + QString::fromUtf8(m_server.readAll());
    }

    ~PulseFixture()
    {
        for (QProcess *player : std::as_const(m_players)) {
            player->kill();
            player->waitForFinished();
            delete player;
        }
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished();
        }
        if (m_hadPrevious)
            qputenv("PULSE_SERVER", m_previous);
        else if (!m_address.isEmpty())
            qunsetenv("PULSE_SERVER");
    }

    bool running() const { return m_running; }
    QString why() const { return m_why; }

    // pactl's answer, or a failing test.
    QString pactl(const QStringList &arguments) const
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // A tone file made with sox: `seconds` of a sine at `hertz`, 48 kHz stereo.
    QString tone(double hertz, double seconds) const { return tone(QString::number(hertz), seconds); }

    // The same for sox's own frequency text: "440", or a sweep such as "200-900".
    QString tone(const QString &frequency, double seconds) const
    {
        const QString path = m_dir.filePath(QStringLiteral("tone-%1-%2.wav").arg(frequency).arg(seconds));
        QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                                  QStringLiteral("-c"), QStringLiteral("2"), path, QStringLiteral("synth"),
                                                  QString::number(seconds), QStringLiteral("sine"), frequency,
                                                  QStringLiteral("vol"), QStringLiteral("0.5")});
        return path;
    }

    // Starts playing a file into a sink; the fixture ends the player at the latest.
    QProcess *play(const QString &file, const QString &sink)
    {
        auto *player = new QProcess;
        player->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, file});
        player->waitForStarted();
        m_players.append(player);
        return player;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_address;
    QByteArray m_previous;
    bool m_hadPrevious = false;
    bool m_running = false;
    QString m_why;
    QList<QProcess *> m_players;
};
