// A provider's own web search as it goes over the wire: each provider's request as golden JSON, its reply read
// into text, sources and Gemini's footer, Anthropic's paused turns, failed replies classified and worded, and
// nothing sent before the AI's consent.
#include "AI/Backends/ClaudeFailure.h"
#include "AI/Research/NativeResearch.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "AI/Research/ResearchWireRig.h"
#include "Support/WebStub.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

using Source = NativeResearch::Source;

// Turns a literal into the object a body is compared with. Malformed text, or JSON that is not an
// object, gives an empty object instead of an error, so a typo in an expected body shows up as a
// mismatch against the real request.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Adds to the shared rig the party whose consent is asked and short ways to build and run a call.
// The party is Anthropic's connection whichever API a test picks, and consent starts out not
// given. It can be initialised from prefs because the base's members are built first.
struct NativeRig : ResearchWireRig {
    ConsentParty party = ConsentParty::of(AIConnection::key(u"anthropic"_qs), prefs);

    // Builds a call whose addresses all lead to the stub, so nothing reaches a real provider.
    // Tests that need something else change members of the returned value before running it. The
    // consent function captures the rig, so the rig must outlive the call.
    NativeResearch call(NativeSearchAPI api, const QString &model = u"m1"_qs)
    {
        return {api,
                u"sk-secret"_qs,
                model,
                requests,
                stub.base().toString() + u"/api/v1/"_qs,
                ResearchHosts::at(stub.base()),
                party,
                consent(),
                {}};
    }
    // Stores the yes under the party's own key, as if the question had been answered. A test that
    // expects a request to reach the stub has to do this before run().
    void allow() { prefs.set(AIConsent::key(party).value(), true); }

    // Blocks until the future has ended, so a temporary call passed in stays alive for the whole
    // exchange, paused turns included. A future that doesn't end within ten seconds aborts the
    // test program.
    Outcome<NativeResearch::Answer> run(const NativeResearch &call) { return outcomeOf(call.run(u"sys"_qs, u"Research Acme"_qs, true)); }
    // The global template needs its leading colons because this member hides it by name. The
    // result is empty both for an answer and for an exception of another type, so an empty value
    // alone doesn't prove success.
    static std::optional<NativeResearchError> errorOf(const Outcome<NativeResearch::Answer> &outcome) { return ::errorOf<NativeResearchError>(outcome); }
};

} // namespace

// Lets these types be columns of a data table, for addColumn and QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(NativeSearchAPI)
Q_DECLARE_METATYPE(NativeResearch::Answer)

