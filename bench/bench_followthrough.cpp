// The work during and after a recorded call, each row against the least work its answer needs. Both sides of the
// first two rows run on one thread, turn about, timed by the thread's processor time, so a busy machine that takes
// the processor away now and then slows neither; the last row is the window's, its longest wait against an idle
// thread's over the same time.
#include "AI/FollowThrough/QuestionRefreshRule.h"
#include "AI/FollowThrough/RecordedCallQuestions.h"
#include "AI/FollowThrough/RecordingSummarizer.h"
#include "AI/FollowThrough/RecordingSummary.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Proactive/SideFiles.h"
#include "AI/Service/AIService.h"
#include "AI/Service/ClaudeService.h"
#include "BenchFigures.h"
#include "GapMeter.h"
#include "Net/HTTPTransport.h"
#include "Platform/SecretStore.h"
#include "Support/AIStub.h"
#include "Support/FakeRecorder.h"
#include "Support/ModelFixture.h"

#include <QFutureWatcher>
#include <QTextBoundaryFinder>

#include <cstdio>

namespace {

// Two hours of a call, a line every three seconds, each side in runs of one to four lines.
QVector<SpokenLine> twoHourCall()
{
    BenchFigures::Prose prose(11);
    QVector<SpokenLine> lines;
    auto speaker = SpokenLine::Speaker::them;
    int left = 0;
    for (int i = 0; i < 2400; ++i) {
        if (left-- <= 0) {
            speaker = speaker == SpokenLine::Speaker::them ? SpokenLine::Speaker::you : SpokenLine::Speaker::them;
            left = prose.below(4);
        }
        const double at = i * 3.0;
        lines.append({at, at + 2.5, speaker, QString::fromUtf8(prose.words(3 + prose.below(12)))});
    }
    return lines;
}

// The recorder's tick once a second: the rule's decision on the lines heard so far, and a refresh recorded
// whenever it gives a reason. The floor finds the other side's last run and splits the new lines into words.
void tickEverySecond(BenchFigures::Verdict &verdict, int rounds)
{
    const QVector<SpokenLine> call = twoHourCall();
    const int repeats = 5; // each call takes about a millisecond: well above the clock's grain five times over
    std::vector<double> ours, floor;
    int refreshes = 0;
    qsizetype words = 0;
    for (int round = 0; round < rounds; ++round) {
        double start = BenchFigures::threadCpuMs();
        for (int r = 0; r < repeats; ++r) {
            QuestionRefreshRule rule;
            QVector<SpokenLine> heard;
            refreshes = 0;
            for (int second = 0; second < 7200; ++second) {
                while (heard.size() < call.size() && call[heard.size()].at <= second)
                    heard.append(call[heard.size()]);
                if (rule.decide(second, heard)) {
                    rule.started(second, heard);
                    ++refreshes;
                }
            }
        }
        ours.push_back(BenchFigures::threadCpuMs() - start);

        start = BenchFigures::threadCpuMs();
        for (int r = 0; r < repeats; ++r) {
            QVector<SpokenLine> heard;
            words = 0;
            double runStart = 0, runEnd = 0;
            for (int second = 0; second < 7200; ++second) {
                const qsizetype before = heard.size();
                while (heard.size() < call.size() && call[heard.size()].at <= second)
                    heard.append(call[heard.size()]);
                for (qsizetype i = before; i < heard.size(); ++i)
                    words += QuestionRefreshRule::wordCount(heard[i].text);
                qsizetype last = heard.size() - 1;
                while (last >= 0 && heard[last].speaker != SpokenLine::Speaker::them)
                    --last;
                if (last < 0)
                    continue;
                runEnd = heard[last].end.value_or(heard[last].at);
                while (last > 0 && heard[last - 1].speaker == SpokenLine::Speaker::them) {
                    --last;
                    runEnd = std::max(runEnd, heard[last].end.value_or(heard[last].at));
                }
                runStart = heard[last].at;
            }
            words += qsizetype(runStart + runEnd) & 1;
        }
        floor.push_back(BenchFigures::threadCpuMs() - start);
    }
    const double oursMs = BenchFigures::median(ours), floorMs = BenchFigures::median(floor);
    std::printf("a tick a second through a two-hour call: 7,200 ticks, %lld lines, %d refreshes (%lld words)\n",
                qint64(call.size()), refreshes, qint64(words));
    verdict.atMost("call-question ticks: against a plain scan", oursMs / floorMs, 1.5);
    std::printf("    %.2f ms against %.2f ms of processor time, %d calls each\n", oursMs, floorMs, repeats);
}


// A two-hour call's plain transcript as the recorder hands it over: a stamped line from either side every few
// seconds, about 120,000 characters in all, with the curly apostrophes, accented names and dashes that speech
// recognition writes.
QString twoHourTranscript()
{
    BenchFigures::Prose prose(11);
    static const QStringList spoken{u"we\u2019re"_qs, u"that\u2019s"_qs, u"Zo\u00EB"_qs, u"Jos\u00E9"_qs,
                                    u"\u2014"_qs, u"don\u2019t"_qs};
    QStringList lines;
    qsizetype length = 0;
    for (int second = 0; length < 120000; second += 3 + prose.below(4)) {
        QString line = u'[' + QString::number(second / 60) + u':' + QString::number(second % 60).rightJustified(2, u'0') +
                       (prose.below(2) == 0 ? u"] You: "_qs : u"] Them: "_qs) +
                       QString::fromUtf8(prose.words(3 + prose.below(6)));
        line += u' ' + spoken[prose.below(int(spoken.size()))] + u' ' + QString::fromUtf8(prose.words(3 + prose.below(6)));
        lines.append(line);
        length += line.size() + 1;
    }
    return lines.join(u'\n');
}

// The summary's road over that transcript on an Ollama budget of 12,288 characters, every reply answered at once
// and read as the summary reads it, beside the same cuts and prompt strings put together by hand.
void summaryRoad(BenchFigures::Verdict &verdict, int rounds)
{
    constexpr qsizetype budget = 12288;
    const QString transcript = twoHourTranscript();
    const QString note = QString::fromUtf8(BenchFigures::Prose(5).words(250)).left(1500);
    const QDateTime created(QDate(2025, 3, 4), QTime(9, 15), QTimeZone::utc());
    const QString reply = QStringLiteral(
        "{\"overview\":\"They went through the pilot's scope, its price and who signs off; the budget holds until "
        "March.\",\"nextSteps\":[{\"text\":\"Send the revised quote\",\"owner\":\"You\",\"due\":\"Friday\"},"
        "{\"text\":\"Confirm the security review\",\"owner\":\"Dana\"}],\"gaps\":[]}");
    const int repeats = 5; // milliseconds a side, well above the clock's grain

    std::vector<double> ours, floor;
    qsizetype oursChars = 0, floorChars = 0, requests = 0;
    for (int round = 0; round < rounds; ++round) {
        double start = BenchFigures::threadCpuMs();
        for (int r = 0; r < repeats; ++r) {
            RecordingSummary::Road road({QStringLiteral("Acme pilot"), created, note, std::nullopt, QLocale::c(),
                                         QTimeZone::utc()},
                                        transcript, budget);
            oursChars = requests = 0;
            while (const std::optional<RecordingSummary::Road::Request> request = road.next()) {
                oursChars += request->prompt.size();
                ++requests;
                const std::optional<RecordingResults> results = RecordingSummary::parse(reply, std::nullopt);
                if (!request->final)
                    road.answered(results);
            }
        }
        ours.push_back(BenchFigures::threadCpuMs() - start);

        start = BenchFigures::threadCpuMs();
        for (int r = 0; r < repeats; ++r) {
            const QString date = QStringLiteral("Mar 4, 2025");
            const QString head = u"<recording-summary title=\"Acme pilot\" date=\""_qs + date + u"\">\n<note>\n";
            const QString cutNote = note.left(budget / 4);
            const qsizetype size = std::max(std::min(budget / 2, qsizetype(4000)),
                                            budget - std::min(budget / 4, note.size()) - RecordingSummary::margin);
            const QString digest = QStringLiteral(
                "They went through the pilot's scope, its price and who signs off; the budget holds until March.\n"
                "- Next step: Send the revised quote (You, Friday)\n- Next step: Confirm the security review (Dana)");
            floorChars = 0;
            QString digests;
            int parts = 0;
            // The same cuts in user-perceived characters, found the plainest way.
            std::vector<qsizetype> starts;
            starts.reserve(size_t(transcript.size()));
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, transcript);
            for (qsizetype at = 0; at >= 0 && at < transcript.size(); at = finder.toNextBoundary())
                starts.push_back(at);
            const qsizetype count = qsizetype(starts.size());
            const auto offset = [&](qsizetype n) { return n < count ? starts[size_t(n)] : transcript.size(); };
            for (qsizetype at = 0; at < count;) {
                qsizetype cut = std::min(at + size, count);
                const qsizetype lineBreak = cut < count ? transcript.indexOf(u'\n', offset(cut)) : -1;
                if (lineBreak >= 0) {
                    const qsizetype reached = std::upper_bound(starts.begin(), starts.end(), lineBreak) - starts.begin() - 1;
                    if (reached - cut <= RecordingSummary::margin)
                        cut = reached;
                }
                const QString prompt = head + cutNote + u"\n</note>\n<transcript>\n" +
                                       QStringView(transcript).mid(offset(at), offset(cut) - offset(at)) +
                                       u"\n</transcript>\n</recording-summary>";
                floorChars += prompt.size();
                digests += (parts ? u"\n\nPart "_qs : u"Part "_qs) + QString::number(parts + 1) + u":\n" + digest;
                ++parts;
                for (at = cut; at < count && transcript[offset(at)] == u'\n';)
                    ++at;
            }
            const QString final = head + cutNote + u"\n</note>\n<transcript-summaries>\n" + digests +
                                  u"\n</transcript-summaries>\n</recording-summary>";
            floorChars += final.size();
        }
        floor.push_back(BenchFigures::threadCpuMs() - start);
    }
    const double oursMs = BenchFigures::median(ours), floorMs = BenchFigures::median(floor);
    std::printf("the summary road: %lld characters of transcript, %lld requests, %lld prompt characters (by hand %lld)\n",
                qint64(transcript.size()), qint64(requests), qint64(oursChars), qint64(floorChars));
    verdict.holds("summary road: the same prompts as by hand", oursChars == floorChars);
    verdict.atMost("summary road, 120,000 on 12,288: against concatenation", oursMs / floorMs, 2);
    std::printf("    %.3f ms against %.3f ms of processor time, %d times each\n", oursMs, floorMs, repeats);
}

