#pragma once

// The "Your AI" screen over a flow whose setup controller is the key rig's: an AI service of the test's own,
// one stub server on 127.0.0.1 for every key endpoint, a clipboard in memory and a recorder of what is opened.
// The build (store or direct, the on-device model) and the AI in use are the test's to set.

#include "AI/Onboarding/OnboardingController.h"
#include "AI/Service/AIDetector.h"
#include "AI/Service/YourAIs.h"
#include "AI/Setup/AISetupState.h"
#include "AI/Setup/KeyRig.h"
#include "App/Core/ThemePalette.h"
#include "UI/Onboarding/OnboardingAIScreenView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>

struct OnboardingAIRig {
    KeyRig keys;
    ThemePalette palette = ThemePalette::lightPalettes().first();
    bool appStore = false;
    bool builtInAvailable = false;
    // The AI in use as the flow sees it; none: the service's own.
    std::optional<AIProviderKind> provider;
    // Keeps the service's endpoint on the stub chosen and working, so that detection finds an AI set up.
    bool keepEndpoint = false;
    QList<AIProviderKind> ready;
    // Lets the setup look for AIs already here (a model server, stored keys), as the app's own does.
    bool findsAIs = false;
    int builtInActivations = 0;
    // Makes the flow's setup controller instead of the key rig, for a test that needs other services.
    std::function<std::unique_ptr<AISetupController>()> ownSetup;
    std::unique_ptr<OnboardingController> flow;
    std::unique_ptr<OnboardingAIScreen> screen;

    OnboardingController &makeFlow()
    {
        OnboardingController::Services s;
        s.prefs = &keys.f.prefs;
        s.appStore = appStore;
        s.builtInAvailable = builtInAvailable;
        s.provider = [this] { return provider ? provider : std::optional(keys.f.claude->provider()); };
        s.activateBuiltIn = [this] { ++builtInActivations; };
        s.openURL = [this](const QUrl &url) { keys.opened.append(url); };
        s.makeSetup = [this](QObject *parent) {
            std::unique_ptr<AISetupController> made = ownSetup ? ownSetup() : keySetup();
            made->setParent(parent);
            return made.release();
        };
        flow = std::make_unique<OnboardingController>(std::move(s));
        return *flow;
    }
    AISetupController &setup() { return flow->ai(); }

    // The key rig's setup, with the back ends in `ready` answering as ready.
    std::unique_ptr<AISetupController> keySetup()
    {
        KeyRig &k = keys;
        k.make(); // clears the endpoint settings and puts Ollama where no server answers
        k.setup.reset();
        if (keepEndpoint)
            ServiceFixture::chooseEndpoint(k.f.prefs, k.f.endpoint);
        SetupServices s;
        s.http = k.holdReplies ? static_cast<HTTPTransport *>(&k.held) : &k.f.transport;
        s.pasteboard = k.board;
        s.open = [&k](const QUrl &url) { k.opened.append(url); };
        s.check = [this](AIProviderKind kind) {
            return QtFuture::makeReadyFuture(ready.contains(kind) ? ClaudeCLI::Status(ClaudeCLI::Ready{})
                                                                  : ClaudeCLI::Status(ClaudeCLI::NotInstalled{}));
        };
        s.home = k.f.dir.path();
        if (findsAIs) {
            s.suggestions = [&k] {
                auto detector = std::make_shared<AIDetector>(k.f.claude->probe(), k.f.prefs, k.f.aiKeys);
                return detector->suggestions(YourAIs(k.f.prefs, k.f.aiKeys))
                    .then([detector](const QList<AIConnection> &found) { return found; });
            };
        }
        SetupHosts stub;
        stub.tavily = k.server.base();
        for (const OpenAIPreset &preset : OpenAIPreset::all())
            if (preset.id != QLatin1String("custom"))
                stub.presetBases.insert(preset.id, k.server.base().toString() + QStringLiteral("/v1"));
        auto made = std::make_unique<AISetupController>(k.f.prefs, k.f.aiKeys, s, nullptr, stub);
        made->setService(k.f.claude.get());
        return made;
    }

    // The screen shown at a size the Getting Started window gives it; `claude` false: the AI service is gone.
    OnboardingAIScreen &show(bool claude = true)
    {
        if (!flow)
            makeFlow();
        screen = std::make_unique<OnboardingAIScreen>(
            *flow, OnboardingAIPeers{keys.f.prefs, palette, claude ? keys.f.claude.get() : nullptr, {}});
        screen->resize(900, 700);
        screen->show();
        screen->activateWindow();
        if (!QTest::qWaitForWindowExposed(screen.get()))
            qWarning("the screen was never exposed");
        return *screen;
    }

    // Lets the old page go, as the event loop would between two paints.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    template <class T = QWidget>
    T *find(const QString &name) const
    {
        return screen->findChild<T *>(name);
    }
    // A widget of that name that the user can see now.
    template <class T = QWidget>
    T *shown(const QString &name) const
    {
        for (T *widget : screen->findChildren<T *>(name))
            if (widget->isVisibleTo(screen.get()))
                return widget;
        return nullptr;
    }
    QString text(const QString &name) const
    {
        QLabel *label = shown<QLabel>(name);
        return label ? label->text() : QString();
    }
    // The accessible names of the visible choice tiles, row by row.
    QStringList tileNames() const
    {
        QStringList names;
        QList<QWidget *> tiles;
        for (QAbstractButton *button : screen->findChildren<QAbstractButton *>())
            if (button->objectName().startsWith(QLatin1String("tile-")) && button->isVisibleTo(screen.get()))
                tiles.append(button);
        std::sort(tiles.begin(), tiles.end(), [](QWidget *a, QWidget *b) {
            const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        for (QWidget *tile : tiles)
            names.append(tile->accessibleName());
        return names;
    }
    // Runs the setup's detection and waits for it to end.
    void detect()
    {
        QFuture<void> started = setup().start();
        if (!QTest::qWaitFor([&] { return started.isFinished(); }, 10000))
            qWarning("the setup's start never ended");
    }
};
