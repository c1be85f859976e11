// Asking the library through the engine the application makes, over a real library, its search index and the
// real AI service with scripted conversations: what is found, what goes out, what never goes out (a never-send
// notebook, also one marked so while the search or the page reads run), and what bad input gets.
#include "AI/AIFeatures.h"
#include "AI/AskNotes/ClaudeSearch.h"
#include "AI/Service/AIService.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/ServiceFixture.h"
#include "App/Commands/PaletteModel.h"
#include "App/Core/AppServices.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Search/SearchController.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Search/SearchSettings.h"
#include "Index/Embedder.h"
#include "Net/HTTPTransport.h"
#include "Platform/WorkPool.h"
#include "Support/GraphStub.h"
#include "Support/ModelFixture.h"
#include "Support/ScriptedSession.h"

#include <QDirIterator>
#include <QProcess>
#include <QtTest>

namespace {

// Found in a prompt, this word proves that the vault page's body was sent; the title has to be
// checked for separately.
const QString kMarker = QStringLiteral("zephyrmark");

// "Work" with a budget page, a roadmap and enough other pages for meaning to count, and "Vault", whose one
// page, the only one holding the marker word, is the best match for a question about the budget by keywords
// and by meaning.
struct VaultLibrary : LibraryFixture {
    QString work, vault;
    // The flag decides whether the mark is in the notebook's file before the model is built over
    // the library. Tests that mark the vault later pass false and go through the library
    // operations instead.
    explicit VaultLibrary(bool vaultNeverSent)
    {
        work = notebook(QStringLiteral("nb"), QStringLiteral("Work"));
        const QString meetings = section(QStringLiteral("s1"), QStringLiteral("Meetings"), work);
        page(QStringLiteral("p1"), QStringLiteral("Pricing call"), meetings, QStringLiteral("The budget for Acme is 40k.\n"));
        page(QStringLiteral("p2"), QStringLiteral("Roadmap"), meetings, QStringLiteral("Budget review next quarter.\n"));
        // Thirty garden pages and the three that speak of a budget make 33. The garden pages share
        // no word with the questions asked below, so a keyword match cannot bring them in.
        for (int i = 0; i < 30; ++i)
            page(QStringLiteral("f%1").arg(i), QStringLiteral("Garden %1").arg(i), meetings,
                 QStringLiteral("Tomatoes and beans, row %1.\n").arg(i));
        vault = notebook(QStringLiteral("nb2"), QStringLiteral("Vault"));
        const QString secrets = section(QStringLiteral("s2"), QStringLiteral("Secrets"), vault);
        page(QStringLiteral("v1"), QStringLiteral("Budget secrets"), secrets,
             QStringLiteral("The budget budget budget of ") + kMarker + QStringLiteral(".\n"));
        if (vaultNeverSent) {
            // Appending keeps what the meta file already holds. A failed write ends the whole run,
            // since a library silently lacking the mark would let the never-send tests check
            // something else.
            QFile meta(vault + QStringLiteral("/.notebook.yml"));
            if (!meta.open(QIODevice::Append))
                qFatal("the notebook's meta file could not be written");
            meta.write("claude_private: Yes\n");
        }
    }
};

// The rust-book's chapters as the pages of one section.
struct BookLibrary : LibraryFixture {
    // True once at least one chapter was copied. The tests over this library skip themselves when
    // it stays false.
    bool found = false;
    BookLibrary()
    {
        const QString book = section(QStringLiteral("s1"), QStringLiteral("Chapters"),
                                     notebook(QStringLiteral("nb"), QStringLiteral("Rust")));
        // The corpus is looked for in two places relative to the source folder. The first that
        // yields a file ends the search, so the pages come from one copy of the book.
        for (const char *place : {VELT_SOURCE_DIR "/../shared/corpora/rust-book", VELT_SOURCE_DIR "/../../shared/corpora/rust-book"}) {
            QDirIterator chapters(QString::fromUtf8(place), {QStringLiteral("*.md")}, QDir::Files);
            while (chapters.hasNext()) {
                const QString from = chapters.next();
                // The copy stands left of the ||: with found first, the short circuit would skip
                // every chapter after the first one copied.
                found = QFile::copy(from, book + u'/' + chapters.fileName()) || found;
            }
            if (found)
                break;
        }
    }
};

// A conversation whose reply streams the pieces the test hands it and ends when the test says.
class SteppedSession : public AISession {
public:
    bool isFresh() const override { return true; }
    int turnsInProcess() const override { return 0; }
    bool hasMemory() const override { return false; }
    // Hands back a future that stays open until finish() or shutdown(). Each call starts over with
    // an empty reply, a new handler and a new promise, so one session can also serve the second
    // request that a repair makes.
    QFuture<ClaudeTurn> ask(const QString &, DeltaHandler handler) override
    {
        ++asks;
        reply.clear();
        onDelta = std::move(handler);
        // A promise delivers its end once, so a second request needs its own. The one before
        // should have been finished by then, as replacing it drops the session's hold on it.
        promise = std::make_shared<QPromise<ClaudeTurn>>();
        promise->start();
        return promise->future();
    }
    void prewarm(const QString &) override {}
    void recycle(const QString &) override {}
    // Ends a reply still under way with a cancellation, so that whoever waits on its future is let
    // go. Without a request, or after finish(), there is nothing to end.
    void shutdown() override
    {
        if (promise && !promise->future().isFinished()) {
            promise->setException(std::make_exception_ptr(ClaudeFailureError(ClaudeFailure::Cancelled{}, std::nullopt)));
            promise->finish();
        }
    }
    // Stays true after the first request, so it cannot tell a second one from the first; a test
    // waiting for the repair compares asks instead.
    bool asked() const { return promise != nullptr; }
    int asks = 0;
    // Passes on just the new text while adding it to the whole kept for finish(). It needs an
    // earlier ask(), which stores the handler.
    void piece(const QString &text)
    {
        reply += text;
        onDelta(text);
    }
    // Ends the request with all pieces joined as the turn's text. Call it once for each ask(): it
    // uses the promise without checking that there is one.
    void finish()
    {
        ClaudeTurn turn;
        turn.text = reply;
        promise->addResult(turn);
        promise->finish();
    }

private:
    DeltaHandler onDelta;
    // Null until the first request, which is what asked() tests and what shutdown() guards
    // against.
    std::shared_ptr<QPromise<ClaudeTurn>> promise;
    QString reply;
};

// The engine as the application makes it, over a library with a search index, the AI probed ready and allowed.
struct AskRig {
    // Members are destroyed in reverse order, so the transport, the library, the page and the
    // clock, which the model is given by pointer or reference, are declared before it and outlive
    // it.
    NetworkTransport transport;
    std::unique_ptr<LibraryFixture> lib;
    FakeEditorPage page;
    ManualClock clock;
    std::unique_ptr<AppModel> model;
    GraphStub endpoint;
    ScriptedSessions sessions;
    // The answer function reads this when a request comes, not when it is set up, so a test may
    // change it before asking. The [1] cites the first source.
    QString reply = QStringLiteral("The budget is 40k [1].");
    // When set, Ask Notes' conversation.
    std::shared_ptr<SteppedSession> stepped;
    std::unique_ptr<AIFeatures> features;
    // Points into features, which owns the engine, so it must not be used once features is reset.
    ClaudeSearch *search = nullptr;

