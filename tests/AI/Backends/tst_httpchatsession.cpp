/*
 * Runs HTTPChatSession against scripted servers and checks what goes over the wire and how each
 * turn ends. A test builds a Rig, scripts the stub's replies for a path, makes a session and asks
 * it; finished() runs the event loop until the turn settles, and textOf() folds reply or failure
 * into one string to compare. Waits and stall limits run on a manual clock that the test advances,
 * while the stub's gaps pass in real time, so a test first waits for the session to reach a state
 * and then moves the clock. Two hand-made transports replace the stub where the order of answers
 * matters.
 */
#include "AI/Backends/ClaudeTiming.h"
#include "AI/Backends/HTTPChatSession.h"
#include "Platform/Clock.h"
#include "Support/AIStub.h"
#include "TurnOutcome.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The error tests have the server echo this key and then look for "[key removed]" in its place, so
// it has to be a string that turns up nowhere else in a reply or a log line.
const QString key = QStringLiteral("plain-session-key-0001");

// Text that doesn't parse, or whose top level isn't an object, gives an empty object and no error.
QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

// JSON written with single quotes, so that a table of bodies reads without escapes.
QByteArray quoted(const char *text) { return QByteArray(text).replace('\'', '"'); }

// Gives an empty array when the body has no "messages", so a missing conversation shows up as a
// failed comparison.
QJsonArray messagesOf(const AIStub::Request &request) { return request.json().value("messages").toArray(); }

// A session against the stub, with a clock that moves only when told and a timing log of its own.
struct Rig {
    // Members are built in this order and destroyed in reverse: timing takes dir's path and the
    // clock, so both must stand before it. Sessions work on this transport, clock and log, so a
    // test declares its Rig before its sessions.
    AIStub stub;
    NetworkTransport transport;
    ManualClock clock;
    QTemporaryDir dir;
    ClaudeTiming timing{true, dir.path(), clock};
    Pieces pieces;

