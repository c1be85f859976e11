/*
 * Checks how MeetingNotifier passes on an answer, made of a key and whether to record, and what
 * the fake notifier keeps. An answer goes straight to a live receiver. Without one it waits in a
 * single place, where a later answer replaces it, until setReceiver hands it over and clears it.
 * The last test drives the fake alone and involves no receiver.
 */
#include "Calendar/FakeMeetingNotifier.h"

#include <QtTest>

namespace {
// The fake never answers by itself; here it answers as a desktop notifier does, through the shared road.
class AnsweringNotifier : public FakeMeetingNotifier {
public:
    void answer(const QString &key, bool record) { deliver(key, record); }
};

using Answers = QList<MeetingNotifier::Waiting>;
} // namespace

class TestMeetingNotifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersBeforeAReceiverWaitAndTheLastIsHandedOverOnce()
    {
        AnsweringNotifier notifier;
        notifier.answer("a|1", true);
        notifier.answer("b|2", false);
        // There is room for one answer, so b|2 has pushed out a|1.
        QCOMPARE(notifier.waiting(), std::optional(MeetingNotifier::Waiting{"b|2", false}));

        QObject receiver;
        Answers answers;
        notifier.setReceiver(&receiver, [&](const QString &key, bool record) { answers.append({key, record}); });
        // The waiting answer is delivered inside setReceiver itself; no event loop turns in
        // between.
        QCOMPARE(answers, (Answers{{"b|2", false}}));
        QCOMPARE(notifier.waiting(), std::nullopt);

        // Set again, nothing waits; answers now go straight through.
        notifier.setReceiver(&receiver, [&](const QString &key, bool record) { answers.append({key, record}); });
        notifier.answer("c|3", true);
        QCOMPARE(answers, (Answers{{"b|2", false}, {"c|3", true}}));
        QCOMPARE(notifier.waiting(), std::nullopt);
    }

    void aReceiverThatIsGoneTakesNothingAndTheAnswerWaits()
    {
        AnsweringNotifier notifier;
        Answers answers;
        {
            // The receiver dies at the end of this block, but the list its function writes to
            // lives on. An empty list therefore shows that the notifier noticed the loss and did
            // not call the function.
            QObject receiver;
            notifier.setReceiver(&receiver, [&](const QString &key, bool record) { answers.append({key, record}); });
        }
        notifier.answer("a|1", true);
        QVERIFY(answers.isEmpty());
        QCOMPARE(notifier.waiting(), std::optional(MeetingNotifier::Waiting{"a|1", true}));

        // A null receiver counts as none, even with a function beside it: nothing is called and
        // the answer stays.
        notifier.setReceiver(nullptr, [&](const QString &key, bool record) { answers.append({key, record}); });
        QVERIFY(answers.isEmpty());
        QVERIFY(notifier.waiting());
    }

    void theFakeKeepsWhatItWasToldAndCountsTheQuestions()
    {
        FakeMeetingNotifier notifier;
        notifier.allow = true;
        QCOMPARE(notifier.isAuthorized().result(), true);
        QCOMPARE(notifier.asked, 0);
        QCOMPARE(notifier.authorize().result(), true);
        QCOMPARE(notifier.asked, 1);

        notifier.notify("“Sync” is starting. Record it?", "With Ann", "e|1");
        notifier.notify("“Sync 2” is starting. Record it?", "With Bo", "e|1");
        notifier.notify("“Plan” is starting. Record it?", "With Cy", "f|2");
        // The second offer under e|1 replaced the first, since offers are kept by key.
        QCOMPARE(notifier.shown.value("e|1"), (FakeMeetingNotifier::Offer{"“Sync 2” is starting. Record it?", "With Bo"}));
        // Withdrawing an unknown key does nothing and leaves the other offers alone.
        notifier.withdraw("never shown");
        notifier.withdraw("e|1");
        QCOMPARE(notifier.shown.keys(), QStringList{"f|2"});
        QVERIFY(notifier.withdrawAll().isFinished());
        QVERIFY(notifier.shown.isEmpty());

        notifier.active = true;
        notifier.requestAttention();
        notifier.active = false;
        notifier.requestAttention();
        // Of the two requests only the one made while active was false is counted.
        QCOMPARE(notifier.attention, 1);
    }
};

QTEST_GUILESS_MAIN(TestMeetingNotifier)
#include "tst_meetingnotifier.moc"
