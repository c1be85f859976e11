/*
 * Drives GraphClient against a local HTTP stub and checks what goes over the wire and how failures
 * come back. A test scripts replies for a path, or installs a handler that answers any request,
 * then makes the call and reads the stub's recorded requests. Sleeping goes through a replaceable
 * function, so a back-off of minutes costs no real time. Two records matter: time.slept() holds
 * the pauses taken, the spacing between requests among them, while client.waits() holds only the
 * waits before a retry.
 */
#include "Import/GraphClient.h"

#include "Support/GraphRig.h"
#include "Support/StopInWait.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <QtTest>

using Reply = GraphStub::Reply;

namespace {

// The whole request target, query included. It is both the key replies are scripted under and the
// target expected on the wire, so it has to match the client's request byte for byte.
const QByteArray kNotebooks =
    "/v1.0/me/onenote/notebooks?$select=id,displayName,createdDateTime,lastModifiedDateTime&$orderby=displayName";

// A signed-in client against the stub, with time that moves only by the waits it takes.
struct Fixture : GraphRig {
    // Base members are built before this one, so auth, transport and stop already exist when the
    // client is given them.
    GraphClient client{auth, transport, graphBase(), stop};

    Fixture()
    {
        // Both tokens contain the word "secret", and so do the refreshed ones below, so a single
        // search for that word finds any of them in a message or a request.
        signIn(QStringLiteral("access-secret"), QStringLiteral("refresh-secret"));
        // Must be set before the first request: the spacing and the back-off both go through the
        // sleeper, and dates in Retry-After are measured against now.
        client.sleeper = time.sleeper();
        client.now = time.clock();
    }
};

// One page of a listing. Without next the page has no "@odata.nextLink" key at all, which is how
// the client knows the listing ends there.
Reply value(const QJsonArray &items, const QString &next = {})
{
    QJsonObject page{{"value", items}};
    if (!next.isEmpty())
        page.insert("@odata.nextLink", next);
    return Reply::json(page);
}

// Gives the HTTP status of the GraphError that call throws. A call that returns normally gives -1,
// kept apart from 0, which the client uses for a failure that has no HTTP status, such as a bad
// next link. Other exceptions pass through.
int statusOfFailure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const GraphError &error) {
        return error.status();
    }
    return -1;
}

} // namespace