    // Returns only when the index has read the library, the AI's status is checked and consent is
    // stored, so a test can ask straight away. meaning turns the search by meaning on or off;
    // steps, when given, replaces the scripted conversation of Ask Notes.
    AskRig(std::unique_ptr<LibraryFixture> library, bool meaning, std::shared_ptr<SteppedSession> steps = {})
        : lib(std::move(library)), stepped(std::move(steps))
    {
        // Written before the model is built over the same preferences, so the setting is already
        // there when the model starts.
        SearchSettings::semanticSearch.write(*lib->prefs, meaning);
        AppModelOptions options = background();
        options.transport = &transport;
        // Keeps the index inside the fixture's own folder, so that one test's index is not found
        // by the next.
        options.indexFolder = lib->dir.filePath(QStringLiteral("support"));
        model = std::make_unique<AppModel>(lib->root, &page, options, *lib->prefs, clock);
        ServiceFixture::chooseEndpoint(model->prefs(), endpoint);
        // The system prompt tells the requests apart: those of Ask Notes get the test's reply, and
        // those of any other feature get an empty JSON object.
        sessions.answer = [this](const SessionSpec &spec, const QString &) {
            return ScriptedReply::of(spec.systemPrompt == ClaudeSearch::systemPrompt() ? reply : QStringLiteral("{}"));
        };
        // A stepped session stands in for the Ask Notes conversation alone, and the same object is
        // handed out each time, so its asks counts across conversations. It is not among
        // sessions.made, so prompts() does not show what it was sent.
        features = std::make_unique<AIFeatures>(
            *model, model->services(),
            [this, scripted = sessions.factory()](const SessionSpec &spec) -> std::shared_ptr<AISession> {
                if (stepped && spec.systemPrompt == ClaudeSearch::systemPrompt())
                    return stepped;
                return scripted(spec);
            });
        search = &features->askNotes();
        // Asking before the index has read the pages would find nothing and look like a failed
        // search. A constructor has no result to report, so running out of the 20 seconds ends the
        // run.
        if (!QTest::qWaitFor([&] { return model->searchIndex().indexRevision() > 0; }, 20000))
            qFatal("the search index never read the library");
        ClaudeService &claude = features->service().claude();
        // The check has to end before consent is stored, so that currentParty() is read for the AI
        // the check settled on. The key is optional, and value() relies on this party being one
        // that needs consent.
        ServiceFixture::wait(claude.checkStatusNow());
        model->prefs().set(AIConsent::key(claude.currentParty()).value(), true);
    }
    // The features go first, while the model they were given still stands. Waiting for the pool
    // then keeps a background task from outliving the members it may use.
    ~AskRig()
    {
        features.reset();
        workPool().waitForDone();
    }
    SearchIndex &index() const { return *model->searchIndex().index(); }

