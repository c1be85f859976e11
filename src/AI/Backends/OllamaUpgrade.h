#pragma once

#include "AI/Backends/ConnectHelpCatalog.h"
#include "Net/HTTPTransport.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class Prefs;

// Offers a better Ollama model for this machine and downloads it through the server's pull endpoint, with
// progress; a finished download makes it the Ollama model of both tiers. The application model owns one.
// The line streamer and the memory size are passed in, so tests feed the pull's lines themselves.
// Thread: main (the streamer's line handler may run on any thread; it only touches a locked box).
// Failure: nothing throws; a failed pull ends `failed` with its sentence, a bad tag or server address does nothing.
class OllamaUpgrade : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Case { idle, downloading, done, failed };
        Case kind = Case::idle;
        // The sentence shown for `done` and `failed`.
        QString text;
        bool operator==(const State &) const = default;
    };

    using LineHandler = std::function<void(const QByteArray &line)>;
    // Sends the request, hands each line of the reply body to the handler in order and gives the HTTP
    // status; the future fails when no reply came and is cancelled to stop the transfer.
    using StreamLines = std::function<QFuture<int>(const HTTPRequest &request, LineHandler onLine)>;
    using MemoryBytes = std::function<quint64()>;

    OllamaUpgrade(Prefs &prefs, StreamLines streamLines, MemoryBytes memoryBytes = physicalMemory,
                  QObject *parent = nullptr);
    ~OllamaUpgrade() override;

    // This machine's physical memory in bytes.
    static quint64 physicalMemory();
    // The line streamer over a transport: the reply's body cut into lines as it streams.
    static StreamLines linesOver(HTTPTransport &transport);

    State state() const { return m_state; }
    double fraction() const { return m_fraction; }

    // The tier to offer in place of the Ollama main model, from the catalog in use; none when it is fine.
    std::optional<ConnectHelp::MemoryTier> suggestion() const;

    // Starts pulling the tier's model; ignored while a pull runs.
    void download(const ConnectHelp::MemoryTier &tier);
    // Stops the running pull; it ends `idle`.
    void cancel();

Q_SIGNALS:
    void stateChanged(const OllamaUpgrade::State &state);
    void fractionChanged(double fraction);
    // A sentence for the application's status line.
    void statusMessage(const QString &message);
    // The Ollama models were changed: the AI service drops its sessions and probes again.
    void providerSettingsChanged();

private:
    struct Box;

    // Stops the current pull's lines from reaching this object.
    void detachBox();
    void setState(State state);
    void setFraction(double fraction);
    void finish(const QFuture<int> &pull, const std::shared_ptr<Box> &box, const QString &model);

    Prefs &m_prefs;
    StreamLines m_streamLines;
    MemoryBytes m_memoryBytes;
    State m_state;
    double m_fraction = 0;
    std::shared_ptr<Box> m_box;
    QFutureWatcher<int> *m_watcher = nullptr;
};
