/*
 * Takes a FeedbackCard from its answers to a posted body, a copy kept in the outbox or a mail. Rig
 * joins a scripted service and an outbox with a recorder for mails; a test makes a card from it,
 * fills it in, sends, and compares the card's state with what the service and the outbox hold.
 * Sending and mailing are tracked apart, in state() and mailState(), and a mail counts as taken
 * only when the test calls the stored answer. The rig must outlive its cards, as their callbacks
 * point into it.
 */
#include "App/Feedback/FeedbackCard.h"
#include "App/Feedback/FeedbackOutbox.h"
#include "Support/FailingCalls.h"
#include "Support/ScriptedFeedbackService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using Result = FeedbackSender::Result;

namespace {

const QString kHome = QStringLiteral("/home/ann");
// Lies inside the home folder, so a path to a note matches both; the tests expect the marker for
// the library.
const QString kLibrary = QStringLiteral("/home/ann/Notes");

// The mails handed over, beside the outbox.
struct Rig : OutboxRig {
    using OutboxRig::OutboxRig;

    // Passing nullopt stands for no AI connection: the posted body then has no provider, and the
    // mail says "none connected".
    std::shared_ptr<FeedbackCard> card(std::optional<QString> provider = QStringLiteral("Claude"))
    {
        return FeedbackCard::make({
            .outbox = &outbox,
            .library = [] { return kLibrary; },
            .provider = std::move(provider),
            .mail = {.findProgram = [](const QString &) { return QStringLiteral("/usr/bin/xdg-email"); },
                     .start =
                         [this](const QString &, const QStringList &arguments, QObject *,
                                std::function<void(bool)> ended) {
                             mails.append(arguments);
                             answer = std::move(ended);
                         }},
            .home = kHome,
        });
    }
    // Needs at least one finished post, because last() may not be called on an empty list.
    QJsonObject lastPosted() const { return QJsonDocument::fromJson(service.posted().last()).object(); }

    QList<QStringList> mails;
    // Tells the card whether the last mail was taken.
    std::function<void(bool taken)> answer;
};

void sendAndWait(FeedbackCard &card)
{
    // Runs the event loop until the outcome is in; the card goes into Sending before send()
    // returns, so the wait can't pass too early.
    card.send();
    QTRY_VERIFY(!card.state().is<ReportSendState::Sending>());
}

} // namespace

class TestFeedbackCard : public QObject {
    Q_OBJECT
private slots:
    void theBodyCarriesOnlyWhatWasAnswered_data()
    {
        QTest::addColumn<int>("rating");
        QTest::addColumn<int>("bug"); // -1 unanswered
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("aiReady");
        QTest::addColumn<QJsonObject>("answers");
        // Questions left open are absent from the body, not sent as empty values. The rating
        // travels as a string.
        QTest::newRow("a rating alone") << 2 << -1 << QString() << true
                                        << QJsonObject{{"rating", "2"}, {"provider", "Claude"}};
        // A message of nothing but spaces and line breaks counts as unanswered, whereas an
        // answered "no" is sent.
        QTest::newRow("blank message, no AI") << 4 << 0 << QStringLiteral("  \n \n") << false
                                              << QJsonObject{{"rating", "4"}, {"has_bug", "no"}};
        // Everything from the library path to the end of the line goes, so one marker also covers
        // the second path and the token. The blank space around the message is trimmed.
        QTest::newRow("message scrubbed of the library, home and a key")
            << 1 << 1 << QStringLiteral("\n see /home/ann/Notes/Work/Plan.md and /home/ann/x.txt, token=abcdef123 \n")
            << true
            << QJsonObject{{"rating", "1"},
                           {"has_bug", "yes"},
                           {"message", "see [notes folder]/[removed]"},
                           {"provider", "Claude"}};
    }
    void theBodyCarriesOnlyWhatWasAnswered()
    {
        QFETCH(int, rating);
        QFETCH(int, bug);
        QFETCH(QString, message);
        QFETCH(bool, aiReady);
        QFETCH(QJsonObject, answers);
        Rig rig;
        auto card = rig.card(aiReady ? std::optional(QStringLiteral("Claude")) : std::nullopt);
        card->setRating(rating);
        if (bug >= 0)
            card->setHasBug(bug == 1);
        card->setMessage(message);
        sendAndWait(*card);
        // take() removes each field as it is checked, so the last comparison sees only the answers
        // and fails on any field that isn't expected.
        QJsonObject posted = rig.lastPosted();
        QCOMPARE(posted.take(QStringLiteral("type")).toString(), QStringLiteral("feedback"));
        // These values depend on the build and the machine, so only their type is checked.
        for (const char *fact : {"app_version", "build", "macos_version"})
            QVERIFY(posted.take(QLatin1String(fact)).isString());
        // Dropped unchecked, so the test passes whether or not a commit is in the body.
        posted.remove(QStringLiteral("commit"));
        QCOMPARE(posted, answers);
    }

