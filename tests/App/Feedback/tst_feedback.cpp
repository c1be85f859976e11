#include "App/Feedback/Feedback.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kSupport = QStringLiteral("mailto:support@tamberfields.com");

// The system's calls as a test sees them: which programs are installed, what was started, and the answer
// the test gives for it.
struct RecordedHandOff {
    QStringList installed; // "xdg-email", "xdg-open", as found in /usr/bin
    QString program;
    QStringList arguments;
    std::function<void(bool taken)> answer;

    Feedback::MailHandOff handOff()
    {
        return {
            .findProgram = [this](const QString &name) { return installed.contains(name) ? "/usr/bin/" + name : QString(); },
            .start =
                [this](const QString &p, const QStringList &a, QObject *, std::function<void(bool)> ended) {
                    program = p;
                    arguments = a;
                    answer = std::move(ended);
                },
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
        QCOMPARE(facts.text(), text);
    }

    void theHomeFolderBecomesTildeOnlyAsAWholeFolder_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("scrubbed");
        QTest::newRow("a file in it") << "/home/ann" << "open /home/ann/x.txt" << "open ~/x.txt";
        QTest::newRow("the folder itself, quoted and at the end")
            << "/home/ann" << R"("/home/ann" and /home/ann)" << R"("~" and ~)";
        QTest::newRow("a longer name") << "/home/ann" << "/home/annabel/x.txt" << "/home/annabel/x.txt";
        QTest::newRow("a name with a dot or a dash after it")
            << "/home/ann" << "/home/ann.old/x /home/ann-2/x" << "/home/ann.old/x /home/ann-2/x";
        QTest::newRow("a longer name in another script") << "/home/ann" << "/home/annéa/x" << "/home/annéa/x";
        QTest::newRow("inside another folder") << "/home/ann" << "/backup/home/ann/x" << "/backup/home/ann/x";
        QTest::newRow("a home given with its slash") << "/home/ann/" << "/home/ann/x" << "~/x";
        QTest::newRow("the root as home changes nothing") << "/" << "/etc/x" << "/etc/x";
        QTest::newRow("no home") << "" << "/home/ann/x" << "/home/ann/x";
        QTest::newRow("pattern characters in the home") << "/srv/a+b (c)" << "/srv/a+b (c)/x /srv/aab (c)/x"
                                                        << "~/x /srv/aab (c)/x";
    }
    void theHomeFolderBecomesTildeOnlyAsAWholeFolder()
    {
        QFETCH(QString, home);
        QFETCH(QString, text);
        QFETCH(QString, scrubbed);
        QCOMPARE(Feedback::withHomeAsTilde(text, home), scrubbed);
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

    void aMailGoesThroughXdgEmailWhenItIsInstalledAndIsTakenAsItSays_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("taken") << true;
        QTest::newRow("no mail app") << false;
    }
    void aMailGoesThroughXdgEmailWhenItIsInstalledAndIsTakenAsItSays()
    {
        QFETCH(bool, taken);
        RecordedHandOff system{.installed = {"xdg-email", "xdg-open"}};
        QList<bool> answers;
        system.handOff().compose({QStringLiteral("Subject"), QStringLiteral("Body")}, QStringLiteral("/tmp/r.txt"),
                                 this, [&answers](bool took) { answers << took; });
        QCOMPARE(system.program, QStringLiteral("/usr/bin/xdg-email"));
        QCOMPARE(system.arguments,
                 QStringList({"--utf8", "--subject", "Subject", "--body", "Body", "--attach", "/tmp/r.txt",
                              "support@tamberfields.com"}));
        QVERIFY(answers.isEmpty());
        system.answer(taken);
        QCOMPARE(answers, QList<bool>{taken});
    }

    void withoutXdgEmailTheMailtoAddressCarriesTheStartOfTheAttachment()
    {
        QTemporaryDir dir;
        const QString attachment = dir.filePath(QStringLiteral("Velt-crash-report.txt"));
        QFile file(attachment);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(6000, 'a') + "b");
        file.close();
        RecordedHandOff system{.installed = {"xdg-open"}};
        system.handOff().compose({QStringLiteral("S"), QStringLiteral("B")}, attachment, this, [](bool) {});
        QCOMPARE(system.program, QStringLiteral("/usr/bin/xdg-open"));
        QCOMPARE(system.arguments, QStringList{kSupport + "?subject=S&body=B%0D%0A%0D%0A" + QString(6000, u'a')});
    }

    void withNeitherProgramNoMailIsTaken()
    {
        RecordedHandOff system;
        QList<bool> answers;
        system.handOff().compose({QStringLiteral("S"), QStringLiteral("B")}, {}, this,
                                 [&answers](bool took) { answers << took; });
        QVERIFY(system.program.isEmpty());
        QCOMPARE(answers, QList<bool>{false});
    }

    // The attachment's folder is ours alone, made so if it was made open, and a report is written whole.
    void anAttachmentIsWrittenInAFolderOnlyTheUserMayOpen_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("a new folder") << false;
        QTest::newRow("a folder others could open") << true;
    }
    void anAttachmentIsWrittenInAFolderOnlyTheUserMayOpen()
    {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("cache/Velt/Mail"));
        if (existing) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
        }
        const QString path = Feedback::writeAttachment(folder, QStringLiteral("Velt-crash-report.txt"), "é report");
        QCOMPARE(path, folder + QStringLiteral("/Velt-crash-report.txt"));
        QCOMPARE(QFile::permissions(folder) & QFileDevice::Permissions(0x7077),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("é report"));
    }

    void anAttachmentThatCannotBeWrittenIsNoPath()
    {
        QTemporaryDir dir;
        const QString blocked = dir.filePath(QStringLiteral("file"));
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(Feedback::writeAttachment(blocked + QStringLiteral("/Mail"), QStringLiteral("r.txt"), "x"), QString());
    }
};

QTEST_GUILESS_MAIN(TestFeedback)
#include "tst_feedback.moc"
