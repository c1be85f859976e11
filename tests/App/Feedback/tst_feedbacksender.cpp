#include "App/Feedback/FeedbackSender.h"
#include "Support/GraphStub.h"

#include <QtTest>

using Result = FeedbackSender::Result;
Q_DECLARE_METATYPE(FeedbackSender::Result)

namespace {

char *describe(const Result &result)
{
    if (std::holds_alternative<Result::Sent>(result.value))
        return qstrdup("sent");
    if (const auto *rejected = std::get_if<Result::Rejected>(&result.value))
        return qstrdup(qPrintable(QStringLiteral("rejected(%1, %2)").arg(rejected->error,
                                                                           rejected->field.value_or("none"))));
    return qstrdup(qPrintable(QStringLiteral("notSent(%1)").arg(std::get<Result::NotSent>(result.value).reason)));
}

} // namespace

namespace QTest {
template <>
char *toString(const FeedbackSender::Result &result)
{
    return describe(result);
}
} // namespace QTest

class TestFeedbackSender : public QObject {
    Q_OBJECT
private slots:
    void eachReplyOfTheServiceMeansOneOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Result>("expected");
        const auto rejected = [](const char *error, std::optional<QString> field = std::nullopt) {
            return Result{Result::Rejected{QString::fromUtf8(error), std::move(field)}};
        };
        const auto notSent = [](const char *reason) { return Result{Result::NotSent{QString::fromUtf8(reason)}}; };
        QTest::newRow("200 ok") << 200 << QByteArray("{\"ok\":true}") << Result{Result::Sent{}};
        QTest::newRow("200 not ok") << 200 << QByteArray("{\"ok\":false,\"error\":\"queue_full\"}") << notSent("queue_full");
        QTest::newRow("200 ok as text") << 200 << QByteArray("{\"ok\":\"true\"}") << notSent("HTTP 200");
        QTest::newRow("200 without a body") << 200 << QByteArray() << notSent("HTTP 200");
        QTest::newRow("400 with its field") << 400 << QByteArray("{\"error\":\"bad_rating\",\"field\":\"rating\"}")
                                            << rejected("bad_rating", QStringLiteral("rating"));
        QTest::newRow("400 bare") << 400 << QByteArray("nope") << rejected("invalid");
        QTest::newRow("413 bare") << 413 << QByteArray() << rejected("too_large");
        QTest::newRow("429 whatever it says") << 429 << QByteArray("{\"error\":\"slow_down\"}") << notSent("rate_limited");
        QTest::newRow("500 bare") << 500 << QByteArray("<html>") << notSent("HTTP 500");
        QTest::newRow("503 with its error") << 503 << QByteArray("{\"error\":\"maintenance\"}") << notSent("maintenance");
        QTest::newRow("closed unanswered") << -1 << QByteArray() << notSent("no connection");
    }
    void eachReplyOfTheServiceMeansOneOutcome()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(Result, expected);
        GraphStub stub;
        stub.script("/webhook/x", {GraphStub::Reply::json(reply, status)});
        QCOMPARE(FeedbackSender::post("{}", QUrl(stub.address("/webhook/x"))), expected);
    }

    void thePostIsTheBodyAloneWithItsContentType()
    {
        GraphStub stub;
        stub.script("/webhook/x", {GraphStub::Reply::json(QByteArray("{\"ok\":true}"))});
        const QByteArray body = "{\"type\":\"feedback\"}";
        FeedbackSender::post(body, QUrl(stub.address("/webhook/x")));
        const QList<StubRequest> requests = stub.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].body, body);
        QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!requests[0].hasHeader("Cookie"));
        QVERIFY(!requests[0].hasHeader("Authorization"));
    }

    void aServiceThatNeverAnswersIsNotSentAtTheLimit()
    {
        GraphStub stub;
        stub.script("/webhook/x", {GraphStub::Reply{0, {}, {}}});
        QCOMPARE(FeedbackSender::post("{}", QUrl(stub.address("/webhook/x")), std::chrono::milliseconds(300)),
                 Result{Result::NotSent{QStringLiteral("no connection")}});
    }

    void noServiceAtAllIsNoConnection()
    {
        quint16 port = 0;
        {
            GraphStub gone;
            port = gone.port();
        }
        QCOMPARE(FeedbackSender::post("{}", QUrl(QStringLiteral("http://127.0.0.1:%1/webhook/x").arg(port))),
                 Result{Result::NotSent{QStringLiteral("no connection")}});
    }

    void eachPostHasATransportOfItsOwn()
    {
        int made = 0;
        GraphStub stub;
        stub.script("/webhook/x", {GraphStub::Reply::json(QByteArray("{\"ok\":true}")).with("Set-Cookie", "s=1")});
        const FeedbackSender::Transports counting = [&made] {
            ++made;
            return FeedbackSender::freshTransport();
        };
        FeedbackSender::post("{}", QUrl(stub.address("/webhook/x")), FeedbackSender::kLimit, counting);
        FeedbackSender::post("{}", QUrl(stub.address("/webhook/x")), FeedbackSender::kLimit, counting);
        QCOMPARE(made, 2);
        QVERIFY(!stub.requests().last().hasHeader("Cookie"));
    }
};

QTEST_GUILESS_MAIN(TestFeedbackSender)
#include "tst_feedbacksender.moc"
