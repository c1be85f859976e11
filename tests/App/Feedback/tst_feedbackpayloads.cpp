#include "App/Feedback/FeedbackPayloads.h"

#include <QDir>
#include <QtTest>

using FeedbackPayloads::scrub;

class TestFeedbackPayloads : public QObject {
    Q_OBJECT
private slots:
    void aFeedbackBodyListsOnlyItsPresentKeysSorted_data()
    {
        QTest::addColumn<FeedbackPayloads::Feedback>("body");
        QTest::addColumn<QByteArray>("json");
        FeedbackPayloads::Feedback bare;
        bare.appVersion = QStringLiteral("1.4");
        bare.build = QStringLiteral("0");
        bare.macOSVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        QTest::newRow("nothing answered") << bare
                                          << QByteArray("{\"app_version\":\"1.4\",\"build\":\"0\","
                                                        "\"macos_version\":\"Debian GNU/Linux 12 (bookworm)\",\"type\":\"feedback\"}");
        FeedbackPayloads::Feedback full = bare;
        full.rating = QStringLiteral("2");
        full.hasBug = QStringLiteral("yes");
        full.message = QStringLiteral("Slow at ~/Notes \"x\"");
        full.accountEmail = QStringLiteral("a@b.example");
        full.provider = QStringLiteral("Claude");
        full.commit = QStringLiteral("abc123");
        QTest::newRow("everything") << full
                                    << QByteArray("{\"account_email\":\"a@b.example\",\"app_version\":\"1.4\",\"build\":\"0\","
                                                  "\"commit\":\"abc123\",\"has_bug\":\"yes\","
                                                  "\"macos_version\":\"Debian GNU/Linux 12 (bookworm)\","
                                                  "\"message\":\"Slow at ~/Notes \\\"x\\\"\",\"provider\":\"Claude\","
                                                  "\"rating\":\"2\",\"type\":\"feedback\"}");
    }
    void aFeedbackBodyListsOnlyItsPresentKeysSorted()
    {
        QFETCH(FeedbackPayloads::Feedback, body);
        QFETCH(QByteArray, json);
        QCOMPARE(FeedbackPayloads::json(body), json);
    }

    void aCrashBodyListsItsKeysSorted()
    {
        FeedbackPayloads::Crash body;
        body.crashReport = QStringLiteral("frame 1\nframe 2");
        body.appVersion = QStringLiteral("dev");
        body.build = QStringLiteral("0");
        body.macOSVersion = QStringLiteral("Linux");
        QCOMPARE(FeedbackPayloads::json(body),
                 QByteArray("{\"app_version\":\"dev\",\"build\":\"0\",\"crash_report\":\"frame 1\\nframe 2\","
                            "\"macos_version\":\"Linux\",\"type\":\"crash\"}"));
        body.commit = QStringLiteral("");
        QVERIFY(FeedbackPayloads::json(body).contains("\"commit\":\"\","));
    }

    void bodiesGoToTheServicesPathOnItsHostOrOnTheStandIn()
    {
        const QString path = QStringLiteral("/webhook/velt-feedback-7b1e0f94d26c8a53e0b7d41f96a2c85e");
        QCOMPARE(FeedbackPayloads::receiver().toString(), QStringLiteral("https://tamberfields.com") + path);
        QCOMPARE(FeedbackPayloads::endpoint(QUrl()), FeedbackPayloads::receiver());
        QCOMPARE(FeedbackPayloads::endpoint(QUrl(QStringLiteral("http://127.0.0.1:4000"))).toString(),
                 QStringLiteral("http://127.0.0.1:4000") + path);
    }

    void aCrashReportIsCutAfterItsScrub()
    {
        const QString home = QDir::homePath();
        // Each home path shrinks to "~": the cut counts what is left.
        const QString report = QString(home + QStringLiteral("/x ")).repeated(30000);
        const QString scrubbed = QStringLiteral("~/x ").repeated(30000);
        const FeedbackPayloads::Crash body = FeedbackPayloads::crash(report);
        QCOMPARE(body.crashReport, scrubbed.left(FeedbackPayloads::kCrashReportChars));
        QCOMPARE(body.type, QStringLiteral("crash"));
        QCOMPARE(body.build, FeedbackPayloads::build());
    }

    void theScrubRemovesEachPersonalShapeInItsOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("scrubbed");
        const QString lib = QStringLiteral("/home/ann/My (Notes)+");
        QTest::newRow("library path, literally, before the home") << "open /home/ann/My (Notes)+/Work/a.md failed" << lib
                                                                << "open [notes folder]/[removed]";
        QTest::newRow("library path ends at a quote") << "\"/home/ann/My (Notes)+/a.md\" gone" << lib
                                                      << "\"[notes folder]/[removed]\" gone";
        QTest::newRow("default library name keeps itself") << "at /media/x/Notes Library/Secret plan.md\nnext"
                                                            << QString() << "at /media/x/Notes Library/[removed]\nnext";
        QTest::newRow("own home becomes ~") << "/home/ann/.config/Velt/x" << QString() << "~/.config/Velt/x";
        QTest::newRow("a longer name that starts like the home") << "/home/annabel/x.txt" << QString()
                                                                 << "/home/USER/x.txt";
        QTest::newRow("another Linux home") << "/home/bob/.cache/x and \"/home/carol\"" << QString()
                                            << "/home/USER/.cache/x and \"/home/USER\"";
        QTest::newRow("another user's folder elsewhere") << "/Users/dave/Library/x" << QString()
                                                         << "/Users/USER/Library/x";
        QTest::newRow("a known key format") << "key sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789ABCD here"
                                            << QString() << "key [key removed] here";
        QTest::newRow("a web token") << "eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0.SflKxwRJSMeKKF2Q" << QString()
                                     << "[key removed]";
        QTest::newRow("a code host token") << "use ghp_ABCDEFGHIJKLMNOPqrst now" << QString() << "use [key removed] now";
        QTest::newRow("a chat token") << "xoxb-1234567890-abc" << QString() << "[key removed]";
        QTest::newRow("a payment key") << "sk_live_abcdefghij12" << QString() << "[key removed]";
        QTest::newRow("an assignment of six") << "PassWord = hunter2 ok" << QString() << "[key removed] ok";
        QTest::newRow("an api-key assignment") << "Api-Key: 123456" << QString() << "[key removed]";
        QTest::newRow("an assignment of five stays") << "token=abcde" << QString() << "token=abcde";
    }
    void theScrubRemovesEachPersonalShapeInItsOrder()
    {
        QFETCH(QString, text);
        QFETCH(QString, library);
        QFETCH(QString, scrubbed);
        QCOMPARE(scrub(text, QStringLiteral("/home/ann"), library), scrubbed);
    }
};

QTEST_GUILESS_MAIN(TestFeedbackPayloads)
#include "tst_feedbackpayloads.moc"
