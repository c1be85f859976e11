#include "App/Core/AppServices.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/SheetHost.h"
#include "App/Feedback/CrashReporter.h"
#include "App/Feedback/FeedbackOutbox.h"
#include "App/Shell/Settings/GeneralSettingsModel.h"
#include "Platform/Prefs.h"
#include "Support/ModelFixture.h"
#include "Support/PageFiles.h"
#include "Support/RecordingMailApp.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves it to the program to declare environ; the crash child's environment is copied from
// it.
extern char **environ;

using Result = FeedbackSender::Result;
using Report = CrashReporter::Report;

namespace {

struct CrashLibrary : SmallLibrary {
    // The scrub test quotes the indented line in its log and expects it removed, so the two texts
    // must change together. The log quotes it without the two leading spaces, which shows that
    // indentation doesn't matter to the match.
    CrashLibrary() : SmallLibrary(QStringLiteral("# Plans\n\n  Call Sam about the merger terms\n")) {}
};

// A fixed instant in UTC, so that file dates, preferences and offers compare equal in any time
// zone.
const QDateTime kNoon = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// The service as the outbox sees it: one answer for every post, and every body it was given.
struct Service {
    // Guards the list of bodies, so that a post on another thread and count() in the test can't
    // touch it at once.
    QMutex mutex;
    // Tests write this without taking the lock, so it has to be set before anything is sent.
    Result answer{Result::Sent{}};
    QList<QByteArray> posted;

    FeedbackOutbox::Post post()
    {
        // The closure points back at this Service, which must therefore outlive the outbox that
        // holds it. The address is ignored, so no request leaves the process.
        return [this](const QByteArray &body, const QUrl &) {
            QMutexLocker locker(&mutex);
            posted << body;
            return answer;
        };
    }
    int count()
    {
        QMutexLocker locker(&mutex);
        return int(posted.size());
    }
};

// What reached the mail program.
struct Mail {
    QString program;
    QStringList arguments;
};

} // namespace

// Qt Test runs init() and cleanup() around each data row, so no row sees the preferences, files or
// posts of another. Within one row a second reporter() shares all of these with the first, which
// is how a test plays the next launch.
class TestCrashReporter : public QObject {
    Q_OBJECT
    std::optional<ModelFixture<CrashLibrary>> m_app;
    std::optional<QTemporaryDir> m_dir;
    // Declared ahead of the outbox, so that it is destroyed after it: the outbox posts through
    // this object.
    std::optional<Service> m_service;
    std::optional<FeedbackOutbox> m_outbox;
    QList<Mail> m_mails;
    // Tells the reporter whether the last mail was taken.
    std::function<void(bool taken)> m_answerMail;

    // The part up to "state" must match the XDG_STATE_HOME given to the crash child, which writes
    // its log in Velt/CrashReports below it.
    QString reports() const { return m_dir->filePath("state/Velt/CrashReports"); }
    QString outboxFolder() const { return m_dir->filePath("Outbox"); }
    Prefs &prefs() { return m_app->model.services().prefs; }

    std::unique_ptr<CrashReporter> reporter()
    {
        CrashReporter::Options options;
        options.reportsDirectory = reports();
        // The crash child runs from this build tree: here no tree is a developer's.
        options.buildTree = QStringLiteral("/nowhere/");
        // The names the scrub has to find. The scrub test plants "annlee" in its log both in a
        // path and as a word of its own, and expects USER for the latter.
        options.user = {QStringLiteral("/home/annlee"), QStringLiteral("annlee"), QStringLiteral("Ann Lee")};
        // Finds every program under /usr/bin, so these tests need no mail tool on the machine and
        // can expect a fixed path.
        options.mail.findProgram = [](const QString &name) { return "/usr/bin/" + name; };
        // Nothing is started. The callback is put aside, and the hand-off stays waiting until the
        // test calls it with the outcome it wants.
        options.mail.start = [this](const QString &program, const QStringList &arguments, QObject *,
                                    std::function<void(bool)> ended) {
            m_mails << Mail{program, arguments};
            m_answerMail = std::move(ended);
        };
        // Not created here: a test checks that the folder then exists with access for its owner
        // alone.
        options.attachments = m_dir->filePath("mail");
        return std::make_unique<CrashReporter>(m_app->model.services(), &m_app->model.library(), &*m_outbox, options);
    }