// Each test builds its own Fixture, so no request, wait or token carries over to the next. A slot
// ending in _data fills a table, and the slot of the same name runs once for each row.
class TestGraphClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listingsAskForExactPathsWithTheBearerToken()
    {
        Fixture f;
        // An empty page suits the listings and is harmless for content(), since only the requests
        // are compared.
        f.stub.setHandler([](const GraphStub::Request &) { return value({}); });
        f.client.notebooks();
        f.client.sectionsInNotebook("nb1");
        f.client.sectionGroupsInNotebook("nb1");
        f.client.sectionsInGroup("g1");
        f.client.sectionGroupsInGroup("g1");
        f.client.pages("s1");
        f.client.content("p1");
        const QByteArray select = "?$select=id,displayName,createdDateTime,lastModifiedDateTime";
        // The list is compared in order, so it has to follow the calls above. Only notebooks ask
        // for $orderby, and only pages ask for their level and a page size.
        QCOMPARE(f.stub.targets(), (QList<QByteArray>{
                                       kNotebooks,
                                       "/v1.0/me/onenote/notebooks/nb1/sections" + select,
                                       "/v1.0/me/onenote/notebooks/nb1/sectionGroups" + select,
                                       "/v1.0/me/onenote/sectionGroups/g1/sections" + select,
                                       "/v1.0/me/onenote/sectionGroups/g1/sectionGroups" + select,
                                       "/v1.0/me/onenote/sections/s1/pages?$select=id,title,createdDateTime,lastModifiedDateTime,"
                                       "level,order&pagelevel=true&$top=100",
                                       "/v1.0/me/onenote/pages/p1/content?includeInkML=true",
                                   }));
        for (const GraphStub::Request &r : f.stub.requests())
            QCOMPARE(r.header("Authorization"), QByteArray("Bearer access-secret"));
        // One request for each call, because an empty page without a next link is not followed by
        // another.
        QCOMPARE(f.client.requestCount(), 7);
    }

    void requestsStartAtLeastTheIntervalApart()
    {
        Fixture f;
        f.stub.setHandler([](const GraphStub::Request &) { return Reply::json("{}"); });
        f.client.get("/a");
        f.client.get("/b");
        // The clock hasn't moved since "/a" was sent, so "/b" has to wait the full 0.35 seconds.
        // After the second that passes next, "/c" is already far enough away and adds no pause.
        QCOMPARE(f.time.slept(), QList<double>{0.35});
        f.time.advance(1);
        f.client.get("/c");
        QCOMPARE(f.time.slept(), QList<double>{0.35});
        // Spacing is not a retry, so it doesn't show among the waits.
        QVERIFY(f.client.waits().isEmpty());
    }

    void serverErrorsAreRetriedWithGrowingWaits_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("status");
        // A request gets six attempts with five waits between them. Five failures leave the sixth
        // attempt to succeed; six use them all up, and no wait follows the last. Both rows
        // therefore expect the same five waits.
        QTest::newRow("five then success") << 5 << 200;
        QTest::newRow("six") << 6 << 503;
    }
    void serverErrorsAreRetriedWithGrowingWaits()
    {
        QFETCH(int, failures);
        QFETCH(int, status);
        Fixture f;
        QList<Reply> replies;
        for (int i = 0; i < failures; ++i)
            replies.append(Reply::json("{}", 503));
        // Reached only in the row with five failures; with six, the client gives up before asking
        // for it.
        replies.append(Reply::json("{}"));
        f.stub.script("/v1.0/x", replies);
        // Stays 200 when get() returns without throwing, which is what the success row expects.
        int got = 200;
        try {
            f.client.get("/x");
        } catch (const GraphError &error) {
            got = error.status();
        }
        QCOMPARE(got, status);
        QCOMPARE(f.client.waits(), (QList<double>{2, 4, 8, 16, 32}));
    }

    void retryAfterIsHonouredInSecondsAndAsADate_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<double>("wait");
        QTest::newRow("503 seconds") << 503 << QByteArray("7") << 7.0;
        // A date already gone by gives a wait of zero, which is still recorded as a wait.
        QTest::newRow("503 past date") << 503 << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << 0.0;
        // Thirty seconds follow only if the rig's clock reads 09:00:00 GMT on that day when the
        // reply arrives.
        QTest::newRow("503 future date") << 503 << QByteArray("Sat, 01 Mar 2025 09:00:30 GMT") << 30.0;
        // A value that is neither a number nor a date falls back to the first step of the client's
        // own back-off, 2 seconds.
        QTest::newRow("503 unreadable") << 503 << QByteArray("soon") << 2.0;
        // The client's own back-off stops growing at 120 seconds, but a time the server names is
        // taken in full.
        QTest::newRow("429 over the cap") << 429 << QByteArray("300") << 300.0;
        QTest::newRow("429 negative") << 429 << QByteArray("-4") << 0.0;
    }
    void retryAfterIsHonouredInSecondsAndAsADate()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(double, wait);
        Fixture f;
        f.stub.script("/v1.0/x", {Reply::json("{}", status).with("Retry-After", retryAfter), Reply::json("{}")});
        f.client.get("/x");
        QCOMPARE(f.client.waits(), QList<double>{wait});
    }

    void throttlingIsWaitedOutFortyTimesWithoutUsingUpAttempts()
    {
        Fixture f;
        QList<Reply> replies;
        for (int i = 0; i < 40; ++i)
            replies.append(Reply::json("{}", 429));
        // Five 503 replies are all that one request can survive, so this passes only if none of
        // the forty 429 replies before them counted as an attempt.
        for (int i = 0; i < 5; ++i)
            replies.append(Reply::json("{}", 503).with("Retry-After", "1"));
        replies.append(Reply::json("{}"));
        f.stub.script("/v1.0/x", replies);
        f.client.get("/x");
        const QList<double> waits = f.client.waits();
        QCOMPARE(waits.size(), 45);
        // The waits double from 2 up to 64; the next would be 128 and is held at 120.
        QCOMPARE(waits.mid(0, 8), (QList<double>{2, 4, 8, 16, 32, 64, 120, 120}));

        Fixture g;
        // A single scripted reply serves every attempt here, so the stub goes on repeating its
        // last one. After forty waits the next 429 is passed on as the failure.
        g.stub.script("/v1.0/x", {Reply::json("{\"error\":{\"code\":\"TooMany\",\"message\":\"Slow down\"}}", 429)});
        QCOMPARE(statusOfFailure([&] { g.client.get("/x"); }), 429);
        QCOMPARE(g.client.waits().size(), 40);
    }

    void oneUnauthorisedReplyForcesOneRefresh()
    {
        Fixture f;
        // The first reply refuses the token, the second accepts the repeated request. The refresh
        // between them isn't a back-off, so waits() stays empty.
        f.stub.script("/v1.0/x", {Reply::json("{}", 401), Reply::json("{}")});
        f.stub.script("/consumers/oauth2/v2.0/token", {Reply::json("{\"access_token\":\"fresh-secret\",\"expires_in\":3600}")});
        f.client.get("/x");
        QCOMPARE(f.stub.requests().last().header("Authorization"), QByteArray("Bearer fresh-secret"));
        QVERIFY(f.client.waits().isEmpty());

        Fixture g;
        // Here the 401 comes back even with the fresh token, so the client must fail instead of
        // refreshing again. The server's message repeats the old token, which must not reach the
        // error's sentence.
        g.stub.script("/v1.0/x", {Reply::json("{\"error\":{\"message\":\"Token access-secret is bad\"}}", 401)});
        g.stub.script("/consumers/oauth2/v2.0/token", {Reply::json("{\"access_token\":\"fresh-secret\",\"expires_in\":3600}")});
        try {
            g.client.get("/x");
            QFAIL("no failure");
        } catch (const GraphError &error) {
            QCOMPARE(error.status(), 401);
            QVERIFY2(!error.sentence().contains(QLatin1String("secret")), qPrintable(error.sentence()));
        }
    }

    void otherRefusalsFailAtOnceWithTheirDescription_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("protectedSection");
        // Without an error object in the body, the description is made from the status alone.
        QTest::newRow("404 without error") << 404 << QByteArray("nope") << "not found (HTTP 404)" << false;
        QTest::newRow("501") << 501 << QByteArray("{}") << "unimplemented (HTTP 501)" << false;
        // Two ways to count as password protected: this reply has an error code and a message
        // without the word "protected", the next has the word and no code. A code also joins the
        // status in the brackets.
        QTest::newRow("403 password")
            << 403 << QByteArray("{\"error\":{\"code\":\"10008\",\"message\":\"The section is locked.\"}}")
            << "The section is locked. (HTTP 403, 10008)" << true;
        QTest::newRow("message says protected") << 403 << QByteArray("{\"error\":{\"message\":\"Protected content\"}}")
                                                << "Protected content (HTTP 403)" << true;
    }
    void otherRefusalsFailAtOnceWithTheirDescription()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        QFETCH(bool, protectedSection);
        Fixture f;
        f.stub.script("/v1.0/x", {Reply::json(body, status)});
        try {
            f.client.get("/x");
            QFAIL("no failure");
        } catch (const GraphError &error) {
            QCOMPARE(error.description(), description);
            QCOMPARE(error.looksPasswordProtected(), protectedSection);
        }
        // No wait and a single request show that the refusal wasn't retried, not even the 501,
        // though 503 is.
        QVERIFY(f.client.waits().isEmpty());
        QCOMPARE(f.client.requestCount(), 1);
    }

    void nextLinksAreFollowedAndOnlyTheGraphBaseGetsTheToken()
    {
        Fixture f;
        GraphStub other;
        // The first page is empty but has a next link, so an empty page must not end the listing.
        // The chain then goes to page2 on the same stub and to page3 on another server.
        f.stub.script(kNotebooks, {value({}, f.stub.address("/v1.0/page2"))});
        f.stub.script("/v1.0/page2", {value({QJsonObject{{"id", "n1"}, {"displayName", "One"}}}, other.address("/page3"))});
        other.script("/page3", {value({QJsonObject{{"id", "n2"}, {"displayName", ""}}})});
        const QList<ONItem> notebooks = f.client.notebooks();
        QCOMPARE(notebooks.size(), 2);
        QCOMPARE(notebooks[1].name, QString("Untitled"));
        QCOMPARE(other.requests().size(), 1);
        QVERIFY(other.requests().first().header("Authorization").isEmpty());
        // Looks through all the bytes received, so a token in the address or in another header
        // would be found too.
        QVERIFY(!other.everythingReceived().contains("secret"));
    }

    void twentyThousandPagesOverTwoHundredNextLinksAreAllListed()
    {
        Fixture f;
        f.stub.setHandler([&f](const GraphStub::Request &r) {
            // The prefix is 11 characters long, so mid(11) is the part number. The first request
            // has the ordinary pages path and counts as part 0.
            const int part = r.target.startsWith("/v1.0/part/") ? r.target.mid(11).toInt() : 0;
            QJsonArray items;
            for (int i = 0; i < 100; ++i)
                items.append(QJsonObject{{"id", QStringLiteral("p%1").arg(part * 100 + i)}, {"title", "Page"}});
            // Parts 0 to 199 are served and the last has no link. Its last id is 199 * 100 + 99,
            // hence p19999.
            return part + 1 < 200 ? value(items, f.stub.address(QStringLiteral("/v1.0/part/%1").arg(part + 1))) : value(items);
        });
        const QList<ONItem> pages = f.client.pages("s1");
        QCOMPARE(pages.size(), 20000);
        QCOMPARE(pages.last().id, QString("p19999"));
        QCOMPARE(f.client.requestCount(), 200);
    }

    void aNextLinkThatLeadsBackOrNowhereEndsTheListingWithAnError_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("itself") << "self";
        QTest::newRow("not an address") << "http://[::1";
        QTest::newRow("relative") << "/v1.0/me";
    }
    void aNextLinkThatLeadsBackOrNowhereEndsTheListingWithAnError()
    {
        QFETCH(QString, next);
        Fixture f;
        // The stub's address is known only once the fixture exists, so the table holds the word
        // "self" and the real link is put together here.
        const QString link = next == u"self" ? f.stub.address(QString::fromLatin1(kNotebooks)) : next;
        f.stub.script(kNotebooks, {value({QJsonObject{{"id", "n1"}}}, link)});
        // Status 0 together with a single request means the link was refused before anything was
        // sent to it.
        QCOMPARE(statusOfFailure([&] { f.client.notebooks(); }), 0);
        QCOMPARE(f.stub.requests().size(), 1);
    }

    void itemsTakeWhatIsThereAndDefaultsForTheRest()
    {
        // The first date has no zone and is read as UTC, like the one that ends in Z.
        const ONItem full = GraphClient::item(QJsonObject{{"id", "p"},
                                                          {"title", "Plan"},
                                                          {"createdDateTime", "2024-03-05T09:15:00.0000000"},
                                                          {"lastModifiedDateTime", "2024-03-06T10:00:00Z"},
                                                          {"level", 2},
                                                          {"order", 7}},
                                              "title");
        QCOMPARE(full, (ONItem{"p", "Plan", QDateTime(QDate(2024, 3, 5), QTime(9, 15), QTimeZone::utc()),
                               QDateTime(QDate(2024, 3, 6), QTime(10, 0), QTimeZone::utc()), 2, 7}));
        // An item without an id gets a new UUID in capitals. The level is a string here, not a
        // number, so it counts as 0, and an absent order stays unset instead of becoming 0.
        const ONItem bare = GraphClient::item(QJsonObject{{"title", ""}, {"level", "1"}}, "title");
        QCOMPARE(bare.name, QString("Untitled"));
        QCOMPARE(QUuid::fromString(bare.id).isNull(), false);
        QCOMPARE(bare.id, bare.id.toUpper());
        QCOMPARE(bare.level, 0);
        QVERIFY(!bare.order);
    }

    void contentWithoutATypeIsHTML()
    {
        Fixture f;
        f.stub.script("/v1.0/me/onenote/pages/p1/content?includeInkML=true", {Reply{200, {}, "<p>x</p>"}});
        const GraphClient::Content content = f.client.content("p1");
        QCOMPARE(content.contentType, QString("text/html"));
        QCOMPARE(content.data, QByteArray("<p>x</p>"));
    }

    void aStopEndsALongBackOffAtOnce()
    {
        Fixture f;
        StopInWait stopper(f.stop);
        // Replaces the sleeper the fixture set, so that the stop arrives during the wait itself.
        // The 300 seconds are still recorded, although the wait is cut short.
        f.client.sleeper = stopper.sleeper();
        f.stub.setHandler([](const GraphStub::Request &) { return Reply::json("{}", 429).with("Retry-After", "300"); });
        QVERIFY_THROWS_EXCEPTION(StopSignal::Stopped, f.client.get("/x"));
        QCOMPARE(f.client.waits(), QList<double>{300});
    }

    void aStopCancelsTheRequestInFlight()
    {
        Fixture f;
        // The stop is raised while the request is being handled, so the client is sure to be
        // waiting for a reply at that moment.
        f.stub.setHandler([&f](const GraphStub::Request &) {
            f.stop.stop();
            return Reply{0, {}, {}}; // never answered
        });
        QVERIFY_THROWS_EXCEPTION(StopSignal::Stopped, f.client.get("/x"));
    }

    void aDeadServerIsTheTransportsFailure()
    {
        Fixture f;
        // Nothing normally listens on port 1 of the local machine, so the connection fails before
        // there is any HTTP status. The failure therefore keeps the transport's own type and
        // doesn't become a GraphError.
        GraphClient dead(f.auth, f.transport, QUrl("http://127.0.0.1:1/v1.0"), f.stop);
        dead.sleeper = f.time.sleeper();
        QVERIFY_THROWS_EXCEPTION(HTTPTransport::Failure, dead.get("/x"));
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The moc file is included below because a
// class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestGraphClient)
#include "tst_graphclient.moc"
