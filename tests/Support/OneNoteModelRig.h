#pragma once

// The application model over a library fixture, its OneNote import pointed at the stub identity and Graph
// server (FakeIdentity, FakeOneNote) with no pacing, the tokens in memory: for the import controller's and the
// import sheet's tests.

#include "App/Operations/OneNote/OneNoteImportController.h"
#include "App/Shell/VeltMigration.h"
#include "Import/GraphAuth.h"
#include "Net/HTTPTransport.h"
#include "Platform/KeychainStore.h"
#include "Platform/SecretStore.h"
#include "Support/FakeOneNote.h"
#include "Support/ModelFixture.h"

#include <QtTest>

using Controller = OneNoteImportController;

inline const QString kAccess = QStringLiteral("access-SECRET-stored");

struct Rig {
    GraphStub stub;
    FakeOneNote onenote;
    FakeIdentity identity;
    // Replaces the fake's answer for the targets it names; runs on the stub's thread.
    std::function<std::optional<Reply>(const GraphStub::Request &)> override;
    NetworkTransport transport;
    MemorySecretStore secrets;
    SmallLibrary lib;
    FakeEditorPage page;
    ManualClock clock;
    std::unique_ptr<AppModel> model;

    explicit Rig(bool signedIn = true, const QString &clientID = QStringLiteral("client-1"),
                 const std::function<void(OneNoteConnection &)> &adjust = {})
    {
        stub.setHandler([this](const GraphStub::Request &request) {
            if (override)
                if (std::optional<Reply> reply = override(request))
                    return *reply;
            Reply reply;
            if (identity.answer(request, reply))
                return reply;
            return onenote.answer(request, stub.base().toString());
        });
        if (signedIn)
            keychain().write(GraphAuth::Tokens{kAccess, QStringLiteral("refresh-SECRET"),
                                               QDateTime::currentDateTimeUtc().addDays(1), QStringLiteral("ann")}
                                 .toJson(),
                             QStringLiteral("tokens"));
        OneNoteSettings::clientID.write(*lib.prefs, clientID);
        AppModelOptions options{.watch = true, .loadSynchronously = true, .secrets = &secrets, .transport = &transport};
        options.oneNote.loginBase = stub.base();
        options.oneNote.graphBase = QUrl(stub.address(QStringLiteral("/v1.0")));
        options.oneNote.minimumInterval = 0;
        if (adjust)
            adjust(options.oneNote);
        model = std::make_unique<AppModel>(lib.root, &page, options, *lib.prefs, clock);
    }

    Controller &c() const { return model->oneNoteImport(); }
    LibrarySession &library() const { return model->library(); }
    KeychainStore keychain() { return KeychainStore(VeltMigration::keychainService(), secrets); }
    int requestsFor(const QByteArray &part) const
    {
        int n = 0;
        for (const QByteArray &target : stub.targets())
            n += target.contains(part);
        return n;
    }
    // Signed in, listed and everything ticked.
    void choose()
    {
        c().start();
        QTRY_VERIFY_WITH_TIMEOUT(c().is<Controller::Choosing>(), 15000);
    }
    // The run's report; an empty one when it did not end within 15 s.
    OneNoteImportReport runToTheEnd()
    {
        c().runImport();
        QTest::qWaitFor([this] { return c().is<Controller::Finished>() && c().report(); }, 15000);
        return c().report().value_or(OneNoteImportReport());
    }
    void writeState(const QByteArray &json) const
    {
        QDir().mkpath(library().store().dataDirectory() + QStringLiteral("/import"));
        LibraryFixture::write(library().store().dataDirectory() + u'/' + OneNoteImportState::fileName(), json);
    }
};