    // Passing std::nullopt makes an endpoint that has no key, while leaving the argument out uses
    // the shared one.
    HTTPChatSession::Setup openAI(std::optional<QString> withKey = key) const
    {
        HTTPChatSession::Setup setup;
        setup.api = HTTPChatSession::OpenAI{QUrl(stub.base().toString() + "/v1"), std::move(withKey)};
        setup.model = QStringLiteral("small-model");
        setup.systemPrompt = QStringLiteral("Be brief.");
        setup.providerName = QStringLiteral("Acme");
        setup.statusName = QStringLiteral("Acme");
        return setup;
    }
    // Starts from the endpoint's setup and changes only what differs. The system prompt and the
    // statusName "Acme" carry over, while providerName becomes "Ollama", which is the name the
    // window test expects at the start of its log line.
    HTTPChatSession::Setup ollama() const
    {
        HTTPChatSession::Setup setup = openAI();
        setup.api = HTTPChatSession::Ollama{stub.base()};
        setup.model = QStringLiteral("llama3.2");
        setup.providerName = QStringLiteral("Ollama");
        return setup;
    }
    std::unique_ptr<HTTPChatSession> session(HTTPChatSession::Setup setup)
    {
        return std::make_unique<HTTPChatSession>(std::move(setup), transport, clock, timing);
    }
    // Reads the file afresh on each call and gives an empty string while it can't be opened, so a
    // QTRY_ check can poll it before the first line is written.
    QString log() const
    {
        QFile file(timing.logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// A transport that has the whole reply at once: it hands the head and the body over at once and ends the
// request on the caller's thread before the session gets to what it was handed, so the session reads the
// reply's lines only after the request (and what the session chained to it) ended.
struct EndsFirstTransport : HTTPTransport {
    QByteArray body;
    // Answers with the same body, already finished, for a request that isn't streamed.
    QFuture<HTTPResponse> send(const HTTPRequest &) override { return QtFuture::makeReadyFuture(HTTPResponse{200, {}, body, {}}); }
    QFuture<HTTPResponse> stream(const HTTPRequest &, HeadHandler onHead, DataHandler onData) override
    {
        const HTTPResponse head{200, {{"Content-Type", "application/x-ndjson"}}, {}, {}};
        // Shared because the queued call below finishes the promise after this method has returned
        // its future.
        auto promise = std::make_shared<QPromise<HTTPResponse>>();
        promise->start();
        // Queued ahead of what the handlers queue, on the thread that asked.
        auto *ender = new QObject;
        // The call is posted to the asking thread's event loop before either handler runs, and Qt
        // delivers posted events of equal priority in order. Were it posted after onHead and
        // onData, work they queue would run first and the test would cover the ordinary order
        // instead. The ender has no parent, so the call deletes it.
        QMetaObject::invokeMethod(ender, [promise, head, ender] {
            promise->addResult(head);
            promise->finish();
            delete ender;
        }, Qt::QueuedConnection);
        onHead(head);
        onData(body);
        return promise->future();
    }
};

// A transport that keeps every request's answer until the test gives it.
struct HeldTransport : HTTPTransport {
    // sent[i] and answers[i] belong to the same request; send() appends to both and nothing is
    // taken out, so the lists also serve as a history.
    QList<HTTPRequest> sent;
    QList<std::shared_ptr<QPromise<HTTPResponse>>> answers;
    QFuture<HTTPResponse> send(const HTTPRequest &request) override
    {
        sent.append(request);
        answers.append(std::make_shared<QPromise<HTTPResponse>>());
        answers.last()->start();
        return answers.last()->future();
    }
    // Neither handler is called: a streamed request is only recorded and held like any other.
    QFuture<HTTPResponse> stream(const HTTPRequest &request, HeadHandler, DataHandler) override { return send(request); }
    void answerAll()
    {
        for (const auto &answer : std::as_const(answers)) {
            // Answers given in an earlier round stay in the list, so a second call has to pass
            // over them and finish only the newer ones.
            if (answer->future().isFinished())
                continue;
            answer->addResult(HTTPResponse{200, {}, {}, {}});
            answer->finish();
        }
    }
    // "model at host" for each request sent.
    QStringList loads() const
    {
        QStringList out;
        for (const HTTPRequest &request : sent)
            out << QJsonDocument::fromJson(request.body).object().value("model").toString() + " at " + request.url.host();
        return out;
    }
};

// Replies arrive through this thread's event loop, which qWaitFor keeps running. The 20 seconds
// are real time, whatever the manual clock says: a turn left waiting for a clock that nobody
// advances comes back as a failure with its own sentence and doesn't hang the run.
Outcome finished(const QFuture<ClaudeTurn> &future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 20000))
        return ClaudeFailure::Other{QStringLiteral("the turn never finished")};
    return settle(future);
}

// The "failed: " prefix lets one QCOMPARE cover both ends of a turn, and a mismatch prints the
// failure's sentence. The name given to sentence() is the same for both wires and equals the
// statusName that both setups carry.
QString textOf(const Outcome &outcome)
{
    if (const auto *turn = std::get_if<ClaudeTurn>(&outcome))
        return turn->text;
    return QStringLiteral("failed: ") + std::get<ClaudeFailure>(outcome).sentence(QStringLiteral("Acme"));
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once for each row. Each test builds its own Rig, so no script, clock time or conversation passes
// from one to the next.
class TestHTTPChatSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theRequestFollowsTheWire_data()
    {
        QTest::addColumn<bool>("ollama");
        QTest::addColumn<QString>("systemPrompt");
        QTest::addColumn<QByteArray>("schema"); // empty: none
        QTest::addColumn<int>("structured");    // 0 none, 1 schema named "reply", 2 JSON object
        QTest::addColumn<QByteArray>("extraBody");
        QTest::addColumn<QByteArray>("body");
        const QByteArray messages = quoted("[{'role':'system','content':'Be brief.'},{'role':'user','content':'Hi'}]");
        // A request that carries a schema or JSON mode also gets this sentence at the end of its
        // system prompt. The doubled backslashes leave \n escapes for the JSON parser, which turns
        // them into two line breaks.
        const QByteArray structuredMessages =
            quoted("[{'role':'system','content':'Be brief.\\n\\nReply with one JSON object in the required format "
                   "instead of JSON Lines.'},{'role':'user','content':'Hi'}]");
        const QByteArray schema = quoted("{'type':'object','properties':{'title':{'type':'string'}}}");
        // The expected bodies are put together from openings like this one, each left unclosed
        // after 'messages':, so a row must add the array and the right number of closing braces.
        const QByteArray endpoint = quoted("{'model':'small-model','stream':true,'messages':");
        const QByteArray ollama = quoted("{'model':'llama3.2','stream':true,'keep_alive':'30m','messages':");

        QTest::newRow("endpoint, plain") << false << "Be brief." << QByteArray() << 0 << QByteArray("{}") << endpoint + messages + "}";
        QTest::newRow("endpoint, schema under a name")
            << false << "Be brief." << schema << 1 << QByteArray("{}")
            << endpoint + structuredMessages +
                   quoted(",'response_format':{'type':'json_schema','json_schema':{'name':'reply','schema':") + schema + "}}}";
        QTest::newRow("endpoint, some JSON object")
            << false << "Be brief." << schema << 2 << QByteArray("{}")
            << endpoint + structuredMessages + quoted(",'response_format':{'type':'json_object'}}");
        // With structured at 0 the endpoint gets neither response_format nor the added sentence,
        // although a schema is set. The Ollama rows also leave structured at 0 and still expect
        // the schema under "format": that wire needs no such choice.
        QTest::newRow("endpoint, a schema it can't take")
            << false << "Be brief." << schema << 0 << QByteArray("{}") << endpoint + messages + "}";
        QTest::newRow("ollama, plain") << true << "Be brief." << QByteArray() << 0 << QByteArray("{}") << ollama + messages + "}";
        QTest::newRow("ollama, schema") << true << "Be brief." << schema << 0 << QByteArray("{}")
                                        << ollama + structuredMessages + quoted(",'format':") + schema + "}";
        // An empty system prompt means no system message at all, and then the sentence about the
        // required format isn't sent either.
        QTest::newRow("ollama, schema, no system prompt")
            << true << "" << schema << 0 << QByteArray("{}")
            << ollama + quoted("[{'role':'user','content':'Hi'}],'format':") + schema + "}";
        // Of the five extra keys, model and stream win over the session's values and think is new,
        // while keep_alive stays "30m" and format stays the schema. The reply is still read line
        // by line although the body says 'stream':false.
        QTest::newRow("extra keys replace the common ones, never the wire's own")
            << true << "Be brief." << schema << 0
            << quoted("{'stream':false,'model':'other','think':false,'keep_alive':'1m','format':'json'}")
            << quoted("{'model':'other','stream':false,'think':false,'keep_alive':'30m','messages':") + structuredMessages +
                   quoted(",'format':") + schema + "}";
        // The extra response_format loses to the session's own, and the unrelated reasoning key
        // goes through.
        QTest::newRow("endpoint, extra keys under response_format")
            << false << "Be brief." << schema << 2 << quoted("{'response_format':'text','reasoning':{'effort':'none'}}")
            << quoted("{'model':'small-model','stream':true,'reasoning':{'effort':'none'},'messages':") + structuredMessages +
                   quoted(",'response_format':{'type':'json_object'}}");
    }
    void theRequestFollowsTheWire()
    {
        QFETCH(bool, ollama);
        QFETCH(QString, systemPrompt);
        QFETCH(QByteArray, schema);
        QFETCH(int, structured);
        QFETCH(QByteArray, extraBody);
        QFETCH(QByteArray, body);
        Rig rig;
        HTTPChatSession::Setup setup = ollama ? rig.ollama() : rig.openAI();
        setup.systemPrompt = systemPrompt;
        // An empty cell leaves the setup's schema as it was by default, which is the "none" case.
        if (!schema.isEmpty())
            setup.schema = QJsonDocument::fromJson(schema).object();
        if (structured == 1)
            setup.structured = StructuredOutput::schema(QStringLiteral("reply"));
        if (structured == 2)
            setup.structured = StructuredOutput::jsonObject();
        setup.extraBody = QJsonDocument::fromJson(extraBody).object();
        // Both paths are scripted whichever wire the row uses; the checks on the request count and
        // target below show that only the right one was asked.
        rig.stub.script("/api/chat", {AIStub::ollamaChat({"ok"})});
        rig.stub.script("/v1/chat/completions", {AIStub::openAIStream({"ok"})});
        auto session = rig.session(setup);
        QCOMPARE(textOf(finished(session->ask(QStringLiteral("Hi"), {}))), QString("ok"));

        const QList<AIStub::Request> sent = rig.stub.requests();
        QCOMPARE(sent.size(), 1);
        const AIStub::Request &request = sent.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray(ollama ? "/api/chat" : "/v1/chat/completions"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Accept"), QByteArray(ollama ? "" : "text/event-stream"));
        QCOMPARE(request.header("Authorization"), ollama ? QByteArray() : "Bearer " + key.toUtf8());
        // Comparing parsed objects makes the order of keys irrelevant, so the rows may list them
        // in any order.
        const QJsonObject expected = QJsonDocument::fromJson(body).object();
        // A slip in a row's hand-built JSON parses to an empty object. Stopping here blames the
        // table and not the session.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(request.json(), expected);
    }

    void anEndpointWithoutAKeyIsSentNoAuthorization()
    {
        Rig rig;
        rig.stub.script("/v1/chat/completions", {AIStub::openAIStream({"ok"})});
        auto session = rig.session(rig.openAI(std::nullopt));
        QCOMPARE(textOf(finished(session->ask(QStringLiteral("Hi"), {}))), QString("ok"));
        // value(0) would give a default request, also without the header, if nothing had been
        // sent; the "ok" checked above rules that out.
        QVERIFY(!rig.stub.requests().value(0).hasHeader("Authorization"));
    }

    void eachTurnSendsTheWholeConversationAndKeepsIt()
    {
        Rig rig;
        rig.stub.script("/v1/chat/completions", {AIStub::openAIStream({"Hel", "lo"}), AIStub::openAIStream({"Again"})});
        auto session = rig.session(rig.openAI());
        QVERIFY(session->isFresh());
        // The pieces go to the handler as they come, "Hel" then "lo", while the finished turn
        // holds them joined as "Hello". The next request sends that joined text back as one
        // assistant message.
        const Outcome first = finished(session->ask(QStringLiteral("Hi"), rig.pieces.handler()));
        QCOMPARE(textOf(first), QString("Hello"));
        QCOMPARE(rig.pieces.taken(), QStringList({"Hel", "lo"}));
        QVERIFY(!std::get<ClaudeTurn>(first).cutOff);
        QVERIFY(!session->isFresh());
        QCOMPARE(session->turnsInProcess(), 1);
        QCOMPARE(textOf(finished(session->ask(QStringLiteral("More"), {}))), QString("Again"));
        // json() gives only objects, so the expected array is wrapped under "m" and taken out
        // again.
        QCOMPARE(messagesOf(rig.stub.requests().value(1)),
                 json(R"({"m":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"},)"
                      R"({"role":"assistant","content":"Hello"},{"role":"user","content":"More"}]})")
                     .value("m")
                     .toArray());
        // Recycling an idle session drops its conversation and sets its count of turns back to 0.
        session->recycle({});
        QVERIFY(session->isFresh());
        QCOMPARE(session->turnsInProcess(), 0);
    }

