#pragma once

#include "AI/Backends/ConnectHelpCatalog.h"
#include "AI/Setup/AISetupController.h"
#include "AI/Setup/CLIInstaller.h"
#include "Net/HTTPTransport.h"
#include "Platform/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QUrl>
#include <exception>
#include <functional>
#include <optional>

// The ChatGPT option's three steps: installing the connector, its sign-in in the browser (the connector's
// "login" child, watched on the clock until it reports signed in, 900 seconds at most), and one test question
// through the AI service switched to it. Its state is what the step views read through the controller.
// Thread: main thread. Failure: every failure ends in the controller's `fail`; nothing throws.
class ChatGPTRoute : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds signInLimit{900};
    using NetworkWords = std::function<QString(const HTTPTransport::Failure &, const QString &who)>;

    explicit ChatGPTRoute(AISetupController &setup);

    void runInstall();
    void startSignIn();
    QFuture<void> checkSignInNow();
    void submitCode(const QString &code);
    void runChatGPTTest();
    // A new start of the steps forgets the last sign-in's page and code request.
    void reset();
    // The setup let go of what ran: no watch pass or download progress is left showing.
    void stopped();

    std::optional<AISetupController::Transfer> transfer() const { return m_transfer; }
    std::optional<QUrl> signInURL() const { return m_signInURL; }
    bool wantsCode() const { return m_wantsCode; }

    // The "Getting Started" window goes from a finished install straight on to the sign-in.
    void setSignInAfterInstall(bool on) { m_signInAfterInstall = on; }
    void setClock(Clock &clock) { m_clock = &clock; }
    void setHosts(CLIInstaller::Hosts hosts) { m_hosts = std::move(hosts); }
    // How a failed transfer is told; the key route's wording when the owner joins them.
    void setNetworkWords(NetworkWords words) { m_networkWords = std::move(words); }

    static QString installWords(const std::exception_ptr &error, const NetworkWords &networkWords = {});
    static QString plainChatGPTFailure(const QString &message, const std::optional<ConnectHelp::Messages> &messages);

Q_SIGNALS:
    void transferChanged();
    void signInChanged(); // signInURL or wantsCode

private:
    void watch(int generation, QDateTime deadline, std::optional<ConnectHelp::Messages> messages);
    void watched(int generation, QDateTime deadline, std::optional<ConnectHelp::Messages> messages,
                 const QString &output, bool ended, const ClaudeCLI::Status &status);
    void endSignIn();
    void setTransfer(const std::optional<AISetupController::Transfer> &transfer);
    void setSignInURL(const std::optional<QUrl> &url);
    void setWantsCode(bool wants);
    std::optional<ConnectHelp::Messages> messages() const;

    AISetupController &m_setup;
    Clock *m_clock = &Clock::system();
    CLIInstaller::Hosts m_hosts;
    NetworkWords m_networkWords;
    bool m_signInAfterInstall = false;
    std::optional<AISetupController::Transfer> m_transfer;
    std::optional<QUrl> m_signInURL;
    bool m_wantsCode = false;
    // The sign-in's output when the last code was sent: only what came after it may ask again.
    QString m_outputAtCode;
    ScheduledCall m_nextPass;
    QElapsedTimer m_installStarted;
};
