/*
 * Pins down how a chat session turns failed HTTP answers and failed sends into a wait or a
 * sentence for the user. The functions under test are static and get the status, headers and body
 * directly, so no server or network is involved. One group covers final failures, another reads
 * the wait a server names, and the busy tests combine the two: the wait, the body and the number
 * of resends decide between sending again and giving up. The sentences are compared word for word,
 * so rewording one means changing its rows here too.
 */
#include "AI/Backends/HTTPChatSession.h"

#include <QtTest>

namespace {

// Shared by the rows for a 402, for bodies that mention quota or billing, and for a 429 whose body
// says the credit is gone, so these cases must all give the same text.
const QString noCreditSentence = QStringLiteral(
    "Acme says your account has no credit yet. Add credit or a payment method on Acme's website, then try again — or "
    "choose Connect Another AI… (Settings ▸ AI) to pick a free option.");

// Flattens a failure to one string so that a single table column can expect either a kind or a
// sentence. A kind without a branch gives "another case", which no row expects, so it shows up as
// a mismatch.
QString describe(const ClaudeFailure &failure)
{
    if (failure.is<ClaudeFailure::RateLimited>())
        return QStringLiteral("rateLimited");
    if (failure.is<ClaudeFailure::Unavailable>())
        return QStringLiteral("unavailable");
    if (failure.is<ClaudeFailure::Cancelled>())
        return QStringLiteral("cancelled");
    if (const auto *other = std::get_if<ClaudeFailure::Other>(&failure.value))
        return other->text;
    return QStringLiteral("another case");
}

// A null value leaves the header out, while an empty but non-null one would add a header with
// nothing in it. The status is 429 unless the caller changes it.
HTTPResponse withRetryAfter(const QByteArray &value)
{
    HTTPResponse response;
    response.status = 429;
    if (!value.isNull())
        response.headers.append({"Retry-After", value});
    return response;
}

} // namespace

