// A follow-up draft handed to a real mail program: xdg-email, on a machine with no desktop, gives the mailto
// address to the program named by MAILER, here mutt, whose sending program is a script that keeps the message;
// Python's e-mail package then reads back what the user would have sent.
#include "AI/FollowThrough/FollowUpDrafter.h"
#include "AI/Proactive/ProactiveRig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void writeFile(const QString &path, const QByteArray &text, bool program = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("a file of the mail setup could not be written");
    file.write(text);
    file.close();
    if (program)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The one desktop-free road through xdg-email: no desktop to ask, no session bus, no display, MAILER set; the
// home folder, mutt's settings and its sending program are the test's own.
struct MailSetup {
    QTemporaryDir home;
    QString captured = home.filePath(QStringLiteral("captured.eml"));

    MailSetup()
    {
        const QString capture = home.filePath(QStringLiteral("capture"));
        writeFile(capture, "#!/bin/sh\ncat > '" + QFile::encodeName(captured) + "'\n", true);
        const QString muttrc = home.filePath(QStringLiteral("muttrc"));
        writeFile(muttrc, "set sendmail=\"" + QFile::encodeName(capture) + "\"\nset from=\"me@example.org\"\n"
                          "set use_from=yes\nset charset=\"utf-8\"\nset send_charset=\"utf-8\"\nset record=\"\"\n");
        for (const char *name : {"XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "DESKTOP_SESSION", "DESKTOP",
                                 "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "BROWSER", "MAIL", "EMAIL"})
            qunsetenv(name);
        qputenv("HOME", QFile::encodeName(home.path()));
        // No hook script of the machine's on the way, and the programs of the system's own folders.
        qputenv("PATH", "/usr/bin:/bin");
        // xdg-email splits MAILER at colons: the settings' path must hold none.
        qputenv("MAILER", "mutt -n -F " + QFile::encodeName(muttrc));
    }
};

// What Python's e-mail package reads of a message file: its recipients, subject and body.
QJsonObject readBack(const QString &file)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import email, email.policy, json, sys\n"
                                 "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
                                 "print(json.dumps({'to': [a.addr_spec for a in m['To'].addresses],"
                                 " 'subject': str(m['Subject']), 'body': m.get_content()}))"),
                  file});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        qWarning("%s", python.readAllStandardError().constData());
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

class TestFollowUpMail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aRealMailProgramReceivesTheDraftAsWritten()
    {
        for (const char *program : {"xdg-email", "mutt", "python3"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(program), {QStringLiteral("/usr/bin")}).isEmpty(),
                     program);
        MailSetup mail;
        ProactiveRig rig({.page = QStringLiteral("Notes"), .clean = QStringLiteral("{}"), .advice = QStringLiteral("{}")});
        FollowUpDrafter drafter(rig.m.model, *rig.claude, *rig.engine);
        const FollowUpDraft draft{QStringLiteral("d1"),
                                  QStringLiteral("p1"),
                                  {QStringLiteral("dana@acme.com"), QStringLiteral("ola+deals@corp.co.uk")},
                                  QStringLiteral("Q&A #2? 100% agreed, next steps — Friday"),
                                  QStringLiteral("Hi Dana & Ola,\r\nDecisions: #1? yes, 50% now\nAction items:\r\n\r\n"
                                                 "- Ola — contract, by Friday\nBest"),
                                  {}};
        drafter.setDraft(draft);
        drafter.openInMail(draft);
        QTRY_VERIFY_WITH_TIMEOUT(!drafter.isHandingOver(), 30000);
        QCOMPARE(drafter.handOverProblem(), std::nullopt);
        QVERIFY(!drafter.draft());
        QVERIFY(QFile::exists(mail.captured));

        const QJsonObject sent = readBack(mail.captured);
        QCOMPARE(sent.value(QStringLiteral("to")).toArray(),
                 QJsonArray({QStringLiteral("dana@acme.com"), QStringLiteral("ola+deals@corp.co.uk")}));
        QCOMPARE(sent.value(QStringLiteral("subject")).toString(), draft.subject);
        QString body = sent.value(QStringLiteral("body")).toString();
        // The message's own end of line after the last one is the transport's, not the draft's.
        if (body.endsWith(u'\n'))
            body.chop(1);
        QCOMPARE(body, QString(draft.body).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
};

QTEST_MAIN(TestFollowUpMail)
#include "tst_followupmail.moc"
