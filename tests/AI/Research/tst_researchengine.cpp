// Research cards as the engine runs them against the web stub and an AI the test answers by hand, on a manual
// clock: the route each AI takes and every way it fails, the 80 ms pump and a repair emptying it, the cost note
// once per preset across restarts, "start.research", a card dismissed mid-run, the quit, and privacy: nothing
// sent before consent or for a never-send notebook, and nothing more once the notebook is marked never-send.
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Backends/WebSearchKeys.h"
#include "AI/Backends/CLIHostFixture.h"
#include "AI/Panel/CallQuestions.h"
#include "AI/Proactive/CleanAcceptor.h"
#include "AI/Proactive/ProactiveRig.h"
#include "AI/Proactive/SideFiles.h"
#include "AI/Research/ResearchEngine.h"
#include "AI/Research/ResearchKindRules.h"
#include "AI/Research/ResearchReport.h"
#include "AI/Service/ServiceFixture.h"
#include "App/Operations/LibraryOperations.h"
#include "Support/WebStub.h"

#include <QProcess>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

using Card = ResearchEngine::Card;

// A conversation the test speaks for: each question waits until the test streams pieces and answers it.
class HandSession : public AISession {
public:
    // One question as the test sees it. The promise is held by shared pointer because QPromise can
    // only be moved, while a QList element must be copyable.
    struct Turn {
        std::shared_ptr<QPromise<ClaudeTurn>> promise;
        DeltaHandler onDelta;
        QString prompt;
    };
    // The list belongs to the rig and is held by reference, so a turn stays answerable after its
    // session is gone. It must outlive the sessions that append to it.
    explicit HandSession(QList<Turn> &turns) : m_turns(turns) {}
    bool isFresh() const override { return true; }
    int turnsInProcess() const override { return 0; }
    bool hasMemory() const override { return false; }
    // Hands back a future that stays unfinished until the test adds a result and finishes the
    // promise kept in the turn, so the engine can be examined at leisure while its AI is
    // "thinking".
    QFuture<ClaudeTurn> ask(const QString &prompt, DeltaHandler onDelta) override
    {
        auto promise = std::make_shared<QPromise<ClaudeTurn>>();
        // A future waits on a started promise; without this the engine would hold one whose
        // question had not begun.
        promise->start();
        m_turns.append({promise, std::move(onDelta), prompt});
        return promise->future();
    }
    void prewarm(const QString &) override {}
    void recycle(const QString &) override {}
    void shutdown() override {}

private:
    // Shared by all sessions of a rig, so its size counts the questions put to the AI even when a
    // repair is asked in a new session.
    QList<Turn> &m_turns;
};

// The smallest reply that has what a kind asks for: the title, each of the kind's sections with a
// line under it, and one source. Passing another kind than the card's gives a well-formed reply
// that still lacks the right sections.
QString report(const QString &subject, ResearchKind kind)
{
    QString text = u"## Research: "_qs + subject + u"\n"_qs;
    for (const QString &section : ResearchKindRules::sections(kind))
        text += u"### "_qs + section + u"\nFound it.\n"_qs;
    return text + u"### Sources\n- [Acme](https://acme.example)\n"_qs;
}

// What cmark-gfm reads in a page: its headings and link targets in order, and the text of its last paragraph.
struct ReadPage {
    QStringList headings;
    QStringList destinations;
    QString lastParagraph;
};

// Reads the page with a separate Markdown parser instead of searching for strings, so a heading
// swallowed by the text before it or a link cut short shows up as a difference. The cmark-gfm
// program must be on the path; if it isn't, the result holds one heading saying so, and the
// comparison fails with that text.
ReadPage readByCmark(const QString &markdown)
{
    QProcess cmark;
    cmark.start(u"cmark-gfm"_qs, {u"-t"_qs, u"xml"_qs});
    if (!cmark.waitForStarted())
        return {{u"<cmark-gfm did not start>"_qs}, {}, {}};
    cmark.write(markdown.toUtf8());
    // cmark-gfm reads its input to the end before it prints. With the channel left open it would
    // go on waiting for more, and the wait below would run into its timeout.
    cmark.closeWriteChannel();
    cmark.waitForFinished();
    QXmlStreamReader xml(cmark.readAllStandardOutput());
    ReadPage out;
    // Where text goes at the moment: the newest heading, the current paragraph, or nowhere. Pieces
    // inside a link or emphasis are text elements too, so they join the heading or paragraph
    // around them.
    QString *collecting = nullptr;
    QString paragraph;
    // The XML is indented, and the reader reports that white space as characters as well. Taking
    // characters just inside a text element keeps the indentation out of headings and paragraphs.
    bool inText = false;
    // Also ends on malformed or empty output, since the reader counts an error as the end; what
    // was read until then is returned.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("heading")) {
            // The level goes in front of the words, so a second-level heading reads "2 Research:
            // Acme Robotics" and one comparison checks both.
            out.headings.append(xml.attributes().value(u"level"_qs).toString() + u' ');
            // A pointer into the list holds here because headings don't nest: the next append,
            // which could move the strings, comes after this heading's end has cleared it.
            collecting = &out.headings.last();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("paragraph")) {
            paragraph.clear();
            collecting = &paragraph;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("link")) {
            out.destinations.append(xml.attributes().value(u"destination"_qs).toString());
        } else if (xml.isStartElement() && xml.name() == QLatin1String("text")) {
            inText = true;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("text")) {
            inText = false;
        } else if (xml.isCharacters() && collecting && inText) {
            *collecting += xml.text();
        } else if (xml.isEndElement() && (xml.name() == QLatin1String("heading") || xml.name() == QLatin1String("paragraph"))) {
            // Both kinds of end tag arrive here, but a heading must not replace the last
            // paragraph. A list item's text is a paragraph too, so a closing line counts as last
            // just when it really stands after the list of sources.
            if (collecting == &paragraph)
                out.lastParagraph = paragraph;
            collecting = nullptr;
        }
    }
    return out;
}