    // Written with milliseconds, since a real crash log's date can have them and lastSeen() is
    // compared with it for equality.
    void seen(const QDateTime &date) { prefs().set("crash.lastSeen", date.toString(Qt::ISODateWithMs)); }
    QDateTime lastSeen() { return QDateTime::fromString(prefs().string("crash.lastSeen").value_or(""), Qt::ISODateWithMs); }

    // Runs the launch check and waits for its scrub.
    void launch(CrashReporter &crashes)
    {
        QFuture<void> check = crashes.checkAtLaunch();
        // The wait runs the event loop, so work that the check hands back to this thread can
        // finish too.
        QTRY_VERIFY(check.isFinished());
    }

private Q_SLOTS:
    void init()
    {
        // The order matters: the outbox below needs the clock of m_app, the folder of m_dir and
        // the post of m_service.
        m_app.emplace();
        m_dir.emplace();
        m_service.emplace();
        m_outbox.emplace(outboxFolder(), QUrl(QStringLiteral("http://127.0.0.1:1/hook")), m_app->clock,
                         m_service->post());
        m_mails.clear();
        QDir().mkpath(reports());
    }
    void cleanup()
    {
        // Goes first because it was built on the clock in m_app and posts through m_service.
        m_outbox.reset();
        m_app.reset();
    }