    void aStreamedReplyIsReadLineByLine_data()
    {
        QTest::addColumn<bool>("ollama");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cutOff");
        using L = QList<QByteArray>;
        // One chunk with both text and the "length" finish reason, to show that its "b" still
        // counts.
        const QByteArray lengthChunk = AIStub::sseData(AIStub::chunkObject(QJsonObject{{"content", "b"}}, "length"));
        // "data:[DONE]" has no space after the colon and must still end the reply, so the delta
        // behind it stays out of the text.
        QTest::newRow("events, comments, role-only deltas and blank lines pass by")
            << false
            << L{AIStub::sseComment(), "event: message\n", AIStub::sseRole(), AIStub::sseDelta("a"), "\n", AIStub::sseDelta("b"),
                 "data:[DONE]\n", AIStub::sseDelta("never")}
            << "ab" << false;
        QTest::newRow("lines that aren't data, JSON or objects are skipped")
            << false << L{"data: not json\n", "data: [1,2]\n", "retry: 100\n", AIStub::sseDelta("x"), AIStub::sseDone()} << "x"
            << false;
        // The first read ends in \r and the next begins with \n, so a CRLF pair is split between
        // reads. It must neither lose the first event nor spoil the second.
        QTest::newRow("carriage returns end lines too")
            << false << L{"data: {\"choices\":[{\"delta\":{\"content\":\"one\"}}]}\r", "\ndata: {\"choices\":[{\"delta\":"
                                                                                    "{\"content\":\"two\"}}]}\r\n\r\n"}
            << "onetwo" << false;
        QTest::newRow("a stream without [DONE] gives its text so far") << false << L{AIStub::sseDelta("so far")} << "so far"
                                                                       << false;
        // On this wire a length stop sets only the flag: "c" arrives after it and still joins the
        // text. The Ollama row below differs, since there the done line itself ends the reading.
        QTest::newRow("a length stop marks the turn and the text goes on")
            << false << L{AIStub::sseDelta("a"), lengthChunk, AIStub::sseDelta("c"), AIStub::sseDone()} << "abc" << true;
        // The é is the two bytes C3 A9 in UTF-8. Decoding each read by itself would break it, so
        // bytes have to be gathered into whole lines before they are decoded.
        QTest::newRow("a character split between two reads stays whole")
            << false << L{QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"caf\xC3"), QByteArray("\xA9\"}}]}\n\n")}
            << "café" << false;
        QTest::newRow("ollama pieces and a done line") << true << L{AIStub::chatPiece("a"), AIStub::chatPiece("b"), AIStub::chatDone()}
                                                       << "ab" << false;
        QTest::newRow("ollama stops at its length limit and reads no further")
            << true << L{AIStub::chatPiece("a"), AIStub::chatDone("length"), AIStub::chatPiece("never")} << "a" << true;
        QTest::newRow("ollama without a done line gives its text so far")
            << true << L{AIStub::chatPiece("so "), "garbage\n", "[3]\n", AIStub::chatPiece("far")} << "so far" << false;
        // The last object has no line break behind it, so what is left in the buffer must be read
        // as a line once the stream ends.
        QTest::newRow("ollama's last line without a line break") << true << L{AIStub::chatPiece("a"), "{\"message\":{\"content\":\"b\"}}"}
                                                                 << "ab" << false;
    }
    void aStreamedReplyIsReadLineByLine()
    {
        QFETCH(bool, ollama);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QString, text);
        QFETCH(bool, cutOff);
        Rig rig;
        AIStub::Reply reply = AIStub::Reply::lines(ollama ? "application/x-ndjson" : "text/event-stream", {});
        for (const QByteArray &piece : pieces)
            reply.then(piece, 15); // gaps, so that each piece is a read of its own
        rig.stub.script(ollama ? "/api/chat" : "/v1/chat/completions", {reply});
        auto session = rig.session(ollama ? rig.ollama() : rig.openAI());
        const Outcome outcome = finished(session->ask(QStringLiteral("Hi"), rig.pieces.handler()));
        QCOMPARE(textOf(outcome), text);
        // std::get throws on a failure, but a failed turn can't get this far: its "failed: " text
        // differs from the row's, and QCOMPARE above has then already left the test.
        QCOMPARE(std::get<ClaudeTurn>(outcome).cutOff, cutOff);
        // The pieces are joined before comparing, so the row fixes the text handed over and not
        // how it was divided.
        QCOMPARE(rig.pieces.taken().join(QString()), text);
        if (cutOff)
            QVERIFY(rig.log().contains(QLatin1String(": the reply stopped at its length limit")));
    }

    void aReplyReadAfterItsRequestEndedStillEndsTheTurn()
    {
        // If the turn were settled as soon as the request's future finished, its text would be
        // empty, as the lines are still waiting to be read. Three turns on one session show that
        // no state left by an early end harms the next.
        Rig rig;
        EndsFirstTransport instant;
        instant.body = quoted("{'message':{'content':'Hel'},'done':false}\n{'message':{'content':'lo'},'done':true}\n");
        HTTPChatSession session(rig.ollama(), instant, rig.clock, rig.timing);
        for (int turn = 0; turn < 3; ++turn)
            QCOMPARE(textOf(finished(session.ask(QStringLiteral("Hi"), {}))), QStringLiteral("Hello"));
    }

    void anErrorInsideAStreamEndsTheTurnAsItsText_data()
    {
        QTest::addColumn<bool>("ollama");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("failure");
        // The server's message is passed on as the failure's sentence, with the key cut out of it
        // first.
        QTest::newRow("an endpoint's error object") << false << AIStub::sseError("Provider returned error " + key)
                                                    << "Provider returned error [key removed]";
        QTest::newRow("an error object without a message")
            << false << QByteArray("data: {\"error\":{\"code\":500}}\n\n") << "The endpoint reported an error.";
        // Wording about a rate limit is recognised even inside a stream that has already begun,
        // and gives the busy sentence in place of the server's text.
        QTest::newRow("a rate limit in the stream") << false << AIStub::sseError("Rate limit exceeded")
                                                    << "Acme is busy. Try again in a moment.";
        QTest::newRow("an ollama error line") << true << AIStub::errorLine("model runner has unexpectedly stopped")
                                              << "model runner has unexpectedly stopped";
    }
    void anErrorInsideAStreamEndsTheTurnAsItsText()
    {
        QFETCH(bool, ollama);
        QFETCH(QByteArray, line);
        QFETCH(QString, failure);
        Rig rig;
        AIStub::Reply reply = ollama ? AIStub::ollamaChat({"partial"}) : AIStub::openAIStream({"partial"});
        // Index 1 puts the error right behind the reply's first piece, so the stream has begun by
        // the time the error is read.
        reply.pieces.insert(1, {line});
        rig.stub.script(ollama ? "/api/chat" : "/v1/chat/completions", {reply});
        auto session = rig.session(ollama ? rig.ollama() : rig.openAI());
        QCOMPARE(textOf(finished(session->ask(QStringLiteral("Hi"), {}))), "failed: " + failure);
        // A failed turn leaves neither its question nor its partial answer in the conversation.
        QVERIFY(session->isFresh());
    }

    void anEndpointThatRefusesStructuredOutputIsAskedWithoutItForTheRestOfTheSession()
    {
        Rig rig;
        HTTPChatSession::Setup setup = rig.openAI();
        setup.schema = json(R"({"type":"object"})");
        setup.structured = StructuredOutput::schema(QStringLiteral("reply"));
        // The first ask uses up two replies, the refusal and the repeat without structured output;
        // the second ask uses the third. Three requests in all show that the session remembers the
        // refusal and doesn't try response_format again.
        rig.stub.script("/v1/chat/completions",
                        {AIStub::openAIError(400, "Invalid parameter: 'response_format' of type 'json_schema' is not supported"),
                         AIStub::openAIStream({"{\"title\":1}"}), AIStub::openAIStream({"{}"})});
        auto session = rig.session(setup);
        QVERIFY(session->usesStructuredOutput());
        QCOMPARE(textOf(finished(session->ask(QStringLiteral("Hi"), {}))), QString("{\"title\":1}"));
        QCOMPARE(textOf(finished(session->ask(QStringLiteral("Again"), {}))), QString("{}"));
        const QList<AIStub::Request> sent = rig.stub.requests();
        QCOMPARE(sent.size(), 3);
        QVERIFY(sent[0].json().contains("response_format"));
        for (const AIStub::Request &request : {sent[1], sent[2]}) {
            QVERIFY(!request.json().contains("response_format"));
            // The sentence about one JSON object has to go together with response_format, so the
            // system prompt is back to its plain form.
            QCOMPARE(messagesOf(request).first().toObject().value("content").toString(), QString("Be brief."));
        }
        QVERIFY(!session->usesStructuredOutput());
    }

    void aRefusalIsAskedAgainOnceAndOtherBadRequestsNotAtAll_data()
    {
        QTest::addColumn<QList<AIStub::Reply>>("replies");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("failure");
        // The message says nothing of response_format or JSON mode, so the 400 isn't taken as a
        // refusal and one request is all that's sent.
        QTest::newRow("a 400 about something else")
            << QList<AIStub::Reply>{AIStub::openAIError(400, "messages: too many")} << 1
            << "Acme returned HTTP 400: messages: too many";
        QTest::newRow("the fallback refused as well")
            << QList<AIStub::Reply>{AIStub::openAIError(400, "bad response_format"), AIStub::openAIError(400, "still bad")} << 2
            << "Acme returned HTTP 400: still bad";
        // Here "no json mode here" counts as a refusal without naming response_format. The 503 to
        // the repeat must fail the turn at once: this test doesn't advance the clock, so a session
        // that waited to ask again would end as "the turn never finished".
        QTest::newRow("the fallback busy is not asked again")
            << QList<AIStub::Reply>{AIStub::openAIError(400, "no json mode here"), AIStub::openAIError(503, "later")} << 2
            << "Acme is down for a moment. Try again in a few minutes.";
    }
    void aRefusalIsAskedAgainOnceAndOtherBadRequestsNotAtAll()
    {
        QFETCH(QList<AIStub::Reply>, replies);
        QFETCH(int, requests);
        QFETCH(QString, failure);
        Rig rig;
        HTTPChatSession::Setup setup = rig.openAI();
        setup.schema = json(R"({"type":"object"})");
        setup.structured = StructuredOutput::jsonObject();
        rig.stub.script("/v1/chat/completions", replies);
        auto session = rig.session(setup);
        QCOMPARE(textOf(finished(session->ask(QStringLiteral("Hi"), {}))), "failed: " + failure);
        QCOMPARE(rig.stub.requests().size(), requests);
    }

    void aBusyEndpointIsAskedAgainAfterThreeEightAndTwentySeconds()
    {
        Rig rig;
        const AIStub::Reply busy = AIStub::openAIError(503, "overloaded, come back later");
        rig.stub.script("/v1/chat/completions", {busy, busy, busy, AIStub::openAIStream({"at last"})});
        auto session = rig.session(rig.openAI());
        QFuture<ClaudeTurn> turn = session->ask(QStringLiteral("Hi"), {});
        for (const int wait : {3000, 8000, 20000}) {
            // One pending wait means the session has read the busy answer and set its timer.
            // Moving the clock before that would start the wait at the later time, and the step
            // below would fall short of it.
            QTRY_COMPARE(rig.clock.pendingCount(), 1);
            const qsizetype asked = rig.stub.requests().size();
            // Stops one millisecond short to show the wait isn't shorter than promised; the last
            // millisecond then has to release exactly one more request, so asked goes 1, 2, 3 over
            // the rounds.
            rig.clock.advance(std::chrono::milliseconds(wait - 1));
            QCOMPARE(rig.stub.requests().size(), asked);
            rig.clock.advance(1ms);
            QTRY_COMPARE(rig.stub.requests().size(), asked + 1);
        }
        const Outcome outcome = finished(turn);
        QCOMPARE(textOf(outcome), QString("at last"));
        // The duration covers the whole turn, waits included: 3000 + 8000 + 20000 = 31000 ms on
        // the manual clock, where the real time spent doesn't count.
        QCOMPARE(std::get<ClaudeTurn>(outcome).durationMS, std::optional<qint64>(31000));
        for (const char *wait : {"3.0", "8.0", "20.0"})
            QVERIFY2(rig.log().contains(QLatin1String("Acme: busy (HTTP 503), asking again in ") + QLatin1String(wait) +
                                        QLatin1String(" s\n")),
                     qPrintable(rig.log()));
    }

    void aFourthBusyAnswerFailsAndAShutdownEndsAWait()
    {
        Rig rig;
        // A single scripted reply answers all four requests here, and the one after them, so the
        // stub repeats its last reply when the script runs out.
        rig.stub.script("/v1/chat/completions", {AIStub::openAIError(503, "busy")});
        auto session = rig.session(rig.openAI());
        QFuture<ClaudeTurn> turn = session->ask(QStringLiteral("Hi"), {});
        for (const int wait : {3, 8, 20}) {
            QTRY_COMPARE(rig.clock.pendingCount(), 1);
            rig.clock.advance(std::chrono::seconds(wait));
        }
        QCOMPARE(textOf(finished(turn)), QString("failed: Acme is down for a moment. Try again in a few minutes."));
        QCOMPARE(rig.stub.requests().size(), 4);

        // A new ask starts over with its own waits even though the turn before it used them all
        // up. Shutdown must end the turn and take its timer off the clock too, which the pending
        // count of 0 shows.
        QFuture<ClaudeTurn> waiting = session->ask(QStringLiteral("Hi"), {});
        QTRY_COMPARE(rig.clock.pendingCount(), 1);
        session->shutdown();
        QCOMPARE(textOf(finished(waiting)), QString("failed: Stopped."));
        QCOMPARE(rig.clock.pendingCount(), 0);
    }

    void aReplyThatFallsSilentAfterItsFirstLineStalls_data()
    {
        QTest::addColumn<SessionProfile>("profile");
        QTest::addColumn<int>("limit");
        QTest::newRow("a pass") << SessionProfile::pass << 30;
        QTest::newRow("a chat") << SessionProfile::chat << 180;
    }
    void aReplyThatFallsSilentAfterItsFirstLineStalls()
    {
        QFETCH(SessionProfile, profile);
        QFETCH(int, limit);
        Rig rig;
        // The second line comes after a real gap of 300 ms, which leaves time to move the clock
        // between the two. After it the connection stays open and silent, so only the session can
        // end the turn.
        rig.stub.script("/api/chat", {AIStub::Reply::lines("application/x-ndjson", {AIStub::chatPiece("first")})
                                          .then(AIStub::chatPiece(" second"), 300)
                                          .endingWith(AIStub::End::silence)});
        HTTPChatSession::Setup setup = rig.ollama();
        setup.profile = profile;
        auto session = rig.session(setup);
        QFuture<ClaudeTurn> turn = session->ask(QStringLiteral("Hi"), rig.pieces.handler());
        // Waits for the first line because the deadline counts from a line that was read, not from
        // the request.
        QTRY_COMPARE(rig.pieces.taken().size(), 1);
        rig.clock.advance(std::chrono::seconds(limit / 2));
        QTRY_COMPARE(rig.pieces.taken().size(), 2); // the second line moves the deadline on
        // For a pass this makes 15 + 29 = 44 seconds since the first line, past its limit of 30,
        // yet only 29 since the second. The turn must still be open now and fail one second later.
        rig.clock.advance(std::chrono::seconds(limit - 1));
        QVERIFY(!turn.isFinished());
        rig.clock.advance(1s);
        QCOMPARE(textOf(finished(turn)), QString("failed: Acme stopped answering partway through."));
        // The stub keeps silent without closing, so a closed connection means the session gave up
        // the request and didn't leave it open behind the failed turn.
        QTRY_COMPARE(rig.stub.closedConnections(), 1);
        QVERIFY(session->isFresh());
    }

    void headersWithoutALineAreLeftToTheTimeOutAndAShutdownStopsThem()
    {
        Rig rig;
        rig.stub.script("/v1/chat/completions", {AIStub::Reply::lines("text/event-stream", {}).endingWith(AIStub::End::silence)});
        auto session = rig.session(rig.openAI());
        QFuture<ClaudeTurn> turn = session->ask(QStringLiteral("Hi"), {});
        // Waits for the log line that marks the headers' arrival, so that the clock moves only
        // once the session is waiting for a first line.
        QTRY_VERIFY(rig.log().contains(QLatin1String("Acme: HTTP 200 headers after")));
        // 600 seconds is past both stall limits, 30 and 180. The turn staying open shows that the
        // stall deadline isn't running before a first line has come.
        rig.clock.advance(600s);
        QVERIFY(!turn.isFinished());
        session->shutdown();
        QCOMPARE(textOf(finished(turn)), QString("failed: Stopped."));
        QTRY_COMPARE(rig.stub.closedConnections(), 1);
    }

    void aConnectionBrokenPartwayThroughFailsWithTheTransportsOwnError()
    {
        Rig rig;
        rig.stub.script("/v1/chat/completions",
                        {AIStub::Reply::lines("text/event-stream", {AIStub::sseDelta("half")}).endingWith(AIStub::End::drop)});
        auto session = rig.session(rig.openAI());
        QFuture<ClaudeTurn> turn = session->ask(QStringLiteral("Hi"), rig.pieces.handler());
        // Doesn't go through finished() and textOf(): the exception itself is needed here to ask
        // whether headers had come. waitForFinished() throws it again, and QFAIL leaves the test
        // if nothing was thrown.
        QTRY_VERIFY(turn.isFinished());
        try {
            turn.waitForFinished();
            QFAIL("A dropped reply succeeded.");
        } catch (const HTTPTransport::Failure &failure) {
            QVERIFY(failure.headersCame());
            QCOMPARE(failure.sentence(), QString("Velt lost the connection to 127.0.0.1 while it was answering. Try again in a moment."));
        }
        // Text handed over before the break stays with the caller, while the conversation keeps
        // nothing of the turn.
        QCOMPARE(rig.pieces.taken(), QStringList{"half"});
        QVERIFY(session->isFresh());
    }

    void aServerThatIsntThereIsNamedByTheWire_data()
    {
        QTest::addColumn<bool>("ollama");
        QTest::addColumn<QString>("failure");
        // %1 stands for the port, which is known only once the test has picked one;
        // failure.arg(port) fills it in.
        QTest::newRow("ollama") << true
                                << "Couldn't reach Ollama at http://127.0.0.1:%1. Is it running? Open the Ollama app from your "
                                   "Applications folder.";
        QTest::newRow("an endpoint") << false
                                     << "Couldn't reach Acme at http://127.0.0.1:%1/v1: Velt couldn't connect to 127.0.0.1. "
                                        "Check the network connection and try again.";
    }
    void aServerThatIsntThereIsNamedByTheWire()
    {
        QFETCH(bool, ollama);
        QFETCH(QString, failure);
        Rig rig;
        // Listening on port 0 lets the system choose a free port, and closing again leaves an
        // address on this machine where connecting is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        HTTPChatSession::Setup setup = ollama ? rig.ollama() : rig.openAI();
        const QUrl dead(QStringLiteral("http://127.0.0.1:%1").arg(port));
        if (ollama)
            setup.api = HTTPChatSession::Ollama{dead};
        else
            setup.api = HTTPChatSession::OpenAI{QUrl(dead.toString() + "/v1"), key};
        auto session = rig.session(setup);
        QCOMPARE(textOf(finished(session->ask(QStringLiteral("Hi"), {}))), "failed: " + failure.arg(port));
        QVERIFY(rig.log().contains(QLatin1String(": no reply headers after ")));
    }

    void aHugeErrorPageIsReadOnlyToItsLimitAndQuotedByItsStart()
    {
        Rig rig;
        AIStub::Reply page = AIStub::Reply::body(500, "text/html", "<html>" + key.toUtf8() + " ");
        // Words, not one long run of letters: that would be taken for a key and removed.
        const QByteArray filler = QByteArray("page ").repeated(1024 * 1024 / 5);
        page.pieces.append({filler, 0, 50});
        rig.stub.script("/v1/chat/completions", {page});
        auto session = rig.session(rig.openAI());
        const QString text = textOf(finished(session->ask(QStringLiteral("Hi"), {})));
        // The quote is 300 characters of the page as it was sent: "<html>" and the space make 7
        // and the key 22, which leaves 271 of filler. As the key counts at its own length and not
        // at that of "[key removed]", the limit applies before the key is replaced.
        const QString expected = QStringLiteral("failed: Acme returned HTTP 500: <html>[key removed] ") +
                                 QString::fromLatin1(filler.left(300 - 7 - key.size()));
        QCOMPARE(text.trimmed(), expected.trimmed());
    }

    void theSessionsKeyNeverReachesASentenceOrTheLog()
    {
        Rig rig;
        rig.stub.script("/v1/chat/completions", {AIStub::openAIError(500, "Incorrect API key provided: " + key)});
        auto session = rig.session(rig.openAI());
        QCOMPARE(textOf(finished(session->ask(QStringLiteral("Hi"), {}))),
                 QString("failed: Acme returned HTTP 500: Incorrect API key provided: [key removed]"));
        // Finding this line first shows that the log was written and readable; on an empty log the
        // check for the key below would pass without proving anything.
        QVERIFY(rig.log().contains(QLatin1String("Acme: HTTP 500 headers after")));
        QVERIFY(!rig.log().contains(key));
    }

    void anInputTooLongForTheWindowIsSentAnywayAndReportedCutOff()
    {
        Rig rig;
        HTTPChatSession::Setup setup = rig.ollama();
        setup.profile = SessionProfile::pass;
        setup.contextCap = 8192;
        // The callback below writes here by reference, so the list is declared before the session
        // and outlives it.
        QList<std::tuple<qint64, bool, int>> asked;
        setup.sizeWindow = [&asked](qint64 chars, bool pass, int cap) {
            // Records what the session asks with: the characters it counted, whether this is a
            // pass, and the cap from contextCap.
            asked.append({chars, pass, cap});
            // The session must use these numbers as they are: 8192 comes back as num_ctx and 256
            // as num_predict in the request's options.
            return HTTPChatSession::WindowSizes{8192, 256, true};
        };
        rig.stub.script("/api/chat", {AIStub::ollamaChat({"fine"})});
        auto session = rig.session(setup);
        // "Be brief." is 9 characters, the prompt 3 (the flag is one character), no schema 2.
        const Outcome outcome = finished(session->ask(QStringLiteral("Hi🇫🇷"), {}));
        QCOMPARE(textOf(outcome), QString("fine"));
        // The reply itself ended normally, so the mark comes from the input that didn't fit and
        // not from a length stop.
        QVERIFY(std::get<ClaudeTurn>(outcome).cutOff);
        QCOMPARE(asked.value(0), std::make_tuple(qint64(14), true, 8192));
        QCOMPARE(rig.stub.requests().value(0).json().value("options").toObject(),
                 json(R"({"num_ctx":8192,"num_predict":256})"));
        QVERIFY(rig.log().contains(QLatin1String("Ollama: this request needs about 5 tokens plus the reply; llama3.2 on this "
                                                 "device holds 8192. The end may be cut.")));
    }

    void prewarmLoadsAnOllamaModelAndNothingElse()
    {
        Rig rig;
        rig.stub.script("/api/generate", {AIStub::ollamaLoaded("llama3.2")});
        auto ollama = rig.session(rig.ollama());
        auto endpoint = rig.session(rig.openAI());
        // The endpoint is asked first, so a request it wrongly sent would come ahead of Ollama's
        // and fail the check on the target. Ollama's load is started by recycle() here, which
        // warms the model up just as prewarm() does.
        endpoint->prewarm({});
        ollama->recycle({});
        QTRY_COMPARE(rig.stub.requests().size(), 1);
        const AIStub::Request load = rig.stub.requests().first();
        QCOMPARE(load.target, QByteArray("/api/generate"));
        QCOMPARE(load.json(), json(R"({"model":"llama3.2","keep_alive":"30m"})"));
    }

    // Each keystroke asks every role's session to warm up; a model loads once while a load is in flight or
    // recent, whichever session of the factory asks.
    void aModelIsLoadedOnceWhileALoadIsInFlightOrRecent()
    {
        Rig rig;
        HeldTransport transport;
        // Sessions that hold the same WarmUps know of each other's loads; one that isn't given it
        // keeps its own.
        const auto shared = std::make_shared<HTTPChatSession::WarmUps>();
        auto setup = [&](const char *host, const char *model, bool sharing) {
            HTTPChatSession::Setup setup = rig.ollama();
            setup.api = HTTPChatSession::Ollama{QUrl(QString::fromLatin1(host))};
            setup.model = QString::fromLatin1(model);
            setup.systemPrompt = QString::fromLatin1(model) + QStringLiteral(" role");
            if (sharing)
                setup.warmUps = shared;
            return std::make_unique<HTTPChatSession>(setup, transport, rig.clock, rig.timing);
        };
        // Five sessions make four loads: the first two differ only in a trailing slash and count
        // as one server. Another model or another host name is a load of its own, even where
        // localhost is the same machine as 127.0.0.1.
        std::unique_ptr<HTTPChatSession> sessions[] = {
            setup("http://127.0.0.1:11434", "llama3.2", true), setup("http://127.0.0.1:11434/", "llama3.2", true),
            setup("http://127.0.0.1:11434", "mistral", true), setup("http://localhost:11434", "llama3.2", true),
            setup("http://10.0.0.2:11434", "llama3.2", false)};
        auto type = [&](int keys) {
            for (int key = 0; key < keys; ++key)
                for (const auto &session : sessions)
                    session->prewarm({});
        };
        const QStringList once{"llama3.2 at 127.0.0.1", "mistral at 127.0.0.1", "llama3.2 at localhost",
                               "llama3.2 at 10.0.0.2"};
        // These 100 rounds over five sessions are 500 calls, yet just the four first loads go out,
        // because none of them has been answered.
        type(100);
        QCOMPARE(transport.loads(), once);
        rig.clock.advance(30min); // the loads are still in flight
        type(1);
        QCOMPARE(transport.loads(), once);
        transport.answerAll();
        // The loads were answered only now but asked for 30 minutes ago, and they are made again:
        // how recent a load is counts from when it was asked for, not from its answer. Three
        // rounds still add one load each, as the new ones are in flight after the first round.
        type(3);
        QCOMPARE(transport.loads(), once + once);
        transport.answerAll();
        rig.clock.advance(HTTPChatSession::WarmUps::recent - 1s);
        type(3);
        QCOMPARE(transport.loads(), once + once);
        // At an age of exactly WarmUps::recent a load no longer counts as recent. Session 1 uses
        // the address with the trailing slash, so its single load also stands for session 0.
        rig.clock.advance(1s);
        sessions[1]->recycle({});
        QCOMPARE(transport.loads(), once + once + QStringList{"llama3.2 at 127.0.0.1"});
    }

    void aConversationRecycledDuringATurnKeepsOnlyThatTurn()
    {
        Rig rig;
        // The 200 ms before [DONE] hold the second turn open after its text has come, which gives
        // the test time to recycle in the middle of it.
        rig.stub.script("/v1/chat/completions",
                        {AIStub::openAIStream({"one"}), AIStub::Reply::lines("text/event-stream", {AIStub::sseDelta("two")})
                                                            .then(AIStub::sseDone(), 200),
                         AIStub::openAIStream({"three"})});
        auto session = rig.session(rig.openAI());
        QCOMPARE(textOf(finished(session->ask(QStringLiteral("First"), {}))), QString("one"));
        QFuture<ClaudeTurn> second = session->ask(QStringLiteral("Second"), rig.pieces.handler());
        QTRY_COMPARE(rig.pieces.taken().size(), 1);
        // The conversation so far, "First" and "one", is dropped, but the running turn goes on and
        // is kept when it ends, so the count is 1 and not 0 or 2. Without the recycle the third
        // request would hold 6 messages.
        session->recycle({});
        QCOMPARE(textOf(finished(second)), QString("two"));
        QCOMPARE(session->turnsInProcess(), 1);
        QCOMPARE(textOf(finished(session->ask(QStringLiteral("Third"), {}))), QString("three"));
        QCOMPARE(messagesOf(rig.stub.requests().value(2)).size(), 4); // system, Second, two, Third
    }

    void aShutdownDuringAReplyEndsItAsCancelledAndForgetsTheConversation()
    {
        Rig rig;
        rig.stub.script("/v1/chat/completions",
                        {AIStub::openAIStream({"one"}),
                         AIStub::Reply::lines("text/event-stream", {AIStub::sseDelta("partial")}).endingWith(AIStub::End::silence)});
        auto session = rig.session(rig.openAI());
        QCOMPARE(textOf(finished(session->ask(QStringLiteral("First"), {}))), QString("one"));
        QFuture<ClaudeTurn> turn = session->ask(QStringLiteral("Second"), rig.pieces.handler());
        QTRY_COMPARE(rig.pieces.taken().size(), 1);
        session->shutdown();
        QCOMPARE(textOf(finished(turn)), QString("failed: Stopped."));
        // Both turns are gone: the unfinished one and the "one" that had ended well before it.
        QVERIFY(session->isFresh());
        session->shutdown(); // idle: nothing happens
        QTRY_COMPARE(rig.stub.closedConnections(), 1);
    }
};

// Sets up a QCoreApplication, which gives the event loop that sockets and queued calls need
// without a display. The moc file has to be included below because the Q_OBJECT class is declared
// in a .cpp file.
QTEST_GUILESS_MAIN(TestHTTPChatSession)
#include "tst_httpchatsession.moc"