// Builds an engine with its peers around it. The order of the members matters: they are
// constructed from the top and destroyed from the bottom, so the list of turns exists before the
// service whose sessions refer to it, and the engine goes before the peers it was given.
struct EngineRig {
    CLIHostFixture cli;
    NetworkTransport transport;
    ProactiveRig::Model m{u"Attendees: Jane Doe, Bob Smith"_qs, transport, false};
    MemorySecretStore secrets;
    KeychainStore aiKeys{u"test.velt.ai"_qs, secrets};
    GraphStub endpoint;
    QList<HandSession::Turn> turns;
    // Whatever session the service asks for, it gets one the test speaks for, and all of them
    // write to the same list of turns.
    ClaudeService claude{{m.model.prefs(), m.clock, transport, aiKeys, cli.host},
                         [this](const SessionSpec &) { return std::make_shared<HandSession>(turns); }};
    WebStub web;
    NoCallQuestions questions;
    std::unique_ptr<ResearchEngine> engine;

    EngineRig()
    {
        claude.setModel(&m.model);
        ServiceFixture::chooseEndpoint(prefs(), endpoint);
        restart();
    }
    // The body of a destructor runs before the members are destroyed, so work still in the pool
    // ends while the objects it may use exist.
    ~EngineRig() { workPool().waitForDone(); }

    Prefs &prefs() { return m.model.prefs(); }
    // Replaces the engine and leaves the preferences, keys and AI service as they were, which is
    // what an app restart looks like to the engine. The empty braces stand where tests about
    // accepting a card pass their append callback; those tests build their own engine.
    void restart()
    {
        engine = std::make_unique<ResearchEngine>(ResearchEngine::Peers{m.model, claude, prefs(), m.clock, transport, aiKeys,
                                                                        questions, {}, ResearchHosts::at(web.base())});
    }
    void ready()
    {
        ServiceFixture::wait(claude.checkStatusNow());
        QVERIFY(std::holds_alternative<ClaudeCLI::Ready>(claude.status()));
    }
    // The endpoint ready and allowed, with a search key and the search party's consent.
    void readyToSearch()
    {
        ready();
        allowAI();
        allowSearch();
        searchKey();
    }
    // Worked out from the preferences at each call, so consent goes to the AI chosen at that
    // moment. Choose the preset or provider first and call allowAI afterwards; a later change of
    // preset needs a new call.
    ConsentParty aiParty() { return ConsentParty::of(AIConnection::active(AIConfig(prefs())), prefs()); }
    void allowAI()
    {
        if (const std::optional<QString> key = AIConsent::key(aiParty()))
            prefs().set(*key, true);
    }
    void allowSearch() { prefs().set(AIConsent::key(ConsentParty::webSearch()).value(), true); }
    void searchKey() { QVERIFY(WebSearchKeys(aiKeys).setKey(u"tvly-secret"_qs)); }
    // Without a key the preset is still chosen, which gives the case of an AI that is selected but
    // can't be used.
    void preset(const QString &id, bool withKey)
    {
        prefs().set(u"ai.openai.preset"_qs, id);
        if (withKey)
            QVERIFY(AIKeys(aiKeys).setKey(u"sk-secret"_qs, OpenAIPreset::named(id)));
    }
    // A command-line AI that searches the web with its own tools, found logged in and allowed.
    void readyOn(FakeTool &codex)
    {
        codex.on("--version", codex.out("codex-cli 0.46.0\n"));
        codex.on("exec --help", codex.out("  --json  Print events"));
        codex.on("login status", codex.err("Logged in using ChatGPT") + FakeTool::exitWith(0));
        codex.write();
        // The tool's answers are set and written before its path and the provider are, because the
        // switch of provider is what leads to its being checked.
        prefs().set(u"ai.codex.path"_qs, codex.path());
        claude.setProvider(AIProviderKind::codex);
        // Nothing here asks for a status check, so the test polls for the outcome of the one that
        // follows the switch. It runs a real process in real time, not on the manual clock, hence
        // the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(std::holds_alternative<ClaudeCLI::Ready>(claude.status()), 20000);
        allowAI();
    }
    // "nb" is the notebook of page "p1", where the cards start by default, so marking it bars
    // research for them.
    void neverSend() { m.model.operations().setAIPrivateNotebook(u"nb"_qs, true); }