    // A real crash of the crash child: offered once, scrubbed; an answer of any kind is remembered.
    void aRealCrashIsOfferedOnceAndNeverAgainAfterAnAnswer_data()
    {
        // Each row is one way to answer the sheet. All of them must end the offer for good, but
        // only "send" may post anything.
        QTest::addColumn<QString>("answer");
        QTest::newRow("Don't Send") << "dontSend";
        QTest::newRow("Done") << "close";
        QTest::newRow("the window closed the sheet") << "dismiss";
        QTest::newRow("Send") << "send";
    }
    void aRealCrashIsOfferedOnceAndNeverAgainAfterAnAnswer()
    {
        QFETCH(QString, answer);
        // Without a last seen date the check would take this for a first launch and offer nothing.
        // A day ago makes the crash below the newer one.
        seen(QDateTime::currentDateTime().addDays(-1));
        // Held in named arrays because the argument list takes writable char pointers, which must
        // stay valid until the spawn has returned.
        QByteArray program = CRASH_CHILD, how = "fatal";
        QByteArray state = "XDG_STATE_HOME=" + QFile::encodeName(m_dir->filePath("state"));
        // The child gets our XDG_STATE_HOME first and then this process's environment without its
        // own entry of that name, so there is no second value to choose from. The list has to end
        // in a null pointer.
        std::vector<char *> envp{state.data()};
        for (char **entry = environ; *entry; ++entry)
            if (!QByteArray(*entry).startsWith("XDG_STATE_HOME="))
                envp.push_back(*entry);
        envp.push_back(nullptr);
        char *argv[] = {program.data(), how.data(), nullptr};
        pid_t child = 0;
        // posix_spawn returns an error number rather than setting errno; 0 means that the child
        // was started.
        QCOMPARE(posix_spawn(&child, program.constData(), nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        // Waits until the child is gone, so its log is complete before the launch check looks, and
        // reaps it. WIFSIGNALED then proves that it died of a signal and didn't merely exit with
        // an error.
        waitpid(child, &status, 0);
        QVERIFY(WIFSIGNALED(status));

        auto crashes = reporter();
        crashes->registerWith(m_app->model.services());
        launch(*crashes);
        QVERIFY(crashes->pending());
        // A copy, because the answer below clears pending() while the date is still needed for the
        // last comparison.
        const Report offered = *crashes->pending();
        QVERIFY2(offered.text.contains("\"procPath\":\"") && !offered.text.contains("/home/ann/"), qPrintable(offered.text));
        // What follows this heading in the log is replaced as a whole, not searched for names.
        QVERIFY2(offered.text.endsWith("Application Specific Information:\n[removed]\n"), qPrintable(offered.text));
        QVERIFY(m_app->model.sheets().isRequested("crashReport"));

        if (answer == "dontSend")
            crashes->dontSend();
        else if (answer == "close")
            crashes->close();
        else if (answer == "dismiss")
            m_app->model.sheets().dismiss("crashReport");
        else
            crashes->send(offered);
        // Passes at once for the three answers that send nothing. After a send it waits for the
        // outcome, and the report stays pending until close() ends the offer.
        QTRY_VERIFY(!crashes->sendState().is<ReportSendState::Sending>());
        if (answer == "send")
            crashes->close();
        QCOMPARE(crashes->pending(), std::nullopt);
        QVERIFY(!m_app->model.sheets().isRequested("crashReport"));
        // Any answer moves the last seen date to that of the report, and this is what keeps the
        // next launch from offering it again.
        QCOMPARE(lastSeen(), offered.date);

        auto next = reporter();
        launch(*next);
        QCOMPARE(next->pending(), std::nullopt);
        QCOMPARE(m_service->count(), answer == "send" ? 1 : 0);
    }

    void onlyANewerReportIsOffered_data()
    {
        QTest::addColumn<QList<int>>("reports"); // seconds after noon, one report each
        QTest::addColumn<int>("seen");           // seconds after noon; -1: never looked
        QTest::addColumn<int>("offered");        // seconds after noon; -1: nothing
        QTest::addColumn<QDateTime>("seenAfter");
        // With nothing to look at, a first launch stores the current time, which the test sets to
        // noon plus three days.
        QTest::newRow("first launch, no report") << QList<int>{} << -1 << -1 << kNoon.addDays(3);
        // A log older than the first launch isn't offered, but its own date, 12:00:05, becomes the
        // last seen one, not the current time.
        QTest::newRow("first launch, an old report") << QList<int>{5} << -1 << -1 << kNoon.addSecs(5);
        QTest::newRow("as old as the last seen") << QList<int>{5} << 5 << -1 << kNoon.addSecs(5);
        // 12:00:06 is later than 12:00:05, so the report is offered. The stored date stays at
        // 12:00:05, as it only moves once the user answers.
        QTest::newRow("a second newer") << QList<int>{6} << 5 << 6 << kNoon.addSecs(5);
        QTest::newRow("two since: the newest") << QList<int>{7, 9} << 5 << 9 << kNoon.addSecs(5);
    }
    void onlyANewerReportIsOffered()
    {
        QFETCH(QList<int>, reports);
        QFETCH(int, seen);
        QFETCH(int, offered);
        QFETCH(QDateTime, seenAfter);
        // Three days past every report, so a stored "now" can't be mistaken for the date of a log.
        m_app->clock.setNow(kNoon.addDays(3));
        // QFETCH declares locals called seen and reports, which hide the methods of those names;
        // hence this-> here and below.
        if (seen >= 0)
            this->seen(kNoon.addSecs(seen));
        // The contents hold no date, so the one offered can only come from the file's own date,
        // which putDated sets.
        for (const int at : reports)
            QVERIFY(PageFiles::putDated(QStringLiteral("%1/Velt-%2.crash").arg(this->reports()).arg(at), "{}\n{}\n", kNoon.addSecs(at)));
        auto crashes = reporter();
        launch(*crashes);
        // No offer is compared as an invalid QDateTime on both sides, so one line covers the rows
        // with and without a report.
        QCOMPARE(crashes->pending() ? crashes->pending()->date : QDateTime(),
                 offered >= 0 ? kNoon.addSecs(offered) : QDateTime());
        QCOMPARE(lastSeen(), seenAfter);
        if (!crashes->pending())
            return;
        // Moves the last seen date to the offered report's. In the last row that is 12:00:09,
        // which also passes over the log of 12:00:07.
        crashes->dontSend();
        // The older of two is never offered later.
        auto next = reporter();
        launch(*next);
        QCOMPARE(next->pending(), std::nullopt);
    }

    // The text shown is scrubbed of the user, their folders and their notes, and it is the very text sent;
    // where the sheet shows only its start, its sentence says so.
    void theReportShownIsScrubbedAndIsExactlyWhatIsSent()
    {
        seen(kNoon);
        const QString root = m_app->lib.root;
        // Holds each kind of private text once: the user name in a path and alone, a path into the
        // library, a note's name as a bare word and a line of a note's text.
        QByteArray log = "{\"app_name\":\"Velt\"}\n{\"procPath\":\"/home/annlee/bin/velt\",\"signal\":\"SIGSEGV\"}\n"
                         "annlee opened " + QFile::encodeName(root) + "/Work/Meetings/Monday.md\n"
                         "while Monday read: Call Sam about the merger terms\n";
        // Padding to force the cut. Demangling shortens each 67 character line to 64, so 150,000
        // characters still leave about 143,000, well over the 100,000 that may be sent.
        while (log.size() < 150000)
            log += "/usr/lib/libQt6Core.so.6(_ZN7QObject5eventEP6QEvent+0x1c) [0x7f10]\n";
        QVERIFY(PageFiles::putDated(reports() + "/Velt-1.crash", log, kNoon.addSecs(1)));
        auto crashes = reporter();
        launch(*crashes);
        QVERIFY(crashes->pending());
        const Report report = *crashes->pending();
        for (const QString &personal : {QStringLiteral("annlee"), root, QStringLiteral("Monday"),
                                        QStringLiteral("Call Sam about the merger terms")})
            QVERIFY2(!report.text.contains(personal), qPrintable(personal));
        // Folder and file names below the library's root go as well, not only the root:
        // "/Work/Meetings/Monday.md" becomes "/[removed]".
        QVERIFY(report.text.contains("USER opened [notes folder]/[removed]\n"));
        QVERIFY(report.text.contains("while [note text removed] read: [note text removed]\n"));
        QVERIFY(report.text.contains("/usr/lib/libQt6Core.so.6(QObject::event(QEvent*)+0x1c) [0x7f10]\n"));
        QCOMPARE(report.text.size(), CrashReporter::longestReport());
        QCOMPARE(CrashReporter::shownText(report), report.text.left(CrashReporter::shownCharacters));
        // The two numbers in the sentence are shownCharacters and longestReport(), so a change to
        // either limit shows up here.
        QVERIFY2(CrashReporter::whatIsSent(report).endsWith(
                     "This is exactly what's sent, though only its first 20,000 of 100,000 characters are shown here:"),
                 qPrintable(CrashReporter::whatIsSent(report)));

        crashes->send(report);
        QTRY_VERIFY(crashes->sendState().is<ReportSendState::Sent>());
        QCOMPARE(m_service->count(), 1);
        const QJsonObject body = QJsonDocument::fromJson(m_service->posted.first()).object();
        QCOMPARE(body.value("type").toString(), QStringLiteral("crash"));
        // The whole 100,000 characters are posted, not just the 20,000 that the sheet shows.
        QCOMPARE(body.value("crash_report").toString(), report.text);
    }

    // Bad input is offered as text, cut to what goes.
    void anyReportIsOfferedAsText_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<qsizetype>("length");
        // A log without a single byte still counts as a crash and is offered with empty text.
        QTest::newRow("empty") << QByteArray() << qsizetype(0);
        // Each of the three invalid bytes becomes one replacement character, and " crashed" adds
        // 8: 11 in all.
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\x80 crashed") << qsizetype(11);
        // Two lines of 3 and 12 characters, 15 together: JSON that can't be parsed is kept as it
        // stands.
        QTest::newRow("broken JSON") << QByteArray("{}\n{\"procPath\":") << qsizetype(15);
        // The line is 40 bytes long, and 40 × 1,310,720 is 52,428,800 bytes. The offer must still
        // stop at the longest report.
        QTest::newRow("50 MB") << QByteArray("/usr/lib/libc.so.6(abort+0x22) [0x7f10]\n").repeated(1280 * 1024)
                               << CrashReporter::longestReport();
    }
    void anyReportIsOfferedAsText()
    {
        QFETCH(QByteArray, log);
        QFETCH(qsizetype, length);
        seen(kNoon);
        QVERIFY(PageFiles::putDated(reports() + "/Velt-1.crash", log, kNoon.addSecs(1)));
        auto crashes = reporter();
        launch(*crashes);
        QVERIFY(crashes->pending());
        QCOMPARE(crashes->pending()->text.size(), length);
    }

    void aSendEndsInTheSentenceOfItsOutcome_data()
    {
        QTest::addColumn<Result>("answer");
        QTest::addColumn<bool>("outboxWritable");
        QTest::addColumn<ReportSendState>("state");
        // How many reports the outbox holds afterwards. Only a failed connection queues one; a
        // rejection by the service does not.
        QTest::addColumn<int>("kept");
        QTest::newRow("sent") << Result{Result::Sent{}} << true << ReportSendState{ReportSendState::Sent{}} << 0;
        QTest::newRow("no connection") << Result{Result::NotSent{"no connection"}} << true
                                       << ReportSendState{ReportSendState::Kept{}} << 1;
        QTest::newRow("too large") << Result{Result::Rejected{"too_large", std::nullopt}} << true
                                   << ReportSendState{ReportSendState::TurnedDown{
                                          "The report is too long to send this way."}}
                                   << 0;
        QTest::newRow("refused") << Result{Result::Rejected{"invalid", QStringLiteral("type")}} << true
                                 << ReportSendState{ReportSendState::TurnedDown{
                                        "Velt's crash report service couldn't accept it."}}
                                 << 0;
        QTest::newRow("neither sent nor kept") << Result{Result::NotSent{"no connection"}} << false
                                               << ReportSendState{ReportSendState::TurnedDown{
                                                      ReportSendState::notKeptSentence()}}
                                               << 0;
    }
    void aSendEndsInTheSentenceOfItsOutcome()
    {
        QFETCH(Result, answer);
        QFETCH(bool, outboxWritable);
        QFETCH(ReportSendState, state);
        QFETCH(int, kept);
        m_service->answer = answer;
        // A plain file in the folder's place makes saving fail even for root, whom read-only
        // permissions wouldn't stop.
        if (!outboxWritable)
            QVERIFY(PageFiles::put(outboxFolder(), "a file where the folder should be"));
        seen(kNoon);
        QVERIFY(PageFiles::putDated(reports() + "/Velt-1.crash", "{}\n{\"procPath\":\"/usr/bin/velt\"}\n", kNoon.addSecs(1)));
        auto crashes = reporter();
        launch(*crashes);
        QVERIFY(crashes->pending());
        crashes->send(*crashes->pending());
        // send() enters this state before it returns, so the check needs no wait and the
        // dontSend() after it is sure to meet a send in progress.
        QVERIFY(crashes->sendState().is<ReportSendState::Sending>());
        crashes->dontSend(); // nothing while sending
        QVERIFY(crashes->pending());
        QTRY_COMPARE(crashes->sendState(), state);
        // The date moves on with every outcome, even when the report was neither sent nor kept, so
        // the next launch won't offer it again.
        QCOMPARE(lastSeen(), kNoon.addSecs(1));
        QCOMPARE(m_outbox->queued().size(), kept);
        QCOMPARE(CrashReporter::statusLine(crashes->sendState()).has_value(), true);

        // Mailed instead: the mail program gets the report attached; the kept copy goes once it took it.
        crashes->emailInstead(*crashes->pending());
        QCOMPARE(crashes->mailState(), Feedback::MailHandOffState::waiting);
        // Still queued while the mail program hasn't answered, so a failed hand-off can't lose the
        // report.
        QCOMPARE(m_outbox->queued().size(), kept);
        QCOMPARE(m_mails.size(), 1);
        const QStringList arguments = m_mails.first().arguments;
        QCOMPARE(m_mails.first().program, QStringLiteral("/usr/bin/xdg-email"));
        QVERIFY2(arguments.contains("Velt crash report"), qPrintable(arguments.join('|')));
        // The value is the argument after its flag. If the flag were missing, indexOf would give
        // -1 and this would read the first argument, which fails the check below.
        const QString mailBody = arguments.value(arguments.indexOf("--body") + 1);
        QVERIFY2(mailBody.startsWith("Velt closed unexpectedly. The crash report is attached (personal folder names "
                                     "and any note text removed).\n\nVelt version: ")
                     && mailBody.contains("\nLinux: ") && mailBody.contains("\nComputer model: "),
                 qPrintable(mailBody));
        const qsizetype attach = arguments.indexOf("--attach");
        QVERIFY(attach >= 0);
        QFile attachment(arguments.value(attach + 1));
        QVERIFY(attachment.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(attachment.readAll()), crashes->pending()->text);
        // In a folder of its own that no other user may open or write in.
        QCOMPARE(QFileInfo(attachment).absolutePath(), m_dir->filePath("mail"));
        // Qt reports the rights of the current user in a group of their own, 0x0700. The mask
        // leaves that out and keeps owner, group and others, so the comparison demands full access
        // for the owner and none for the rest.
        QCOMPARE(QFile::permissions(m_dir->filePath("mail")) & QFileDevice::Permissions(0x7077),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Empties the member before the call, so that one mail can't be answered twice.
        std::exchange(m_answerMail, {})(true);
        QCOMPARE(m_outbox->queued().size(), 0);
        QVERIFY(!crashes->pending());
        QCOMPARE(crashes->sendState(), ReportSendState{ReportSendState::Editing{}});
    }

    // Through the real xdg-email: on a desktop without a mail app nothing opens, so the outbox keeps the
    // report, it is offered still, and the reporter says so; with one, the app gets the report attached,
    // and only then is the kept copy withdrawn and the offer ended.
    void aReportMailedInsteadLeavesTheOutboxOnlyOnceAMailAppTookIt_data()
    {
        QTest::addColumn<bool>("mailApp");
        QTest::newRow("no mail app") << false;
        QTest::newRow("a mail app") << true;
    }
    void aReportMailedInsteadLeavesTheOutboxOnlyOnceAMailAppTookIt()
    {
        QFETCH(bool, mailApp);
        QVERIFY2(!QStandardPaths::findExecutable("xdg-email").isEmpty(), "xdg-email (xdg-utils, scripts/deps) is needed");
        // Must be in place before emailInstead() starts xdg-email, and is declared before the
        // reporter so that it outlives it.
        RecordingMailApp desktop(mailApp ? RecordingMailApp::Handler::recorder : RecordingMailApp::Handler::none);
        m_service->answer = Result{Result::NotSent{QStringLiteral("no connection")}};
        seen(kNoon);
        QVERIFY(PageFiles::putDated(reports() + "/Velt-1.crash", "{}\n{\"procPath\":\"/usr/bin/velt\"}\n",
                                    kNoon.addSecs(1)));
        // Built by hand, as reporter() would put in the recording mail program and this test needs
        // the system's.
        CrashReporter::Options options;
        options.reportsDirectory = reports();
        options.buildTree = QStringLiteral("/nowhere/");
        options.user = {QStringLiteral("/home/annlee"), QStringLiteral("annlee"), QStringLiteral("Ann Lee")};
        // The wait for a mail app that stays open never ends here: only xdg-email's own end decides.
        options.mail = Feedback::MailHandOff::system(m_app->clock);
        options.attachments = m_dir->filePath("mail");
        CrashReporter crashes(m_app->model.services(), &m_app->model.library(), &*m_outbox, options);
        launch(crashes);
        crashes.send(*crashes.pending());
        QTRY_VERIFY(crashes.sendState().is<ReportSendState::Kept>());
        QCOMPARE(m_outbox->queued().size(), 1);
        // Copied now because pending() is empty once a mail app has taken the report.
        const QString text = crashes.pending()->text;

        crashes.emailInstead(*crashes.pending());
        // xdg-email is a real process that may start others, so it gets 30 seconds instead of the
        // usual 5.
        QTRY_VERIFY_WITH_TIMEOUT(crashes.mailState() != Feedback::MailHandOffState::waiting, 30000);
        if (!mailApp) {
            QCOMPARE(crashes.mailState(), Feedback::MailHandOffState::notTaken);
            QCOMPARE(m_outbox->queued().size(), 1);
            QVERIFY(crashes.pending());
            return;
        }
        QVERIFY(!crashes.pending());
        QCOMPARE(m_outbox->queued().size(), 0);
        const QUrl address(desktop.address());
        QCOMPARE(address.scheme(), QStringLiteral("mailto"));
        QCOMPARE(address.path(), QStringLiteral("support@tamberfields.com"));
        // The path is percent-encoded inside the mailto address and has to be fully decoded to
        // compare with a file name.
        const QString attached = QUrlQuery(address).queryItemValue("attach", QUrl::FullyDecoded);
        QCOMPARE(attached, m_dir->filePath("mail/Velt-crash-report.txt"));
        // The attachment must still be on disk after the offer has ended, since the mail app reads
        // it in its own time.
        QFile file(attached);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
    }

    void nothingIsSentAtLaunchUnlessTheUserChoseToAlwaysSend_data()
    {
        QTest::addColumn<bool>("always");
        QTest::newRow("asked") << false;
        QTest::newRow("always send") << true;
    }
    void nothingIsSentAtLaunchUnlessTheUserChoseToAlwaysSend()
    {
        QFETCH(bool, always);
        // Written before the reporter launches, because the launch check itself decides whether to
        // send.
        GeneralSettings::alwaysSendCrashes.write(prefs(), always);
        seen(kNoon);
        QVERIFY(PageFiles::putDated(reports() + "/Velt-1.crash", "{}\n{}\n", kNoon.addSecs(1)));
        auto crashes = reporter();
        launch(*crashes);
        // With "always" the launch check may finish while the post is still under way; without it
        // nothing is being sent and this passes at once.
        QTRY_VERIFY(!crashes->sendState().is<ReportSendState::Sending>());
        QCOMPARE(m_service->count(), always ? 1 : 0);
        QCOMPARE(crashes->pending().has_value(), !always);
        QCOMPARE(m_app->model.sheets().isRequested("crashReport"), !always);
        if (always)
            return;
        // Does two things: sends the report now on offer and turns on the setting for later
        // crashes.
        crashes->sendAlways();
        QTRY_VERIFY(crashes->sendState().is<ReportSendState::Sent>());
        QCOMPARE(m_service->count(), 1);
        QVERIFY(GeneralSettings::alwaysSendCrashes.read(prefs()));
    }

    void theLaunchCheckRunsBeforeEveryOtherStartStep()
    {
        Lifecycle &lifecycle = m_app->model.services().lifecycle;
        // Three outcomes are told apart: empty if the step never ran, false if it ran before the
        // check, true if it ran after.
        std::optional<bool> checkedFirst;
        // Added before the reporter registers, so the order in which steps are added can't explain
        // a pass. No last seen date was set here, so only the launch check can have stored one.
        lifecycle.addStartStep("outbox", [&] { checkedFirst = prefs().contains("crash.lastSeen"); });
        auto crashes = reporter();
        crashes->registerWith(m_app->model.services());
        lifecycle.runStartSteps();
        QCOMPARE(checkedFirst, std::optional(true));
    }
};

QTEST_MAIN(TestCrashReporter)
#include "tst_crashreporter.moc"
