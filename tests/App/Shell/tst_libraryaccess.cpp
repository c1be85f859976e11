/*
 * Checks how Velt finds its library at launch: a folder named in the options comes first, then the
 * saved libraryRoot, and failing both the user is asked. Where the code would show a question or a
 * folder chooser, start a program or exit, it calls functions handed to setDialogs, so the tests
 * answer in its place and record what they were given. Those functions stay set between tests, so
 * init clears them and opens fresh settings before each one.
 */
#include "App/Shell/LaunchOptions.h"
#include "App/Shell/LibraryAccess.h"
#include "Platform/Prefs.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace LibraryAccess;

class TestLibraryAccess : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<Prefs> m_prefs;
    int m_n = 0;

private Q_SLOTS:
    void init()
    {
        // The number rises with each test, giving settings-1.json, settings-2.json and so on, so
        // no test reads a libraryRoot saved by the one before.
        m_prefs = std::make_unique<Prefs>(m_dir.filePath(QStringLiteral("settings-%1.json").arg(++m_n)));
        // The tests' functions capture local variables by reference, and those are gone once a
        // test ends, so none may be left in place for the next.
        setDialogs({});
    }

    void resolveAndPlan()
    {
        const QString meanwhile = m_dir.filePath("Notes Library");
        QCOMPARE(resolve(*m_prefs), Resolved{Resolved::None{}});
        QCOMPARE(launchPlan(LaunchOptions{}, *m_prefs, meanwhile), (LaunchPlan{LaunchPlan::Ask{std::nullopt, meanwhile}}));

        // This folder is never created, which makes the saved path Lost and not None; the plan
        // then carries it along so that the question can name it.
        const QString gone = m_dir.filePath("moved away");
        m_prefs->set("libraryRoot", gone);
        QCOMPARE(resolve(*m_prefs), Resolved{Resolved::Lost{gone}});
        QCOMPARE(launchPlan(LaunchOptions{}, *m_prefs, meanwhile), (LaunchPlan{LaunchPlan::Ask{gone, meanwhile}}));

        // A file where the library was counts as lost too.
        QFile file(m_dir.filePath("a file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        m_prefs->set("libraryRoot", file.fileName());
        QCOMPARE(resolve(*m_prefs), Resolved{Resolved::Lost{file.fileName()}});

        m_prefs->set("libraryRoot", m_dir.path());
        QCOMPARE(launchPlan(LaunchOptions{}, *m_prefs, meanwhile), LaunchPlan{LaunchPlan::Open{m_dir.path()}});

        LaunchOptions options;
        options.library = QStringLiteral("/elsewhere");
        m_prefs->set("libraryRoot", gone);
        // The option wins over a saved folder that is lost and would otherwise lead to a question.
        QCOMPARE(launchPlan(options, *m_prefs, meanwhile), LaunchPlan{LaunchPlan::Open{"/elsewhere"}});
    }

    void questions()
    {
        const Question welcome = launchQuestion(std::nullopt);
        QCOMPARE(welcome.message, QStringLiteral("Where should Velt keep your notes?"));
        QCOMPARE(launchQuestion(QString()), welcome);
        QCOMPARE(welcome.buttons, (QStringList{"Choose Folder…", "Not Now"}));
        const Question lost = launchQuestion(QStringLiteral("/home/u/Notes"));
        QCOMPARE(lost.message, QStringLiteral("Velt can't open your Notes Library"));
        QCOMPARE(lost.informativeText, QStringLiteral("It was at /home/u/Notes. It may have been moved or renamed. "
                                                      "Choose it again, or choose another folder."));
    }

    void cancellingTheChooserAsksAgain()
    {
        // Button 0 is Choose Folder…, 1 is Not Now. The first choice meets a cancelled chooser
        // (nullopt) and leads back to the question; the second gets a folder and ends the loop, so
        // two questions and two choosers are counted and the last answer is not used.
        QList<int> answers{0, 0, 1}; // choose, choose, then "Not Now"
        QList<std::optional<QString>> folders{std::nullopt, m_dir.path()};
        int asked = 0, chooserShown = 0;
        QString prompt;
        setDialogs({[&](const Question &) { ++asked; return answers.takeFirst(); },
                    [&](const QString &, const QString &p, const QString &) {
                        ++chooserShown;
                        prompt = p;
                        return folders.takeFirst();
                    },
                    {},
                    {}});
        QCOMPARE(chooseAtLaunch(std::nullopt, *m_prefs), std::optional<QString>(m_dir.path()));
        QCOMPARE(asked, 2);
        QCOMPARE(chooserShown, 2);
        QCOMPARE(prompt, QStringLiteral("Use This Folder"));
        QCOMPARE(m_prefs->string("libraryRoot"), std::optional<QString>(m_dir.path()));

        answers = {1};
        QCOMPARE(chooseAtLaunch(QStringLiteral("/x"), *m_prefs), std::nullopt);
    }

    void relaunchStartsANewInstanceOnTheFolder()
    {
        QString program;
        QStringList arguments;
        QList<Question> alerts;
        int exitStatus = -1;
        bool startWorks = true;
        setDialogs({[&](const Question &q) {
                        alerts << q;
                        return 0;
                    },
                    {},
                    [&](const QString &p, const QStringList &a) {
                        program = p;
                        arguments = a;
                        return startWorks;
                    },
                    [&](int status) { exitStatus = status; }});
        relaunch("/notes", *m_prefs, "/usr/bin/velt");
        QCOMPARE(program, QStringLiteral("/usr/bin/velt"));
        QCOMPARE(arguments, (QStringList{"--library", "/notes"}));
        QCOMPARE(exitStatus, 0);
        QVERIFY(alerts.isEmpty());

        startWorks = false;
        // -1 is put back so that the 0 below shows that exit was called in this run too: the old
        // instance ends even when the new one could not be started.
        exitStatus = -1;
        relaunch("/notes", *m_prefs, "/usr/bin/velt");
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first().message, QStringLiteral("Velt needs to open again"));
        QCOMPARE(exitStatus, 0);
    }
};

QTEST_GUILESS_MAIN(TestLibraryAccess)
#include "tst_libraryaccess.moc"