    // The first text is the request and the second the subject. The subject is what goes into the
    // queries, as in "Acme Robotics news", and into the sentence for a search that found nothing.
    QFuture<Card> start(ResearchKind kind = ResearchKind::company, const std::optional<QString> &page = u"p1"_qs)
    {
        return engine->research(u"Research Acme Robotics"_qs, u"Acme Robotics"_qs, page, Card::Origin::advice, kind);
    }
    static Card wait(QFuture<Card> future) { return ServiceFixture::wait(std::move(future)); }
    // Answers the AI's newest question whole.
    void answer(const QString &text)
    {
        // Waits for a first question, not for a new one. When a second is expected, wait until
        // there are two turns before calling this, or the answer goes to the turn already answered
        // and is lost.
        QTRY_VERIFY(!turns.isEmpty());
        ClaudeTurn turn;
        turn.text = text;
        // The result has to be in place before the promise is finished: finishing wakes whoever
        // waits, and a finished promise takes no more results.
        turns.last().promise->addResult(turn);
        turns.last().promise->finish();
    }
    // Calls the engine's handler directly and needs a question to be open, so tests wait for the
    // turn first. The piece reaches the card later, when the clock is moved.
    void say(const QString &piece) { turns.last().onDelta(piece); }
    // With no cards this gives a default card instead of reading past the end, so a poll may call
    // it at any moment.
    Card card() const { return engine->cards().value(0); }
};

} // namespace

// Lets a reply be a column of the test table, which keeps its values by meta type. The macro has
// to stand outside every namespace.
Q_DECLARE_METATYPE(GraphStub::Reply)

