#pragma once

// The Ask Notes tab on screen while a question's sources are searched and its answer streams in from a local
// model server's stub on 127.0.0.1, through the real transport and AI service: the GUI thread's longest wait
// against an idle thread's, and how long the answer's last piece takes to be painted once it was written.
// Header only, for the Ask Notes benchmark to call with its library.

#include "AI/AskNotes/ClaudeSearch.h"
#include "AI/Service/AIService.h"
#include "AI/Service/ClaudeService.h"
#include "App/Shell/AppModel.h"
#include "BenchFigures.h"
#include "GapMeter.h"
#include "Net/HTTPTransport.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"
#include "Support/AIStub.h"
#include "UI/AskNotes/LibraryQuestionView.h"

#include <QApplication>
#include <QLabel>

#include <atomic>
#include <cstdio>

namespace AskNotesWindow {

// Notes the first paint of the answer that shows `mark`.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QString mark) : m_mark(std::move(mark)) {}
    double shownAt = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (shownAt == 0 && event->type() == QEvent::Paint && watched->objectName() == u"askAnswer") {
            if (static_cast<QLabel *>(watched)->text().contains(m_mark))
                shownAt = BenchFigures::monotonicMs();
        }
        return false;
    }

private:
    QString m_mark;
};

// `model` is the application's, its search index reading the library; `question` finds pages in it.
// Needs a QApplication.
inline void measure(BenchFigures::Verdict &verdict, AppModel &model, const QString &question, bool quick)
{
    verdict.setContext("the Ask Notes tab");
    AIStub stub;
    NetworkTransport transport;
    MemorySecretStore secrets;
    KeychainStore aiKeys{QStringLiteral("bench.velt.ai"), secrets};
    Prefs &prefs = model.prefs();
    prefs.set(QStringLiteral("ai.provider"), QStringLiteral("ollama"));
    prefs.set(QStringLiteral("ai.ollama.host"), stub.base().toString());
    prefs.set(QStringLiteral("ai.ollama.fast"), QStringLiteral("mid:12b"));
    prefs.set(QStringLiteral("ai.ollama.deep"), QStringLiteral("mid:12b"));
    stub.script("/api/tags", {AIStub::ollamaTags({QStringLiteral("mid:12b")})});

    const int count = quick ? 400 : 4000;
    const QString mark = QStringLiteral("ENDOFANSWER");
    QStringList pieces;
    for (int i = 0; i < count - 1; ++i)
        pieces << (i % 40 == 39 ? QStringLiteral("word [1]\n\n") : QStringLiteral("word "));
    pieces << mark;
    AIStub::Reply reply = AIStub::ollamaChat(pieces);
    std::atomic<double> lastWritten{0};
    // One line a piece, 2 ms apart, then the end; the clock starts when the last words are written.
    for (qsizetype i = 0; i < reply.pieces.size() - 1; ++i)
        reply.pieces[i].gapMs = 2;
    reply.pieces[reply.pieces.size() - 2].written = [&lastWritten] { lastWritten = BenchFigures::monotonicMs(); };
    stub.setHandler([reply](const AIStub::Request &) { return reply; });

    ClaudeService claude(ClaudeService::Setup{prefs, model.clock(), transport, aiKeys, {}},
                         AIService::allSessions({}, model.clock(), transport, prefs));
    claude.setModel(&model);
    QFuture<void> checked = claude.checkStatusNow();
    if (!verdict.holds("the stub local model server answered the status check",
                       BenchFigures::spinUntil([&] { return checked.isFinished(); }, 10000)
                           && std::holds_alternative<ClaudeCLI::Ready>(claude.status())))
        return;
    ClaudeSearch search(model, claude);
    LibraryQuestionView view(search, model);
    view.resize(360, 720);
    view.show();
    PaintWatch watch(mark);
    qApp->installEventFilter(&watch);
    BenchFigures::spinUntil([] { return false; }, 200);

    GapMeters meters;
    meters.begin();
    (void)search.ask(question);
    const bool ended = BenchFigures::spinUntil(
        [&] { return !search.exchanges().isEmpty() && !search.exchanges().last().streaming && watch.shownAt > 0; },
        120000);
    const GapMeters::Gaps gaps = meters.end();
    qApp->removeEventFilter(&watch);
    const ClaudeSearch::Exchange exchange = search.exchanges().value(0);

    std::printf("the GUI thread while the sources are searched and %d pieces stream 2 ms apart into the shown tab "
                "(%lld sources)\n",
                count, qint64(exchange.candidates.size()));
    std::printf("    longest gap %.2f ms (%.2f ms less what the machine took), idle thread %.2f ms; last piece on "
                "screen %.2f ms after it was written\n",
                gaps.own, gaps.ownBeyondMachine, gaps.idle, watch.shownAt - lastWritten);
    if (!verdict.holds("the question found sources and its whole answer was painted",
                       ended && !exchange.candidates.isEmpty() && !exchange.failure && lastWritten > 0))
        return;
    verdict.atMost("GUI thread's longest gap less the machine's", gaps.ownBeyondMachine, 16.0, " ms");
    // Both raw: the idle thread's gap is what the machine did to any thread meanwhile.
    verdict.atMost("GUI thread's longest gap against an idle thread's", gaps.own / std::max(gaps.idle, 1.0), 2.0);
    verdict.atMost("last piece on screen after it arrives", watch.shownAt - lastWritten, 100.0, " ms");
}

} // namespace AskNotesWindow