class TestHTTPChatFailures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anAnswerThatIsNotAReplyBecomesOneSentence_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("402 with any body") << 402 << QByteArray("nothing useful") << noCreditSentence;
        // The status alone doesn't settle these two: a 400 or 403 counts as missing credit because
        // of words in its body, whether that body is JSON or plain text.
        QTest::newRow("400 whose message names the quota")
            << 400 << QByteArray(R"({"error":{"message":"You have insufficient_quota left"}})") << noCreditSentence;
        QTest::newRow("403 whose text mentions billing") << 403 << QByteArray("Billing is not set up") << noCreditSentence;
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"bad key"})")
                             << "Acme didn't accept the API key. Check it in Settings ▸ AI.";
        // The error may be an object with a message or a bare string, and both are quoted in the
        // same way. The sentence adds its own full stop after the quote.
        QTest::newRow("404 with an error message")
            << 404 << QByteArray("{\"error\":{\"message\":\"model 'x' not found\",\"type\":\"invalid_request_error\"}}")
            << "Acme doesn't know that model or address (HTTP 404): model 'x' not found.";
        QTest::newRow("404 with an error string")
            << 404 << QByteArray("{\"error\":\"model \\\"tiny\\\" not found, try pulling it first\"}")
            << "Acme doesn't know that model or address (HTTP 404): model \"tiny\" not found, try pulling it first.";
        QTest::newRow("404 without a body") << 404 << QByteArray() << "Acme doesn't know that model or address (HTTP 404).";
        QTest::newRow("429") << 429 << QByteArray("slow down") << "rateLimited";
        QTest::newRow("503") << 503 << QByteArray() << "unavailable";
        QTest::newRow("500 with an empty body") << 500 << QByteArray() << "Acme returned HTTP 500";
        // A body of nothing but white space counts as empty, so no colon or quote follows the
        // status.
        QTest::newRow("not HTTP") << 0 << QByteArray("  \n") << "Acme returned HTTP 0";
        // Filler in words: a run of 32 letters or more would be taken for a key and removed.
        const QByteArray words = QByteArray("xyz ").repeated(100);
        // The cut at 300 bytes comes before the trimming. The line break, two spaces and "<html>"
        // take 9 bytes, which leaves 291 for the filler. Trimming first would let 294 through and
        // fail the row.
        QTest::newRow("a page that isn't JSON is quoted by its start, trimmed")
            << 502 << QByteArray("\n  <html>" + words) << "Acme returned HTTP 502: <html>" + QString::fromLatin1(words.left(291));
        // 299 bytes and a two-byte letter across the 300th byte: the letter goes whole or not at all.
        const QByteArray start = QByteArray("abcd ").repeated(60).left(299);
        QTest::newRow("the quote never splits a character")
            << 500 << start + "é and more" << "Acme returned HTTP 500: " + QString::fromLatin1(start);
    }
    void anAnswerThatIsNotAReplyBecomesOneSentence()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QCOMPARE(describe(HTTPChatSession::httpFailure(status, body, QStringLiteral("Acme"))), failure);
    }

    // Two ways of removal are tested together. The first key is not passed in, so it has to be
    // recognised by its form; the second looks like an ordinary word and is removed because the
    // caller lists it as a secret.
    void keysInAnErrorNeverReachTheSentence()
    {
        const QByteArray body = R"({"error":{"message":"Incorrect API key provided: sk-abcdefghijklmnopqrstuvwx and token plainsecret"}})";
        const QString text = describe(HTTPChatSession::httpFailure(500, body, QStringLiteral("Acme"), {QStringLiteral("plainsecret")}));
        QVERIFY2(!text.contains(QLatin1String("sk-abcdefghijklmnopqrstuvwx")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("plainsecret")), qPrintable(text));
        QVERIFY(text.contains(QLatin1String("[key removed]")));
    }

    void aSendThatFailedNamesWhereItWentUnlessItWasCancelled()
    {
        const HTTPTransport::Failure refused(HTTPTransport::Failure::Kind::cannotConnect,
                                             QStringLiteral("Velt couldn't connect to 127.0.0.1."), QStringLiteral("details"));
        const HTTPTransport::Failure stopped(HTTPTransport::Failure::Kind::cancelled, QStringLiteral("stopped"), {});
        const HTTPChatSession::API ollama = HTTPChatSession::Ollama{QUrl("http://127.0.0.1:11434")};
        const HTTPChatSession::API openAI = HTTPChatSession::OpenAI{QUrl("https://api.example.test/v1"), QStringLiteral("k")};
        // For Ollama the given name and the transport's sentence are both left out in favour of
        // advice on starting the app. The other API uses the name, the address and the transport's
        // own sentence. A cancelled send stays a cancellation and gets no sentence.
        QCOMPARE(describe(HTTPChatSession::connectionFailure(refused, ollama, QStringLiteral("Anything"))),
                 QString("Couldn't reach Ollama at http://127.0.0.1:11434. Is it running? Open the Ollama app from your "
                         "Applications folder."));
        QCOMPARE(describe(HTTPChatSession::connectionFailure(refused, openAI, QStringLiteral("Acme"))),
                 QString("Couldn't reach Acme at https://api.example.test/v1: Velt couldn't connect to 127.0.0.1."));
        QCOMPARE(describe(HTTPChatSession::connectionFailure(stopped, openAI, QStringLiteral("Acme"))), QString("cancelled"));
    }

    void theWaitAnAnswerNames_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<double>("wait"); // not a number: none
        QTest::newRow("a header of 5") << QByteArray(" 5\t") << QByteArray() << 5.0;
        // Zero is a wait that was named, which is different from naming none. A negative value is
        // also passed on as it is; busyOutcome later turns it into 0.
        QTest::newRow("a header of 0") << QByteArray("0") << QByteArray() << 0.0;
        QTest::newRow("a negative header") << QByteArray("-3") << QByteArray() << -3.0;
        // A date is not read as a number of seconds, and it does not stop the search either: the
        // body is tried next and gives 12.
        QTest::newRow("a header date falls through to the body")
            << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT") << QByteArray("Please retry in 12s.") << 12.0;
        // 1 * 3600 + 30 * 60 + 5 = 5405 seconds.
        QTest::newRow("retry in hours, minutes and seconds") << QByteArray() << QByteArray("Retry in 1h30m5s") << 5405.0;
        QTest::newRow("retry in a fraction of a second") << QByteArray() << QByteArray("please retry in 1.5s") << 1.5;
        QTest::newRow("retry in with nothing after") << QByteArray() << QByteArray("retry in a while") << qQNaN();
        QTest::newRow("a retryDelay")
            << QByteArray() << QByteArray(R"({"error":{"details":[{"retryDelay": "37s"}]}})") << 37.0;
        QTest::newRow("nothing") << QByteArray() << QByteArray("busy") << qQNaN();
        QTest::newRow("an infinite header is no wait") << QByteArray("inf") << QByteArray() << qQNaN();
        QTest::newRow("not a number is no wait") << QByteArray("nan") << QByteArray() << qQNaN();
        // This number is finite, so a check for infinity alone would let it through to the later
        // conversion into whole hours.
        QTest::newRow("a wait too long to count in hours is no wait") << QByteArray("1e300") << QByteArray() << qQNaN();
        QTest::newRow("so is a huge retry in")
            << QByteArray() << QByteArray("retry in 99999999999999999999999999h") << qQNaN();
    }
    void theWaitAnAnswerNames()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, body);
        QFETCH(double, wait);
        // An empty column is made null so that withRetryAfter leaves the header out.
        const HTTPResponse response = withRetryAfter(header.isEmpty() ? QByteArray() : header);
        const std::optional<double> found = HTTPChatSession::retryAfter(&response, body);
        // NaN in the table stands for no wait, so the optional must be empty. In the other branch
        // the fallback is -1 because no row expects it; 0 would let a missing wait pass as the
        // header of 0.
        if (std::isnan(wait))
            QVERIFY2(!found, qPrintable(QString::number(found.value_or(0))));
        else
            QCOMPARE(found.value_or(-1), wait);
    }

    void aBusyAnswerWaitsOrFails_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("resends");
        QTest::addColumn<QString>("outcome"); // a wait in ms, or the failure
        // With no wait named, the number of resends so far picks the pause: 0 gives 3 s, 1 gives 8
        // s and 2 gives 20 s. The status makes no difference to these.
        QTest::newRow("no wait named: 3 s first") << 503 << QByteArray() << QByteArray() << 0 << "3000";
        QTest::newRow("then 8 s") << 503 << QByteArray() << QByteArray() << 1 << "8000";
        QTest::newRow("then 20 s") << 429 << QByteArray() << QByteArray() << 2 << "20000";
        QTest::newRow("a header of 5 waits 5 s") << 429 << QByteArray("5") << QByteArray() << 0 << "5000";
        QTest::newRow("a negative wait sends at once") << 429 << QByteArray("-2") << QByteArray() << 0 << "0";
        QTest::newRow("a retryDelay of 12 s waits") << 429 << QByteArray()
                                                    << QByteArray(R"({"retryDelay": "12s"})") << 0 << "12000";
        // 12 s is waited out but 37 s is not. After a wait that is too long the status picks the
        // failure: 429 gives rateLimited, and 503 gives unavailable in the next row.
        QTest::newRow("a retryDelay of 37 s is too long") << 429 << QByteArray()
                                                          << QByteArray(R"({"retryDelay": "37s"})") << 0 << "rateLimited";
        QTest::newRow("a 503 with a long wait") << 503 << QByteArray("45") << QByteArray() << 0 << "unavailable";
        QTest::newRow("7200 s is used up for today")
            << 429 << QByteArray("7200") << QByteArray() << 0
            << "Acme's free allowance for small-model is used up for today. It resets in about 2 hours.";
        // Hours are rounded up, so the sentence never promises too early a reset: 3601 / 3600 is
        // just over 1 and becomes 2, as does 5405 / 3600, about 1.5. The row after this one shows
        // that a 503 can be used up for the day too.
        QTest::newRow("3601 s names 2 hours too")
            << 429 << QByteArray("3601") << QByteArray() << 0
            << "Acme's free allowance for small-model is used up for today. It resets in about 2 hours.";
        QTest::newRow("retry in 1h30m5s is used up for today")
            << 503 << QByteArray() << QByteArray("retry in 1h30m5s") << 0
            << "Acme's free allowance for small-model is used up for today. It resets in about 2 hours.";
        // The header asks for only 2 s, which would normally be waited out, but missing credit is
        // checked first because waiting can't cure it.
        QTest::newRow("a body that says there is no credit") << 429 << QByteArray("2")
                                                             << QByteArray("insufficient_quota") << 0 << noCreditSentence;
        // A free-tier limit of 0 means no wait will help, so it fails at once. Without that limit
        // in the body, as in the next row, the answer is an ordinary busy one, and one earlier
        // resend gives 8 s.
        QTest::newRow("a free tier with a limit of 0")
            << 429 << QByteArray() << QByteArray(R"({"status":"RESOURCE_EXHAUSTED","details":"free_tier limit: 0"})") << 0
            << "Acme offers no free allowance for small-model. Turn on billing on Acme's website, or choose another "
               "model in Settings ▸ AI.";
        QTest::newRow("a free tier that names no limit waits")
            << 429 << QByteArray() << QByteArray(R"({"status":"RESOURCE_EXHAUSTED","details":"free_tier"})") << 1 << "8000";
        QTest::newRow("an infinite wait counts as none") << 429 << QByteArray("inf") << QByteArray() << 0 << "3000";
    }
    void aBusyAnswerWaitsOrFails()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(QByteArray, body);
        QFETCH(int, resends);
        QFETCH(QString, outcome);
        HTTPResponse response = withRetryAfter(retryAfter.isEmpty() ? QByteArray() : retryAfter);
        // Replaces the helper's 429 so that the response agrees with the status passed beside it.
        response.status = status;
        const auto result = HTTPChatSession::busyOutcome(status, response, body, resends, QStringLiteral("Acme"),
                                                         QStringLiteral("small-model"));
        // The result holds either a wait or a failure. A wait is compared as its count of
        // milliseconds in text, which lets one column serve both.
        if (const auto *wait = std::get_if<std::chrono::milliseconds>(&result))
            QCOMPARE(QString::number(wait->count()), outcome);
        else
            QCOMPARE(describe(std::get<ClaudeFailure>(result)), outcome);
    }

    void theHoursOfAUsedUpSentenceReadBack()
    {
        // The hours are read back out of the sentence itself, so its wording and the reader have
        // to change together. Here 5 * 3600 = 18000 seconds must come back as 5.
        QCOMPARE(HTTPChatSession::usedUpForTodayHours(
                     HTTPChatSession::usedUpForToday(QStringLiteral("Acme"), QStringLiteral("m"), 5 * 3600)),
                 std::optional<qint64>(5));
        // 600 seconds is a sixth of an hour; it rounds up to 1 and takes the singular "hour".
        QCOMPARE(HTTPChatSession::usedUpForToday(QStringLiteral("Acme"), QStringLiteral("m"), 600),
                 QString("Acme's free allowance for m is used up for today. It resets in about 1 hour."));
        // The reset phrase alone is not enough: without the rest of the used-up sentence no hours
        // are returned.
        QCOMPARE(HTTPChatSession::usedUpForTodayHours(QStringLiteral("It resets in about 3 hours.")), std::nullopt);
    }

    void aRefusalOfStructuredOutputIsToldByItsWords_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refused");
        QTest::newRow("response_format") << QByteArray("{\"error\":{\"message\":\"Unknown parameter: 'response_format'.\"}}") << true;
        // The match ignores case and needs only the word "format". The JSON mode row below does
        // not contain that word, so it has to be recognised separately.
        QTest::newRow("only format") << QByteArray("invalid FORMAT given") << true;
        QTest::newRow("json mode") << QByteArray("This model does not support JSON mode") << true;
        QTest::newRow("something else") << QByteArray(R"({"error":"messages must not be empty"})") << false;
    }
    void aRefusalOfStructuredOutputIsToldByItsWords()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, refused);
        QCOMPARE(HTTPChatSession::rejectsStructuredOutput(body), refused);
    }
};

QTEST_GUILESS_MAIN(TestHTTPChatFailures)
#include "tst_httpchatfailures.moc"
