// Where research requests go: the published hosts, or all of them at one stand-in address that is only taken
// when nothing sent to it could cross a network in the clear; and the stub that stands in for them.
#include "AI/Research/ResearchHosts.h"

#include "Support/WebStub.h"

#include "Net/HTTPTransport.h"

#include <QtTest>

namespace {

QList<QUrl> everyHost(const ResearchHosts &hosts)
{
    return {hosts.tavily, hosts.anthropic,  hosts.openAI, hosts.xai,    hosts.gemini,
            hosts.secWww, hosts.secData,    hosts.linkedIn, hosts.google, hosts.groundingRedirects};
}

} // namespace

class TestResearchHosts : public QObject {
    Q_OBJECT

private slots:
    void theDefaultsAreThePublishedHttpsHosts()
    {
        QStringList hosts;
        for (const QUrl &url : everyHost(ResearchHosts{})) {
            QCOMPARE(url.scheme(), u"https"_qs);
            hosts.append(url.host());
        }
        QCOMPARE(hosts, QStringList({"api.tavily.com", "api.anthropic.com", "api.openai.com", "api.x.ai",
                                     "generativelanguage.googleapis.com", "www.sec.gov", "data.sec.gov",
                                     "www.linkedin.com", "www.google.com", "vertexaisearch.cloud.google.com"}));
    }

    void aStandInIsTakenOnlyWhenNothingCrossesANetworkInTheClear_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("taken");
        QTest::newRow("http to this machine") << "http://127.0.0.1:8123" << true;
        QTest::newRow("http to localhost") << "http://localhost:8123/base/" << true;
        QTest::newRow("https anywhere") << "https://stub.example.test" << true;
        QTest::newRow("http elsewhere") << "http://192.168.1.5:8123" << false;
        QTest::newRow("a file") << "file:///tmp/stub" << false;
        QTest::newRow("not an address") << "::::" << false;
        QTest::newRow("unset") << "" << false;
    }
    void aStandInIsTakenOnlyWhenNothingCrossesANetworkInTheClear()
    {
        QFETCH(QString, base);
        QFETCH(bool, taken);
        // The variable is set only around the one call that reads it and is cleared before the
        // first check: a failing QCOMPARE returns at once and would otherwise leave it set for the
        // rows that follow.
        qputenv("VELT_RESEARCH_BASE", base.toUtf8());
        const ResearchHosts hosts = ResearchHosts::fromEnvironment();
        qunsetenv("VELT_RESEARCH_BASE");
        // Works both ways: a base that is taken must replace each listed host, and a refused one
        // must replace none. For the unset row QUrl("") is empty, which no published host equals.
        for (const QUrl &url : everyHost(hosts))
            QCOMPARE(url == QUrl(base), taken);
        QCOMPARE(hosts.openRouter, taken ? QUrl(base) : QUrl());
        // Differing from the base doesn't yet show a fallback, so one host is also compared with
        // its published default.
        if (!taken)
            QCOMPARE(hosts.tavily, ResearchHosts{}.tavily);
    }

    void aPathGoesUnderTheHostsOwnPathAsItIsEncoded()
    {
        // The base ends in a slash and the path starts with one, yet only one is kept between
        // them.
        QCOMPARE(ResearchHosts::under(QUrl("http://127.0.0.1:9/base/"), "/search").toString(),
                 u"http://127.0.0.1:9/base/search"_qs);
        // Compared in encoded form: a decoded %2F would split the model's name into two path
        // segments, and a decoded %3F would start a query.
        QCOMPARE(ResearchHosts::under(QUrl("https://generativelanguage.googleapis.com"),
                                      "/v1beta/models/a%2Fb%3Fc:generateContent")
                     .toEncoded(),
                 QByteArray("https://generativelanguage.googleapis.com/v1beta/models/a%2Fb%3Fc:generateContent"));
    }

    void theStubAnswersByPathAndRecordsEveryRequest()
    {
        WebStub stub;
        // Answers are given in order and the last one repeats, so three requests to this path get
        // 200, 429 and 429.
        stub.script("/search", {WebStub::tavily({{"Acme", "https://acme.example", "Makes robots", "", ""}}),
                                WebStub::failure(429, "slow down")});
        NetworkTransport http;
        const auto post = [&](const QString &target) {
            HTTPRequest request;
            // Joined as text before parsing, so that the "?x=1" of a target is read as a query and
            // not as part of the path.
            request.url = QUrl(stub.base().toString() + target);
            request.method = "POST";
            request.body = "{\"query\":\"Acme\"}";
            QFuture<HTTPResponse> reply = http.send(request);
            reply.waitForFinished();
            return reply.result();
        };
        const HTTPResponse first = post("/search?x=1");
        QCOMPARE(first.status, 200);
        QCOMPARE(QJsonDocument::fromJson(first.body)["results"][0]["url"].toString(), u"https://acme.example"_qs);
        QCOMPARE(post("/search").status, 429);
        QCOMPARE(post("/search").status, 429);
        QCOMPARE(post("/elsewhere").status, 404);
        // The query on the first request doesn't keep it from counting under "/search", and the
        // request to "/elsewhere" isn't counted.
        QCOMPARE(stub.requestsTo("/search").size(), 3);
        QCOMPARE(stub.requests().first().json()["query"].toString(), u"Acme"_qs);
    }
};

QTEST_GUILESS_MAIN(TestResearchHosts)
#include "tst_researchhosts.moc"
