/*
 * Drives the crash report sheet against a real CrashReporter and FeedbackOutbox, with only the
 * sending and the mail hand-off replaced. init() builds a fresh app, folder and outbox, and
 * offering() then writes a crash log and runs the launch check, which leaves a pending report to
 * build the sheet on. The outbox's sender returns m_answer, so a test picks the outcome by setting
 * that before it sends. Sending ends asynchronously, so the tests wait on sendState() before they
 * read the sheet.
 */
#include "App/Core/AppServices.h"
#include "App/Core/ThemePalette.h"
#include "App/Core/WindowState.h"
#include "App/Feedback/FeedbackOutbox.h"
#include "Platform/Prefs.h"
#include "Support/ModelFixture.h"
#include "Support/PageFiles.h"
#include "UI/Feedback/CrashReportSheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

using Result = FeedbackSender::Result;

namespace {

// The last crash seen is set to this moment and the log is dated one second after it, which makes
// the log a new crash to the reporter.
const QDateTime kNoon = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// The sheet is never shown here, so isVisible() would be false for every button; isVisibleTo()
// tells whether a button would appear if the sheet did. A disabled one is marked, as in "Done
// (off)".
QStringList shownButtons(const QDialog &sheet)
{
    QStringList shown;
    for (const QPushButton *button : sheet.findChildren<QPushButton *>()) {
        if (button->isVisibleTo(&sheet))
            shown << button->text() + (button->isEnabled() ? "" : " (off)");
    }
    return shown;
}

} // namespace

class TestCrashReportSheet : public QObject {
    Q_OBJECT
    std::optional<ModelFixture<>> m_app;
    std::optional<QTemporaryDir> m_dir;
    std::optional<FeedbackOutbox> m_outbox;
    // init() leaves this as the previous test set it, so a test that sends must set its own answer
    // first.
    Result m_answer{Result::Sent{}};
    QSemaphore m_gate;
    bool m_gated = false;

    // Returns a reporter whose launch check has finished. Without `mail`, the options keep their
    // default hand-off.
    std::unique_ptr<CrashReporter> offering(const QByteArray &log, std::optional<Feedback::MailHandOff> mail = {})
    {
        const QString reports = m_dir->filePath("reports");
        PageFiles::putDated(reports + "/Velt-1.crash", log, kNoon.addSecs(1));
        m_app->model.services().prefs.set("crash.lastSeen", kNoon.toString(Qt::ISODateWithMs));
        CrashReporter::Options options;
        options.reportsDirectory = reports;
        options.buildTree = QStringLiteral("/nowhere/");
        options.user = {QStringLiteral("/home/annlee"), QStringLiteral("annlee"), QStringLiteral("Ann Lee")};
        options.attachments = m_dir->filePath("mail");
        if (mail)
            options.mail = *mail;
        auto crashes = std::make_unique<CrashReporter>(m_app->model.services(), nullptr, &*m_outbox, options);
        QFuture<void> check = crashes->checkAtLaunch();
        // QTRY_VERIFY leaves its function with a bare return, which would not compile in one that
        // returns a pointer. The lambda gives it a void function to leave; if the wait fails, the
        // test is marked failed but offering() still returns.
        [&] { QTRY_VERIFY(check.isFinished()); }();
        return crashes;
    }

private Q_SLOTS:
    void init()
    {
        m_app.emplace();
        m_dir.emplace();
        m_gated = false;
        // The sender ignores the body and the URL it is given, so nothing goes over the network.
        m_outbox.emplace(m_dir->filePath("Outbox"), QUrl(QStringLiteral("http://127.0.0.1:1/hook")), m_app->clock,
                         [this](const QByteArray &, const QUrl &) {
                             if (m_gated)
                                 m_gate.acquire();
                             return m_answer;
                         });
    }
    void cleanup()
    {
        // Frees a sender still waiting at the gate, so that it can finish before the outbox is
        // destroyed. The outbox goes before the app because it was built with the app's clock.
        m_gate.release(10);
        m_outbox.reset();
        m_app.reset();
    }

