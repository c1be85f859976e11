// The follow-up e-mail's text on its own: the reply's check and reading, the recipients, the failure sentence,
// the mailto address, the prompt and its next meeting, the company and the sheet's To field.
#include "AI/Backends/ClaudeFailure.h"
#include "AI/FollowThrough/FollowUpDrafter.h"

#include <QtTest>

namespace {

const QString kGoodReply = QStringLiteral("SUBJECT: Thanks for today\nBODY:\nHi all,\n\nDecisions:\n- Go ahead\n\n"
                                          "Action items:\n- Dana — send pricing (by Friday)\n\nNext meeting:\nTo be "
                                          "confirmed\n\nOpen questions:\n- Budget?\n\nBest regards");

FollowUpDraft mail(const QStringList &to, const QString &subject, const QString &body)
{
    return {QStringLiteral("d1"), QStringLiteral("p1"), to, subject, body, {}};
}

DetectedDate date(const QDateTime &start, const QString &line, bool allDay = false)
{
    DetectedDate d;
    d.text = line;
    d.start = start;
    d.timeZone = start.timeZone();
    d.allDay = allDay;
    d.line = line;
    return d;
}

const QDateTime kNow(QDate(2025, 3, 3), QTime(9, 0), Qt::UTC);

} // namespace

class TestFollowUpDraft : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theSystemPromptIsTheFixedFormOfTheReply()
    {
        const QString &text = FollowUpDrafter::systemPrompt();
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.size(), 19);
        QCOMPARE(text.size(), 600);
        for (const int empty : {5, 8, 11, 14, 17})
            QVERIFY(lines.at(empty).isEmpty());
        QVERIFY(lines.at(0).endsWith(QStringLiteral("say \"To be confirmed\" rather than guessing.")));
        QCOMPARE(lines.at(10), QStringLiteral("- <owner> — <item> (by <date>)"));
        QCOMPARE(lines.at(13), QStringLiteral("<date and time, or \"To be confirmed\">"));
        QCOMPARE(lines.at(18), QStringLiteral("<a short closing line and sign-off without a name>"));
    }

    void aReplysFormIsCheckedPieceByPiece_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("problem");
        QTest::newRow("right") << kGoodReply << QString();
        QTest::newRow("nothing of it")
            << QStringLiteral("Here is your email.")
            << QStringLiteral("it had no “SUBJECT:” line; it had no “BODY:”; it was missing “Decisions:”, "
                              "“Action items:”, “Next meeting:”, “Open questions:”");
        QTest::newRow("an empty subject line") << QString(kGoodReply).replace(QStringLiteral("SUBJECT: Thanks for today\n"), QStringLiteral("SUBJECT:   \n"))
                                               << QString();
        QTest::newRow("no subject at all") << QString(kGoodReply).remove(QStringLiteral("SUBJECT: Thanks for today\n"))
                                           << QStringLiteral("it had no “SUBJECT:” line");
        QTest::newRow("two labels missing, one in the wrong case")
            << QString(kGoodReply).replace(QStringLiteral("Decisions:"), QStringLiteral("decisions:")).remove(QStringLiteral("Open questions:"))
            << QStringLiteral("it was missing “Decisions:”, “Open questions:”");
        QTest::newRow("a label inside a line") << QString(kGoodReply).replace(QStringLiteral("\nNext meeting:"), QStringLiteral("\nOur Next meeting:"))
                                               << QStringLiteral("it was missing “Next meeting:”");
    }
    void aReplysFormIsCheckedPieceByPiece()
    {
        QFETCH(QString, reply);
        QFETCH(QString, problem);
        QCOMPARE(FollowUpDrafter::problem(reply).value_or(QString()), problem);
    }

    void aReplyGivesItsSubjectAndBody_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain") << QStringLiteral("SUBJECT: \tNext steps\t \nBODY:\n\n Hi,\nDecisions:\n- Go\n\n")
                               << true << QStringLiteral("Next steps") << QStringLiteral("Hi,\nDecisions:\n- Go");
        QTest::newRow("subject on the line below") << QStringLiteral("SUBJECT:\nRecap\nBODY: Hello") << true
                                                   << QStringLiteral("Recap") << QStringLiteral("Hello");
        QTest::newRow("nothing but white space after BODY") << QStringLiteral("SUBJECT: Recap\nBODY:  \n\n ") << false
                                                            << QString() << QString();
        QTest::newRow("no BODY") << QStringLiteral("SUBJECT: Recap\nHello") << false << QString() << QString();
        QTest::newRow("SUBJECT not at a line's start") << QStringLiteral("Re SUBJECT: Recap\nBODY: Hello") << false
                                                       << QString() << QString();
    }
    void aReplyGivesItsSubjectAndBody()
    {
        QFETCH(QString, reply);
        QFETCH(bool, read);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        const std::optional<FollowUpDrafter::Parsed> parsed = FollowUpDrafter::parse(reply);
        QCOMPARE(parsed.has_value(), read);
        if (parsed)
            QCOMPARE(*parsed, (FollowUpDrafter::Parsed{subject, body}));
    }

    void recipientsAreThePagesAddressesOnceAndTheNamesWithoutOne()
    {
        const QString text = QStringLiteral("Call with Dana Reyes\nAttendees: Dana Reyes, Ola\nmail Ola@Example.com, "
                                            "then dana+work@corp.co.uk; again ola@example.com");
        QStringList asked;
        const auto attendees = [&](const QString &line, const QString &body) {
            asked << line << body;
            return QStringList{QStringLiteral("ola@example.com"), QStringLiteral("Dana Reyes"), QStringLiteral("Ola")};
        };
        const FollowUpDrafter::Recipients found = FollowUpDrafter::recipients(text, attendees);
        QCOMPARE(found.emails, (QStringList{QStringLiteral("ola@example.com"), QStringLiteral("dana+work@corp.co.uk")}));
        QCOMPARE(found.names, (QStringList{QStringLiteral("Dana Reyes"), QStringLiteral("Ola")}));
        QCOMPARE(asked, (QStringList{QString(), text}));
    }

    void aFailureReadsAsTheDraftsSentence_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("unusable twice, named") << 0 << QStringLiteral("Claude")
                                               << QStringLiteral("Claude couldn't write a usable draft. Try again.");
        QTest::newRow("unusable twice, unnamed") << 0 << QString()
                                                 << QStringLiteral("The AI couldn't write a usable draft. Try again.");
        QTest::newRow("anything else") << 1 << QStringLiteral("Claude")
                                       << QStringLiteral("Velt sends nothing to Claude until you allow it.");
    }
    void aFailureReadsAsTheDraftsSentence()
    {
        QFETCH(int, failure);
        QFETCH(QString, name);
        QFETCH(QString, sentence);
        const ClaudeFailure thrown = failure == 0
                                         ? ClaudeFailure(ClaudeFailure::Other{QStringLiteral(
                                               "Claude's reply couldn't be used, even after asking again: it had no “BODY:”")})
                                         : ClaudeFailure(ClaudeFailure::Other{sentence});
        const auto error = std::make_exception_ptr(ClaudeFailureError(thrown, std::nullopt));
        QCOMPARE(FollowUpDrafter::failure(error, name.isEmpty() ? std::nullopt : std::optional(name)), sentence);
    }

    void theMailtoAddressEncodesWhatWouldSplitIt_data()
    {
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("url");
        QTest::newRow("two recipients, a plus kept")
            << QStringList{QStringLiteral("a+b@x.com"), QStringLiteral("c@y.org")} << QStringLiteral("Hi") << QStringLiteral("Yo")
            << QStringLiteral("mailto:a+b@x.com,c@y.org?subject=Hi&body=Yo");
        QTest::newRow("what ends or splits a query")
            << QStringList{QStringLiteral("a@x.com")} << QStringLiteral("Q & A #1? 100%, ok=yes+no")
            << QStringLiteral("a/b:c;d@e(f)!$'*~")
            << QStringLiteral("mailto:a@x.com?subject=Q%20%26%20A%20%231%3F%20100%25%2C%20ok%3Dyes%2Bno"
                              "&body=a/b:c;d@e(f)!$'*~");
        QTest::newRow("mixed line breaks and an em dash")
            << QStringList{} << QStringLiteral("Recap — Monday") << QStringLiteral("one\ntwo\r\nthree\n\nend")
            << QStringLiteral("mailto:?subject=Recap%20%E2%80%94%20Monday&body=one%0D%0Atwo%0D%0Athree%0D%0A%0D%0Aend");
        QTest::newRow("an address outside letters and digits")
            << QStringList{QStringLiteral("josé@x.com"), QStringLiteral("a b@x.com")} << QString() << QString()
            << QStringLiteral("mailto:jos%C3%A9@x.com,a%20b@x.com?subject=&body=");
    }
    void theMailtoAddressEncodesWhatWouldSplitIt()
    {
        QFETCH(QStringList, to);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, url);
        const std::optional<QUrl> made = FollowUpDrafter::mailtoURL(mail(to, subject, body));
        QVERIFY(made);
        QCOMPARE(made->toString(QUrl::FullyEncoded), url);
    }

    void thePromptCarriesTheNotesAdviceAndNextMeeting_data()
    {
        QTest::addColumn<int>("advice");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("cut");
        QTest::addColumn<QString>("prompt");
        const QString open = QStringLiteral("<follow-up-email page=\"Dana's 'Q1' call\" date=\"2025-02-28\">\n<notes>\n");
        QTest::newRow("no advice, no company, no meeting")
            << 0 << QString() << QString() << 12000
            << open + QStringLiteral("Notes é\u0301 here\n</notes>\n<next-meeting>To be confirmed</next-meeting>\n"
                                     "</follow-up-email>");
        QTest::newRow("every item done, no questions")
            << 1 << QStringLiteral("Acme \"West\"") << QStringLiteral("2025-03-10") << 12000
            << QStringLiteral("<follow-up-email page=\"Dana's 'Q1' call\" company=\"Acme 'West'\" date=\"2025-02-28\">\n"
                              "<notes>\nNotes é\u0301 here\n</notes>\n<action-items>\n\n</action-items>\n"
                              "<next-meeting>2025-03-10</next-meeting>\n</follow-up-email>");
        QTest::newRow("open items and questions, notes cut")
            << 2 << QString() << QString() << 7
            << open + QStringLiteral("Notes é\u0301\n</notes>\n<action-items>\n- Dana — Send pricing (Friday)\n"
                                     "- Book the room\n</action-items>\n<open-questions>\n- Budget?\n- Who signs?\n"
                                     "</open-questions>\n<next-meeting>To be confirmed</next-meeting>\n</follow-up-email>");
    }
    void thePromptCarriesTheNotesAdviceAndNextMeeting()
    {
        QFETCH(int, advice);
        QFETCH(QString, company);
        QFETCH(QString, next);
        QFETCH(int, cut);
        QFETCH(QString, prompt);
        FollowUpDrafter::PromptFacts facts;
        facts.title = QStringLiteral("Dana's \"Q1\" call");
        facts.created = QDateTime(QDate(2025, 2, 28), QTime(12, 0));
        facts.body = QStringLiteral("Notes é\u0301 here");
        facts.cut = cut;
        if (!company.isEmpty())
            facts.company = company;
        if (!next.isEmpty())
            facts.nextMeeting = next;
        if (advice > 0) {
            PageAdvice stored;
            ActionItem done{.text = QStringLiteral("Old"), .done = true};
            stored.actionItems = {done, done};
            if (advice == 2) {
                stored.actionItems = {ActionItem{.text = QStringLiteral("Send pricing"), .owner = QStringLiteral(" Dana "),
                                                 .due = QStringLiteral("(Friday)")},
                                      done,
                                      ActionItem{.text = QStringLiteral("Book the room"), .owner = QStringLiteral("tbd"),
                                                 .due = QStringLiteral("none")}};
                stored.questions = {QStringLiteral("Budget?"), QStringLiteral("Who signs?")};
            }
            facts.advice = stored;
        }
        QCOMPARE(FollowUpDrafter::prompt(facts), prompt);
    }

    void theNextMeetingIsTheFirstFutureDateOnAMeetingLine_data()
    {
        QTest::addColumn<QList<DetectedDate>>("dates");
        QTest::addColumn<QString>("next");
        const QDateTime friday(QDate(2025, 3, 7), QTime(15, 30), QTimeZone("America/New_York"));
        QTest::newRow("a demo line") << QList<DetectedDate>{date(friday, QStringLiteral("Send the deck Friday 3:30pm")),
                                                            date(friday, QStringLiteral("Product DEMO Friday 3:30pm"))}
                                     << QStringLiteral("Friday, March 7 at 3:30 PM EST");
        QTest::newRow("no meeting word") << QList<DetectedDate>{date(friday, QStringLiteral("Demonstrate Friday"))}
                                         << QString();
        QTest::newRow("a past meeting") << QList<DetectedDate>{date(kNow.addDays(-1), QStringLiteral("Call yesterday"))}
                                        << QString();
        QTest::newRow("all day") << QList<DetectedDate>{date(QDateTime(QDate(2025, 3, 10), QTime(9, 0)),
                                                             QStringLiteral("Check-in on March 10"), true)}
                                 << QStringLiteral("2025-03-10");
    }
    void theNextMeetingIsTheFirstFutureDateOnAMeetingLine()
    {
        QFETCH(QList<DetectedDate>, dates);
        QFETCH(QString, next);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(FollowUpDrafter::nextMeeting(dates, kNow).value_or(QString()), next);
    }

    void aSectionNamesTheCompanyUnlessItIsGeneric_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("company");
        QTest::newRow("a company") << QStringLiteral(" Acme ") << QStringLiteral("Acme");
        QTest::newRow("Inbox") << QStringLiteral("Inbox") << QString();
        QTest::newRow("Quick Notes with spaces") << QStringLiteral("  Quick Notes ") << QString();
        QTest::newRow("empty") << QStringLiteral("  ") << QString();
    }
    void aSectionNamesTheCompanyUnlessItIsGeneric()
    {
        QFETCH(QString, title);
        QFETCH(QString, company);
        QCOMPARE(FollowUpDrafter::company(title).value_or(QString()), company);
    }

    void theToFieldSplitsAtCommasAndSemicolons()
    {
        QCOMPARE(FollowUpDrafter::splitRecipients(QStringLiteral("a@x.com;b@y.com , \tc@z.com,,")),
                 (QStringList{QStringLiteral("a@x.com"), QStringLiteral("b@y.com"), QStringLiteral("c@z.com")}));
    }

    void aCopyIsTheSubjectLineABlankLineAndTheBody()
    {
        QCOMPARE(FollowUpDrafter::clipboardText(QString(), QStringLiteral("Hi")), QStringLiteral("Subject: \n\nHi"));
    }
};

QTEST_GUILESS_MAIN(TestFollowUpDraft)
#include "tst_followupdraft.moc"
