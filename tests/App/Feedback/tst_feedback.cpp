#include "App/Feedback/Feedback.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kSupport = QStringLiteral("mailto:support@tamberfields.com");

// The system's calls as a test sees them: which program is installed, what was started, what was opened.
struct RecordedHandOff {
    QString installed; // xdg-email's path, or empty
    bool starts = true;
    QString program;
    QStringList arguments;
    QStringList opened;

    Feedback::MailHandOff handOff()
    {
        return {
            .findProgram = [this](const QString &name) { return name == u"xdg-email" ? installed : QString(); },
            .start =
                [this](const QString &p, const QStringList &a) {
                    program = p;
                    arguments = a;
                    return starts;
                },
            .open = [this](const QString &target) { opened.append(target); },
        };
    }
};

} // namespace

class TestFeedback : public QObject {
    Q_OBJECT
private slots:
    void theMailtoAddressEncodesWhatWouldSplitTheQuery_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("url");
        QTest::newRow("a blank") << "Velt feedback" << "" << kSupport + "?subject=Velt%20feedback&body=";
        QTest::newRow("the query's own characters")
            << "a&b=c+d?e#f" << "x&y" << kSupport + "?subject=a%26b%3Dc%2Bd%3Fe%23f&body=x%26y";
        QTest::newRow("two lines") << "s" << "one\ntwo" << kSupport + "?subject=s&body=one%0D%0Atwo";
        QTest::newRow("CR LF stays one CR LF") << "s" << "one\r\ntwo\rthree"
                                               << kSupport + "?subject=s&body=one%0D%0Atwo%0D%0Athree";
        QTest::newRow("UTF-8 and kept punctuation") << "é" << "— ~/a.b:c;@_!$'()*,"
                                                   << kSupport + "?subject=%C3%A9&body=%E2%80%94%20~/a.b:c;@_!$'()*,";
    }
    void theMailtoAddressEncodesWhatWouldSplitTheQuery()
    {
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, url);
        const std::optional<QUrl> made = Feedback::mailtoURL(subject, body);
        QVERIFY(made);
        QCOMPARE(made->toString(QUrl::FullyEncoded), url);
    }

    void theVersionTextNamesWhatTheBuildKnows_data()
    {
        QTest::addColumn<BuildFacts>("facts");
        QTest::addColumn<QString>("text");
        QTest::newRow("version and build") << BuildFacts{"1.4", "212", {}} << "1.4 (212)";
        QTest::newRow("with a commit") << BuildFacts{"1.4", "212", "abc123"} << "1.4 (212, abc123)";
        QTest::newRow("with an empty commit") << BuildFacts{"1.4", "212", ""} << "1.4 (212, )";
        QTest::newRow("no build") << BuildFacts{"1.4", {}, {}} << "1.4 (-)";
        QTest::newRow("no version") << BuildFacts{{}, "212", {}} << "dev (212)";
        QTest::newRow("nothing") << BuildFacts{} << "dev (-)";
    }
    void theVersionTextNamesWhatTheBuildKnows()
    {
        QFETCH(BuildFacts, facts);
        QFETCH(QString, text);
        QCOMPARE(Feedback::appVersion(facts), text);
    }

    void theComputerModelIsTheFirmwaresNameOrUnknown()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("product_name"));
        QCOMPARE(Feedback::computerModel(file), QStringLiteral("unknown"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("\n");
        out.close();
        QCOMPARE(Feedback::computerModel(file), QStringLiteral("unknown"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("ThinkPad X1 Carbon Gen 9\n");
        out.close();
        QCOMPARE(Feedback::computerModel(file), QStringLiteral("ThinkPad X1 Carbon Gen 9"));
    }

    void theFeedbackMailNamesTheDeviceAndHoldsNoKey()
    {
        const MailDraft draft = Feedback::email(QStringLiteral("Ollama"),
                                                QStringLiteral("my key sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789ABCD"));
        QCOMPARE(draft.subject, QStringLiteral("Velt feedback"));
        QVERIFY(draft.body.startsWith(QStringLiteral("Hello Velt team,\n\nmy key [key removed]\n\n\n— About this device —\n"
                                                     "Velt version: ")));
        QVERIFY(draft.body.contains(QStringLiteral("\nLinux: ")));
        QVERIFY(draft.body.contains(QStringLiteral("\nComputer model: ")));
        QVERIFY(draft.body.endsWith(QStringLiteral("\nAI connection: Ollama")));
    }

    void aMailGoesThroughXdgEmailWhenItIsInstalled()
    {
        RecordedHandOff system{.installed = QStringLiteral("/usr/bin/xdg-email")};
        system.handOff().compose({QStringLiteral("Subject"), QStringLiteral("Body")}, QStringLiteral("/tmp/r.txt"));
        QCOMPARE(system.program, QStringLiteral("/usr/bin/xdg-email"));
        QCOMPARE(system.arguments,
                 QStringList({"--utf8", "--subject", "Subject", "--body", "Body", "--attach", "/tmp/r.txt",
                              "support@tamberfields.com"}));
        QVERIFY(system.opened.isEmpty());
    }

    void withoutXdgEmailTheMailtoAddressCarriesTheStartOfTheAttachment_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("starts");
        QTest::newRow("not installed") << QString() << true;
        QTest::newRow("fails to start") << QStringLiteral("/usr/bin/xdg-email") << false;
    }
    void withoutXdgEmailTheMailtoAddressCarriesTheStartOfTheAttachment()
    {
        QFETCH(QString, installed);
        QFETCH(bool, starts);
        QTemporaryDir dir;
        const QString attachment = dir.filePath(QStringLiteral("Velt-crash-report.txt"));
        QFile file(attachment);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(6000, 'a') + "b");
        file.close();
        RecordedHandOff system{.installed = installed, .starts = starts};
        system.handOff().compose({QStringLiteral("S"), QStringLiteral("B")}, attachment);
        QCOMPARE(system.opened.size(), 1);
        QCOMPARE(system.opened[0], kSupport + "?subject=S&body=B%0D%0A%0D%0A" + QString(6000, u'a'));
    }
};

QTEST_GUILESS_MAIN(TestFeedback)
#include "tst_feedback.moc"
