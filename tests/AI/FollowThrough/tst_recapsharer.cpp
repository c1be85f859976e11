// Recap sharing against a recap service on 127.0.0.1: off, nothing leaves; on, the requests, the record beside
// the page, the link copied, and every answer's sentence.
#include "AI/AIFeatures.h"
#include "AI/FollowThrough/RecapSharer.h"
#include "AI/Service/PrivacySummary.h"
#include "Advice/AdviceFiles.h"
#include "App/Core/AppServices.h"
#include "App/Core/Messages.h"
#include "App/Core/SheetHost.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/LibraryOperations.h"
#include "Platform/KeychainStore.h"
#include "Platform/RelativeDate.h"
#include "Platform/WorkPool.h"
#include "Support/AIStub.h"
#include "Support/ModelFixture.h"

#include <QJsonArray>
#include <QPromise>
#include <QTcpServer>
#include <QtTest>

namespace {

// Both the path scripted on the stub and the target expected in the request, so a match shows that
// the sharer posts to its endpoint's path with nothing added.
const QByteArray kPath = "/api/recaps";

// The body of a successful creation. The failure rows replace the id or the url alone, so the
// replaced part is what gets the answer refused. The arguments are pasted in unescaped and must
// already be valid inside a JSON string.
QByteArray created(const QByteArray &id = "r1", const QByteArray &url = "https://recaps.test/r/r1")
{
    return "{\"id\":\"" + id + "\",\"url\":\"" + url + "\",\"delete_token\":\"del-1\",\"expires_at\":\"2026-02-01T10:00:00Z\"}";
}

// Fails every request as the network library would, without a server.
class FailingTransport : public HTTPTransport {
public:
    explicit FailingTransport(Failure::Kind kind) : m_kind(kind) {}
    // Filled before the failure is made, so a test can read the headers and time limit of a
    // request that reached no socket.
    QList<HTTPRequest> sent;
    QFuture<HTTPResponse> send(const HTTPRequest &request) override
    {
        sent.append(request);
        // The promise is started, failed and finished before its future is returned: the caller
        // receives a completed future holding the exception, with no event loop needed in between.
        QPromise<HTTPResponse> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(Failure(m_kind, "failed", "stub")));
        promise.finish();
        return promise.future();
    }

private:
    Failure::Kind m_kind;
};

// The attendees line is where the share test's expected names, Ann and Bob, come from. Changing
// this text changes that request's body.
struct PricingLibrary : SmallLibrary {
    PricingLibrary() : SmallLibrary(QStringLiteral("Attendees: Ann, Bob\n\nWe agreed on pricing.\n")) {}
};

// Member order matters. The features are built from the model and the sharer is a reference into
// them, so both must follow the fixture. The transport and the stub are declared later and
// therefore die first, which is why the destructor takes them away from the sharer.
struct Rig {
    ModelFixture<PricingLibrary> m;
    AIFeatures ai{m.model, m.model.services()};
    RecapSharer &sharer = ai.recaps();
    NetworkTransport transport;
    AIStub stub;
    QStringList copied;