    void eachAnswerShowsItsSentenceAndItsButtons_data()
    {
        QTest::addColumn<Result>("answer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("buttons");
        // Only a report that was sent has no email button; the other two outcomes still offer
        // another way to send it.
        QTest::newRow("sent") << Result{Result::Sent{}} << "Sent — thanks!" << QStringList{"Done"};
        QTest::newRow("kept") << Result{Result::NotSent{"no connection"}}
                              << "Couldn't send it right now. Velt will try again by itself."
                              << QStringList{"Send by email instead", "Done"};
        QTest::newRow("too large") << Result{Result::Rejected{"too_large", std::nullopt}}
                                   << "The report is too long to send this way."
                                   << QStringList{"Send by email instead", "Done"};
    }
    void eachAnswerShowsItsSentenceAndItsButtons()
    {
        QFETCH(Result, answer);
        QFETCH(QString, status);
        QFETCH(QStringList, buttons);
        m_answer = answer;
        m_gated = true;
        auto crashes = offering("{}\n{\"procPath\":\"/usr/bin/velt\"}\n");
        QVERIFY(crashes->pending());
        CrashReportSheet sheet(*crashes, *crashes->pending(), m_app->model.window().palette());
        auto *statusLine = sheet.findChild<QLabel *>("crashReportStatus");
        QCOMPARE(shownButtons(sheet), (QStringList{"Don't Send", "Always Send", "Send"}));
        QVERIFY(!statusLine->isVisibleTo(&sheet));

        // The list includes hidden buttons. Three are visible with Send last among them, yet it
        // sits at index 3, so one hidden button comes before it. A new button ahead of it shifts
        // the index, which the text check then catches.
        QPushButton *send = sheet.findChildren<QPushButton *>().at(3);
        QCOMPARE(send->text(), QStringLiteral("Send"));
        send->click();
        // While it is sent nothing reacts, Escape included.
        QCOMPARE(shownButtons(sheet), (QStringList{"Don't Send (off)", "Always Send (off)", "Sending… (off)"}));
        // The same call closes the report further down, once the answer is in; here it must leave
        // the report pending.
        sheet.reject();
        QVERIFY(crashes->pending());
        m_gate.release();
        QTRY_VERIFY(!crashes->sendState().is<ReportSendState::Sending>());
        QCOMPARE(statusLine->text(), status);
        QVERIFY(statusLine->isVisibleTo(&sheet));
        QCOMPARE(shownButtons(sheet), buttons);
        sheet.reject();
        QCOMPARE(crashes->pending(), std::nullopt);
    }

    // No mail app took the report: the sheet stays, says why and offers Copy; the outbox keeps its copy.
    void aReportNoMailAppTookStaysWithCopy()
    {
        m_answer = Result{Result::NotSent{"no connection"}};
        // Holds the callback that the hand-off was given, so the test decides when the mail
        // program ends and with what result.
        std::function<void(bool)> answer;
        Feedback::MailHandOff mail{
            .findProgram = [](const QString &name) { return "/usr/bin/" + name; },
            .start = [&answer](const QString &, const QStringList &, QObject *,
                               std::function<void(bool)> ended) { answer = std::move(ended); },
        };
        auto crashes = offering("{}\n{\"procPath\":\"/usr/bin/velt\"}\n", mail);
        CrashReportSheet sheet(*crashes, *crashes->pending(), m_app->model.window().palette());
        crashes->send(*crashes->pending());
        QTRY_VERIFY(crashes->sendState().is<ReportSendState::Kept>());
        for (QPushButton *button : sheet.findChildren<QPushButton *>())
            if (button->text() == u"Send by email instead")
                button->click();
        // Set only if the click reached `start`, which shows that the hand-off began.
        QVERIFY(answer);
        QCOMPARE(shownButtons(sheet), (QStringList{"Send by email instead (off)", "Done"}));
        // Empties `answer` before calling what it held, so the callback runs once and a new
        // hand-off started from within it could store its own.
        std::exchange(answer, {})(false);
        QVERIFY(crashes->pending());
        QCOMPARE(sheet.findChild<QLabel *>("crashReportStatus")->text(), Feedback::noMailAppSentence());
        QCOMPARE(shownButtons(sheet), (QStringList{"Send by email instead", "Done", "Copy"}));
        sheet.findChild<QPushButton *>("crashReportCopy")->click();
        // Only the end is compared, which allows for other text ahead of the report.
        QVERIFY(QGuiApplication::clipboard()->text().endsWith(crashes->pending()->text));
    }

    void aLongReportShowsItsStartAndSaysSoInTheSameSentence()
    {
        QByteArray log = "{}\n{\"procPath\":\"/usr/bin/velt\"}\n";
        while (log.size() < 30000)
            log += "/usr/lib/libc.so.6(abort+0x22) [0x7f10]\n";
        auto crashes = offering(log);
        CrashReportSheet sheet(*crashes, *crashes->pending(), m_app->model.window().palette());
        const QString shown = sheet.findChild<QPlainTextEdit *>("crashReportText")->toPlainText();
        QCOMPARE(shown, crashes->pending()->text.left(20000));
        // The total is that of the whole report text, not of the part shown. The English locale
        // fixes the grouping, so 25000 reads "25,000" on any machine. The note's text is passed
        // along because a failed endsWith() would not print it.
        QVERIFY2(sheet.findChild<QLabel *>("crashReportNote")
                     ->text()
                     .endsWith(QStringLiteral("This is exactly what's sent, though only its first 20,000 of %1 "
                                              "characters are shown here:")
                                   .arg(QLocale(QLocale::English).toString(crashes->pending()->text.size()))),
                 qPrintable(sheet.findChild<QLabel *>("crashReportNote")->text()));
    }
};

QTEST_MAIN(TestCrashReportSheet)
#include "tst_crashreportsheet.moc"