// A reply of the local model server's chat wire in 200 pieces, a millisecond apart.
AIStub::Reply inPieces(const QString &text)
{
    QStringList pieces;
    const qsizetype size = (text.size() + 199) / 200;
    for (qsizetype at = 0; at < text.size(); at += size)
        pieces << text.mid(at, size);
    AIStub::Reply reply = AIStub::ollamaChat(pieces);
    for (AIStub::Piece &piece : reply.pieces)
        piece.gapMs = 1;
    return reply;
}

// The window while the two-hour call plays at 60 times its speed: the recorder's lines and its tick once a call
// second, the call questions asked of a local model server on 127.0.0.1 through the real transport whenever the
// rule says, every reply streamed in 200 pieces, and the summary of the whole call on a 12,288 budget at the end.
void windowWhileTheCallPlays(BenchFigures::Verdict &verdict, bool quick)
{
    ModelFixture<> m{SmallLibrary(QStringLiteral("Met Dana about the pilot.\n"))};
    m.model.editor().openPageByID(QStringLiteral("p1"));
    AIStub stub;
    NetworkTransport transport;
    MemorySecretStore secrets;
    KeychainStore aiKeys{QStringLiteral("bench.velt.ai"), secrets};
    Prefs &prefs = *m.lib.prefs;
    prefs.set(QStringLiteral("ai.provider"), QStringLiteral("ollama"));
    prefs.set(QStringLiteral("ai.ollama.host"), stub.base().toString());
    prefs.set(QStringLiteral("ai.ollama.fast"), QStringLiteral("mid:12b"));
    prefs.set(QStringLiteral("ai.ollama.deep"), QStringLiteral("mid:12b"));
    stub.script("/api/tags", {AIStub::ollamaTags({QStringLiteral("mid:12b")})});
    QJsonArray asks;
    for (const char *ask : {"What is the budget?", "Who signs off?", "When must it be live?", "What counts as success?"})
        asks.append(QJsonObject{{"text", QString::fromUtf8(ask)}, {"quote", QString()}});
    const AIStub::Reply questions = inPieces(QString::fromUtf8(QJsonDocument(QJsonObject{{"questions", asks}}).toJson(QJsonDocument::Compact)));
    const AIStub::Reply summary = inPieces(QStringLiteral(
        "{\"overview\":\"They went through the pilot's scope, its price and who signs off.\",\"nextSteps\":"
        "[{\"text\":\"Send the revised quote\",\"owner\":\"Dana\",\"due\":\"Friday\"}],\"gaps\":[]}"));
    stub.setHandler([questions, summary](const AIStub::Request &request) {
        const QString system =
            request.json().value("messages").toArray().first().toObject().value("content").toString();
        return system.startsWith(QStringLiteral("You read the transcript of a meeting")) ? summary : questions;
    });
    ClaudeService claude(ClaudeService::Setup{prefs, m.clock, transport, aiKeys, {}},
                         AIService::allSessions({}, m.clock, transport, prefs));
    claude.setModel(&m.model);
    QFuture<void> checked = claude.checkStatusNow();
    if (!verdict.holds("the stub local model server answered the status check",
                       BenchFigures::spinUntil([&] { return checked.isFinished(); }, 10000) &&
                           std::holds_alternative<ClaudeCLI::Ready>(claude.status())))
        return;
    SideFiles files(m.model.library());
    ProactiveEngine engine(m.model, claude, files);
    FakeRecorder recorder;
    RecordedCallQuestions calls({m.model, claude, engine, recorder});
    RecordingSummarizer summarizer({m.model, claude, recorder, [](const QString &) { return std::nullopt; },
                                    [] { return qsizetype(12288); }});

    const QVector<SpokenLine> call = twoHourCall();
    const int seconds = quick ? 600 : 7200;
    recorder.startRecording(QStringLiteral("p1"));
    calls.recordingStarted(QStringLiteral("p1"));
    GapMeters meters;
    int second = 0;
    QTimer clock;
    clock.setTimerType(Qt::PreciseTimer);
    QObject::connect(&clock, &QTimer::timeout, [&] {
        if (second >= seconds)
            return clock.stop();
        ++second;
        while (recorder.lines.size() < call.size() && call[recorder.lines.size()].at <= second)
            recorder.hear(call[recorder.lines.size()].speaker, call[recorder.lines.size()].text,
                          call[recorder.lines.size()].at);
        (void)calls.tick(QStringLiteral("p1"), second, recorder.lines);
    });
    meters.begin();
    clock.start(1000 / 60);
    BenchFigures::spinUntil([&] { return second >= seconds && !calls.refreshing(QStringLiteral("p1")); }, seconds * 100);
    const qsizetype asked = stub.requestsTo("/api/chat").size();
    QStringList transcript;
    for (const SpokenLine &line : std::as_const(recorder.lines))
        transcript << u'[' + QString::number(int(line.at) / 60) + u':' +
                          QString::number(int(line.at) % 60).rightJustified(2, u'0') +
                          (line.speaker == SpokenLine::Speaker::you ? u"] You: "_qs : u"] Them: "_qs) + line.text;
    recorder.stopRecording();
    QFuture<void> summarized = summarizer.summarize(QStringLiteral("p1"), transcript.join(u'\n'));
    BenchFigures::spinUntil([&] { return summarized.isFinished(); }, 120000);
    const GapMeters::Gaps gaps = meters.end();
    calls.settleFiles();
    const qsizetype summaryRequests = stub.requestsTo("/api/chat").size() - asked;
    const RecordingResults result = recorder.results.value(QStringLiteral("p1"));

    std::printf("the GUI thread while a %d-minute call plays at 60x: %lld lines, %lld question refreshes, then the "
                "summary in %lld requests\n",
                seconds / 60, qint64(recorder.lines.size()), qint64(asked), qint64(summaryRequests));
    std::printf("    longest gap %.2f ms (%.2f ms less what the machine took), idle thread %.2f ms\n", gaps.own,
                gaps.ownBeyondMachine, gaps.idle);
    if (verdict.holds("questions were asked during the call and the summary came at its end",
                      asked > 0 && summarized.isFinished() && !result.overview.isEmpty())) {
        verdict.atMost("GUI thread's longest gap less the machine's", gaps.ownBeyondMachine, 16.0, " ms");
        // Both raw: the idle thread's gap is what the machine did to any thread meanwhile.
        verdict.atMost("GUI thread's longest gap against an idle thread's", gaps.own / std::max(gaps.idle, 1.0), 2.0);
    }
}

} // namespace

int main(int argc, char **argv)
{
    BenchFigures::TimedApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int rounds = quick ? 3 : 15;
    BenchFigures::Verdict verdict;
    tickEverySecond(verdict, rounds);
    summaryRoad(verdict, rounds);
    windowWhileTheCallPlays(verdict, quick);
    return verdict.exitCode();
}
