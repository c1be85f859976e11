#include "Import/GraphAuth.h"

#include "Support/GraphRig.h"

#include <QJsonObject>
#include <QtTest>

using AuthError = GraphAuth::AuthError;
using Reply = GraphStub::Reply;

namespace {

// The stub finds a scripted reply by its path, so these must equal the paths GraphAuth builds for
// the rig's tenant, "consumers".
const QByteArray kDevicePath = "/consumers/oauth2/v2.0/devicecode";
const QByteArray kTokenPath = "/consumers/oauth2/v2.0/token";
const QString kService = GraphRig::service();

// An id token whose claims are the given JSON; header and signature are never read.
QString idToken(const QByteArray &claims)
{
    // Puts the claims in the middle of three pieces joined by dots. They are encoded as base64url
    // without trailing "=" signs, as a JSON Web Token requires, so the reader has to decode that
    // form.
    return QStringLiteral("eyJhbGciOiJub25lIn0.") +
           QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".sig");
}

// Adds a look at the stored item that doesn't go through GraphAuth, so a test can tell a saved
// token from one that is only remembered. The result is null when nothing is stored or the item
// can't be read as tokens.
struct Fixture : GraphRig {
    std::optional<GraphAuth::Tokens> keychainTokens()
    {
        const std::optional<QByteArray> item = secrets.read(service(), QStringLiteral("tokens"));
        return item ? GraphAuth::Tokens::fromJson(*item) : std::nullopt;
    }
};

// Runs the call and gives the kind of its AuthError. Other exceptions pass through and fail the
// test by themselves.
AuthError::Kind authFailure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const AuthError &error) {
        return error.kind();
    }
    // A value outside the expected kinds, so a call that wrongly succeeds fails the caller's
    // comparison.
    return AuthError::Kind(-1);
}

} // namespace