    void aSendEndsInTheStateItsOutcomeMeans_data()
    {
        QTest::addColumn<Result>("reply");
        // The errno that opening a file fails with while the outcome is handled; 0 lets it
        // succeed.
        QTest::addColumn<int>("keepError");
        QTest::addColumn<ReportSendState>("state");
        QTest::addColumn<int>("queued");
        const auto down = [](const char *sentence) { return ReportSendState{ReportSendState::TurnedDown{sentence}}; };
        QTest::newRow("sent") << kSent << 0 << ReportSendState{ReportSendState::Sent{}} << 0;
        QTest::newRow("not sent, kept") << kNotSent << 0 << ReportSendState{ReportSendState::Kept{}} << 1;
        QTest::newRow("too large") << Result{Result::Rejected{"too_large", {}}} << 0
                                   << down("It's too long to send this way.") << 0;
        QTest::newRow("refused") << Result{Result::Rejected{"invalid", "rating"}} << 0
                                 << down("Velt's feedback service couldn't accept it.") << 0;
        QTest::newRow("not sent, and the disk is full")
            << kNotSent << ENOSPC << down("Velt couldn't send it or save it for later. Send it by email instead.") << 0;
    }
    void aSendEndsInTheStateItsOutcomeMeans()
    {
        QFETCH(Result, reply);
        QFETCH(int, keepError);
        QFETCH(ReportSendState, state);
        QFETCH(int, queued);
        Rig rig({reply});
        FailingCalls failing;
        failing.openError = keepError;
        // Puts the failing calls in force until the end of the test. It is declared after them, so
        // it goes before they do.
        FileOps::ScopedCalls scoped(failing);
        auto card = rig.card();
        QVERIFY(!card->canSend());
        // Without a rating send() does nothing at all, which the empty list of posts confirms.
        card->send();
        QCOMPARE(rig.service.posted().size(), 0);
        card->setRating(3);
        QVERIFY(card->canSend());
        card->send();
        QVERIFY(card->state().is<ReportSendState::Sending>());
        QVERIFY(!card->canSend());
        QTRY_VERIFY(!card->state().is<ReportSendState::Sending>());
        QCOMPARE(card->state(), state);
        QCOMPARE(rig.outbox.queued().size(), queued);
        // After every outcome except Sent the user may try again.
        QCOMPARE(card->canSend(), !state.is<ReportSendState::Sent>());
    }

    void closingTheSheetWhileItSendsLosesNothing()
    {
        Rig rig({kNotSent});
        // Holds back the service's reply, so the send is sure to be under way when the card is let
        // go.
        rig.service.closeGate();
        auto card = rig.card();
        card->setRating(2);
        card->setMessage(QStringLiteral("it froze"));
        card->send();
        const std::weak_ptr<FeedbackCard> left = card;
        card.reset(); // the sheet closed
        // The test has dropped its only reference, so the send under way must be what keeps the
        // card alive. Without that, the failed report would have nobody to put it in the outbox.
        QVERIFY(!left.expired());
        rig.service.openGate();
        QTRY_COMPARE(rig.outbox.queued().size(), 1);
        // The card must be freed once the outcome is handled, or each closed sheet would leave one
        // behind.
        QTRY_VERIFY(left.expired());
        QFile kept(rig.outbox.queued().first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(kept.readAll()).object().value("message").toString(), QStringLiteral("it froze"));
    }

    void emailInsteadMailsTheAnswersAndTakesTheKeptCopyBackOnceAMailAppTookThem()
    {
        Rig rig({kNotSent});
        auto card = rig.card();
        card->setRating(3);
        card->setHasBug(true);
        card->setMessage(QStringLiteral("Slow in /home/ann/Notes/a.md"));
        sendAndWait(*card);
        QCOMPARE(rig.outbox.queued().size(), 1);
        QSignalSpy mailed(card.get(), &FeedbackCard::mailed);

        // No mail app took it: nothing is lost, and the card says so.
        card->emailInstead();
        QCOMPARE(card->mailState(), Feedback::MailHandOffState::waiting);
        card->emailInstead(); // nothing while one waits
        QCOMPARE(rig.mails.size(), 1);
        // Clears the stored answer before calling it, so the next emailInstead() has to supply a
        // new one.
        std::exchange(rig.answer, {})(false);
        QCOMPARE(card->mailState(), Feedback::MailHandOffState::notTaken);
        QCOMPARE(rig.outbox.queued().size(), 1);
        QCOMPARE(mailed.count(), 0);

        card->emailInstead();
        std::exchange(rig.answer, {})(true);
        // A mail that was taken puts the hand-off back to none, ready for another, and withdraws
        // the copy from the outbox.
        QCOMPARE(card->mailState(), Feedback::MailHandOffState::none);
        QCOMPARE(rig.outbox.queued(), QStringList());
        QCOMPARE(mailed.count(), 1);
        QCOMPARE(rig.mails.size(), 2);
        const QStringList mail = rig.mails.first();
        QCOMPARE(mail.value(mail.indexOf("--subject") + 1), QStringLiteral("Velt feedback"));
        const QString body = mail.value(mail.indexOf("--body") + 1);
        // The mail goes through the same scrub as a post: the note's path is gone here too.
        QVERIFY2(body.startsWith("Hello Velt team,\n\nHow easy is Velt to use? 3 (Good)\nFound a bug? Yes\n\n"
                                 "Slow in [notes folder]/[removed]\n\n\n"),
                 qPrintable(body));
        QVERIFY(body.endsWith("\nAI connection: Claude"));
        // Only the hand-off changed: the outcome of the earlier send still stands, though its kept
        // copy has been withdrawn.
        QVERIFY(card->state().is<ReportSendState::Kept>());
    }

    void emailInsteadWithNothingAnsweredNamesNoAI()
    {
        Rig rig;
        auto card = rig.card(std::nullopt);
        // Works without a rating, unlike send(). The unanswered questions leave only blank lines
        // before the device details.
        card->emailInstead();
        // value(0) gives an empty list if no mail was recorded, so the checks below fail instead
        // of the test crashing.
        const QStringList mail = rig.mails.value(0);
        const QString body = mail.value(mail.indexOf("--body") + 1);
        QVERIFY(body.startsWith("Hello Velt team,\n\n\n\n\n— About this device —"));
        QVERIFY(body.endsWith("\nAI connection: none connected"));
    }
};

// Needs only a core application: its event loop serves the waits above, and no display is
// required.
QTEST_GUILESS_MAIN(TestFeedbackCard)
#include "tst_feedbackcard.moc"
