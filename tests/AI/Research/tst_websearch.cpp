// One search of the web search service as it goes over the wire: its request byte for byte, its reply read
// leniently, each status's error, a server given up on by the clock, and nothing sent before consent.
#include "AI/Backends/ClaudeFailure.h"
#include "AI/Research/WebSearch.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "AI/Research/ResearchWireRig.h"
#include "Support/WebStub.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct SearchRig : ResearchWireRig {

    WebSearch search() { return {QStringLiteral("tvly-secret"), requests, stub.base(), consent(), {}}; }
    void allow() { prefs.set(AIConsent::key(ConsentParty::webSearch()).value(), true); }

    // The search's results, or the error it failed with.
    Outcome<QList<WebResult>> run(const WebSearch::Query &query, bool keyTest = false) { return outcomeOf(search().search(query, keyTest, true)); }
    static std::optional<WebSearchError> errorOf(const Outcome<QList<WebResult>> &outcome) { return ::errorOf<WebSearchError>(outcome); }
};

WebSearch::Query q(const QString &text, int count = 6)
{
    WebSearch::Query query;
    query.text = text;
    query.count = count;
    return query;
}

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

Q_DECLARE_METATYPE(WebSearch::Query)

class TestWebSearch : public QObject {
    Q_OBJECT

private slots:
    void aRequestAsksForWhatTheCallerNeeds_data()
    {
        QTest::addColumn<WebSearch::Query>("query");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("a key test") << WebSearch::Query{"Velt connection test", 1, false, std::nullopt}
                                    << json("{\"query\":\"Velt connection test\",\"max_results\":1,\"search_depth\":\"basic\", \"include_raw_content\":true,\"include_answer\":false}");
        QTest::newRow("research") << WebSearch::Query{"Acme Robotics company", 6, false, std::nullopt}
                                  << json("{\"query\":\"Acme Robotics company\",\"max_results\":6,\"search_depth\":\"basic\", \"include_raw_content\":true,\"include_answer\":false}");
        QTest::newRow("news of the year") << WebSearch::Query{"Acme", 6, true, std::nullopt}
                                          << json("{\"query\":\"Acme\",\"max_results\":6,\"search_depth\":\"basic\", \"include_raw_content\":false,\"include_answer\":false, \"topic\":\"news\",\"time_range\":\"year\"}");
        QTest::newRow("some sites") << WebSearch::Query{"Jane Doe Acme", 6, false, QStringList{"linkedin.com"}}
                                    << json("{\"query\":\"Jane Doe Acme\",\"max_results\":6,\"search_depth\":\"basic\", \"include_raw_content\":false,\"include_answer\":false, \"include_domains\":[\"linkedin.com\"]}");
        QTest::newRow("an empty site list") << WebSearch::Query{"Acme", 6, false, QStringList{}}
                                            << json("{\"query\":\"Acme\",\"max_results\":6,\"search_depth\":\"basic\", \"include_raw_content\":false,\"include_answer\":false, \"include_domains\":[]}");
    }
    void aRequestAsksForWhatTheCallerNeeds()
    {
        QFETCH(WebSearch::Query, query);
        QFETCH(QJsonObject, body);
        const HTTPRequest request = WebSearch::request(QUrl("https://api.tavily.com"), "tvly-k", query);
        QCOMPARE(request.url.toString(), u"https://api.tavily.com/search"_qs);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.headers, (QList<QPair<QByteArray, QByteArray>>{{"Content-Type", "application/json"},
                                                                        {"Authorization", "Bearer tvly-k"}}));
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), body);
    }

    void aReplyIsReadLeniently_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<WebResult>>("results");
        QTest::newRow("not JSON") << QByteArray("<html>") << QList<WebResult>();
        QTest::newRow("no result list") << QByteArray("{\"results\":{\"url\":\"https://a.example\"}}") << QList<WebResult>();
        QTest::newRow("every field") << QByteArray("{\"answer\":\"x\",\"results\":[{\"title\":\"Acme\",\"url\":\"https://acme.example\", \"content\":\"Makes robots\",\"raw_content\":\"All about Acme\", \"published_date\":\"2026-01-05\"}]}")
                                     << QList<WebResult>{{"Acme", "https://acme.example", "Makes robots",
                                                          u"All about Acme"_qs, u"2026-01-05"_qs}};
        QTest::newRow("wrong types") << QByteArray("{\"results\":[{\"url\":7,\"title\":\"skipped\"},{\"url\":\"https://b.example\", \"title\":3,\"content\":null,\"raw_content\":[],\"published_date\":1}], \"images\":[]}")
                                     << QList<WebResult>{{"https://b.example", "https://b.example", "", std::nullopt, std::nullopt}};
    }
    void aReplyIsReadLeniently()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<WebResult>, results);
        QCOMPARE(WebSearch::parse(body), results);
    }

    void aPagesTextIsCutToItsFirstFourThousandCharacters()
    {
        const QString raw = QString(4100, QLatin1Char('a'));
        const QByteArray body = QJsonDocument(QJsonObject{{"results", QJsonArray{QJsonObject{{"url", "https://a.example"},
                                                                                              {"raw_content", raw}}}}})
                                    .toJson();
        QCOMPARE(WebSearch::parse(body).first().content->size(), 4000);
    }

    void eachStatusGivesItsError_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("detail");
        using K = WebSearchError::Kind;
        QTest::newRow("401") << 401 << QByteArray("no") << int(K::rejected) << "";
        QTest::newRow("403") << 403 << QByteArray("no") << int(K::rejected) << "";
        QTest::newRow("402") << 402 << QByteArray() << int(K::limit) << "";
        QTest::newRow("429") << 429 << QByteArray() << int(K::limit) << "";
        QTest::newRow("432") << 432 << QByteArray() << int(K::limit) << "";
        QTest::newRow("433") << 433 << QByteArray() << int(K::limit) << "";
        QTest::newRow("500") << 500 << QByteArray("Internal error") << int(K::other) << "HTTP 500: Internal error";
        QTest::newRow("201 is no success") << 201 << QByteArray("{}") << int(K::other) << "HTTP 201: {}";
        QTest::newRow("a long page") << 502 << QByteArray(300, 'x') << int(K::other)
                                     << u"HTTP 502: "_qs + QString(200, QLatin1Char('x'));
    }
    void eachStatusGivesItsError()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, detail);
        SearchRig rig;
        rig.allow();
        rig.stub.script("/search", {WebStub::failure(status, body)});
        const std::optional<WebSearchError> error = SearchRig::errorOf(rig.run(q("Acme")));
        QVERIFY(error);
        QCOMPARE(int(error->kind()), kind);
        if (error->kind() == WebSearchError::Kind::other)
            QCOMPARE(error->details(), detail);
    }

    void aSearchGivesTheServicesResultsInItsOrder()
    {
        SearchRig rig;
        rig.allow();
        rig.stub.script("/search", {WebStub::tavily({{"B", "https://b.example", "b", "", ""},
                                                      {"A", "https://a.example", "a", "page", "2026-02-01"}})});
        const auto outcome = rig.run(q("Acme company"));
        QVERIFY(std::holds_alternative<QList<WebResult>>(outcome));
        QCOMPARE(std::get<QList<WebResult>>(outcome),
                 (QList<WebResult>{{"B", "https://b.example", "b", std::nullopt, std::nullopt},
                                   {"A", "https://a.example", "a", u"page"_qs, u"2026-02-01"_qs}}));
        QCOMPARE(rig.stub.requests().size(), 1);
        QCOMPARE(rig.stub.requests().first().header("Authorization"), QByteArray("Bearer tvly-secret"));
    }

    void nothingIsSentBeforeConsentAndTheQuestionIsAsked()
    {
        SearchRig rig;
        const auto outcome = rig.run(q("Acme"));
        QVERIFY(std::holds_alternative<std::exception_ptr>(outcome));
        QVERIFY_THROWS_EXCEPTION(ClaudeFailureError, std::rethrow_exception(std::get<std::exception_ptr>(outcome)));
        QTRY_COMPARE(rig.prompt.pending(), std::optional(ConsentParty::webSearch()));
        QCOMPARE(rig.stub.requests().size(), 0);
    }

    void aKeyTestAsksNoConsent()
    {
        SearchRig rig;
        rig.stub.script("/search", {WebStub::tavily({})});
        QVERIFY(std::holds_alternative<QList<WebResult>>(rig.run(q("Velt connection test", 1), true)));
        QCOMPARE(rig.prompt.pending(), std::nullopt);
        QCOMPARE(rig.stub.requests().size(), 1);
    }

    void aServerThatNeverFinishesIsGivenUpAfterAMinuteOnTheClock()
    {
        SearchRig rig;
        rig.allow();
        rig.stub.script("/search", {GraphStub::Reply{0, {}, {}}});
        QFuture<QList<WebResult>> future = rig.search().search(q("Acme"), false, true);
        QTRY_COMPARE(rig.stub.requests().size(), 1);
        rig.clock.advance(std::chrono::seconds(59));
        QVERIFY(!future.isFinished());
        rig.clock.advance(std::chrono::seconds(1));
        QTRY_VERIFY(future.isFinished());
        try {
            future.waitForFinished();
            QFAIL("a stalled search gave results");
        } catch (const WebSearchError &error) {
            QCOMPARE(error, WebSearchError(WebSearchError::Kind::other, u"timed out"_qs));
        }
    }

    void aReplyPastThirtyTwoMebibytesIsABrokenOne()
    {
        SearchRig rig;
        rig.allow();
        QByteArray huge = "{\"results\":[{\"url\":\"https://a.example\",\"content\":\"";
        huge += QByteArray(ResearchRequests::jsonLimit, 'a') + "\"}]}";
        rig.stub.script("/search", {GraphStub::Reply::json(huge)});
        const std::optional<WebSearchError> error = SearchRig::errorOf(rig.run(q("Acme")));
        QVERIFY(error);
        QCOMPARE(error->kind(), WebSearchError::Kind::other);
    }

    void researchRunsItsKindsQueriesOnTheTrimmedSubject_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("queries");
        QTest::newRow("company") << int(ResearchKind::company) << QStringList{"Acme company", "Acme news"};
        QTest::newRow("person") << int(ResearchKind::person) << QStringList{"Acme professional profile", "Acme news"};
        QTest::newRow("topic") << int(ResearchKind::topic) << QStringList{"Acme", "Acme explained"};
        QTest::newRow("competitor") << int(ResearchKind::competitor) << QStringList{"Acme company products", "Acme pricing"};
        QTest::newRow("claim") << int(ResearchKind::claim) << QStringList{"Acme"};
        QTest::newRow("place") << int(ResearchKind::place) << QStringList{"Acme"};
    }
    void researchRunsItsKindsQueriesOnTheTrimmedSubject()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, queries);
        QCOMPARE(WebSearch::queries(ResearchKind(kind), u"\n  Acme \t\n"_qs), queries);
    }

    void aLongSubjectIsCutToTwoHundredCharacters()
    {
        QCOMPARE(WebSearch::queries(ResearchKind::claim, QString(250, QLatin1Char('x'))).first().size(), 200);
    }
};

QTEST_GUILESS_MAIN(TestWebSearch)
#include "tst_websearch.moc"