    Rig()
    {
        // Thirty days before the expiry used in created() and kRecord, 1 February 2026 at 10:00
        // UTC, so both count as current until a test moves the clock.
        m.clock.setNow(QDateTime(QDate(2026, 1, 2), QTime(10, 0), Qt::UTC));
        // Copied links are collected in a list instead, which lets a test check both the exact
        // text and that nothing was copied at all.
        sharer.setCopy([this](const QString &text) { copied.append(text); });
    }
    ~Rig()
    {
        // The sharer outlives the transport, so its pointer must be dropped here, before the
        // transport is destroyed.
        sharer.setLiveForTesting(nullptr);
        // A share reads its token on another thread. Waiting here keeps such work from running on
        // into the destruction of the members.
        workPool().waitForDone();
    }
    // Turns the service on, pointed at the stub. A test that doesn't call this or
    // setLiveForTesting() sees the service off. The stub's host is also the name that appears in
    // the failure sentences.
    void live() { sharer.setLiveForTesting(&transport, stub.url(QString::fromLatin1(kPath))); }
    // Stores the sign-in token under the sharer's own service and item names, so the sharer finds
    // it by its usual lookup.
    void token(const QByteArray &value)
    {
        KeychainStore(RecapSharer::accountService(), m.model.services().secrets).write(value, RecapSharer::tokenItem());
    }
    QString assets() const { return AdviceFiles::attachmentFolder(m.lib.p1); }
    QString record() const { return QDir(assets()).filePath(".recap.json"); }
    // Builds the payload through the sharer itself. It ends the program when the future doesn't
    // finish or holds no payload, because QVERIFY returns nothing and so can't be used in a
    // function with a result.
    RecapSharer::Preview preview(int days = 30)
    {
        QFuture<std::optional<RecapPayload>> made = sharer.payload("p1", days);
        if (!QTest::qWaitFor([&] { return made.isFinished(); }) || !made.result())
            qFatal("the recap was not built");
        return {"p1", *made.result()};
    }
    // Runs the event loop until the request ends. After 20 seconds the program stops, so no test
    // goes on to check a share that is still under way.
    static void wait(QFuture<void> future)
    {
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 20000))
            qFatal("the recap's request never ended");
    }
    // The watcher's echo of these paths is the sharer's own write, not another program's change.
    bool echoIsOwn(const QStringList &paths)
    {
        // The spy must exist before the paths are reported, or a signal sent directly from
        // filesChanged() would be missed.
        QSignalSpy outside(&m.model.library(), &LibrarySession::externalPathsChanged);
        m.model.library().filesChanged(paths);
        // Lets a queued report arrive before the spy is read.
        QCoreApplication::processEvents();
        return outside.isEmpty() && std::all_of(paths.begin(), paths.end(), [this](const QString &path) {
                   return m.model.library().isOwnWrite(path);
               });
    }
    // Plants a record without going through the sharer, so version() still stands at 0 and a
    // delete's step to 1 can be counted. The folder is made first because the page may not have
    // one yet.
    void keepRecord(const QByteArray &bytes)
    {
        QDir().mkpath(assets());
        LibraryFixture::write(record(), bytes);
    }
};

// The id holds a space, a question mark and a hash on purpose: left unescaped in a URL, the
// question mark would begin a query and the hash a fragment. The delete token differs from the one
// in created(), so the two can't be mixed up.
const QByteArray kRecord = "{\"deleteToken\":\"del-9\",\"expiresAt\":\"2026-02-01T10:00:00Z\",\"id\":\"r 1?#x\","
                           "\"sharedAt\":\"2026-01-01T10:00:00Z\",\"url\":\"https://recaps.test/r/1\"}";

} // namespace

