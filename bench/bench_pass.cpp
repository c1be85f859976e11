// A whole pass as the user meets it: the prompts, a clean-up and an advice answer streamed at about 40
// pieces a second from a session's own thread, the final step and the side files, over a 300-line and a
// 5,000-line page. Meanwhile the GUI thread's longest gap between the ticks of a 1 ms timer, less what the
// machine took from it, must stay within a frame (16 ms): less the larger of the time in it that the thread
// was ready but waited for a processor and the time its processor was stopped meanwhile, as a thread bound to
// it saw. On a quiet machine both are nil and the figure is the gap itself; on a busy one the scheduler, or
// the host of a virtual machine, alone can hold a thread that long. The raw gap and an idle thread's are
// printed beside it.
// With --views the page's clean view and the header's pass line are on screen (offscreen) while it streams.
#include "AI/AIFeatures.h"
#include "AI/Proactive/CleanVersionFeature.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Proactive/SideFiles.h"
#include "App/Editing/EditorSession.h"
#include "AI/Service/ClaudeService.h"
#include "App/Shell/AppModel.h"
#include "BenchFigures.h"
#include "GapMeter.h"
#include "StubAI.h"
#include "OnePageLibrary.h"
#include "Net/HTTPTransport.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"
#include "Storage/LibraryStore.h"
#include "Support/GraphStub.h"
#include "Support/ScriptedSession.h"
#include "UI/CleanView/CleanView.h"
#include "UI/CleanView/PassControls.h"

#include <QApplication>
#include <QCoreApplication>
#include <QVBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr int kPieceGapMs = 25;

// A page of `lines` lines with a heading every 25 lines, each line a task-like sentence.
QString pageOf(int lines)
{
    QString body;
    for (int i = 0; i < lines; ++i) {
        if (i % 25 == 0)
            body += QStringLiteral("## Part %1\n").arg(i / 25 + 1);
        body += QStringLiteral("- Dana will review the %1 budget with Lee by Friday, item %2\n")
                    .arg(QString::fromLatin1(BenchFigures::word(i % 500)))
                    .arg(i);
    }
    return body;
}

// One clean section per heading, as the model writes them: one JSON line each.
QStringList cleanAnswer(const QString &body)
{
    QStringList lines;
    QString heading;
    QString text;
    const auto flush = [&] {
        if (text.isEmpty() && heading.isEmpty())
            return;
        const QJsonObject section{{"heading", heading}, {"markdown", text.trimmed()}, {"source", QJsonArray()}};
        lines.append(QString::fromUtf8(QJsonDocument(section).toJson(QJsonDocument::Compact)) + u'\n');
        text.clear();
    };
    for (const QString &line : body.split(u'\n')) {
        if (line.startsWith(QLatin1String("## "))) {
            flush();
            heading = line.mid(3);
        } else if (!line.isEmpty()) {
            text += line.mid(2) + QStringLiteral(".\n");
        }
    }
    flush();
    return lines;
}

QStringList adviceAnswer(int points)
{
    QStringList lines{QStringLiteral("{\"read\":\"Budget reviews with Lee.\"}\n"), QStringLiteral("{\"mode\":\"meeting\"}\n")};
    for (int i = 0; i < points; ++i)
        lines.append(QStringLiteral("{\"point\":{\"kind\":\"action\",\"text\":\"Review budget item %1\",\"owner\":\"Dana\","
                                    "\"due\":\"Friday\",\"quote\":\"item %1\"}}\n")
                         .arg(i));
    return lines;
}

struct Round {
    double guiGap = 0;
    double guiBeyondMachine = 0;
    double idleGap = 0;
    bool passed = false;
};

} // namespace

