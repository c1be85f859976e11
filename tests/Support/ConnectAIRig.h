#pragma once

// The Connect-AI window registered as the application registers it, over a setup whose effects answer at
// once: no server answers, no local AI is found, nothing opens. The window's tests and its benchmark share it.

#include "AI/AIFeatures.h"
#include "AI/Service/AIService.h"
#include "AI/Setup/AISetupController.h"
#include "App/Core/WindowState.h"
#include "Net/HTTPTransport.h"
#include "Platform/Prefs.h"
#include "UI/AppWindows.h"
#include "UI/ConnectAI/ConnectAIViews.h"
#include "UI/ConnectAI/ConnectAIWindow.h"

#include <QPromise>

#include <functional>

namespace ConnectAIRig {

// Every request fails at once as though nothing listened.
class NoServer : public HTTPTransport {
public:
    QFuture<HTTPResponse> send(const HTTPRequest &) override
    {
        QPromise<HTTPResponse> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(
            HTTPTransport::Failure(HTTPTransport::Failure::Kind::cannotConnect, "No server.", QString())));
        promise.finish();
        return promise.future();
    }
};

// Every back end answers "not installed" unless `check` says otherwise; 16 GB of memory, ample disk.
inline SetupServices answeringAtOnce(HTTPTransport &http, const QString &home,
                                     std::function<QFuture<ClaudeCLI::Status>(AIProviderKind)> check = {})
{
    SetupServices s;
    s.http = &http;
    s.check = check ? std::move(check) : [](AIProviderKind) {
        return QtFuture::makeReadyFuture(ClaudeCLI::Status(ClaudeCLI::NotInstalled{}));
    };
    s.locate = [](AIProviderKind) -> std::optional<QString> { return std::nullopt; };
    s.suggestions = [] { return QtFuture::makeReadyFuture(QList<AIConnection>()); };
    s.memoryBytes = [] { return quint64(16) << 30; };
    s.freeDiskBytes = [] { return qint64(500'000'000'000); };
    s.open = [](const QUrl &) {};
    s.home = home;
    return s;
}

// Each opening of the window makes a new controller over `services()`.
inline void registerWindow(AppWindows &windows, Prefs &prefs, AIFeatures &ai, WindowState &window,
                           std::function<SetupServices()> services)
{
    windows.registerWindow(ConnectAIViews::sceneID, [&prefs, &ai, &window, services = std::move(services)] {
        auto *controller = new AISetupController(prefs, ai.service().aiKeys(), services());
        return new ConnectAIWindow(controller, window, {prefs, ai.service().aiKeys(), ai.service().claude(), {}});
    });
}

} // namespace ConnectAIRig
