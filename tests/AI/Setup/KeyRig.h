#pragma once

// The setup over an AI service of the test's own, the real transport and one stub server on 127.0.0.1 that
// stands in for every key option's endpoint and the search service, with a clipboard in memory and a
// recorder for what is opened.

#include "AI/Service/ServiceFixture.h"
#include "AI/Setup/AISetupController.h"
#include "Support/GraphStub.h"

#include <QDirIterator>
#include <QPromise>
#include <QtTest>

// Holds every request's reply until the test lets it go.
class HeldTransport : public HTTPTransport {
public:
    QList<std::shared_ptr<QPromise<HTTPResponse>>> held;
    QList<QUrl> urls;
    QFuture<HTTPResponse> send(const HTTPRequest &request) override
    {
        urls.append(request.url);
        held.append(std::make_shared<QPromise<HTTPResponse>>());
        held.last()->start();
        return held.last()->future();
    }
    // Answers the oldest held request and lets the main thread take the answer.
    void answer(int status, const QByteArray &body = "{}")
    {
        HTTPResponse response;
        response.status = status;
        response.body = body;
        const std::shared_ptr<QPromise<HTTPResponse>> promise = held.takeFirst();
        promise->addResult(response);
        promise->finish();
        QCoreApplication::sendPostedEvents();
    }
};

// A clipboard whose count moves with every copy and clear, as the live one's does.
class MemoryPasteboard : public SetupPasteboard {
public:
    int count = 0;
    std::optional<QString> text;
    int clears = 0;
    void copy(const QString &copied)
    {
        text = copied;
        ++count;
    }
    int changeCount() const override { return count; }
    std::optional<QString> string() const override { return text; }
    void clear() override
    {
        text.reset();
        ++count;
        ++clears;
    }
};

struct KeyRig {
    ServiceFixture f;
    GraphStub server;
    std::shared_ptr<MemoryPasteboard> board = std::make_shared<MemoryPasteboard>();
    QList<QUrl> opened;
    QList<AIProviderKind> checked;
    bool codexReady = false;
    // Instead of the real transport, when a test holds the replies itself (`holdReplies`).
    HeldTransport held;
    bool holdReplies = false;
    // The keyring the setup saves to, when not the fixture's in memory.
    std::optional<KeychainStore> keys;
    // Where the search service is, when not the stub.
    QUrl tavily;
    // Every address, when not the stub's for all.
    std::optional<SetupHosts> hosts;
    std::unique_ptr<AISetupController> setup;

    AISetupController &make()
    {
        // The fixture's own endpoint would make the custom option one that is already set up.
        for (const char *key : {"ai.openai.preset", "ai.openai.customBaseURL", "ai.openai.custom.fast", "ai.openai.custom.deep"})
            f.prefs.remove(QString::fromLatin1(key));
        f.prefs.set(QStringLiteral("ai.ollama.host"), QStringLiteral("http://127.0.0.1:1")); // no server there
        SetupServices s;
        s.http = holdReplies ? static_cast<HTTPTransport *>(&held) : &f.transport;
        s.pasteboard = board;
        s.open = [this](const QUrl &url) { opened.append(url); };
        s.check = [this](AIProviderKind kind) {
            checked.append(kind);
            if (codexReady && kind == AIProviderKind::codex)
                return QtFuture::makeReadyFuture(ClaudeCLI::Status(ClaudeCLI::Ready{}));
            return QtFuture::makeReadyFuture(ClaudeCLI::Status(ClaudeCLI::NotInstalled{}));
        };
        s.home = f.dir.path();
        SetupHosts stub;
        stub.tavily = tavily.isEmpty() ? server.base() : tavily;
        for (const OpenAIPreset &preset : OpenAIPreset::all())
            if (preset.id != QLatin1String("custom"))
                stub.presetBases.insert(preset.id, server.base().toString() + QStringLiteral("/v1"));
        setup = std::make_unique<AISetupController>(f.prefs, keys.value_or(f.aiKeys), s, nullptr, hosts.value_or(stub));
        setup->setService(f.claude.get());
        return *setup;
    }
    AISetupController &choosing(SetupOptionID option)
    {
        make().choose(option);
        return *setup;
    }
    // Waits for the running request's answer to be taken.
    void answered()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!setup->busy(), 10000);
    }
    QString setting(const QString &key) const { return f.prefs.object(key).toString(); }
    QStringList targets() const
    {
        QStringList out;
        for (const QByteArray &target : server.targets())
            out.append(QString::fromUtf8(target));
        return out;
    }
    // Every file under the test's home, settings and all, for searching secrets in.
    QString everyFile()
    {
        f.prefs.flush();
        QString all;
        QDirIterator it(f.dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }
};