int main(int argc, char **argv)
{
    bool views = false;
    for (int i = 1; i < argc; ++i)
        views = views || qstrcmp(argv[i], "--views") == 0;
    if (views && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app =
        views ? std::unique_ptr<QCoreApplication>(std::make_unique<BenchFigures::TimedApplicationOf<QApplication>>(argc, argv))
              : std::make_unique<BenchFigures::TimedApplication>(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int rounds = quick ? 1 : 3;

    GapMeters meters;
    BenchFigures::Verdict verdict;

    for (const int lines : {300, 5000}) {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("Library"));
        const LibraryStore::NewPage page = onePageLibrary(root, QStringLiteral("Budget reviews"), pageOf(lines));
        Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
        GraphStub endpoint;
        StubAI::chooseEndpoint(prefs, endpoint);
        Clock &clock = Clock::system();
        AppModel model(root, nullptr, AppModelOptions{false, true}, prefs, clock);
        NetworkTransport transport;
        MemorySecretStore secrets;
        KeychainStore aiKeys{QStringLiteral("bench.velt.ai"), secrets};
        const QStringList clean = cleanAnswer(page.body);
        const QStringList advice = adviceAnswer(40);
        ScriptedSessions sessions;
        sessions.answer = [&](const SessionSpec &spec, const QString &) {
            ScriptedReply reply;
            reply.pieces = spec.schema && spec.schema->name == u"advice" ? advice : clean;
            reply.gapMs = kPieceGapMs;
            return reply;
        };
        ClaudeService claude(ClaudeService::Setup{prefs, clock, transport, aiKeys, {}}, sessions.factory());
        StubAI::checkedAndAllowed(claude, model, prefs);
        // What the user sees of a pass: the pass line over the page and its clean version growing beside it.
        std::unique_ptr<CleanVersionFeature> cleanVersion =
            views ? std::make_unique<CleanVersionFeature>(model, model.commands()) : nullptr;
        SideFiles ownFiles(model.library());
        ProactiveEngine engine(model, claude, cleanVersion ? cleanVersion->files() : ownFiles);
        // The finishing rules run at the answer's end as they do in the application.
        engine.setResults({.finish = &AIFeatures::finishedByRule,
                           .writeActionItems = {},
                           .syncActionItems = {}});
        std::unique_ptr<QWidget> window;
        if (views) {
            model.editor().openPageByID(QStringLiteral("p1"));
            // The pass line over the column as in the page header: its words change with every piece, and
            // beside the view they would change the view's width, which the window never does.
            window = std::make_unique<QWidget>();
            auto *column = new QVBoxLayout(window.get());
            column->addWidget(new PassControls(model, engine, claude), 0, Qt::AlignLeft);
            auto *view = new CleanView(model, engine, cleanVersion->acceptor(), claude);
            view->setPage(QStringLiteral("p1"));
            column->addWidget(view, 1);
            window->resize(1200, 800);
            window->show();
            QCoreApplication::processEvents();
        }

        const auto runPass = [&](bool measured) {
            Round round;
            if (measured)
                meters.begin();
            QFuture<bool> pass = engine.pass(QStringLiteral("p1"), PassTrigger::manual);
            // Waits in the event loop as the application does: with a time limit processEvents never sleeps, and
            // a thread that spins between the pieces is preempted on a busy machine where a waiting one is not.
            while (!pass.isFinished())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            round.passed = pass.result();
            if (measured) {
                const GapMeters::Gaps gaps = meters.end();
                round.guiGap = gaps.own;
                round.guiBeyondMachine = gaps.ownBeyondMachine;
                round.idleGap = gaps.idle;
            }
            return round;
        };
        // The first pass seeds the note-type templates once per library; the user meets it once.
        runPass(false);
        std::vector<double> guiGaps, guiBeyondMachine, idleGaps;
        bool passed = true;
        for (int r = 0; r < rounds; ++r) {
            const Round round = runPass(true);
            passed = passed && round.passed;
            guiGaps.push_back(round.guiGap);
            guiBeyondMachine.push_back(round.guiBeyondMachine);
            idleGaps.push_back(round.idleGap);
        }
        const double guiGap = BenchFigures::percentile(guiGaps, 1.0);
        const double idleGap = BenchFigures::percentile(idleGaps, 1.0);
        const double ownGap = BenchFigures::percentile(guiBeyondMachine, 1.0);
        std::printf("%s%d-line page, %lld clean sections and %lld advice lines at %d ms apart, %d rounds: longest gap "
                    "GUI %.2f ms (%.2f ms less what the machine took), idle thread %.2f ms\n",
                    views ? "views shown, " : "", lines, qlonglong(clean.size()), qlonglong(advice.size()), kPieceGapMs, rounds,
                    guiGap, ownGap, idleGap);
        verdict.setContext((views ? QByteArray("views shown, ") : QByteArray()) + QByteArray::number(lines) + "-line page");
        verdict.holds("every pass ended updated", passed);
        verdict.atMost("GUI thread's longest gap less the machine's", ownGap, 16.0, " ms");
    }
    return verdict.exitCode();
}