class TestResearchEngine : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests and fixes the language and date style, so text formatted with the
    // default locale doesn't change with the computer.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Each row fails at one point of one route. "{name}" in a sentence is replaced by the
    // provider's own name when the test runs, and the remedy travels as a number because the
    // column is an int.
    void eachAIsRouteFailsWithItsSentenceAndRemedy_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("aiKey");
        QTest::addColumn<bool>("searchKey");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<GraphStub::Reply>("reply");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("noWeb");
        QTest::addColumn<int>("fix");
        // Stands for a card without a remedy; the test turns an absent fix into the same -1 before
        // comparing.
        const int none = -1;
        const int connectSearch = int(ResearchFix::connectSearch);
        const int changeAI = int(ResearchFix::changeAI);
        // A search that succeeds with no hits. It is the cause of failure in the "nothing found"
        // rows and just fills the column in rows that fail for want of a key.
        const GraphStub::Reply empty = WebStub::tavily({});
        QTest::newRow("no search key") << "custom" << false << false << QByteArray("/search") << empty << "veltSearch"
                                       << "To research with {name}, connect a free web search key. Takes one minute."
                                       << true << connectSearch;
        QTest::newRow("search key refused") << "custom" << false << true << QByteArray("/search") << WebStub::failure(401, "")
                                            << "veltSearch" << "Your web search key didn't work. Connect it again." << false
                                            << connectSearch;
        QTest::newRow("search allowance used")
            << "custom" << false << true << QByteArray("/search") << WebStub::failure(432, "") << "veltSearch"
            << "Your free web search allowance is used up for now. It resets each month; or connect a different search key."
            << false << connectSearch;
        // The user can't mend a server error with another key, so this card offers no remedy,
        // unlike the refused key and the used-up allowance above.
        QTest::newRow("search server down") << "custom" << false << true << QByteArray("/search") << WebStub::failure(500, "x")
                                            << "veltSearch" << "The web search didn't answer just now. Try again in a minute."
                                            << false << none;
        QTest::newRow("nothing found") << "custom" << false << true << QByteArray("/search") << empty << "veltSearch"
                                       << "The web search found nothing about \u201CAcme Robotics\u201D. Try different words."
                                       << false << none;
        // Both keys are present here, so this row settles which route wins: the failure comes from
        // the search, not from the AI's own web tool.
        QTest::newRow("gemini gives way to a search key") << "gemini" << true << true << QByteArray("/search") << empty
                                                          << "veltSearch"
                                                          << "The web search found nothing about \u201CAcme Robotics\u201D. Try different words."
                                                          << false << none;
        QTest::newRow("native without a key") << "claude" << false << false << QByteArray("/v1/messages") << empty
                                              << "native" << "Your {name} key is missing, so Velt can't research this."
                                              << false << changeAI;
        QTest::newRow("native key refused") << "claude" << true << false << QByteArray("/v1/messages")
                                            << WebStub::failure(401, "invalid x-api-key") << "native"
                                            << "{name} didn't accept your key. Connect it again." << false << changeAI;
        QTest::newRow("native limit") << "openai" << true << false << QByteArray("/v1/responses") << WebStub::failure(429, "slow")
                                      << "native"
                                      << "You've reached {name}'s limit for now. Wait a minute and try again (daily limits reset overnight)."
                                      << false << none;
        // The request itself succeeds and the refusal stands in the reply's text, so the engine
        // has to read the words, not just the status, to know that nothing was searched.
        QTest::newRow("native without web")
            << "xai" << true << false << QByteArray("/v1/responses") << WebStub::responses("NO_WEB_ACCESS", {}) << "native"
            << "{name} couldn't search the web just now, so Velt didn't research this rather than answer from memory. Try again in a minute."
            << true << none;
    }
    void eachAIsRouteFailsWithItsSentenceAndRemedy()
    {
        QFETCH(QString, preset);
        QFETCH(bool, aiKey);
        QFETCH(bool, searchKey);
        QFETCH(QByteArray, path);
        QFETCH(GraphStub::Reply, reply);
        QFETCH(QString, method);
        QFETCH(QString, failure);
        QFETCH(bool, noWeb);
        QFETCH(int, fix);
        EngineRig rig;
        rig.ready();
        rig.preset(preset, aiKey);
        // Comes after the preset, because consent is stored for the AI that is active when it is
        // given.
        rig.allowAI();
        // Given in every row, even where no search is made, so that missing consent can't be the
        // reason a card fails.
        rig.allowSearch();
        if (searchKey)
            rig.searchKey();
        rig.web.script(path, {reply});
        const Card card = EngineRig::wait(rig.start());
        QVERIFY(card.method);
        // The method is written as a JSON object whose key names the route, "native" or
        // "veltSearch", so the route can be compared without its details.
        QCOMPARE(card.method->toJson().keys().value(0), method);
        QCOMPARE(card.failure, std::optional(QString(failure).replace(u"{name}"_qs, rig.claude.providerName())));
        QCOMPARE(card.noWebAccess, noWeb);
        QCOMPARE(card.fix ? int(*card.fix) : -1, fix);
        QVERIFY(!card.streaming);
        // The card the future delivers and the one the engine keeps must be the same, and a failed
        // run must leave exactly one.
        QCOMPARE(rig.engine->cards(), QList<Card>{card});
        // "Attendees" opens the text of the page the card belongs to. Research sends the subject,
        // and the page's own words must not reach the web.
        QVERIFY(!rig.web.everythingReceived().contains("Attendees"));
    }

    void searchResultsAreWrittenUpByTheAIWithEachSourceOnce()
    {
        EngineRig rig;
        rig.readyToSearch();
        // A company is searched for twice, so there are two replies, used in order. The second
        // repeats the first's address under another title, which shows that sources are matched by
        // address and not by name.
        rig.web.script("/search", {WebStub::tavily({{"Acme", "https://acme.example", "Robots", "", ""}}),
                                   WebStub::tavily({{"Acme again", "https://acme.example", "Dup", "", ""},
                                                    {"News", "https://news.example/acme", "News", "", ""}})});
        QFuture<Card> future = rig.start();
        rig.answer(report(u"Acme Robotics"_qs, ResearchKind::company));
        const Card card = EngineRig::wait(future);
        QCOMPARE(card.failure, std::nullopt);
        QVERIFY(card.finishedAt);
        QVERIFY(card.markdown.contains(u"### Sources"_qs));
        QCOMPARE(rig.turns.size(), 1);
        QCOMPARE(rig.turns.first().prompt.count(u"https://acme.example"_qs), 1);
        QVERIFY(rig.turns.first().prompt.contains(u"https://news.example/acme"_qs));
        const QList<StubRequest> searches = rig.web.requestsTo("/search");
        QCOMPARE(searches.size(), 2);
        // The kind shapes the queries: for a company the subject is followed by "company" in the
        // first and by "news" in the second.
        QCOMPARE(searches.at(0).json()["query"].toString(), u"Acme Robotics company"_qs);
        QCOMPARE(searches.at(1).json()["query"].toString(), u"Acme Robotics news"_qs);
        QCOMPARE(rig.prefs().boolean(u"start.research"_qs), std::optional(true));
    }

    void aFailedCardNeverCountsAsTheFirstResearch()
    {
        EngineRig rig;
        rig.ready();
        rig.allowAI();
        // There is no search key, so this run ends in a failure without the AI being asked.
        EngineRig::wait(rig.start());
        QVERIFY(rig.card().failure);
        // No value at all, not false: a failed run must leave the preference unwritten.
        QCOMPARE(rig.prefs().boolean(u"start.research"_qs), std::nullopt);
    }

    void theCostNoteShowsOncePerPresetAcrossRestarts()
    {
        EngineRig rig;
        rig.ready();
        rig.preset(u"claude"_qs, true);
        rig.allowAI();
        rig.web.script("/v1/messages", {WebStub::anthropic(report(u"Acme Robotics"_qs, ResearchKind::company),
                                                           {{"Acme", "https://acme.example"}})});
        const Card first = EngineRig::wait(rig.start());
        QCOMPARE(first.failure, std::nullopt);
        QVERIFY(first.note && first.note->startsWith(u"Research searches the web through "_qs));
        QVERIFY(first.markdown.contains(u"https://acme.example"_qs));
        // The new engine can know that the note was shown just from what outlives the old one,
        // such as the preferences.
        rig.restart();
        QCOMPARE(EngineRig::wait(rig.start()).note, std::nullopt);
        rig.preset(u"openai"_qs, true);
        // Another preset is another party to consent to, so the earlier permission doesn't cover
        // it.
        rig.allowAI();
        rig.web.script("/v1/responses", {WebStub::responses(report(u"Acme Robotics"_qs, ResearchKind::company), {})});
        QVERIFY(EngineRig::wait(rig.start()).note);
    }

    void theStreamReachesTheCardEveryEightyMillisecondsAndARepairEmptiesIt()
    {
        EngineRig rig;
        FakeTool codex(rig.cli.dir.path(), "codex");
        rig.readyOn(codex);
        QFuture<Card> future = rig.start(ResearchKind::topic);
        // The question must have arrived before the test speaks, since a piece goes to the newest
        // turn.
        QTRY_COMPARE(rig.turns.size(), 1);
        rig.say(u"## Research: Acme"_qs);
        QCOMPARE(rig.card().markdown, QString());
        rig.m.clock.advance(std::chrono::milliseconds(80));
        QCOMPARE(rig.card().markdown, u"## Research: Acme"_qs);
        rig.say(u" Robotics"_qs);
        // Shows the pump's edge: 79 ms after the last update the second piece is still held back,
        // and the next millisecond makes 80 and brings both pieces to the card.
        rig.m.clock.advance(std::chrono::milliseconds(79));
        QCOMPARE(rig.card().markdown, u"## Research: Acme"_qs);
        rig.m.clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(rig.card().markdown, u"## Research: Acme Robotics"_qs);
        // An unusable reply is asked for again: the card keeps the old text until the new one streams.
        rig.answer(u"## Research: Acme Robotics"_qs);
        QTRY_COMPARE(rig.turns.size(), 2);
        // A pump that has nothing new to show must not blank the card while the repair is still
        // silent.
        rig.m.clock.advance(std::chrono::milliseconds(80));
        QCOMPARE(rig.card().markdown, u"## Research: Acme Robotics"_qs);
        const QString repaired = report(u"Acme Robotics"_qs, ResearchKind::topic);
        rig.say(repaired);
        rig.m.clock.advance(std::chrono::milliseconds(80));
        // Equal to the new reply alone: the text of the first attempt is replaced, not continued.
        QCOMPARE(rig.card().markdown, repaired);
        rig.answer(repaired);
        const Card card = EngineRig::wait(future);
        QCOMPARE(card.failure, std::nullopt);
        // The finished card differs from the streamed text, because the day of the research is
        // added once the reply is accepted.
        QCOMPARE(card.markdown, ResearchReport::dated(repaired, card.date));
        QCOMPARE(rig.turns.first().prompt.isEmpty(), false);
    }

    void aSessionThatCannotReachTheWebLeavesAnEmptyCard()
    {
        EngineRig rig;
        FakeTool codex(rig.cli.dir.path(), "codex");
        rig.readyOn(codex);
        QFuture<Card> future = rig.start(ResearchKind::topic);
        QTRY_COMPARE(rig.turns.size(), 1);
        rig.say(u"## Research: Acme\nSome text"_qs);
        rig.m.clock.advance(std::chrono::milliseconds(80));
        // The marker comes at the end, after text that has already been shown. The run must take
        // that text back, since it was written without the web.
        rig.answer(u"## Research: Acme\nSome text NO_WEB_ACCESS"_qs);
        const Card card = EngineRig::wait(future);
        QCOMPARE(card.markdown, QString());
        QVERIFY(card.noWebAccess);
        QCOMPARE(card.fix, std::nullopt);
        QVERIFY(card.failure->endsWith(u"check that web search is enabled for "_qs + rig.claude.providerName() + u"."_qs));
    }

    void aCardDismissedMidRunStaysGone()
    {
        EngineRig rig;
        rig.readyToSearch();
        rig.web.script("/search", {WebStub::tavily({{"Acme", "https://acme.example", "Robots", "", ""}})});
        QFuture<Card> future = rig.start();
        // Waiting for the question puts the dismissal in the middle of the run, after the search
        // and before the AI's answer.
        QTRY_COMPARE(rig.turns.size(), 1);
        const Card before = rig.card();
        rig.engine->dismiss(before.id);
        rig.answer(report(u"Acme Robotics"_qs, ResearchKind::company));
        // The caller still gets an end to its wait: the card as it was when dismissed, untouched
        // by the late answer, which must not put it back in the list either.
        QCOMPARE(EngineRig::wait(future), before);
        QCOMPARE(rig.engine->cards(), QList<Card>());
    }

    void aQuitStopsTheSearchInFlight()
    {
        EngineRig rig;
        rig.readyToSearch();
        rig.web.script("/search", {GraphStub::Reply{0, {}, {}}});
        QFuture<Card> future = rig.start();
        QTRY_COMPARE(rig.web.requests().size(), 1);
        // The future has to finish even though the search never answered; otherwise the wait below
        // would hang. The count of one then shows that the second search of a company wasn't
        // started.
        rig.engine->quit();
        const Card card = EngineRig::wait(future);
        QVERIFY(card.failure);
        QCOMPARE(rig.web.requests().size(), 1);
    }

    void aProviderIsGivenUpAfterFourMinutesOnTheClock()
    {
        EngineRig rig;
        rig.ready();
        rig.preset(u"claude"_qs, true);
        rig.allowAI();
        rig.web.script("/v1/messages", {GraphStub::Reply{0, {}, {}}});
        QFuture<Card> future = rig.start();
        // The clock may be moved once the request is out; moved earlier, the time could pass
        // before the limit began to count.
        QTRY_COMPARE(rig.web.requests().size(), 1);
        // The limit is 240 seconds: after 239 the run must still be waiting, and one more ends it.
        // It is the manual clock that moves, so the test itself takes no such time.
        rig.m.clock.advance(std::chrono::seconds(239));
        QVERIFY(!future.isFinished());
        rig.m.clock.advance(std::chrono::seconds(1));
        QVERIFY(EngineRig::wait(future).failure);
    }

    void aNeverSendNotebookSendsNothingAndTheStatusLineSaysWhy()
    {
        EngineRig rig;
        rig.readyToSearch();
        rig.neverSend();
        const Card card = EngineRig::wait(rig.start());
        QCOMPARE(card.failure, std::optional(ResearchEngine::privateSentence()));
        // The panel hides a never-send page's cards behind its notice.
        QCOMPARE(rig.m.model.messages().statusMessage(), std::optional(ResearchEngine::privateSentence()));
        // No method means the run stopped before a route was chosen, so privacy is checked ahead
        // of keys and connections.
        QCOMPARE(card.method, std::nullopt);
        QCOMPARE(rig.web.requests().size(), 0);
        QCOMPARE(rig.turns.size(), 0);
    }

    void nothingIsSearchedBeforeConsent()
    {
        EngineRig rig;
        rig.ready();
        rig.allowAI();
        // With the key there and the AI allowed, the search party's consent is the one thing
        // missing, so it alone can be what stops the run.
        rig.searchKey();
        const Card card = EngineRig::wait(rig.start());
        QVERIFY(card.failure && card.failure->contains(u"until you allow it"_qs));
        QCOMPARE(rig.web.requests().size(), 0);
        QCOMPARE(rig.turns.size(), 0);
    }

    void markingTheNotebookNeverSendMidResearchStopsEveryFurtherRequest()
    {
        EngineRig rig;
        rig.readyToSearch();
        rig.web.script("/search", {WebStub::tavily({{"Acme", "https://acme.example", "Robots", "", ""}})});
        // Holds the first reply back so that the notebook can be marked while a request is under
        // way. The run must then check the mark again when the reply comes in, and not rely on the
        // check made at the start.
        rig.web.holdNext("/search");
        QFuture<Card> future = rig.start();
        QTRY_COMPARE(rig.web.requests().size(), 1);
        rig.neverSend();
        rig.web.release();
        const Card card = EngineRig::wait(future);
        QCOMPARE(card.failure, std::optional(ResearchEngine::privateSentence()));
        // A company takes two searches, so a count of one shows that the second was stopped, and
        // the empty list of turns that the AI wasn't asked to write up the first.
        QCOMPARE(rig.web.requests().size(), 1);
        QCOMPARE(rig.turns.size(), 0);
    }

    void anAIStillBeingCheckedIsAwaitedRatherThanCalledMissing()
    {
        EngineRig rig;
        // The rig is used without ready() here, so the first check of the AI hasn't ended when the
        // research starts.
        QVERIFY(std::holds_alternative<ClaudeCLI::Checking>(rig.claude.status()));
        rig.allowAI();
        const Card card = EngineRig::wait(rig.start());
        // A chosen method and a complaint about the search key prove that the run waited for the
        // check and went on; otherwise it would have said that no AI is connected.
        QVERIFY(card.method);
        QCOMPARE(card.failure, std::optional(u"To research with "_qs + rig.claude.providerName() +
                                             u", connect a free web search key. Takes one minute."_qs));
    }

    void aCardWaitingForAnAIResearchesOnceOneIsConnected()
    {
        EngineRig rig;
        // A command-line AI this computer doesn't have.
        rig.claude.setProvider(AIProviderKind::claudeCode);
        ServiceFixture::wait(rig.claude.checkStatusNow());
        QVERIFY(!std::holds_alternative<ClaudeCLI::Ready>(rig.claude.status()));
        const Card waiting = EngineRig::wait(rig.start());
        QCOMPARE(waiting.failure, std::optional(ResearchEngine::notConnectedSentence()));
        QCOMPARE(waiting.fix, std::optional(ResearchFix::changeAI));

        rig.allowSearch();
        rig.searchKey();
        // Everything the search needs is in place before the provider is switched, because the
        // waiting card starts by itself: the test doesn't call for research a second time.
        rig.web.script("/search", {WebStub::tavily({{"Acme", "https://acme.example", "Robots", "", ""}})});
        rig.claude.setProvider(AIProviderKind::openAICompatible);
        rig.ready();
        rig.allowAI();
        // The old failure and its remedy must be gone as soon as the card runs again, not just
        // when it is done.
        QTRY_VERIFY(rig.card().streaming);
        QCOMPARE(rig.card().failure, std::nullopt);
        QCOMPARE(rig.card().fix, std::nullopt);
        QTRY_COMPARE(rig.turns.size(), 1);
        rig.answer(report(u"Acme Robotics"_qs, ResearchKind::company));
        QTRY_VERIFY(rig.card().finishedAt);
        QCOMPARE(rig.card().failure, std::nullopt);
        // The waiting card itself is run again, so its id stays and no second card appears.
        QCOMPARE(rig.card().id, waiting.id);
        QCOMPARE(rig.engine->cards().size(), 1);
        // Only a card that waited for the AI runs again: a later check of the AI starts nothing.
        const qsizetype searches = rig.web.requestsTo("/search").size();
        ServiceFixture::wait(rig.claude.checkStatusNow());
        QCOMPARE(rig.turns.size(), 1);
        QCOMPARE(rig.web.requestsTo("/search").size(), searches);
    }

    void aReplyWithoutTheKindsSectionsFailsWithWhatToTryNext()
    {
        EngineRig rig;
        rig.readyToSearch();
        rig.web.script("/search", {WebStub::tavily({{"Acme", "https://acme.example", "Robots", "", ""}})});
        // Asked about a person, the AI writes about a company, and again when asked to mend it.
        QFuture<Card> future = rig.start(ResearchKind::person);
        QTRY_COMPARE(rig.turns.size(), 1);
        // A complete report, but with a company's sections, so its form is fine and what fails is
        // the check against the kind. One repair is asked for; the second miss ends the run.
        rig.answer(report(u"Acme Robotics"_qs, ResearchKind::company));
        QTRY_COMPARE(rig.turns.size(), 2);
        rig.answer(report(u"Acme Robotics"_qs, ResearchKind::company));
        const Card card = EngineRig::wait(future);
        QCOMPARE(card.failure, std::optional(ResearchEngine::unusableReplySentence(rig.claude.providerName())));
        // The sentence speaks to the user, so the names of sections and the reason a reply was
        // turned down stay out of it.
        QVERIFY(!card.failure->contains(u"Current role"_qs));
        QVERIFY(!card.failure->contains(u"missing"_qs));
        QVERIFY(card.failure->contains(u"Try again"_qs));
        QVERIFY(!card.streaming);
    }

    void acceptingAppendsToTheOpenPageWhenTheCardHasNoneAndRecordsIt()
    {
        EngineRig rig;
        QList<QPair<QString, QString>> appended;
        rig.engine = std::make_unique<ResearchEngine>(ResearchEngine::Peers{
            rig.m.model, rig.claude, rig.prefs(), rig.m.clock, rig.transport, rig.aiKeys, rig.questions,
            [&](const QString &markdown, const QString &pageID) {
                appended.append({markdown, pageID});
                return QtFuture::makeReadyFuture(true);
            },
            ResearchHosts::at(rig.web.base())});
        rig.readyToSearch();
        rig.web.script("/search", {WebStub::tavily({{"Acme", "https://acme.example", "Robots", "", ""}})});
        QFuture<Card> future = rig.start(ResearchKind::company, std::nullopt);
        rig.answer(report(u"Acme Robotics"_qs, ResearchKind::company));
        const Card card = EngineRig::wait(future);
        // The card has no page and none is open, so accepting has nowhere to write. It must still
        // finish, append nothing, and leave the card able to be accepted later.
        ServiceFixture::wait(rig.engine->accept(card.id));
        QCOMPARE(appended.size(), 0);
        rig.m.model.editor().openPageByID(u"p1"_qs);
        // Opening a page takes a while, so the test polls until the editor has it.
        QTRY_VERIFY(rig.m.model.editor().openPage());
        ServiceFixture::wait(rig.engine->accept(card.id));
        QCOMPARE(appended, (QList<QPair<QString, QString>>{{card.markdown, u"p1"_qs}}));
        QVERIFY(rig.engine->cards().first().accepted);
        // The card now carries the page it was added to, though it was started without one.
        QCOMPARE(rig.engine->cards().first().pageID, std::optional(u"p1"_qs));
    }

    void anAcceptedReportReadsBackFromThePageWithItsHeadingSourcesAndDateLine()
    {
        EngineRig rig;
        SideFiles files{rig.m.model.library()};
        // The real acceptor takes the place of a recorder, so the report passes through the same
        // writing as in the app and can be read back from the page.
        CleanAcceptor acceptor{files, rig.m.model.library(), rig.m.model.editor(), rig.m.model.messages()};
        rig.engine = std::make_unique<ResearchEngine>(ResearchEngine::Peers{
            rig.m.model, rig.claude, rig.prefs(), rig.m.clock, rig.transport, rig.aiKeys, rig.questions,
            [&](const QString &markdown, const QString &pageID) { return acceptor.appendSection(markdown, pageID); },
            ResearchHosts::at(rig.web.base())});
        rig.readyToSearch();
        rig.web.script("/search", {WebStub::tavily({{"Acme", "https://acme.example", "Robots", "", ""}})});
        QFuture<Card> future = rig.start();
        // A line of small talk before the title tests that the report is still found and that its
        // heading remains a heading on the page.
        QString reply = u"Here is what I found.\n\n"_qs + report(u"Acme Robotics"_qs, ResearchKind::company);
        // The report ends in its list of sources, so this line becomes the second item. Brackets
        // in both the label and the address are what a careless link reader trips over: it would
        // end the address at "Acme_(company".
        reply += u"- [Acme (company) on the wiki](https://en.example.org/wiki/Acme_(company))\n"_qs;
        rig.answer(reply);
        const Card card = EngineRig::wait(future);
        QVERIFY(!card.failure);
        ServiceFixture::wait(rig.engine->accept(card.id));
        QVERIFY(rig.engine->cards().first().accepted);

        const QString page = bodyOf(rig.m.lib.p1);
        // The text that was on the page before has to stay at the top, with the report after it.
        QVERIFY(page.startsWith(u"Attendees: Jane Doe, Bob Smith"_qs));
        const ReadPage read = readByCmark(page);
        QCOMPARE(read.headings.first(), u"2 Research: Acme Robotics"_qs);
        QCOMPARE(read.headings.last(), u"3 Sources"_qs);
        QCOMPARE(read.destinations,
                 (QStringList{u"https://acme.example"_qs, u"https://en.example.org/wiki/Acme_(company)"_qs}));
        QCOMPARE(read.lastParagraph, u"Researched on "_qs + ResearchReport::day(card.date) + u'.');
    }

    void addingToThePagePutsTheReportBetweenLineBreaksAtTheCaret()
    {
        // Keeps the lines it is given in place of a real conversation, so the test sees exactly
        // what would be typed into the page.
        struct Recording : NoCallQuestions {
            QStringList lines;
            void add(const QString &line, const QString &) override { lines.append(line); }
        };
        EngineRig rig;
        Recording questions;
        rig.engine = std::make_unique<ResearchEngine>(ResearchEngine::Peers{rig.m.model, rig.claude, rig.prefs(), rig.m.clock,
                                                                            rig.transport, rig.aiKeys, questions, {},
                                                                            ResearchHosts::at(rig.web.base())});
        rig.readyToSearch();
        rig.web.script("/search", {WebStub::tavily({{"Acme", "https://acme.example", "Robots", "", ""}})});
        QFuture<Card> future = rig.start();
        rig.answer(report(u"Acme Robotics"_qs, ResearchKind::company));
        const Card card = EngineRig::wait(future);
        rig.m.model.editor().openPageByID(u"p1"_qs);
        QTRY_VERIFY(rig.m.model.editor().openPage());
        // Another way than accept(): the text goes through the questions object to the caret of
        // the open page, and no append callback is set here at all.
        rig.engine->addToPage(card.id);
        QCOMPARE(questions.lines, QStringList{u"\n"_qs + card.markdown + u"\n"_qs});
        // Putting the text at the caret doesn't count as accepting, so the card stays open to it.
        QVERIFY(!rig.engine->cards().first().accepted);
    }
};

// Runs the tests with an event loop but no windows, so no display is needed.
QTEST_GUILESS_MAIN(TestResearchEngine)
#include "tst_researchengine.moc"