    // Meaning as a fixed table: "budget" and "finances" point where the vault's page points, every other page
    // apart.
    void teachMeaning()
    {
        (void)QTest::qWaitFor([&] { return model->searchIndex().lastDeepPass().has_value(); }, 5000);
        // The vectors have length one, so the closeness of a question and a page is plain: (1,0,0)
        // against the vault's (1,0,0) gives 1, and against any other page's (0,1,0) gives 0.
        const Embedder::Vector vault{1.0F, 0.0F, 0.0F};
        // The keys are taken from contentWords rather than typed in, so the table holds the two
        // words in the form that function gives them.
        auto embedder = std::make_shared<const Embedder>(*Embedder::fromTable(
            {{Embedder::contentWords(u"budget", 1).value(0), vault}, {Embedder::contentWords(u"finances", 1).value(0), vault}}));
        // The lambda holds a shared pointer of its own, so the table lives as long as the engine
        // may ask for it.
        search->setEmbedderSource([embedder](SearchIndex &) { return embedder; });
        // Every indexed page gets a vector, also p1 and p2. Although they contain the word budget,
        // they lie apart from it here, so the search by meaning can bring in v1 alone.
        QList<SearchIndex::PageVector> vectors;
        for (const QString &id : index().pageIDs())
            vectors.append({id, QStringLiteral("table"),
                            id == u"v1" ? QList<float>{1.0F, 0.0F, 0.0F} : QList<float>{0.0F, 1.0F, 0.0F}});
        index().storeVectors(vectors);
    }

    // Waits for the end of the exchange, whether answered or failed, and returns a copy. A blank
    // question yields no exchange and would end the run here, so the test of that case calls the
    // engine directly.
    ClaudeSearch::Exchange ask(const QString &question)
    {
        const std::optional<ClaudeSearch::Exchange> asked = ServiceFixture::wait(search->ask(question));
        if (!asked)
            qFatal("nothing was asked");
        return *asked;
    }
    // Prompts are grouped by conversation, in the order the conversations were made. Those of
    // other features count too, so a size of 1 shows that nothing else was sent.
    QStringList prompts() const
    {
        QStringList out;
        for (const auto &session : sessions.made)
            out += session->promptsSent();
        return out;
    }
    // Keeps the order of the candidates, because a candidate's place plus one is its source number
    // in the prompt: the first is n="1".
    QStringList candidateIDs(const ClaudeSearch::Exchange &exchange) const
    {
        QStringList ids;
        for (const ClaudeSearch::Candidate &candidate : exchange.candidates)
            ids << candidate.id;
        return ids;
    }
};

std::unique_ptr<LibraryFixture> vaultLibrary(bool neverSent) { return std::make_unique<VaultLibrary>(neverSent); }

} // namespace