// Each test builds its own Rig, so no record, token or scripted answer passes from one to the
// next. A slot ending in _data supplies the rows for the slot of the same name.
class TestRecapSharer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whileTheServiceIsOffNoPageAppliesAndAShareLeavesEverythingUntouched()
    {
        Rig r;
        // With a token in place, a missing sign-in can't be the reason that nothing is sent.
        r.token("tok-1");
        QVERIFY(!RecapSharer::serverLive());
        QVERIFY(!r.sharer.applies("p1"));
        QCOMPARE(PrivacySummary::current().recapHost, std::nullopt);
        const RecapSharer::Preview preview{"p1", RecapPayload{}};
        r.sharer.setPreviewing(preview);
        // Created after setPreviewing(), so that a signal from opening the preview isn't counted
        // against the share.
        QSignalSpy changes(&r.sharer, &RecapSharer::changed);
        QFuture<void> share = r.sharer.share(preview);
        // The future comes back already finished: the share turned away at once instead of
        // starting work that ends later.
        QVERIFY(share.isFinished());
        QCOMPARE(changes.count(), 0);
        // A share that goes ahead closes the preview; one that is turned away must leave it open.
        QCOMPARE(r.sharer.previewing(), std::optional(preview));
        QCOMPARE(r.sharer.state(), RecapSharer::State{});
        // Gives a request that was only queued the chance to go out before the stub is asked what
        // it received.
        QCoreApplication::processEvents();
        QVERIFY(r.stub.requests().isEmpty());
        QCOMPARE(r.sharer.endpoint(), QUrl("https://tamberfields.com/api/recaps"));

        // The summary follows the switch at once and names the host alone, without the stub's
        // port.
        r.live();
        QCOMPARE(PrivacySummary::current().recapHost, std::optional<QString>("127.0.0.1"));
    }

    void aShareSendsTheRecapKeepsItsRecordBesideThePageAndCopiesTheLink_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("signed in") << QByteArray("tok-1");
        // Nothing writes the token yet: a share without one carries no "Bearer " with nothing after it.
        QTest::newRow("no token") << QByteArray();
    }
    void aShareSendsTheRecapKeepsItsRecordBesideThePageAndCopiesTheLink()
    {
        QFETCH(QByteArray, token);
        Rig r;
        r.live();
        if (!token.isEmpty())
            r.token(token);
        r.stub.script(kPath, {AIStub::Reply::body(201, "application/json", created())});
        RecapSharer::Preview preview = r.preview();
        // The preview was built for 30 days. Changing it to 90 shows that the request carries the
        // payload handed to share(), not one built again from the page.
        preview.payload.expiresInDays = 90;
        r.sharer.setPreviewing(preview);
        // The sheet follows the preview: setting one requests the sheet, and share() withdraws
        // both before any answer has come.
        QVERIFY(r.m.model.sheets().isRequested("shareRecap"));
        QFuture<void> share = r.sharer.share(preview);
        QCOMPARE(r.sharer.previewing(), std::nullopt);
        QVERIFY(!r.m.model.sheets().isRequested("shareRecap"));
        // Read before waiting, because the sharing state has to be set by the time share() returns
        // for the page to show progress.
        QCOMPARE(r.sharer.state(), (RecapSharer::State{RecapSharer::State::Kind::sharing, "p1", {}}));
        Rig::wait(share);

        const QList<StubRequest> sent = r.stub.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(sent[0].target, kPath);
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
        QVERIFY(sent[0].header("User-Agent").startsWith("Velt/"));
        // Without a token the header must be missing altogether, not present and empty.
        QCOMPARE(sent[0].hasHeader("Authorization"), !token.isEmpty());
        if (!token.isEmpty())
            QCOMPARE(sent[0].header("Authorization"), "Bearer " + token);
        const QJsonObject body = sent[0].json();
        QCOMPARE(body.value("expires_in_days").toInt(), 90);
        QCOMPARE(body.value("title").toString(), u"Monday"_qs);
        QCOMPARE(body.value("attendees").toArray(), (QJsonArray{"Ann", "Bob"}));
        // The checks above pin the names used on the wire; this one catches a field added or lost
        // anywhere else in the body.
        QCOMPARE(body, QJsonDocument::fromJson(preview.payload.toJson()).object());

        QCOMPARE(r.copied, QStringList{"https://recaps.test/r/r1"});
        // The version goes from 0 to 1 with the saved record; a failed share leaves it at 0.
        QCOMPARE(r.sharer.version(), 1);
        QCOMPARE(r.sharer.state(), RecapSharer::State{});
        // The expiry comes from the answer, not from the days asked for: 90 days from 2 January
        // would be 2 April, yet the sentence and the record both say 1 February.
        const QDateTime expiry(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC);
        QCOMPARE(r.m.model.messages().statusMessage(),
                 std::optional("Link copied. Anyone with it can read the recap until " + RelativeDate::dayMonthYear(expiry) + "."));
        QCOMPARE(r.sharer.shared("p1"),
                 (std::optional(SharedRecap{"r1", QUrl("https://recaps.test/r/r1"), "del-1", expiry, r.m.clock.now()})));
        // Saving a file also changes the folder it lies in, so the watcher can report both paths
        // and both must be known as the sharer's own.
        QVERIFY(r.echoIsOwn({r.record(), r.assets()}));
        // The delete token belongs in the local record; no part of the request may contain it.
        QVERIFY(!StubRequest::everything(sent).contains("del-1"));
    }

    void aFailedShareSaysWhyAndNothingIsSavedOrCopied_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence");
        const QString noAnswer = "127.0.0.1 didn't answer just now, so the recap wasn't shared. Try again in a minute.";
        QTest::newRow("429") << 429 << QByteArray() << "You've shared a lot of recaps today. Try again tomorrow.";
        QTest::newRow("413") << 413 << QByteArray() << "This recap is too long to share. Shorten the note, then try again.";
        QTest::newRow("401") << 401 << QByteArray() << "Your Velt sign-in has expired. Sign in again, then share.";
        QTest::newRow("500") << 500 << QByteArray() << noAnswer;
        // A complete recap under status 200 still fails, since creation is reported by 201 and
        // nothing else is taken for it.
        QTest::newRow("200 with a recap") << 200 << created() << noAnswer;
        QTest::newRow("201 not JSON") << 201 << QByteArray("Created") << noAnswer;
        QTest::newRow("201 without delete token")
            << 201 << QByteArray("{\"id\":\"r1\",\"url\":\"https://recaps.test/r/r1\"}") << noAnswer;
        // The link would be copied for other people to open, so an address that isn't on the web
        // is refused even though the rest of the answer is whole.
        QTest::newRow("201 with a file url") << 201 << created("r1", "file:///home") << noAnswer;
        // The id later becomes the last path segment of a delete. Empty, it would name the
        // collection itself; a dot-dot would climb out of it, and a slash would make two segments.
        // Such ids are refused before a record is kept.
        QTest::newRow("201 with an empty id") << 201 << created("") << noAnswer;
        QTest::newRow("201 with a dot-dot id") << 201 << created("..") << noAnswer;
        QTest::newRow("201 with a slashed id") << 201 << created("a/b") << noAnswer;
    }
    void aFailedShareSaysWhyAndNothingIsSavedOrCopied()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        Rig r;
        r.live();
        r.stub.script(kPath, {AIStub::Reply::body(status, "application/json", body)});
        Rig::wait(r.sharer.share(r.preview()));
        // The failure stays in the sharer's state with its page, and the status message remains
        // empty, so the sentence is shown in one place only.
        QCOMPARE(r.sharer.state(), (RecapSharer::State{RecapSharer::State::Kind::failed, "p1", sentence}));
        QVERIFY(r.copied.isEmpty());
        QCOMPARE(r.sharer.version(), 0);
        QVERIFY(!QFileInfo::exists(r.record()));
        QCOMPARE(r.m.model.messages().statusMessage(), std::nullopt);
    }

    void aShareThatCannotConnectIsOfflineAndAnyOtherFailureDidNotAnswer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("cannot connect")
            << int(HTTPTransport::Failure::Kind::cannotConnect)
            << "You seem to be offline, so the recap wasn't shared. Connect to the internet and try again.";
        QTest::newRow("timed out") << int(HTTPTransport::Failure::Kind::timedOut)
                                   << "127.0.0.1 didn't answer just now, so the recap wasn't shared. Try again in a minute.";
        QTest::newRow("not HTTP") << int(HTTPTransport::Failure::Kind::badServerResponse)
                                  << "127.0.0.1 didn't answer just now, so the recap wasn't shared. Try again in a minute.";
    }
    void aShareThatCannotConnectIsOfflineAndAnyOtherFailureDidNotAnswer()
    {
        QFETCH(int, kind);
        QFETCH(QString, sentence);
        Rig r;
        FailingTransport failing{HTTPTransport::Failure::Kind(kind)};
        // The stub's address supplies just the host named in the sentence. The failing transport
        // answers in its place.
        r.sharer.setLiveForTesting(&failing, r.stub.url(QString::fromLatin1(kPath)));
        Rig::wait(r.sharer.share(r.preview()));
        QCOMPARE(failing.sent.size(), 1);
        // The limit is read from the request instead of waited out: at 30 seconds it is longer
        // than the 20 that Rig::wait() allows.
        QCOMPARE(failing.sent[0].timeout, std::chrono::milliseconds(30000));
        QCOMPARE(r.sharer.state().message, sentence);
        QVERIFY(r.copied.isEmpty());
    }

    void aRefusedConnectionReadsAsOffline()
    {
        Rig r;
        // Listening briefly and then closing yields a local port that nothing answers on. The port
        // is read before close(), because a server that isn't listening reports 0. This goes
        // through the real transport, so it covers how a refused connection is sorted, which
        // FailingTransport skips.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        r.sharer.setLiveForTesting(&r.transport, QUrl(QStringLiteral("http://127.0.0.1:%1/api/recaps").arg(port)));
        Rig::wait(r.sharer.share(r.preview()));
        QCOMPARE(r.sharer.state().message,
                 u"You seem to be offline, so the recap wasn't shared. Connect to the internet and try again."_qs);
    }

    void aDeleteSendsTheIdAsOnePathSegmentWithItsTokenAndForgetsTheRecord_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("204") << 204 << true;
        // With 404 or 410 the recap is already gone from the service, so the record is dropped
        // just as after a 204.
        QTest::newRow("404") << 404 << true;
        QTest::newRow("410") << 410 << true;
        // A 200 is not taken as proof of deletion. The record stays, because its token is needed
        // to try again.
        QTest::newRow("200") << 200 << false;
        QTest::newRow("500") << 500 << false;
    }
    void aDeleteSendsTheIdAsOnePathSegmentWithItsTokenAndForgetsTheRecord()
    {
        QFETCH(int, status);
        QFETCH(bool, forgotten);
        Rig r;
        r.live();
        r.keepRecord(kRecord);
        // A handler is used instead of a script for kPath, since the delete goes to a path below
        // it that ends in the recap's id.
        r.stub.setHandler([status](const StubRequest &) { return AIStub::Reply::body(status, "application/json", {}); });
        QVERIFY(r.sharer.shared("p1"));
        QFuture<void> deleted = r.sharer.deleteLink("p1");
        QCOMPARE(r.sharer.state(), (RecapSharer::State{RecapSharer::State::Kind::deleting, "p1", {}}));
        Rig::wait(deleted);
        const QList<StubRequest> sent = r.stub.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("DELETE"));
        // The id "r 1?#x" stays one segment: the space becomes %20, the question mark %3F and the
        // hash %23.
        QCOMPARE(sent[0].target, QByteArray("/api/recaps/r%201%3F%23x"));
        QCOMPARE(sent[0].header("X-Delete-Token"), QByteArray("del-9"));
        QVERIFY(!sent[0].hasHeader("Authorization"));
        QCOMPARE(QFileInfo::exists(r.record()), !forgotten);
        QCOMPARE(r.sharer.version(), forgotten ? 1 : 0);
        if (forgotten) {
            QCOMPARE(r.sharer.state(), RecapSharer::State{});
            QCOMPARE(r.m.model.messages().statusMessage(), std::optional<QString>("The recap's link no longer works."));
            QVERIFY(r.echoIsOwn({r.record()}));
        } else {
            QCOMPARE(r.sharer.state().message, u"127.0.0.1 didn't delete the recap just now. Try again in a minute."_qs);
            // After a failure the record must be the same byte for byte, not merely present.
            QCOMPARE(LibraryFixture::read(r.record()), kRecord);
        }
    }

    void aDeleteCarriesTheTokenAndOneThatFailsToSendSaysOffline()
    {
        Rig r;
        r.token("tok-2");
        // A time-out reads differently here: a delete that can't be sent says offline, while a
        // share that times out says the host didn't answer.
        FailingTransport failing(HTTPTransport::Failure::Kind::timedOut);
        r.sharer.setLiveForTesting(&failing, r.stub.url(QString::fromLatin1(kPath)));
        r.keepRecord(kRecord);
        Rig::wait(r.sharer.deleteLink("p1"));
        QCOMPARE(failing.sent.size(), 1);
        QVERIFY(failing.sent[0].headers.contains({"Authorization", "Bearer tok-2"}));
        QCOMPARE(r.sharer.state().message,
                 u"You seem to be offline, so the recap wasn't deleted. Try again when you're connected."_qs);
        QCOMPARE(LibraryFixture::read(r.record()), kRecord);
    }

    void anExpiredRecordIsNotReportedYetItsLinkCanStillBeDeleted()
    {
        Rig r;
        r.live();
        r.keepRecord(kRecord);
        // Exactly the expiry time in kRecord, so this pins the boundary: a link counts as expired
        // at that moment, not only after it.
        r.m.clock.setNow(QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(r.sharer.shared("p1"), std::nullopt);
        r.stub.setHandler([](const StubRequest &) { return AIStub::Reply::body(204, "application/json", {}); });
        // The delete works from the record on disk whatever its expiry, so shared() returning
        // nothing doesn't block it.
        Rig::wait(r.sharer.deleteLink("p1"));
        QCOMPARE(r.stub.requests().size(), 1);
        QVERIFY(!QFileInfo::exists(r.record()));
    }

    void aDamagedRecordIsNoRecordAndIsLeftOnDisk_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("missing key") << QByteArray(kRecord).replace("\"deleteToken\":\"del-9\",", "");
        // The search text runs on into the id key so that it matches expiresAt alone; sharedAt has
        // the same time of day but is followed by the url.
        QTest::newRow("fractional date") << QByteArray(kRecord).replace("10:00:00Z\",\"id", "10:00:00.5Z\",\"id");
        // Whole JSON, but nothing a record would ever be: it is not read at all.
        QTest::newRow("50 MB") << kRecord + QByteArray(50 * 1024 * 1024, ' ');
    }
    void aDamagedRecordIsNoRecordAndIsLeftOnDisk()
    {
        QFETCH(QByteArray, bytes);
        Rig r;
        r.live();
        r.keepRecord(bytes);
        // Comparing sizes is enough to show that the file was left alone, and avoids loading 50
        // MB.
        const qint64 was = QFileInfo(r.record()).size();
        QCOMPARE(r.sharer.shared("p1"), std::nullopt);
        // With no readable record there is no id or token to send, so the call ends at once and
        // the state doesn't pass through deleting.
        QVERIFY(r.sharer.deleteLink("p1").isFinished());
        QCOMPARE(r.sharer.state(), RecapSharer::State{});
        QCoreApplication::processEvents();
        QVERIFY(r.stub.requests().isEmpty());
        QCOMPARE(QFileInfo(r.record()).size(), was);
    }

    void anAssetsFolderThatIsAFileOrALinkOutOfTheLibraryIsNeverReadWrittenOrDeletedThrough_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a file") << false;
        QTest::newRow("a link out of the library") << true;
    }
    void anAssetsFolderThatIsAFileOrALinkOutOfTheLibraryIsNeverReadWrittenOrDeletedThrough()
    {
        QFETCH(bool, link);
        Rig r;
        r.live();
        const QString outside = r.m.lib.dir.filePath("elsewhere");
        QVERIFY(QDir().mkpath(outside));
        // A valid record waits at the far end. If the link were followed, shared() would report it
        // and deleteLink() would have something to send.
        LibraryFixture::write(QDir(outside).filePath(".recap.json"), kRecord);
        if (link)
            QVERIFY(QFile::link(outside, r.assets()));
        else
            LibraryFixture::write(r.assets(), "not a folder");
        QCOMPARE(r.sharer.recordFile("p1"), std::nullopt);
        QCOMPARE(r.sharer.shared("p1"), std::nullopt);
        QVERIFY(r.sharer.deleteLink("p1").isFinished());

        r.stub.script(kPath, {AIStub::Reply::body(201, "application/json", created())});
        Rig::wait(r.sharer.share(r.preview()));
        // The share itself still succeeds and its link is copied; what is given up is the record
        // beside the page.
        QCOMPARE(r.copied, QStringList{"https://recaps.test/r/r1"});
        QCOMPARE(r.stub.requests().size(), 1);
        QCOMPARE(LibraryFixture::read(QDir(outside).filePath(".recap.json")), kRecord);
        // Hidden entries are listed because the record's name starts with a dot. The exact list
        // also shows that no other file was left there.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{".recap.json"});
        if (!link)
            QCOMPARE(LibraryFixture::read(r.assets()), QByteArray("not a folder"));
    }

    void aPageOfANeverSendNotebookIsNotShareable()
    {
        Rig r;
        r.live();
        QVERIFY(r.sharer.applies("p1"));
        // The preview is made while the notebook may still be sent, so share() has to check the
        // notebook again instead of relying on the earlier check.
        const RecapSharer::Preview preview = r.preview();
        r.m.model.operations().setAIPrivateNotebook("nb", true);
        QVERIFY(!r.sharer.applies("p1"));
        QVERIFY(r.sharer.share(preview).isFinished());
        QCoreApplication::processEvents();
        QVERIFY(r.stub.requests().isEmpty());
        QCOMPARE(r.sharer.state(), RecapSharer::State{});
    }

    void aNotebookSetNeverToSendWhileTheTokenIsReadSendsNothing()
    {
        Rig r;
        r.live();
        r.token("tok-1");
        QFuture<void> share = r.sharer.share(r.preview());
        // The token is read off the main thread: the notebook changes before the request could be made.
        r.m.model.operations().setAIPrivateNotebook("nb", true);
        Rig::wait(share);
        // This share had already begun, so it ends as failed with a sentence. One refused at the
        // start, as in the test above, leaves the state untouched.
        QCOMPARE(r.sharer.state(), (RecapSharer::State{RecapSharer::State::Kind::failed, "p1",
                                                       "This notebook is set to never send anything anywhere, so its notes can't be shared."}));
        QCoreApplication::processEvents();
        QVERIFY(r.stub.requests().isEmpty());
    }
};

// Runs on QCoreApplication, which has no clipboard; copying therefore has to go through the list
// that Rig installs.
QTEST_GUILESS_MAIN(TestRecapSharer)
#include "tst_recapsharer.moc"