class TestNativeResearch : public QObject {
    Q_OBJECT

private slots:
    // Each row lists only the headers particular to its provider; the test puts the shared
    // Content-Type in front.
    void eachProviderIsAskedInItsOwnWords_data()
    {
        QTest::addColumn<NativeSearchAPI>("api");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("anthropic")
            << NativeSearchAPI::anthropic << "https://api.anthropic.com/v1/messages"
            << QList<QByteArray>{"x-api-key: sk", "anthropic-version: 2023-06-01"}
            << json("{\"model\":\"m1\",\"max_tokens\":4096,\"system\":\"sys\",\"messages\":[{\"role\":\"user\",\"content\":\"go\"}],"
                    "\"tools\":[{\"type\":\"web_search_20250305\",\"name\":\"web_search\",\"max_uses\":5}]}");
        // OpenAI and xAI share a path and the bearer header but not the body. OpenAI takes the
        // system text as instructions with a plain string as input, while xAI takes both texts as
        // a list of role messages, and each asks for a different include.
        QTest::newRow("openai") << NativeSearchAPI::openAIResponses << "https://api.openai.com/v1/responses"
                                << QList<QByteArray>{"Authorization: Bearer sk"}
                                << json("{\"model\":\"m1\",\"tools\":[{\"type\":\"web_search\"}],\"instructions\":\"sys\","
                                        "\"input\":\"go\",\"include\":[\"web_search_call.action.sources\"]}");
        QTest::newRow("xai") << NativeSearchAPI::xai << "https://api.x.ai/v1/responses"
                             << QList<QByteArray>{"Authorization: Bearer sk"}
                             << json("{\"model\":\"m1\",\"tools\":[{\"type\":\"web_search\"}],\"input\":[{\"role\":\"system\","
                                     "\"content\":\"sys\"},{\"role\":\"user\",\"content\":\"go\"}],\"include\":[\"no_inline_citations\"]}");
        // The model is part of the address here and is absent from the body, unlike in the other
        // rows.
        QTest::newRow("gemini") << NativeSearchAPI::gemini
                                << "https://generativelanguage.googleapis.com/v1beta/models/m1:generateContent"
                                << QList<QByteArray>{"x-goog-api-key: sk"}
                                << json("{\"system_instruction\":{\"parts\":[{\"text\":\"sys\"}]},\"contents\":[{\"role\":\"user\","
                                        "\"parts\":[{\"text\":\"go\"}]}],\"tools\":[{\"google_search\":{}}]}");
        // This address is the call's base URL with chat/completions added, so the row also depends
        // on the baseURL that the test sets.
        QTest::newRow("openrouter") << NativeSearchAPI::openRouter << "https://openrouter.ai/api/v1/chat/completions"
                                    << QList<QByteArray>{"Authorization: Bearer sk"}
                                    << json("{\"model\":\"m1\",\"messages\":[{\"role\":\"system\",\"content\":\"sys\"},{\"role\":"
                                            "\"user\",\"content\":\"go\"}],\"tools\":[{\"type\":\"openrouter:web_search\"}]}");
    }
    // Checks the built request without sending it, so it needs neither consent nor a scripted
    // reply.
    void eachProviderIsAskedInItsOwnWords()
    {
        QFETCH(NativeSearchAPI, api);
        QFETCH(QString, url);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QJsonObject, body);
        NativeRig rig;
        NativeResearch call = rig.call(api);
        call.key = u"sk"_qs;
        // Default hosts replace the stub's, so that the rows can name the providers' real
        // addresses. The base URL set next is the same for every row, yet only OpenRouter's
        // expected address uses it.
        call.hosts = ResearchHosts{};
        call.baseURL = u"https://openrouter.ai/api/v1"_qs;
        const std::optional<HTTPRequest> request = call.request(u"sys"_qs, u"go"_qs);
        QVERIFY(request);
        QCOMPARE(request->url.toString(), url);
        QCOMPARE(request->method, QByteArray("POST"));
        // Flattened to "name: value" lines and compared as an ordered list, so a missing, extra or
        // reordered header fails.
        QList<QByteArray> sent;
        for (const auto &h : request->headers)
            sent.append(h.first + ": " + h.second);
        QCOMPARE(sent, QList<QByteArray>{"Content-Type: application/json"} + headers);
        // Compared as parsed objects: the order of keys doesn't matter, but the order of messages
        // and other array items does.
        QCOMPARE(QJsonDocument::fromJson(request->body).object(), body);
    }

    // The name goes into the URL's path, where a raw slash would start a new segment and a raw
    // question mark would start the query. So a/b?c must become a%2Fb%3Fc.
    void aGeminiModelNameStaysOnePathSegment()
    {
        NativeRig rig;
        const std::optional<HTTPRequest> request = rig.call(NativeSearchAPI::gemini, u"a/b?c"_qs).request(u"s"_qs, u"p"_qs);
        QVERIFY(request);
        QVERIFY(request->url.toEncoded().endsWith("/v1beta/models/a%2Fb%3Fc:generateContent"));
        // With an unescaped question mark, "c:generateContent" would have ended up here as the
        // query.
        QCOMPARE(request->url.query(), QString());
    }

    void aRepliesTextAndSourcesAreReadLeniently_data()
    {
        QTest::addColumn<NativeSearchAPI>("api");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<NativeResearch::Answer>("answer");
        const WebStub::Source a{"A", "https://a.example/1"};
        const WebStub::Source b{"B", "https://b.example/2"};
        // Source a is handed to the stub in both lists but is expected once, since sources are
        // unique by address.
        QTest::newRow("anthropic") << NativeSearchAPI::anthropic << WebStub::anthropic("Acme makes robots.", {a}, {a, b}).body
                                   << NativeResearch::Answer{"Acme makes robots.", {{"A", "https://a.example/1"}, {"B", "https://b.example/2"}}, {}};
        // The title "3" is treated as no title, so that source is named after its host, c.example,
        // as is the bare address at d.example. The ftp address is dropped and a, given twice, is
        // listed once. The order is part of the expectation too.
        QTest::newRow("responses, a numbered title is no title")
            << NativeSearchAPI::openAIResponses
            << WebStub::responses("Acme.", {{"3", "https://c.example/3"}, a}, {a}, {"https://d.example/4", "ftp://e.example"}).body
            << NativeResearch::Answer{"Acme.", {{"A", "https://a.example/1"}, {"c.example", "https://c.example/3"}, {"d.example", "https://d.example/4"}}, {}};
        // Text pieces are joined with nothing between them: "Acme " and "makes robots." bring
        // their own space. Without any searches in the reply there is no footer.
        QTest::newRow("gemini") << NativeSearchAPI::gemini << WebStub::gemini({"Acme ", "makes robots."}, {b}).body
                                << NativeResearch::Answer{"Acme makes robots.", {{"B", "https://b.example/2"}}, {}};
        QTest::newRow("chat with tool") << NativeSearchAPI::openRouter << WebStub::chatWithTool("Acme.", {b, b}).body
                                        << NativeResearch::Answer{"Acme.", {{"B", "https://b.example/2"}}, {}};
        // Every part has the wrong shape: a number as text, an object as citations, a bare 5 among
        // the blocks and a string as the search result. Each is skipped, leaving an empty answer
        // and no exception.
        QTest::newRow("wrong types") << NativeSearchAPI::anthropic
                                     << QByteArray("{\"content\":[{\"type\":\"text\",\"text\":7,\"citations\":{}},5,"
                                                   "{\"type\":\"web_search_tool_result\",\"content\":\"x\"}]}")
                                     << NativeResearch::Answer{};
        // Empty lists have no first element to read, which must also end in an empty answer.
        QTest::newRow("no candidate") << NativeSearchAPI::gemini << QByteArray("{\"candidates\":[]}") << NativeResearch::Answer{};
        QTest::newRow("no choice") << NativeSearchAPI::openRouter << QByteArray("{\"choices\":[]}") << NativeResearch::Answer{};
    }
    void aRepliesTextAndSourcesAreReadLeniently()
    {
        QFETCH(NativeSearchAPI, api);
        QFETCH(QByteArray, reply);
        QFETCH(NativeResearch::Answer, answer);
        // read() fills the answer it is given, so each row starts from a fresh one. The tool error
        // is a second output that isn't compared here; the search error test further down covers
        // its effect.
        NativeResearch::Answer read;
        std::optional<QString> toolError;
        NativeResearch::read(api, QJsonDocument::fromJson(reply).object(), read, toolError);
        QCOMPARE(read.text, answer.text);
        QCOMPARE(read.sources, answer.sources);
        QCOMPARE(read.footer, answer.footer);
    }

    // Six searches go in and four links come out, joined by middle dots inside one pair of italic
    // marks. The link text stays as typed, while the address escapes &, = and +, which would
    // otherwise end the q parameter or be read as a space: "a=b+c" becomes a%3Db%2Bc.
    void geminisFooterLinksItsFirstFourSearchesEachEncodedWhole()
    {
        const std::optional<QString> footer = NativeResearch::geminiFooter(
            QJsonArray{"AT&T earnings", "a=b+c", "three", "four", "five", "six"});
        QCOMPARE(footer, std::optional(u"_Google searches: [AT&T earnings](https://www.google.com/search?q=AT%26T%20earnings)"
                                       " \u00B7 [a=b+c](https://www.google.com/search?q=a%3Db%2Bc)"
                                       " \u00B7 [three](https://www.google.com/search?q=three)"
                                       " \u00B7 [four](https://www.google.com/search?q=four)_"_qs));
        // No searches means no footer at all, rather than an empty "Google searches:" line.
        QCOMPARE(NativeResearch::geminiFooter(QJsonArray()), std::nullopt);
    }

    // The status alone often doesn't decide the kind, so the rows pair the same status with
    // different texts. Kinds travel as int, which needs no metatype of its own.
    void aFailedReplyIsClassified_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        using K = NativeResearchError::Kind;
        QTest::newRow("402") << 402 << "anything" << int(K::billing);
        // A 429 can end four ways. An allowance of zero, in either wording, means this search was
        // never free; insufficient_quota means missing credit; any other text is a limit that
        // passes with time.
        QTest::newRow("429 quota of nothing") << 429 << "Quota exceeded for metric ... limit: 0" << int(K::noFreeSearch);
        QTest::newRow("429 quotaValue") << 429 << "{\"quotaValue\": \"0\"}" << int(K::noFreeSearch);
        QTest::newRow("429 insufficient_quota") << 429 << "insufficient_quota" << int(K::billing);
        QTest::newRow("429") << 429 << "slow down" << int(K::limit);
        QTest::newRow("401") << 401 << "bad key" << int(K::rejected);
        QTest::newRow("403 permission") << 403 << "permission denied" << int(K::rejected);
        // Mentions a key, yet the web search wording wins over the usual reading of 403 as a
        // rejected key, because connecting again wouldn't help.
        QTest::newRow("403 web search") << 403 << "Web search is not enabled for this key" << int(K::unsupported);
        // The wording counts even under a status that doesn't itself mean a limit.
        QTest::newRow("500 rate limit") << 500 << "Rate limit reached" << int(K::limit);
        // A text of only whitespace counts as empty, and such a 404 is a failed search. With text
        // about the model, the next row, it means that the model can't do this.
        QTest::newRow("404 empty") << 404 << " \n" << int(K::searchFailed);
        QTest::newRow("404 model not found") << 404 << "model not found" << int(K::unsupported);
        QTest::newRow("400 tool") << 400 << "tool use is not supported" << int(K::unsupported);
        QTest::newRow("500") << 500 << "Internal error" << int(K::other);
        // Only failed replies are meant to get here, and a 201 counts as one, as the wire test
        // below also shows.
        QTest::newRow("201") << 201 << "{}" << int(K::other);
    }
    void aFailedReplyIsClassified()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(int, kind);
        QCOMPARE(int(NativeResearch::classify(status, text).kind()), kind);
    }

    // The full sentences are compared, so rewording one means changing it here too. All but the
    // offline one name the AI.
    void eachFailureReadsAsItsSentence_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sentence");
        using K = NativeResearchError::Kind;
        QTest::newRow("rejected") << int(K::rejected) << "Claude didn't accept your key. Connect it again.";
        QTest::newRow("limit") << int(K::limit)
                               << "You've reached Claude's limit for now. Wait a minute and try again (daily limits reset overnight).";
        QTest::newRow("billing") << int(K::billing)
                                 << "Claude says your account has no credit for research yet. Add credit on Claude's website, then try again.";
        QTest::newRow("unsupported") << int(K::unsupported) << "Claude can't search the web with this model. Change AI to research.";
        QTest::newRow("searchFailed") << int(K::searchFailed) << "Claude couldn't search the web just now. Try again in a minute.";
        QTest::newRow("offline") << int(K::offline)
                                 << "You seem to be offline, so Velt can't research this. Connect to the internet and try again.";
        QTest::newRow("noFreeSearch") << int(K::noFreeSearch)
                                      << "Claude's free allowance doesn't include web search with this model. Change AI to research, or turn on billing on Claude's website.";
        QTest::newRow("other") << int(K::other) << "Claude couldn't finish the research just now. Try again in a minute.";
    }
    void eachFailureReadsAsItsSentence()
    {
        QFETCH(int, kind);
        QFETCH(QString, sentence);
        // The detail "HTTP 500: x" is given to every kind and appears in none of the sentences: it
        // stays with the error and isn't shown to the user.
        QCOMPARE(NativeResearchError(NativeResearchError::Kind(kind), u"HTTP 500: x"_qs).plain(u"Claude"_qs), sentence);
    }

    // Six additions leave three sources. The second title for a.example is ignored, and the file
    // address and the number 7 are dropped. A blank title gives way to the host, b.example. The
    // last one has neither title nor host, so its address serves as its title.
    void aSourceNeedsAWebAddressAndKeepsItsFirstTitle()
    {
        QList<Source> sources;
        NativeResearch::add(sources, u"First"_qs, u"https://a.example"_qs);
        NativeResearch::add(sources, u"Second"_qs, u"https://a.example"_qs);
        NativeResearch::add(sources, u"File"_qs, u"file:///etc/passwd"_qs);
        NativeResearch::add(sources, u"Number"_qs, 7);
        NativeResearch::add(sources, u" \t"_qs, u"https://b.example/x"_qs);
        NativeResearch::add(sources, QJsonValue(), u"http//no-host"_qs);
        QCOMPARE(sources, (QList<Source>{{"First", "https://a.example"}, {"b.example", "https://b.example/x"},
                                        {"http//no-host", "http//no-host"}}));
    }

    // All four replies are paused, so the turn could go on forever. The call sends the first
    // request and three continuations, then returns the joined text as a normal answer instead of
    // failing.
    void anthropicsPausedTurnGoesBackAtMostThreeTimes()
    {
        NativeRig rig;
        rig.allow();
        rig.stub.script("/v1/messages", {WebStub::anthropic("one ", {}, {}, true), WebStub::anthropic("two ", {}, {}, true),
                                         WebStub::anthropic("three ", {}, {}, true), WebStub::anthropic("four", {}, {}, true)});
        const auto outcome = rig.run(rig.call(NativeSearchAPI::anthropic));
        QVERIFY(std::holds_alternative<NativeResearch::Answer>(outcome));
        QCOMPARE(std::get<NativeResearch::Answer>(outcome).text, u"one two three four"_qs);
        const QList<StubRequest> sent = rig.stub.requestsTo("/v1/messages");
        QCOMPARE(sent.size(), 4);
        const QJsonArray last = sent.last().json().value("messages").toArray();
        // One user message plus one assistant message for each of the three replies sent back. The
        // fourth reply is never sent back.
        QCOMPARE(last.size(), 4);
        QCOMPARE(last.at(3)["role"].toString(), u"assistant"_qs);
        // The paused content must return exactly as it came, with its blocks unchanged, not as
        // text rebuilt from the answer.
        QCOMPARE(last.at(3)["content"], QJsonDocument::fromJson(WebStub::anthropic("three ", {}, {}, true).body)["content"]);
        QCOMPARE(sent.first().header("x-api-key"), QByteArray("sk-secret"));
    }

    // A search error arrives inside a successful reply, so the HTTP status can't reveal it. It
    // ends the call only through the tool error that read() reports while the text is empty.
    void anthropicsEmptyAnswerWithASearchErrorFails_data()
    {
        QTest::addColumn<QList<GraphStub::Reply>>("replies");
        QTest::addColumn<int>("kind");
        QTest::newRow("too many requests") << QList<GraphStub::Reply>{WebStub::anthropicSearchError("too_many_requests")}
                                           << int(NativeResearchError::Kind::limit);
        QTest::newRow("another code") << QList<GraphStub::Reply>{WebStub::anthropicSearchError("unavailable")}
                                      << int(NativeResearchError::Kind::searchFailed);
        // An empty answer without a search error is no failure; -1 stands for that.
        QTest::newRow("no error at all") << QList<GraphStub::Reply>{WebStub::anthropic("", {})} << -1;
    }
    void anthropicsEmptyAnswerWithASearchErrorFails()
    {
        QFETCH(QList<GraphStub::Reply>, replies);
        QFETCH(int, kind);
        NativeRig rig;
        rig.allow();
        rig.stub.script("/v1/messages", replies);
        const auto outcome = rig.run(rig.call(NativeSearchAPI::anthropic));
        const std::optional<NativeResearchError> error = NativeRig::errorOf(outcome);
        // -1 would also come from an exception of another type, because errorOf is empty for it
        // too.
        QCOMPARE(error ? int(error->kind()) : -1, kind);
    }

    void aFailedStatusAndABrokenReplyEndTheCall_data()
    {
        QTest::addColumn<GraphStub::Reply>("reply");
        QTest::addColumn<QString>("detail");
        QTest::newRow("500") << WebStub::failure(500, "Internal error") << "HTTP 500: Internal error";
        // Success means 200 exactly: a 201 with valid JSON still fails.
        QTest::newRow("201 is no success") << GraphStub::Reply::json(QByteArray("{}"), 201) << "HTTP 201: {}";
        QTest::newRow("not JSON") << GraphStub::Reply{200, {}, "<html>oops"} << "not JSON: <html>oops";
        // A list is valid JSON, but a reply has to be an object, so it fails with the same "not
        // JSON" detail as the HTML page.
        QTest::newRow("a JSON list") << GraphStub::Reply{200, {}, "[1]"} << "not JSON: [1]";
    }
    void aFailedStatusAndABrokenReplyEndTheCall()
    {
        QFETCH(GraphStub::Reply, reply);
        QFETCH(QString, detail);
        NativeRig rig;
        rig.allow();
        rig.stub.script("/v1/responses", {reply});
        const std::optional<NativeResearchError> error = NativeRig::errorOf(rig.run(rig.call(NativeSearchAPI::xai)));
        QVERIFY(error);
        // Equality covers the detail as well as the kind, so the status and the reply's text must
        // survive into the error.
        QCOMPARE(*error, NativeResearchError(NativeResearchError::Kind::other, detail));
    }

    void geminiGivesItsFooterAndSourcesOverTheWire()
    {
        NativeRig rig;
        rig.allow();
        // The scripted path contains m1, the default model of call(), so the two must change
        // together.
        rig.stub.script("/v1beta/models/m1:generateContent",
                        {WebStub::gemini({"Acme."}, {{"Acme", "https://acme.example"}}, {"Acme news"})});
        const auto outcome = rig.run(rig.call(NativeSearchAPI::gemini));
        QVERIFY(std::holds_alternative<NativeResearch::Answer>(outcome));
        const NativeResearch::Answer answer = std::get<NativeResearch::Answer>(outcome);
        QCOMPARE(answer.sources, (QList<Source>{{"Acme", "https://acme.example"}}));
        QCOMPARE(answer.footer, std::optional(u"_Google searches: [Acme news](https://www.google.com/search?q=Acme%20news)_"_qs));
        QCOMPARE(rig.stub.requests().first().header("x-goog-api-key"), QByteArray("sk-secret"));
    }

    // Consent is given, so the failure can only come from the address. With default hosts the call
    // depends on baseURL, and one that isn't an address ends as unsupported before any request.
    void openRouterWithoutABaseAddressSendsNothing()
    {
        NativeRig rig;
        rig.allow();
        NativeResearch call = rig.call(NativeSearchAPI::openRouter);
        call.hosts = ResearchHosts{};
        call.baseURL = u"not an address"_qs;
        QCOMPARE(NativeRig::errorOf(rig.run(call)), std::optional(NativeResearchError(NativeResearchError::Kind::unsupported)));
        QCOMPARE(rig.stub.requests().size(), 0);
    }

    // The one test that runs a call without allow(). The failure is the consent's own
    // ClaudeFailureError, not a NativeResearchError.
    void nothingIsSentBeforeTheAIsConsent()
    {
        NativeRig rig;
        const auto outcome = rig.run(rig.call(NativeSearchAPI::anthropic));
        QVERIFY(std::holds_alternative<std::exception_ptr>(outcome));
        QVERIFY_THROWS_EXCEPTION(ClaudeFailureError, std::rethrow_exception(std::get<std::exception_ptr>(outcome)));
        // Polled rather than read once, so the question may turn up after the future has already
        // ended.
        QTRY_COMPARE(rig.prompt.pending(), std::optional(rig.party));
        QCOMPARE(rig.stub.requests().size(), 0);
    }

    // The gate is asked before every turn, not just the first. It lets one turn through and closes
    // itself; the paused reply then calls for a second turn, where the gate throws.
    void aClosedGateStopsTheNextPausedTurn()
    {
        NativeRig rig;
        rig.allow();
        rig.stub.script("/v1/messages", {WebStub::anthropic("one ", {}, {}, true)});
        bool open = true;
        NativeResearch call = rig.call(NativeSearchAPI::anthropic);
        // Captures open by reference, which holds because run() doesn't return before the future
        // has ended.
        call.gate = [&] {
            if (!open)
                throw VeltError(u"closed"_qs);
            open = false;
        };
        QVERIFY_THROWS_EXCEPTION(VeltError, std::rethrow_exception(std::get<std::exception_ptr>(rig.run(call))));
        // Exactly one request: none would mean that the gate was asked twice before the first
        // turn, two that it wasn't asked again.
        QCOMPARE(rig.stub.requests().size(), 1);
    }
};

// Starts a QCoreApplication, so the event loop that outcomeOf waits on exists without needing a
// display.
QTEST_GUILESS_MAIN(TestNativeResearch)
#include "tst_nativeresearch.moc"
