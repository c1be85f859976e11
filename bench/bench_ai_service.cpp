// The AI service's own cost. Ten thousand requests through `run` on a session that answers at once, held
// to the same asks made straight on the session and brought back through the same hop to the main thread;
// and a hundred status checks of a server that never answers and a keyring that takes 50 ms per read,
// during which the main thread must stay as responsive as an idle one.
#include "AI/Service/ClaudeService.h"
#include "AI/Service/MainThreadOutcome.h"
#include "BenchFigures.h"
#include "GapMeter.h"
#include "Net/HTTPTransport.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"
#include "Support/GraphStub.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPromise>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace {

class InstantSession : public AISession {
public:
    bool isFresh() const override { return true; }
    int turnsInProcess() const override { return 0; }
    bool hasMemory() const override { return true; }
    QFuture<ClaudeTurn> ask(const QString &, DeltaHandler onDelta) override
    {
        QPromise<ClaudeTurn> promise;
        promise.start();
        onDelta(QStringLiteral("OK"));
        ClaudeTurn turn;
        turn.text = QStringLiteral("OK");
        promise.addResult(turn);
        promise.finish();
        return promise.future();
    }
    void prewarm(const QString &) override {}
    void recycle(const QString &) override {}
    void shutdown() override {}
};

// A keyring that takes its time over every read, as a busy desktop's may.
class SlowKeyring : public MemorySecretStore {
public:
    std::optional<QByteArray> read(const QString &service, const QString &account) override
    {
        QThread::msleep(50);
        return MemorySecretStore::read(service, account);
    }
};

// Counts what ended and lets the thread sleep in its event loop meanwhile, as the application's would.
class Countdown {
public:
    explicit Countdown(int count) : m_left(count) {}
    void ended()
    {
        if (--m_left == 0)
            m_loop.quit();
    }
    void wait()
    {
        if (m_left > 0)
            m_loop.exec();
    }

private:
    int m_left;
    QEventLoop m_loop;
};

AIRequest request(int n)
{
    AIRequest r;
    r.prompt = QStringLiteral("Tidy note %1").arg(n);
    r.model = QStringLiteral("small");
    r.systemPrompt = QStringLiteral("You tidy notes.");
    r.profile = SessionProfile::pass;
    r.onDelta = [](const QString &) {};
    return r;
}

// The floor: the same asks on the same kind of session, brought back through the same hop to a future of
// the caller's, continued as the service's are.
double straight(int count, QObject &owner)
{
    InstantSession session;
    Countdown done(count);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        auto promise = std::make_shared<QPromise<ClaudeTurn>>();
        promise->start();
        const AIRequest r = request(i);
        MainThreadOutcome::onOwnerThread(&owner, session.ask(r.prompt, r.onDelta),
                                         [promise](std::optional<ClaudeTurn> turn, std::exception_ptr) {
                                             if (turn)
                                                 promise->addResult(std::move(*turn));
                                             promise->finish();
                                         });
        promise->future().then([&done](const ClaudeTurn &) { done.ended(); });
    }
    done.wait();
    return BenchFigures::msSince(clock);
}

double throughService(int count, ClaudeService &claude)
{
    Countdown done(count);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i)
        claude.run(request(i)).then([&done](const ClaudeTurn &) { done.ended(); });
    done.wait();
    return BenchFigures::msSince(clock);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int runs = quick ? 2000 : 10000;
    const int rounds = quick ? 2 : 5;
    const int checks = quick ? 20 : 100;
    QTemporaryDir dir;
    BenchFigures::Verdict verdict;

    // Requests: an endpoint on this machine, allowed, with a session that answers at once.
    {
        Prefs prefs(dir.filePath("requests.json"));
        prefs.set("ai.provider", "openAICompatible");
        prefs.set("ai.openai.preset", "custom");
        prefs.set("ai.openai.customBaseURL", "http://127.0.0.1:9/v1");
        prefs.set("ai.consent.key.custom.127.0.0.1", true);
        NetworkTransport transport;
        MemorySecretStore secrets;
        ClaudeService claude({prefs, Clock::system(), transport, KeychainStore("bench.ai", secrets), CLIHost{}},
                             [](const SessionSpec &) { return std::make_shared<InstantSession>(); });
        Countdown checked(1);
        claude.checkStatusNow().then([&] { checked.ended(); });
        checked.wait();
        std::vector<double> service, floor;
        for (int r = 0; r < rounds; ++r) {
            QObject owner;
            floor.push_back(straight(runs, owner));
            service.push_back(throughService(runs, claude));
        }
        const double s = BenchFigures::median(service), f = BenchFigures::median(floor);
        std::printf("%d requests, median of %d rounds: through the service %.1f ms, straight %.1f ms\n", runs, rounds,
                    s, f);
        verdict.holds("the chosen AI was ready", std::holds_alternative<ClaudeCLI::Ready>(claude.status()));
        verdict.atMost("service / straight", s / f, 1.5);
    }

    // Status checks: a server that never answers and a keyring that is slow to read.
    {
        GraphStub stalled;
        stalled.setHandler([](const GraphStub::Request &) { return GraphStub::Reply{0, {}, {}}; });
        Prefs prefs(dir.filePath("checks.json"));
        prefs.set("ai.ollama.host", stalled.base().toString());
        prefs.set("ai.openai.preset", "openai");
        NetworkTransport transport;
        SlowKeyring secrets;
        ProviderProbe probe(prefs, Clock::system(), transport, KeychainStore("bench.ai", secrets), CLIHost{});

        GapMeters meters;
        std::vector<double> guiGaps, idleGaps, times;
        for (int r = 0; r < rounds; ++r) {
            meters.begin();
            QElapsedTimer clock;
            clock.start();
            Countdown done(checks);
            for (int i = 0; i < checks; ++i)
                probe.check(i % 2 ? AIProviderKind::ollama : AIProviderKind::openAICompatible)
                    .then([&done](const ProbeResult &) { done.ended(); });
            done.wait();
            times.push_back(BenchFigures::msSince(clock));
            const GapMeters::Gaps gaps = meters.end();
            guiGaps.push_back(gaps.own);
            idleGaps.push_back(gaps.idle);
        }
        const double guiGap = BenchFigures::median(guiGaps), idleGap = BenchFigures::median(idleGaps);
        std::printf("%d checks, median of %d rounds: %.0f ms; longest gap: main thread %.2f ms, idle thread %.2f ms\n",
                    checks, rounds, BenchFigures::median(times), guiGap, idleGap);
        verdict.atMost("main thread's longest gap / idle thread's", guiGap / idleGap, 2.0);
    }
    return verdict.exitCode();
}
