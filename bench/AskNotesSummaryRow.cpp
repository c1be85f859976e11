/*
 * Fills a temporary library with generated notes, then times NotesSummarizer over all of them and,
 * right after each run, times floorMs over the same pages. ClaudeService gets its sessions from a
 * factory that hands out InstantSession and counts them, and that count later shows which road a
 * run took. Setup order matters: the provider settings come before the service is built, and the
 * status check has finished before consent is stored. The medians of both timings go to the
 * verdict as a ratio.
 */
#include "AskNotesSummaryRow.h"

#include "AI/AskNotes/NotesSummarizer.h"
#include "AI/Service/AIConsent.h"
#include "AI/Service/ClaudeService.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "Net/HTTPTransport.h"
#include "Advice/TextUnits.h"
#include "App/Operations/LibraryOperations.h"
#include "OnePageLibrary.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"
#include "Storage/LibraryStore.h"
#include "Support/GraphStub.h"

#include <QTemporaryDir>

namespace {

constexpr int kNotes = 200;

// A session that answers every prompt at once with the same reply, on the asking thread: the run's own work
// is what is measured, not a fake's threads.
class InstantSession : public AISession {
public:
    explicit InstantSession(QString reply) : m_reply(std::move(reply)) {}
    bool isFresh() const override { return m_turns == 0; }
    int turnsInProcess() const override { return m_turns; }
    bool hasMemory() const override { return true; }
    // The delta handler is never called: the whole reply comes in a future that is already
    // finished when this returns.
    QFuture<ClaudeTurn> ask(const QString &, DeltaHandler) override
    {
        ++m_turns;
        ClaudeTurn turn;
        turn.text = m_reply;
        return QtFuture::makeReadyFuture(turn);
    }
    void prewarm(const QString &) override {}
    void recycle(const QString &) override { m_turns = 0; }
    void shutdown() override {}

private:
    QString m_reply;
    int m_turns = 0;
};

// A meeting note of about 2,000 characters: the whole selection overflows the budget, so the run goes note
// by note and then combines, its longest road.
QString noteBody(int n)
{
    QString body;
    for (int line = 0; line < 20; ++line)
        body += QStringLiteral("- Dana will send the %1 quote to Lee by Friday, item %2 of note %3\n")
                    .arg(QString::fromLatin1(BenchFigures::word((n * 20 + line) % 500)))
                    .arg(line)
                    .arg(n);
    return body;
}

void waitFor(const QFuture<void> &future)
{
    // Events keep running while it waits, so work that reports back through this thread's event
    // loop can finish; a blocking wait would hold it up.
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// The floor: every file read as the run reads it, and every prompt the run sends built from the same notes.
double floorMs(const QString &root, const QList<PageInfo> &pages, const QString &digest)
{
    QElapsedTimer timer;
    timer.start();
    const LibraryStore store(root);
    QList<NotesSummarizer::Note> parts;
    // Adding up the prompt sizes puts every built string to use; the sum only decides whether the
    // time is returned.
    qsizetype built = 0;
    const qsizetype keep = NotesSummarizer::noteKeep(80000);
    for (int i = 0; i < pages.size(); ++i) {
        const QString body = store.readPage(pages[i].url).body;
        // Each note is prompted alone and cut to `keep`, so its label is "n1" every time.
        built += NotesSummarizer::prompt({{QStringLiteral("n1"), pages[i], TextUnits::left(body, keep)}}).size();
        // The combining prompt carries the digest in place of the body, under labels that run from
        // n1 to n200.
        parts.append({QStringLiteral("n") + QString::number(i + 1), pages[i], digest});
    }
    built += NotesSummarizer::prompt(parts).size();
    const double ms = BenchFigures::msSince(timer);
    return built > 0 ? ms : 0;
}

} // namespace

void askNotesSummaryRow(BenchFigures::Verdict &verdict, bool quick)
{
    const int rounds = quick ? 1 : 5;
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Library"));
    onePageLibrary(root, QStringLiteral("Note 1"), noteBody(0));
    Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
    GraphStub endpoint;
    prefs.set(QStringLiteral("ai.provider"), QStringLiteral("openAICompatible"));
    prefs.set(QStringLiteral("ai.openai.preset"), QStringLiteral("custom"));
    prefs.set(QStringLiteral("ai.openai.customBaseURL"), QString(endpoint.base().toString() + QStringLiteral("/v1")));
    Clock &clock = Clock::system();
    AppModelOptions options;
    options.watch = false;
    options.loadSynchronously = true;
    AppModel model(root, nullptr, options, prefs, clock);
    NetworkTransport transport;
    MemorySecretStore secrets;
    KeychainStore aiKeys{QStringLiteral("bench.velt.ai"), secrets};
    // The reply cites only "n1", a label that both a one-note prompt and the combining prompt
    // contain.
    const QString reply = QStringLiteral(
        "{\"summary\":\"Dana sends the quote.\",\"keyPoints\":[{\"text\":\"Quote by Friday\",\"note\":\"n1\"}],"
        "\"actions\":[{\"text\":\"Send the quote\",\"owner\":\"Dana\",\"due\":\"Friday\",\"note\":\"n1\"}],"
        "\"questions\":[],\"people\":[{\"name\":\"Lee\",\"role\":\"buyer\",\"note\":\"n1\"}]}");
    int sessions = 0;
    ClaudeService claude(ClaudeService::Setup{prefs, clock, transport, aiKeys, {}}, [&reply, &sessions](const SessionSpec &) {
        ++sessions;
        return std::make_shared<InstantSession>(reply);
    });
    claude.setModel(&model);
    waitFor(claude.checkStatusNow());
    prefs.set(AIConsent::key(claude.currentParty()).value(), true);
    NotesSummarizer summarizer({model, claude, {}, {}});
    // Starts at 1 because onePageLibrary already wrote "Note 1"; n = 199 adds "Note 200", which
    // makes kNotes in all.
    for (int n = 1; n < kNotes; ++n)
        model.operations().createPage(QStringLiteral("s1"), QStringLiteral("Note ") + QString::number(n + 1), noteBody(n),
                                      std::nullopt, {}, std::nullopt, false);

    QStringList ids;
    QList<PageInfo> pages;
    for (const PageInfo &page : model.library().snapshot().allPages()) {
        ids.append(page.id);
        pages.append(page);
    }
    // Made by the summarizer's own parse and digest from the canned reply, so the floor's
    // combining prompt is built from text of the same form.
    const QString digest = NotesSummarizer::digest(NotesSummarizer::parse(reply, {{QStringLiteral("n1"), pages.first()}}));

    std::vector<double> runs;
    std::vector<double> floors;
    bool done = true;
    for (int round = 0; round < rounds; ++round) {
        sessions = 0;
        QElapsedTimer timer;
        timer.start();
        waitFor(summarizer.run(ids));
        runs.push_back(BenchFigures::msSince(timer));
        // More than 200 sessions in one round is the sign that the notes were asked about singly
        // and then combined. One failed round keeps `done` false for good.
        done = done && summarizer.state() == NotesSummarizer::State::done() && sessions > kNotes;
        floors.push_back(floorMs(root, pages, digest));
    }
    const double run = BenchFigures::median(runs);
    const double floor = BenchFigures::median(floors);
    std::printf("%d-note summary run (instant session): %.1f ms; reading the files and building the prompts: %.1f ms\n",
                int(ids.size()), run, floor);
    verdict.holds("every summary run ended done", done && ids.size() == kNotes);
    // floorMs can return 0, and the lower bound keeps the division finite: a 50 ms run over 0.001
    // gives 50000 and misses the target, while 35 ms over 20 ms gives 1.75 and meets it.
    verdict.atMost("summary run / files and prompts", run / std::max(floor, 0.001), 2.0);
}
