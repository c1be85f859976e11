// The OneNote import as the application drives it: sign-in, listing with the earlier ticks, runs that pause
// and give back folder watching, stops that end a long back-off at once, and what a newer task or run leaves
// of an older one's outcome.
#include "App/Operations/OneNote/OneNoteImportController.h"

#include "App/Core/CommandRegistry.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/SheetHost.h"
#include "Support/OneNoteModelRig.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace {

QString phaseName(const Controller::Phase &phase)
{
    static const char *names[] = {"idle",     "needsClientID", "requestingCode", "waitingForSignIn", "loadingNotebooks",
                                  "choosing", "importing",     "finished",       "failed"};
    return QString::fromLatin1(names[phase.index()]);
}

} // namespace

class TestOneNoteImportController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutAClientIDTheSheetAsksForOneAndReadsTheSettingAgain()
    {
        Rig rig(true, QString());
        rig.c().start();
        QVERIFY(rig.c().is<Controller::NeedsClientID>());
        QVERIFY(!rig.c().hasSignIn());
        rig.c().useClientID(QStringLiteral("  client-1\n"));
        QCOMPARE(OneNoteSettings::clientID.read(*rig.lib.prefs), QString("client-1"));
        QTRY_VERIFY(rig.c().is<Controller::Choosing>());
    }

    // Stored tokens go straight to the listing; the notebooks of the state file are ticked, or all of them
    // when the file names none that is listed or can't be read.
    void aStoredSignInListsAndTicksTheNotebooksImportedBefore_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QStringList>("ticked");
        QTest::newRow("no state file") << QByteArray() << QStringList{"a", "b", "c"};
        QTest::newRow("imported before: b and a gone one")
            << QByteArray(R"({"notebooks":{"b":"x","d":"y"},"groups":{},"sections":{},"pages":{},"runInProgress":false})")
            << QStringList{"b"};
        QTest::newRow("unreadable") << QByteArray("{\"notebooks\": {\"b\"") << QStringList{"a", "b", "c"};
    }
    void aStoredSignInListsAndTicksTheNotebooksImportedBefore()
    {
        QFETCH(QByteArray, state);
        QFETCH(QStringList, ticked);
        Rig rig;
        rig.onenote.lists[FakeOneNote::notebooksTarget()] = {folderItem("a", "A"), folderItem("b", "B"), folderItem("c", "C")};
        if (!state.isEmpty())
            rig.writeState(state);
        QSignalSpy phases(&rig.c(), &Controller::phaseChanged);
        rig.choose();
        QCOMPARE(rig.c().account(), QString("ann"));
        QCOMPARE(rig.requestsFor("devicecode"), 0);
        QCOMPARE(rig.c().notebooks().size(), 3);
        QStringList selected = rig.c().selected().values();
        selected.sort();
        QCOMPARE(selected, ticked);
        QCOMPARE(phases.count(), 2); // loading, choosing
    }

    // The code goes to the clipboard whatever the address; only a web address is opened, anything else
    // stays on the screen.
    void aSignInShowsTheCodeAndOpensOnlyAWebAddress_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QByteArray("https://microsoft.com/devicelogin") << true;
        QTest::newRow("a script") << QByteArray("javascript:alert(1)") << false;
        QTest::newRow("a file") << QByteArray("file:///etc/passwd") << false;
        QTest::newRow("no address") << QByteArray("not an address") << false;
    }
    void aSignInShowsTheCodeAndOpensOnlyAWebAddress()
    {
        QFETCH(QByteArray, address);
        QFETCH(bool, opened);
        Rig rig(false);
        rig.identity.verificationURL = address;
        QSignalSpy copied(&rig.c(), &Controller::codeCopyRequested);
        QSignalSpy browser(&rig.c(), &Controller::browserOpenRequested);
        rig.c().copyCodeAndOpenBrowser(); // nothing to copy yet
        rig.c().start();
        QVERIFY(rig.c().is<Controller::RequestingCode>());
        QTRY_VERIFY(rig.c().is<Controller::WaitingForSignIn>());
        QCOMPARE(std::get<Controller::WaitingForSignIn>(rig.c().phase()).url, QString::fromUtf8(address));
        QCOMPARE(copied.count(), 0);
        rig.c().copyCodeAndOpenBrowser();
        QCOMPARE(copied.count(), 1);
        QCOMPARE(copied.first().first().toString(), QString("WXYZ-1234"));
        QCOMPARE(browser.count(), opened ? 1 : 0);
        // Close while waiting: the sign-in ends at once and the next opening starts over.
        rig.c().stopTask();
        QTRY_VERIFY(rig.c().is<Controller::Idle>());
    }

    void aFinishedSignInNamesTheAccountAndListsTheNotebooks()
    {
        Rig rig(false);
        rig.identity.approved = true;
        rig.c().start();
        QTRY_VERIFY(rig.c().is<Controller::Choosing>());
        QCOMPARE(rig.c().account(), QString("ann@example.com"));
        QCOMPARE(rig.c().selected(), QSet<QString>{"nb1"});
        QVERIFY(rig.keychain().read(QStringLiteral("tokens"))->contains("access-SECRET-from-sign-in"));
    }

    // One plain sentence naming Microsoft; details only where they say more, and never a secret.
    void aListingFailureIsOneSentenceWithRedactedDetails_data()
    {
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("details");
        QTest::newRow("refused") << false << "Access denied for [key removed] (HTTP 403, Forbidden)" << false;
        QTest::newRow("no server") << true << "Couldn't reach Microsoft" << true;
    }
    void aListingFailureIsOneSentenceWithRedactedDetails()
    {
        QFETCH(bool, serverDown);
        QFETCH(QString, sentence);
        QFETCH(bool, details);
        quint16 closedPort = 0;
        if (serverDown) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            closedPort = closed.serverPort();
        }
        Rig rig(true, QStringLiteral("client-1"), [closedPort](OneNoteConnection &connection) {
            if (closedPort)
                connection.graphBase = QUrl(QStringLiteral("http://127.0.0.1:%1/v1.0").arg(closedPort));
            connection.sleeper = [](double) {}; // the retries of a dead server are not waited for
        });
        rig.override = [](const GraphStub::Request &r) -> std::optional<Reply> {
            if (!r.target.contains("/me/onenote/notebooks?"))
                return std::nullopt;
            return Reply::json(QByteArray(R"({"error":{"code":"Forbidden","message":"Access denied for access-SECRET-stored"}})"),
                               403);
        };
        rig.c().start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.c().is<Controller::Failed>(), 15000);
        const QString message = std::get<Controller::Failed>(rig.c().phase()).message;
        QVERIFY2(message.startsWith(sentence), qPrintable(message));
        QCOMPARE(rig.c().failureDetails().has_value(), details);
        QVERIFY(!rig.c().failureDetails().value_or(QString()).contains(QStringLiteral("SECRET")));
    }

    // "Run Again" while a listing hangs: the older listing is called off, and its end (a stop) never
    // reaches the phase, which goes from loading straight to the choice.
    void aReplacedListingNeverSetsThePhase()
    {
        Rig rig;
        std::atomic<int> listings = 0;
        rig.override = [&listings](const GraphStub::Request &r) -> std::optional<Reply> {
            if (r.target.contains("/me/onenote/notebooks?") && listings++ == 0)
                return Reply{0, {}, {}}; // never answered
            return std::nullopt;
        };
        rig.c().start();
        QTRY_COMPARE(listings.load(), 1);
        QStringList seen;
        connect(&rig.c(), &Controller::phaseChanged, &rig.c(), [&] { seen << phaseName(rig.c().phase()); });
        rig.c().loadNotebooks();
        QTRY_VERIFY(rig.c().is<Controller::Choosing>());
        QCOMPARE(seen, QStringList{"choosing"});
    }

    void signingOutForgetsTheTokensAndCallsOffTheListing()
    {
        Rig rig;
        rig.override = [](const GraphStub::Request &r) -> std::optional<Reply> {
            if (r.target.contains("/me/onenote/notebooks?"))
                return Reply{0, {}, {}};
            return std::nullopt;
        };
        rig.c().start();
        QVERIFY(rig.c().is<Controller::LoadingNotebooks>());
        QCOMPARE(rig.c().account(), QString("ann"));
        rig.c().signOut();
        QVERIFY(rig.c().is<Controller::Idle>());
        QVERIFY(!rig.c().account());
        QVERIFY(!rig.keychain().read(QStringLiteral("tokens")));
        // Without an earlier start the tokens go too, through a sign-in made for the call.
        Rig other;
        other.c().signOut();
        QVERIFY(!other.keychain().read(QStringLiteral("tokens")));
    }

    void aRunPausesWatchingThenReloadsAndShowsItsReport()
    {
        Rig rig;
        rig.choose();
        QVERIFY(rig.library().isWatching());
        const int pagesBefore = int(rig.library().snapshot().allPages().size());
        QSignalSpy reloads(&rig.library(), &LibrarySession::reloaded);
        rig.c().runImport();
        QVERIFY(rig.c().is<Controller::Importing>());
        QCOMPARE(rig.c().progress().phase, QString("Starting\u2026"));
        QCOMPARE(rig.library().bulkWrites(), 1);
        QVERIFY(!rig.library().isWatching());
        QTRY_VERIFY_WITH_TIMEOUT(rig.c().is<Controller::Finished>(), 15000);
        const OneNoteImportReport report = *rig.c().report();
        QVERIFY(!report.cancelled);
        QCOMPARE(report.pagesImported, 4);
        QCOMPARE(rig.library().bulkWrites(), 0);
        QVERIFY(rig.library().isWatching());
        QVERIFY(OneNoteSettings::imported.read(*rig.lib.prefs));
        // Finished only once the reload brought the pages in.
        QCOMPARE(reloads.count(), 1);
        QCOMPARE(int(rig.library().snapshot().allPages().size()), pagesBefore + 4);
        QVERIFY(rig.c().lastRunFinished());
        QVERIFY(QFileInfo::exists(rig.c().reportFile()));
    }

    void nothingTickedStartsNoRun()
    {
        Rig rig;
        rig.choose();
        rig.c().setNotebookSelected(QStringLiteral("nb1"), false);
        rig.c().runImport();
        QVERIFY(rig.c().is<Controller::Choosing>());
        QCOMPARE(rig.library().bulkWrites(), 0);
        QVERIFY(rig.library().isWatching());
    }

    // The second run starts once the first has ended; watching waits for both, and only the second's
    // report shows.
    void twoQuickRunsShowOnlyTheSecondsReportAndWatchingWaitsForBoth()
    {
        Rig rig;
        rig.choose();
        QSemaphore gate;
        std::atomic<int> contents = 0;
        rig.override = [&](const GraphStub::Request &r) -> std::optional<Reply> {
            if (r.target.contains("/content?") && contents++ == 0)
                gate.tryAcquire(1, 20000);
            return std::nullopt;
        };
        QSignalSpy reports(&rig.c(), &Controller::reportChanged);
        rig.c().runImport();
        rig.c().runImport();
        QCOMPARE(rig.library().bulkWrites(), 2);
        // The first run was stopped before it asked for any page, so the content the stub holds is the
        // second's: by then the first has ended and given back its hold.
        QTRY_COMPARE(contents.load(), 1);
        QTRY_COMPARE(rig.library().bulkWrites(), 1);
        QVERIFY(!rig.library().isWatching());
        QVERIFY(rig.c().is<Controller::Importing>());
        QCOMPARE(reports.count(), 0);
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(rig.c().is<Controller::Finished>(), 15000);
        QCOMPARE(reports.count(), 1);
        QVERIFY(!rig.c().report()->cancelled);
        QCOMPARE(rig.c().report()->pagesImported, 4);
        QCOMPARE(rig.library().bulkWrites(), 0);
        QVERIFY(rig.library().isWatching());
    }

    // Stop during a five-minute Retry-After: the wait is not sat out, the run ends as stopped, and the next
    // run picks up where it stopped.
    void stopDuringALongRetryAfterEndsTheRunAtOnceAndTheNextResumes()
    {
        Rig rig;
        rig.choose();
        std::atomic<bool> throttled = false;
        rig.override = [&](const GraphStub::Request &r) -> std::optional<Reply> {
            if (!r.target.contains("/pages/p2/content"))
                return std::nullopt;
            throttled = true;
            return Reply::json("{}", 429).with("Retry-After", "300");
        };
        rig.c().runImport();
        QTRY_VERIFY(throttled.load());
        rig.c().stopImport();
        QTRY_VERIFY(rig.c().is<Controller::Finished>());
        QVERIFY(rig.c().report()->cancelled);
        QCOMPARE(rig.library().bulkWrites(), 0);
        QVERIFY(rig.library().isWatching());

        rig.override = nullptr;
        const OneNoteImportReport resumed = rig.runToTheEnd();
        QVERIFY(!resumed.cancelled);
        QCOMPARE(resumed.pagesUnchanged, 1);
        QCOMPARE(resumed.pagesImported, 3);
    }

    // The open page takes in its rewritten file as it would another program's edit.
    void theOpenPageFollowsItsFileRewrittenByARun()
    {
        Rig rig;
        rig.choose();
        rig.runToTheEnd();
        QTRY_VERIFY(rig.library().snapshot().allPages().size() > 4);
        std::optional<QString> planID;
        for (const PageInfo &page : rig.library().snapshot().allPages())
            if (page.title == u"Plan")
                planID = page.id;
        QVERIFY(planID);
        rig.model->editor().openPageByID(*planID);
        QTRY_VERIFY(rig.page.shown().contains(QStringLiteral("Hello **world**")));

        rig.onenote.modified = rig.onenote.modified.addSecs(3600);
        rig.onenote.setPages("s1", {rig.onenote.page("p1", "Plan", 0, 0), rig.onenote.page("p2", "Sub", 1, 1)});
        rig.onenote.contents["p1"] = FakeOneNote::html("<html><body><p>Changed in OneNote</p></body></html>");
        rig.c().loadNotebooks();
        QTRY_VERIFY(rig.c().is<Controller::Choosing>());
        const OneNoteImportReport again = rig.runToTheEnd();
        QCOMPARE(again.pagesUpdated, 2);
        QTRY_VERIFY(rig.page.shown().contains(QStringLiteral("Changed in OneNote")));
    }

    // Settings ▸ Import's button is the one way to the sheet.
    void noCommandOpensTheSheetAndQuittingStopsTheRun()
    {
        Rig rig;
        for (const CommandRegistry::Command &command : rig.model->commands().commands())
            QVERIFY2(!command.title.contains(QStringLiteral("OneNote")), qPrintable(command.id));
        QVERIFY(rig.model->lifecycle().quitStepNames().contains(QStringLiteral("OneNote import")));
    }
};

QTEST_GUILESS_MAIN(TestOneNoteImportController)
#include "tst_onenoteimportcontroller.moc"