// Each test builds its own rig with its own library and index, so none depends on what another
// left behind or on the order they run in.
class TestClaudeSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anAnswerComesFromTheBestPagesWithItsCitations()
    {
        // The vault is never-send, so p1 can lead although v1 matches better. With meaning off,
        // the keywords alone decide the order.
        AskRig rig(vaultLibrary(true), false);
        const ClaudeSearch::Exchange exchange = rig.ask(QStringLiteral("  What is the budget for Acme?\n"));
        QCOMPARE(exchange.question, QStringLiteral("What is the budget for Acme?"));
        QCOMPARE(rig.candidateIDs(exchange).value(0), QStringLiteral("p1"));
        QCOMPARE(exchange.candidates.first().path, QStringLiteral("Work › Meetings"));
        QCOMPARE(exchange.answer, rig.reply);
        // The [1] in the reply is resolved to the first candidate, p1, whose id the map holds
        // under the key 1.
        QCOMPARE(exchange.citations, (QMap<int, QString>{{1, QStringLiteral("p1")}}));
        QVERIFY(!exchange.streaming);
        QVERIFY(!exchange.failure);
        // The exchange the future delivers must equal the one in the list in every compared field,
        // so a caller may use either.
        QCOMPARE(rig.search->exchanges(), QList<ClaudeSearch::Exchange>{exchange});
        const QStringList prompts = rig.prompts();
        QCOMPARE(prompts.size(), 1);
        QVERIFY(prompts.first().startsWith(QStringLiteral("<library-question>\n<question>What is the budget for Acme?</question>")));
        QVERIFY(prompts.first().contains(QStringLiteral("<source n=\"1\" title=\"Pricing call\" location=\"Work › Meetings\"")));
    }

    void theExchangeStandsAtOnceWhileItsSourcesAreFound()
    {
        AskRig rig(vaultLibrary(true), false);
        QFuture<std::optional<ClaudeSearch::Exchange>> asked = rig.search->ask(QStringLiteral("budget"));
        // Nothing has run the event loop since ask(), so the exchange must have been added within
        // the call itself, already marked as searching and streaming.
        QCOMPARE(rig.search->exchanges().size(), 1);
        QVERIFY(rig.search->exchanges().first().searching);
        QVERIFY(rig.search->exchanges().first().streaming);
        ServiceFixture::wait(asked);
        QVERIFY(!rig.search->exchanges().first().searching);
    }

    void streamedTextReachesTheExchangeEveryFiftyMilliseconds()
    {
        auto session = std::make_shared<SteppedSession>();
        AskRig rig(vaultLibrary(true), false, session);
        int changes = 0;
        QFuture<std::optional<ClaudeSearch::Exchange>> asked = rig.search->ask(QStringLiteral("budget"));
        // piece() needs the handler that arrives with the request, and the request goes out only
        // after the search, so the test waits for it.
        QTRY_VERIFY(session->asked());
        // Connected after the request has gone out, so the changes made while searching are not
        // counted. From here on, each change is a redraw of the streamed text.
        connect(rig.search, &ClaudeSearch::exchangeChanged, rig.search, [&](int index) {
            QCOMPARE(index, 0);
            ++changes;
        });
        const auto answer = [&] { return rig.search->exchanges().first().answer; };
        session->piece(QStringLiteral("The budget"));
        // The clock moves only by hand: 49 ms leave the text hidden and one more makes the 50 at
        // which it appears.
        rig.clock.advance(std::chrono::milliseconds(49));
        QCOMPARE(answer(), QString());
        rig.clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(answer(), QStringLiteral("The budget"));
        session->piece(QStringLiteral(" is 40k"));
        // Two pieces within one interval come out together at the next tick. That makes two
        // changes in all, one at 50 ms and one at 100 ms.
        session->piece(QStringLiteral(" [1]."));
        QCOMPARE(answer(), QStringLiteral("The budget"));
        rig.clock.advance(std::chrono::milliseconds(50));
        QCOMPARE(answer(), QStringLiteral("The budget is 40k [1]."));
        QCOMPARE(changes, 2);
        // Nothing new: no redraw.
        rig.clock.advance(std::chrono::milliseconds(200));
        QCOMPARE(changes, 2);
        QVERIFY(rig.search->exchanges().first().streaming);
        session->finish();
        const ClaudeSearch::Exchange ended = *ServiceFixture::wait(asked);
        QVERIFY(!ended.streaming);
        QCOMPARE(ended.citations.keys(), QList<int>{1});
    }

    void aRepairedReplyReplacesTheFirstOnScreen()
    {
        auto session = std::make_shared<SteppedSession>();
        AskRig rig(vaultLibrary(true), false, session);
        QFuture<std::optional<ClaudeSearch::Exchange>> asked = rig.search->ask(QStringLiteral("budget"));
        QTRY_VERIFY(session->asked());
        const auto answer = [&] { return rig.search->exchanges().first().answer; };
        // White space is shown like any other streamed text, but as a finished reply it is
        // unusable, which is what sets off the second request on the same session.
        session->piece(QStringLiteral(" \n "));
        rig.clock.advance(std::chrono::milliseconds(50));
        QCOMPARE(answer(), QStringLiteral(" \n "));
        session->finish();
        QTRY_COMPARE(session->asks, 2);
        // The second request begins with no text, and the next tick must clear the first reply
        // from the screen rather than leave it standing until new text comes.
        rig.clock.advance(std::chrono::milliseconds(50));
        QCOMPARE(answer(), QString());
        session->piece(QStringLiteral("40k [1]."));
        rig.clock.advance(std::chrono::milliseconds(50));
        QCOMPARE(answer(), QStringLiteral("40k [1]."));
        session->finish();
        const ClaudeSearch::Exchange ended = *ServiceFixture::wait(asked);
        QCOMPARE(ended.answer, QStringLiteral("40k [1]."));
        QVERIFY(!ended.failure);
    }

    void theNotebookFilterKeepsBothHalvesInsideItsNotebook()
    {
        AskRig rig(vaultLibrary(false), true);
        rig.teachMeaning();
        // Shows first that v1 is found without a filter; otherwise its absence further down would
        // prove nothing about the filter.
        QVERIFY(rig.candidateIDs(rig.ask(QStringLiteral("What is the budget?"))).contains(QStringLiteral("v1")));
        // The filter stays set for both questions that follow, first with keywords and meaning at
        // work and then with meaning alone.
        rig.search->setNotebookFilter(QStringLiteral("nb"));
        const ClaudeSearch::Exchange filtered = rig.ask(QStringLiteral("What is the budget?"));
        QVERIFY(!filtered.candidates.isEmpty());
        QVERIFY(!rig.candidateIDs(filtered).contains(QStringLiteral("v1")));
        // Meaning alone finds only the vault's page, which lies outside.
        QCOMPARE(rig.ask(QStringLiteral("finances")).failure, ClaudeSearch::nothingFound());
    }

    void aNeverSendNotebookIsNeverRead_data()
    {
        QTest::addColumn<bool>("neverSentAtStart");
        QTest::addColumn<bool>("markedWhileSearching");
        QTest::addColumn<bool>("markedWhileReading");
        QTest::newRow("never-send from the start") << true << false << false;
        QTest::newRow("marked never-send while the search runs") << false << true << false;
        QTest::newRow("marked never-send while the pages are read") << false << false << true;
    }
    void aNeverSendNotebookIsNeverRead()
    {
        QFETCH(bool, neverSentAtStart);
        QFETCH(bool, markedWhileSearching);
        QFETCH(bool, markedWhileReading);
        AskRig rig(vaultLibrary(neverSentAtStart), true);
        rig.teachMeaning();
        // The check inside makes sure the mark has taken effect at once. When it fails it leaves
        // only the lambda, so the test records the failure and still goes on.
        const auto markVault = [&] {
            rig.model->operations().setAIPrivateNotebook(QStringLiteral("nb2"), true);
            QVERIFY(rig.features->service().claude().isPrivate(QStringLiteral("v1")));
        };
        // The first change with searching off comes when the candidates are known and their pages
        // are still to be read, which is the moment the third row needs. The isPrivate test keeps
        // later changes from marking the vault again.
        connect(rig.search, &ClaudeSearch::exchangeChanged, rig.search, [&](int index) {
            if (markedWhileReading && !rig.search->exchanges().at(index).searching &&
                !rig.features->service().claude().isPrivate(QStringLiteral("v1")))
                markVault();
        });
        QFuture<std::optional<ClaudeSearch::Exchange>> asked =
            rig.search->ask(QStringLiteral("What is the budget?"));
        // Marked directly after ask() returns, while the exchange still stands as searching, so
        // the candidates have to be checked against the new mark.
        if (markedWhileSearching)
            markVault();
        const ClaudeSearch::Exchange exchange = *ServiceFixture::wait(asked);

        const QStringList prompts = rig.prompts();
        // The question is still answered from the Work notebook, so there is a prompt to look
        // into. An empty list would pass the checks below without showing anything.
        QCOMPARE(prompts.size(), 1);
        QVERIFY2(!prompts.first().contains(kMarker), qPrintable(prompts.first()));
        QVERIFY(!prompts.first().contains(QStringLiteral("Budget secrets")));
        if (markedWhileReading) {
            // Found before it was marked: its number stays, with nothing behind it.
            const int n = int(rig.candidateIDs(exchange).indexOf(QStringLiteral("v1"))) + 1;
            // A missing v1 gives an index of -1 and so n = 0, which fails here. If v1 was found
            // first, n is 1 and the prompt must hold no source numbered 1.
            QVERIFY(n > 0);
            QVERIFY(!prompts.first().contains(QStringLiteral("<source n=\"%1\"").arg(n)));
        } else {
            QVERIFY(!rig.candidateIDs(exchange).contains(QStringLiteral("v1")));
        }
    }

    void aMeaningNeighbourIsFoundWithoutItsWords()
    {
        AskRig rig(vaultLibrary(false), true);
        rig.teachMeaning();
        // No page holds the word; the vault's page is near it in meaning.
        const ClaudeSearch::Exchange exchange = rig.ask(QStringLiteral("finances"));
        QVERIFY(!exchange.failure);
        QVERIFY2(rig.candidateIDs(exchange).contains(QStringLiteral("v1")), qPrintable(rig.candidateIDs(exchange).join(u',')));
    }

    void aQuestionOfStopWordsFindsNothingAndSendsNothing()
    {
        AskRig rig(vaultLibrary(true), false);
        // Every word of the question is a stop word, so no term is left to search for. The
        // exchange ends with the sentence for nothing found as its failure, and no request is
        // made.
        const ClaudeSearch::Exchange exchange = rig.ask(QStringLiteral("What is it about? Why would we?"));
        QCOMPARE(exchange.failure, ClaudeSearch::nothingFound());
        QVERIFY(exchange.answer.isEmpty());
        QVERIFY(exchange.candidates.isEmpty());
        QVERIFY(!exchange.streaming);
        QVERIFY(rig.prompts().isEmpty());
    }

    void aBlankQuestionAsksNothing()
    {
        AskRig rig(vaultLibrary(true), false);
        QFuture<std::optional<ClaudeSearch::Exchange>> asked = rig.search->ask(QStringLiteral(" \n\t "));
        // The future is finished on return and holds no exchange, so a caller needs no event loop
        // to learn that nothing was asked.
        QVERIFY(asked.isFinished());
        QVERIFY(!asked.result());
        QVERIFY(rig.search->exchanges().isEmpty());
    }

    void aQuestionOfTenThousandCharactersIsAnswered()
    {
        AskRig rig(vaultLibrary(true), false);
        QString question = QStringLiteral("budget ");
        // Starts with 7 characters and adds 21 a round, so 476 rounds give 10,003. The length
        // comes from repeating four different words.
        while (question.size() < 10000)
            question += QStringLiteral("acme pricing quarter ");
        const ClaudeSearch::Exchange exchange = rig.ask(question);
        QVERIFY(!exchange.failure);
        QCOMPARE(exchange.answer, rig.reply);
    }

    void aPageGoneBeforeItIsReadLeavesAGapInTheNumbers()
    {
        AskRig rig(vaultLibrary(true), false);
        // The library is not watched here: the index and the library still hold the page.
        QVERIFY(QFile::remove(rig.model->library().snapshot().pagesByID.value(QStringLiteral("p2")).url));
        // Both p1 and p2 hold the word budget, so the search still lists p2 and its absence shows
        // only when the file is read.
        const ClaudeSearch::Exchange exchange = rig.ask(QStringLiteral("budget"));
        const int gone = int(rig.candidateIDs(exchange).indexOf(QStringLiteral("p2"))) + 1;
        QVERIFY(gone > 0);
        const QString prompt = rig.prompts().value(0);
        // The remaining sources must keep their numbers: were p2 the first candidate, the prompt
        // would start at n="2". Closing the gap would make a citation point to the wrong
        // candidate.
        QVERIFY(!prompt.contains(QStringLiteral("<source n=\"%1\"").arg(gone)));
        QVERIFY(prompt.contains(QStringLiteral("title=\"Pricing call\"")));
        QVERIFY(!exchange.failure);
    }

    void aFailedRequestEndsWithItsSentence()
    {
        AskRig rig(vaultLibrary(true), false);
        // Every reply is blank, so the repair fails like the first request, and the sentence says
        // that asking again did not help.
        rig.sessions.answer = [](const SessionSpec &, const QString &) { return ScriptedReply::of(QStringLiteral("  ")); };
        const ClaudeSearch::Exchange exchange = rig.ask(QStringLiteral("budget"));
        QVERIFY(!exchange.streaming);
        QVERIFY(exchange.failure);
        QVERIFY2(exchange.failure->contains(QStringLiteral("couldn't be used, even after asking again: it was empty")),
                 qPrintable(*exchange.failure));
        QVERIFY(exchange.citations.isEmpty());
    }

    void askingAboutTheSearchShowsThePanelOnItsLibraryTab()
    {
        AskRig rig(vaultLibrary(true), false);
        // Hidden first, so that the panel being visible afterwards can only come from
        // askAboutSearch().
        rig.model->window().setShowClaudePanel(false);
        rig.model->search().setText(QStringLiteral("budget"));
        rig.search->askAboutSearch();
        QVERIFY(rig.model->window().showClaudePanel());
        QCOMPARE(rig.model->prefs().string(QStringLiteral("claudePanelTab")), QStringLiteral("library"));
        QCOMPARE(rig.search->exchanges().size(), 1);
        QCOMPARE(rig.search->exchanges().first().question, QStringLiteral("budget"));
        // Lets the request run to its end before the rig is taken down.
        QTRY_VERIFY(!rig.search->exchanges().first().streaming);
    }

    void thePaletteOffersToAskAfterItsSearchRowWhileTheAIIsReady()
    {
        AskRig rig(vaultLibrary(true), false);
        const QList<PaletteItem> rows = rig.model->palette().paletteResults(QStringLiteral("  budget "), 10);
        // Stops the test before the rows are indexed: size() - 2 on a shorter list would reach
        // outside it.
        QCOMPARE(rows.size() >= 2, true);
        QCOMPARE(rows.at(rows.size() - 2).id, QStringLiteral("search:budget"));
        const PaletteItem &ask = rows.last();
        QCOMPARE(ask.id, QStringLiteral("ask:budget"));
        QCOMPARE(ask.kind, PaletteItem::Kind::search);
        QCOMPARE(ask.title, QStringLiteral("Ask Notes: “budget”"));
        QCOMPARE(ask.subtitle, QStringLiteral("Answer from your notes, with sources"));
        rig.model->window().setShowClaudePanel(false);
        // Running the row does what asking from the search does: it shows the panel, picks the
        // library tab and asks the trimmed text.
        ask.run();
        QVERIFY(rig.model->window().showClaudePanel());
        QCOMPARE(rig.model->prefs().string(QStringLiteral("claudePanelTab")), QStringLiteral("library"));
        QCOMPARE(rig.search->exchanges().value(0).question, QStringLiteral("budget"));
        QTRY_VERIFY(!rig.search->exchanges().first().streaming);

        // The built-in AI is never ready on this system.
        rig.features->service().claude().setProvider(AIProviderKind::builtIn);
        // The row depends on the AI's checked state, so after the change of provider a new check
        // has to end before the palette is asked again.
        ServiceFixture::wait(rig.features->service().claude().checkStatusNow());
        QVERIFY(!rig.search->aiReady());
        QCOMPARE(rig.model->palette().paletteResults(QStringLiteral("budget"), 10).last().id, QStringLiteral("search:budget"));
    }

    void insertingPutsTheLinkedAnswerAndItsSourcesAtTheCaret()
    {
        AskRig rig(vaultLibrary(true), false);
        const ClaudeSearch::Exchange exchange = rig.ask(QStringLiteral("budget"));
        rig.model->editor().openPageByID(QStringLiteral("p2"));
        // The page opens in its own time, and the answer goes into whichever page is open, so
        // inserting waits until there is one.
        QTRY_VERIFY(rig.model->editor().openPage().has_value());
        rig.search->insertIntoPage(exchange);
        const QString script = QLatin1String(EditorOperations::insertMarkdown.script);
        QTRY_COMPARE(rig.page.count(script), 1);
        // The line breaks around the text are part of what is inserted and keep the answer from
        // running into the text at the caret.
        QCOMPARE(rig.page.lastArguments(script).value(QStringLiteral("md")).toString(),
                 u'\n' + ClaudeSearch::insertText(exchange) + u'\n');
    }

    void stemsFindTheFormsOfAWord()
    {
        auto book = std::make_unique<BookLibrary>();
        if (!book->found)
            QSKIP("The rust-book corpus is not available.");
        AskRig rig(std::move(book), false);
        // candidates() runs the search half on its own, so no request is made. The question says
        // lifetimes while the expected file is named for lifetime.
        const QList<ClaudeSearch::Candidate> found =
            ServiceFixture::wait(rig.search->candidates(QStringLiteral("What did we decide about lifetimes?")));
        QStringList files;
        const LibrarySnapshot &snapshot = rig.model->library().snapshot();
        for (const ClaudeSearch::Candidate &candidate : found)
            files << QFileInfo(snapshot.pagesByID.value(candidate.id).url).fileName();
        QVERIFY2(files.contains(QStringLiteral("ch10-03-lifetime-syntax.md")), qPrintable(files.join(u',')));
    }

    void theSqliteProgramFindsTheSamePagesForTheKeywordMatch()
    {
        auto book = std::make_unique<BookLibrary>();
        if (!book->found)
            QSKIP("The rust-book corpus is not available.");
        AskRig rig(std::move(book), false);
        // The question includes a word with an apostrophe, so that the quoting of the match is
        // tried as well.
        const SearchQuery query =
            ClaudeSearch::keywordQuery(ClaudeSearch::keywordTerms(QStringLiteral("What did we decide about lifetimes and Kay's traits?")),
                                       std::nullopt);
        QStringList ours;
        for (const SearchResult &result : rig.index().search(query).results)
            ours << result.id;
        // A full list of 30 shows that the engine's limit cut it, as LIMIT 30 does below. Both
        // sides then have to rank alike to keep the same pages.
        QCOMPARE(ours.size(), 30);
        // The other program reads the database file from outside, so pending writes have to reach
        // it first.
        rig.index().flush();
        QString match = SearchIndex::anyOfMatch(query.anyOf);
        // Inside an SQL text literal an apostrophe is written twice, so a match holding Kay's
        // would go in as Kay''s.
        match.replace(u'\'', QStringLiteral("''"));
        QProcess sqlite;
        // The four weights rank the columns of the full-text table and have to agree with the
        // engine's, or a different 30 could be chosen. In FTS5 a better match has a lower rank, so
        // ascending order puts the best first.
        sqlite.start(QStringLiteral("sqlite3"),
                     {QStringLiteral("-readonly"), rig.index().url(),
                      QStringLiteral("SELECT p.id FROM fts JOIN pages p ON p.rid = fts.rowid WHERE fts MATCH '") + match +
                          QStringLiteral("' AND fts.rank MATCH 'bm25(10.0, 1.0, 4.0, 0.6)' ORDER BY fts.rank LIMIT 30;")});
        QVERIFY(sqlite.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(sqlite.readAllStandardError()), QString());
        QStringList theirs = QString::fromUtf8(sqlite.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // Both lists are sorted by id, so the test compares which pages were chosen and not their
        // order, which may differ between equal ranks.
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        QCOMPARE(theirs, ours);
    }
};

QTEST_MAIN(TestClaudeSearch)
#include "tst_claudesearch.moc"