// Tests that need the rig make a Fixture of their own, so replies, clock and secrets don't carry
// over from one to the next.
class TestGraphAuth : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aDeviceCodeIsAskedForWithAFormAndDefaultsFillTheGaps_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("lifetime");
        QTest::newRow("everything given")
            << QByteArray("{\"user_code\":\"ABCD\",\"device_code\":\"dev-secret\",\"verification_uri\":\"https://x/login\",\"message\":\"Go\",\"interval\":3,\"expires_in\":600}")
            << "https://x/login" << "Go" << 3 << 600;
        // An interval given as text isn't taken: "7" is passed over for the default of 5 seconds.
        // The missing lifetime becomes 900 seconds, and the address falls back to the public
        // sign-in page.
        QTest::newRow("only the codes") << QByteArray("{\"user_code\":\"ABCD\",\"device_code\":\"dev-secret\",\"interval\":\"7\"}")
                                        << "https://microsoft.com/devicelogin" << "" << 5 << 900;
    }
    void aDeviceCodeIsAskedForWithAFormAndDefaultsFillTheGaps()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, url);
        QFETCH(QString, message);
        QFETCH(int, interval);
        QFETCH(int, lifetime);
        Fixture f;
        f.stub.script(kDevicePath, {Reply::json(reply)});
        const GraphAuth::DeviceCode code = f.auth.startDeviceCode();
        // The lifetime is turned into a moment at once: 600 becomes now plus 600 seconds. The
        // comparison is exact, which works because the rig's clock stands still during the call.
        QCOMPARE(code, (GraphAuth::DeviceCode{"ABCD", url, message, "dev-secret", interval, f.time.now().addSecs(lifetime)}));
        const GraphStub::Request sent = f.stub.requests().value(0);
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, kDevicePath);
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // The whole body is compared, so the order of the fields counts, and spaces in the scope
        // must be sent as %20 rather than "+".
        QCOMPARE(sent.body, QByteArray("client_id=client-1&scope=Notes.Read%20offline_access%20openid%20profile"));
    }

    // The server's description is used when there is one; otherwise the HTTP status has to do.
    // That holds even for status 200, when the reply is cut off or lacks the device code.
    void aRefusedDeviceCodeSaysWhyInOneSentence_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("described") << 400 << QByteArray("{\"error\":\"invalid_client\",\"error_description\":\"Unknown app.\"}")
                                   << "Microsoft sign-in failed: Unknown app.";
        QTest::newRow("not JSON") << 502 << QByteArray("<html>gateway</html>") << "Microsoft sign-in failed: HTTP 502";
        QTest::newRow("cut off") << 200 << QByteArray("{\"user_code\":\"AB") << "Microsoft sign-in failed: HTTP 200";
        QTest::newRow("no device code") << 200 << QByteArray("{\"user_code\":\"AB\"}") << "Microsoft sign-in failed: HTTP 200";
    }
    void aRefusedDeviceCodeSaysWhyInOneSentence()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        Fixture f;
        f.stub.script(kDevicePath, {Reply::json(body, status)});
        // Catches the error itself, because authFailure gives only the kind and the sentence
        // matters here too.
        try {
            f.auth.startDeviceCode();
            QFAIL("no failure");
        } catch (const AuthError &error) {
            QCOMPARE(error.kind(), AuthError::Kind::server);
            QCOMPARE(error.sentence(), sentence);
        }
    }

    void nothingIsSentWithoutAClientIDOrWithATenantThatMakesNoAddress()
    {
        GraphStub stub;
        NetworkTransport transport;
        MemorySecretStore secrets;
        // Built by hand, since the Fixture comes with a client ID already set.
        GraphAuth unconfigured(QString(), QString(), transport, KeychainStore(kService, secrets), stub.base());
        QCOMPARE(authFailure([&] { unconfigured.startDeviceCode(); }), AuthError::Kind::notConfigured);
        // The tenant becomes part of the address, so one with "../" or a space must be turned down
        // before a request is made.
        GraphAuth badTenant(QStringLiteral("c"), QStringLiteral("../x y"), transport, KeychainStore(kService, secrets), stub.base());
        QCOMPARE(authFailure([&] { badTenant.startDeviceCode(); }), AuthError::Kind::badAddress);
        QVERIFY(stub.requests().isEmpty());
    }

    // Four replies need three waits, because the first poll goes out at once. "Pending" keeps the
    // interval of 5 seconds and each "slow_down" adds 5 to it, which gives waits of 5, 10 and 15.
    void pollingWaitsAndSlowsDownUntilApproved()
    {
        Fixture f;
        const QByteArray approved = QJsonDocument(QJsonObject{{"access_token", "access-secret"},
                                                              {"refresh_token", "refresh-secret"},
                                                              {"expires_in", 3600},
                                                              {"id_token", idToken("{\"name\":\"Ann\",\"email\":\"ann@example.com\"}")}})
                                        .toJson();
        f.stub.script(kTokenPath, {Reply::json("{\"error\":\"authorization_pending\"}", 400),
                                   Reply::json("{\"error\":\"slow_down\"}", 400), Reply::json("{\"error\":\"slow_down\"}", 400),
                                   Reply::json(approved)});
        QList<int> waits;
        const GraphAuth::DeviceCode code{"ABCD", "https://x", "", "dev-secret", 5, f.time.now().addSecs(900)};
        // This callback takes the place of the real wait. It has to move the clock as well, so
        // that the code ages as it would: 30 seconds in all, well within its 900.
        const GraphAuth::Tokens tokens = f.auth.pollForTokens(code, {}, [&](int s) {
            waits.append(s);
            f.time.advance(s);
        });
        QCOMPARE(waits, (QList<int>{5, 10, 15}));
        // The claims hold a name too, but the address is preferred as the account's label.
        QCOMPARE(tokens.account, QString("ann@example.com"));
        // The tokens are already stored when the call returns; the caller has nothing left to
        // save.
        QCOMPARE(f.keychainTokens(), tokens);
        QCOMPARE(f.stub.requests().value(0).body,
                 QByteArray("client_id=client-1&device_code=dev-secret&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"));
        QVERIFY(f.auth.isSignedIn());
    }

    // The kinds are carried as int, so the enum needn't be registered as a type for the table.
    void pollingEndsAsTheReplySays_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::newRow("declined") << 400 << QByteArray("{\"error\":\"authorization_declined\"}") << int(AuthError::Kind::declined);
        QTest::newRow("denied") << 400 << QByteArray("{\"error\":\"access_denied\"}") << int(AuthError::Kind::declined);
        QTest::newRow("expired token") << 400 << QByteArray("{\"error\":\"expired_token\"}") << int(AuthError::Kind::expired);
        QTest::newRow("code expired") << 400 << QByteArray("{\"error\":\"code_expired\"}") << int(AuthError::Kind::expired);
        // A success status without an access token is a server error, not a reason to go on
        // polling.
        QTest::newRow("200 without a token") << 200 << QByteArray("{}") << int(AuthError::Kind::server);
    }
    void pollingEndsAsTheReplySays()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        Fixture f;
        f.stub.script(kTokenPath, {Reply::json(body, status)});
        // The clock doesn't move and the wait does nothing, so "expired" can only come from the
        // reply and not from the 60 seconds running out.
        const GraphAuth::DeviceCode code{"A", "https://x", "", "dev-secret", 5, f.time.now().addSecs(60)};
        QCOMPARE(int(authFailure([&] { f.auth.pollForTokens(code, {}, [](int) {}); })), kind);
    }

    void aServerMessageNeverCarriesTheDeviceCode()
    {
        Fixture f;
        // The server repeats the device code in its description. Sentences are shown to people, so
        // the secret must be replaced before it gets there.
        f.stub.script(kTokenPath, {Reply::json("{\"error\":\"bad\",\"error_description\":\"Code dev-secret is unknown.\"}", 400)});
        const GraphAuth::DeviceCode code{"A", "https://x", "", "dev-secret", 5, f.time.now().addSecs(60)};
        try {
            f.auth.pollForTokens(code, {}, [](int) {});
            QFAIL("no failure");
        } catch (const AuthError &error) {
            QCOMPARE(error.sentence(), QStringLiteral("Microsoft sign-in failed: Code [key removed] is unknown."));
        }
    }

    void anExpiredCodeIsNotPolled()
    {
        Fixture f;
        // Expires exactly now, which already counts as expired: the check comes before the first
        // request.
        const GraphAuth::DeviceCode code{"A", "https://x", "", "d", 5, f.time.now()};
        QCOMPARE(authFailure([&] { f.auth.pollForTokens(code, {}, [](int) {}); }), AuthError::Kind::expired);
        QVERIFY(f.stub.requests().isEmpty());
    }

    void aStopEndsThePollsWaitAtOnce()
    {
        Fixture f;
        StopSignal stop;
        // The stop comes while the first poll is being answered, and the reply then asks for
        // another wait of 300 seconds.
        f.stub.setHandler([&](const GraphStub::Request &) {
            stop.stop();
            return Reply::json("{\"error\":\"authorization_pending\"}", 400);
        });
        const GraphAuth::DeviceCode code{"A", "https://x", "", "d", 300, f.time.now().addSecs(900)};
        // No wait callback is passed, so this goes through the built-in wait. If that didn't watch
        // the signal, the test would hang for five minutes.
        QVERIFY_THROWS_EXCEPTION(StopSignal::Stopped, f.auth.pollForTokens(code, stop));
        QCOMPARE(f.stub.requests().size(), 1);
    }

    void aTokenReplyIsRead_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("lifetime");
        QTest::addColumn<QString>("account");
        // Unlike the polling interval, a token's lifetime is accepted as text. When it is missing
        // or no number, 3600 seconds are assumed.
        QTest::newRow("lifetime as text") << QJsonObject{{"access_token", "a"}, {"expires_in", "3599"}} << 3599 << "";
        QTest::newRow("lifetime not a number") << QJsonObject{{"access_token", "a"}, {"expires_in", "soon"}} << 3600 << "";
        QTest::newRow("email before name") << QJsonObject{{"access_token", "a"}, {"id_token", idToken("{\"email\":\"e@x\",\"name\":\"N\"}")}}
                                           << 3600 << "e@x";
        QTest::newRow("preferred name first") << QJsonObject{{"access_token", "a"}, {"id_token", idToken("{\"preferred_username\":\"p\",\"email\":\"e\"}")}}
                                              << 3600 << "p";
        // The id token only supplies the account's label, so a broken one leaves the label out and
        // the tokens stay usable.
        QTest::newRow("no claims piece") << QJsonObject{{"access_token", "a"}, {"id_token", "onlyone"}} << 3600 << "";
        QTest::newRow("claims not JSON") << QJsonObject{{"access_token", "a"}, {"id_token", "x.bm90IGpzb24.y"}} << 3600 << "";
    }
    void aTokenReplyIsRead()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(int, lifetime);
        QFETCH(QString, account);
        const QDateTime now(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
        const std::optional<GraphAuth::Tokens> tokens = GraphAuth::tokens(reply, now);
        QVERIFY(tokens);
        QCOMPARE(tokens->expiresAt, now.addSecs(lifetime));
        // A missing account is compared as an empty string, so the rows can write "" for none.
        QCOMPARE(tokens->account.value_or(QString()), account);
        // Without an access token there is nothing to use, so the result is null whatever else the
        // reply holds.
        QVERIFY(!GraphAuth::tokens(QJsonObject{{"expires_in", 5}}, now));
    }

    // The rows lie one second on either side of the 120 second limit.
    void anAccessTokenIsRefreshedOnlyWithinTwoMinutesOfItsExpiry_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("119 s left") << 119 << true;
        QTest::newRow("121 s left") << 121 << false;
    }
    void anAccessTokenIsRefreshedOnlyWithinTwoMinutesOfItsExpiry()
    {
        QFETCH(int, left);
        QFETCH(bool, refreshed);
        Fixture f;
        f.storeTokens({"old-access", "old-refresh", f.time.now().addSecs(left), "ann"});
        // Scripted for the row without a refresh too: an unwanted refresh would then succeed and
        // be caught by its "new-access" result.
        f.stub.script(kTokenPath, {Reply::json("{\"access_token\":\"new-access\",\"expires_in\":3600}")});
        QCOMPARE(f.auth.accessToken(false), refreshed ? QString("new-access") : QString("old-access"));
        if (refreshed) {
            // The reply brings neither a refresh token nor an id token, so the old refresh token
            // and account must be carried over. Losing the refresh token would end the sign-in
            // when the new access token runs out.
            QCOMPARE(f.keychainTokens(), (GraphAuth::Tokens{"new-access", "old-refresh", f.time.now().addSecs(3600), "ann"}));
            QCOMPARE(f.stub.requests().value(0).body,
                     QByteArray("client_id=client-1&grant_type=refresh_token&refresh_token=old-refresh&"
                                "scope=Notes.Read%20offline_access%20openid%20profile"));
        } else {
            QVERIFY(f.stub.requests().isEmpty());
        }
    }

    void anInvalidGrantSignsOut()
    {
        Fixture f;
        // Expires now, which forces the refresh that the server then refuses.
        f.storeTokens({"a", "r", f.time.now(), std::nullopt});
        f.stub.script(kTokenPath, {Reply::json("{\"error\":\"invalid_grant\"}", 400)});
        QCOMPARE(authFailure([&] { f.auth.accessToken(false); }), AuthError::Kind::signedOut);
        QVERIFY(!f.auth.storedTokens());
        // Looks into the secret store as well, to show that the item was really removed.
        QVERIFY(!f.secrets.read(kService, QStringLiteral("tokens")));
    }

    void signedInMeansARefreshTokenOrTimeLeftAndSignOutForgets()
    {
        Fixture f;
        QVERIFY(!f.auth.isSignedIn());
        // The access token ran out 10 seconds ago, but the refresh token can still get a new one,
        // so this counts as signed in.
        f.storeTokens({"a", "r", f.time.now().addSecs(-10), std::nullopt});
        QVERIFY(f.auth.isSignedIn());
        f.auth.signOut();
        QVERIFY(!f.auth.isSignedIn());
        QCOMPARE(authFailure([&] { f.auth.accessToken(false); }), AuthError::Kind::signedOut);
        // An item that can't be read counts as signed out, but asking must not delete it.
        f.secrets.write(kService, QStringLiteral("tokens"), "not json", "x");
        QVERIFY(!f.auth.isSignedIn());
        QVERIFY(f.secrets.read(kService, QStringLiteral("tokens"))); // left for the next store or sign-out
    }

    void tokensAreStoredAsJSONWithSecondsSince2001()
    {
        // One minute after the start of 2001, so the stored number is 60.
        const GraphAuth::Tokens tokens{"a", std::nullopt, QDateTime(QDate(2001, 1, 1), QTime(0, 1), QTimeZone::utc()), std::nullopt};
        // A missing refresh token or account leaves its key out altogether instead of writing a
        // null.
        QCOMPARE(QJsonDocument::fromJson(tokens.toJson()).object(), (QJsonObject{{"accessToken", "a"}, {"expiresAt", 60}}));
        QCOMPARE(GraphAuth::Tokens::fromJson(tokens.toJson()), tokens);
    }
};

// No GUI is needed, but the network code depends on the QCoreApplication this creates.
QTEST_GUILESS_MAIN(TestGraphAuth)
#include "tst_graphauth.moc"
