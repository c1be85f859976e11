#pragma once

#include "AI/Backends/PullProgress.h"
#include "AI/Setup/AISetupController.h"
#include "Platform/Clock.h"
#include "Net/HTTPTransport.h"
#include "Platform/OffThread.h"

#include <QDateTime>
#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

class Prefs;

// The local Ollama route of the setup: waits for the server to answer, downloads the recommended model with
// live progress (a broken download pauses, and resuming counts only the bytes still missing, since the server
// carries on where it stopped), and asks the model a test question before the AI service is switched to it.
// It keeps the download's figures and acts on its controller's state, whose generation drops late results.
// Thread: main thread; only the download's line handler runs on the stream reader's thread, and it touches
// nothing but a locked box. Failure: nothing throws; failures become the controller's `problem` through `fail`,
// an interrupted download its notice.
class OllamaRoute : public QObject {
    Q_OBJECT
public:
    using Transfer = AISetupController::Transfer;

    explicit OllamaRoute(AISetupController &setup);
    ~OllamaRoute() override;

    // The server's address from the settings with `path` appended; none when the setting isn't a web address.
    static std::optional<QUrl> endpoint(Prefs &prefs, const QString &path);

    // (Re)starts waiting for the server while the current step is one that waits for it.
    void startPolling();
    void checkNow();
    void startPull();
    void useSmallerModel();
    void runTest();
    // Ends the waiting and abandons the step work.
    void stop();
    // The steps start again: no figures kept, nothing paused.
    void reset();

    std::optional<Transfer> transfer() const { return m_transfer; }
    bool downloadPaused() const { return m_paused; }

    // What the server held when the route last asked, in its order.
    void setInstalled(const QStringList &models) { m_installed = models; }
    // The model the server already holds that the "model" step offers before any download: the first one it
    // listed; none while a download is paused or under way, or when it holds none.
    std::optional<QString> installedOffer() const;
    // Tests and then uses the offered model: nothing is downloaded.
    void useInstalled();

private:
    // The download's progress as the reader folds it in, shared with the GUI thread.
    struct Box {
        QMutex lock;
        PullProgress p;
        std::optional<qint64> base; // the first non-zero byte count seen in this download
        bool shown = true;          // false while an update for the GUI thread is on its way
    };
    // One download, for as long as it runs.
    struct Pull {
        int serial = 0;
        int generation = 0;
        std::shared_ptr<Box> box;
        QDateTime started;
        OllamaModelChoice model;
    };

    Clock &clock() const;
    bool stillWaiting(int generation, int round) const;
    void waitRound(int generation, int round);
    void found();
    void showProgress(int serial);
    void endPull(int serial, const QFuture<int> &pull);
    void endTest(int generation, const OllamaModelChoice &model, const QFuture<HTTPResponse> &reply);
    QString downloadingLabel() const;
    void setTransfer(const std::optional<Transfer> &transfer);
    void setPaused(bool paused);
    void pauseLabel();

    AISetupController &m_setup;
    OffThread::Lifeline m_lifeline{this};
    std::optional<Transfer> m_transfer;
    bool m_paused = false;
    int m_round = 0; // bumped to end the waiting loop
    ScheduledCall m_nextRound;
    std::optional<Pull> m_pull;
    int m_pullSerial = 0;
    QFuture<int> m_pullFuture;
    QFuture<HTTPResponse> m_testFuture;
    QStringList m_installed;
    // The model the test asks and the service is switched to, when it is not the recommended one.
    std::optional<OllamaModelChoice> m_chosen;
};
