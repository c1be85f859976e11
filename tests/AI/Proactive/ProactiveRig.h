#pragma once

// The pass road as tests drive it: a small library whose page "p1" holds the test's text, the real AI service
// on a stub endpoint on 127.0.0.1 with scripted conversations (the advice ones answer `advice`, every other one
// `clean`), checked and allowed to send, and an engine that keeps its side files through the clean-version
// feature. Built by hand over a model without an index, or as the application builds it: the AI layer's root
// over a model with a search index, for what reaches the to-dos.

#include "AI/AIFeatures.h"
#include "AI/Proactive/CleanVersionFeature.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Proactive/SideFiles.h"
#include "AI/Service/AIService.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/ServiceFixture.h"
#include "App/Search/SearchIndexSession.h"
#include "Net/HTTPTransport.h"
#include "Platform/SecretStore.h"
#include "Support/GraphStub.h"
#include "Support/ModelFixture.h"
#include "Support/ScriptedSession.h"
#include "Platform/WorkPool.h"

#include <QThreadPool>
#include <QtTest>

#include <memory>

struct ProactiveRig {
    struct Setup {
        QString page;
        QString clean;
        QString advice;
        // Probed and allowed to be sent pages; else the AI is still being checked.
        bool ready = true;
        // The AI layer's root makes the service and the engine, and the model keeps a search index.
        bool application = false;
    };

    // The model fixture's members, with the rig's transport (the probe reaches the stub through it) and, when
    // asked, a search index beside the library; the index reads a library that loads in the background.
    struct Model {
        SmallLibrary lib;
        FakeEditorPage page;
        ManualClock clock;
        AppModel model;

        Model(const QString &body, HTTPTransport &transport, bool indexed)
            : lib(body), model(lib.root, &page, options(transport, indexed ? lib.dir.filePath(QStringLiteral("support")) : QString()),
                               *lib.prefs, clock)
        {
        }
        static AppModelOptions options(HTTPTransport &transport, const QString &indexFolder)
        {
            AppModelOptions options = indexFolder.isEmpty() ? synchronous() : background();
            options.transport = &transport;
            options.indexFolder = indexFolder;
            return options;
        }
    };

    NetworkTransport transport;
    Model m;
    MemorySecretStore secrets;
    KeychainStore aiKeys{QStringLiteral("test.velt.ai"), secrets};
    GraphStub endpoint;
    ScriptedSessions sessions;
    QString clean;
    QString advice;
    std::unique_ptr<AIFeatures> features;
    std::unique_ptr<ClaudeService> ownClaude;
    std::unique_ptr<CleanVersionFeature> ownCleanVersion;
    std::unique_ptr<ProactiveEngine> ownEngine;
    ClaudeService *claude = nullptr;
    CleanVersionFeature *cleanVersion = nullptr;
    SideFiles *files = nullptr;
    ProactiveEngine *engine = nullptr;

    explicit ProactiveRig(const Setup &setup)
        : m(setup.page, transport, setup.application), clean(setup.clean), advice(setup.advice)
    {
        Prefs &prefs = m.model.prefs();
        ServiceFixture::chooseEndpoint(prefs, endpoint);
        sessions.answer = [this](const SessionSpec &spec, const QString &) {
            return ScriptedReply::of(spec.schema && spec.schema->name == u"advice" ? advice : clean);
        };
        if (setup.application) {
            features = std::make_unique<AIFeatures>(m.model, m.model.services(), sessions.factory());
            claude = &features->service().claude();
            cleanVersion = &features->cleanVersion();
            engine = &features->engine();
            // The to-do rows need the page in the index, and the AI its library.
            if (!QTest::qWaitFor([&] { return m.model.searchIndex().indexRevision() > 0; }, 10000))
                qFatal("the search index never read the library");
        } else {
            ownClaude = std::make_unique<ClaudeService>(ClaudeService::Setup{prefs, m.clock, transport, aiKeys, {}},
                                                        sessions.factory());
            ownClaude->setModel(&m.model);
            claude = ownClaude.get();
        }
        if (setup.ready) {
            wait(claude->checkStatusNow());
            prefs.set(AIConsent::key(claude->currentParty()).value(), true);
        }
        if (!features) {
            ownCleanVersion = std::make_unique<CleanVersionFeature>(m.model, m.model.commands());
            cleanVersion = ownCleanVersion.get();
            ownEngine = std::make_unique<ProactiveEngine>(m.model, *claude, cleanVersion->files());
            engine = ownEngine.get();
        }
        files = &cleanVersion->files();
    }
    ~ProactiveRig()
    {
        // A rerun may still be answering, and a status check reads the settings and keyring on the pool: both
        // end before their library and service go.
        (void)QTest::qWaitFor([&] { return !engine->isInFlight(QStringLiteral("p1")); }, 5000);
        workPool().waitForDone();
    }

    template <class T>
    static T wait(QFuture<T> future)
    {
        return ServiceFixture::wait(std::move(future));
    }
    bool pass(PassTrigger trigger = PassTrigger::manual) { return wait(engine->pass(QStringLiteral("p1"), trigger)); }
};
