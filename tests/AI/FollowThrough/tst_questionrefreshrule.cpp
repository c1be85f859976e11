// When a recorded call's questions are asked for again: the first substantial words, the other side's long
// finished run and the steady pace, never within 22 s of the last and never without a new line.
#include "AI/FollowThrough/QuestionRefreshRule.h"
#include "AI/Recording/SpokenLines.h"

#include <QtTest>

using Reason = QuestionRefreshRule::Reason;
// Both declarations let the test table's columns carry these types through QVariant; `addColumn`
// and `QFETCH` need them.
Q_DECLARE_METATYPE(QuestionRefreshRule)
Q_DECLARE_METATYPE(std::optional<Reason>)

namespace {

// Builds a rule as if a refresh had already happened: its time in seconds, the number of lines
// there were then, and the start of the other side's run already dealt with, if there is one.
QuestionRefreshRule refreshedAt(double at, qsizetype lines, std::optional<double> handled = std::nullopt)
{
    return QuestionRefreshRule{at, lines, handled};
}

// Two words, too few to trigger a first refresh; the lines that use it are there for their times.
const QString kShort = QStringLiteral("sounds good");
// Seven words, enough by itself for the first refresh.
const QString kSeven = QStringLiteral("what does the rollout plan look like");

} // namespace

class TestQuestionRefreshRule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theRuleAsksAgainOnlyAtItsMoments_data()
    {
        QTest::addColumn<QuestionRefreshRule>("rule");
        QTest::addColumn<QVector<SpokenLine>>("lines");
        QTest::addColumn<double>("now");
        QTest::addColumn<std::optional<Reason>>("reason");
        const std::optional<Reason> none;
        const QuestionRefreshRule fresh;
        // The longer line has four words and the two together six, so neither way of counting
        // reaches the seven that ask at once.
        const QVector<SpokenLine> shortLines{you(1, kShort), them(3, QStringLiteral("one two three four"))};

        QTest::newRow("no lines, late") << fresh << QVector<SpokenLine>() << 500.0 << none;
        // One line existed at the last refresh and there is still one, so even 490 seconds later
        // there is nothing new to ask about.
        QTest::newRow("no line since the last refresh")
            << refreshedAt(10, 1) << QVector<SpokenLine>{you(1, kSeven)} << 500.0 << none;
        QTest::newRow("seven words at once") << fresh << QVector<SpokenLine>{you(0.5, kSeven)} << 1.0
                                             << std::optional(Reason::firstWords);
        QTest::newRow("four words are not enough") << fresh << shortLines << 24.9 << none;
        QTest::newRow("steady pace from 25 s") << fresh << shortLines << 25.0 << std::optional(Reason::interval);
        // The run lasts from 2 to 12, ten seconds, and has been quiet for two at 14. It asks
        // although only two words were said and 25 s have not passed.
        QTest::newRow("a finished long run before the first refresh")
            << fresh << QVector<SpokenLine>{them(2, kShort, 12.0)} << 14.0 << std::optional(Reason::themRunEnded);

        // The other side's two lines form one run from 10 to 50. With the last refresh at 30, the
        // time 51.9 is 21.9 s later and 52.0 is exactly 22.
        const QVector<SpokenLine> longRun{you(1, kSeven), them(10, kShort), them(45, kShort, 50.0)};
        QTest::newRow("within 22 s of the last, even after a long run")
            << refreshedAt(30, 1) << longRun << 51.9 << none;
        QTest::newRow("22 s after the last, the run that ended since")
            << refreshedAt(30, 1) << longRun << 52.0 << std::optional(Reason::themRunEnded);
        // The run ended at 50, the moment of the refresh, so it is not new. At 72 the 22 s are
        // over, but the steady pace is not due until 75.
        QTest::newRow("a run that ended at the last refresh")
            << refreshedAt(50, 1) << QVector<SpokenLine>{you(1, kSeven), them(35, kShort, 50.0), you(60, kShort)}
            << 72.0 << none;

        // 22 s after the last refresh and not yet 25: only the run can ask.
        const QuestionRefreshRule early = refreshedAt(28, 1);
        const QVector<SpokenLine> nine{you(1, kSeven), them(40, kShort, 49.9)};
        const QVector<SpokenLine> ten{you(1, kSeven), them(40, kShort, 50.0)};
        QTest::newRow("a run of 9.9 s, quiet after") << early << nine << 52.0 << none;
        QTest::newRow("a run of 10 s, 1.9 s of quiet") << early << ten << 51.9 << none;
        QTest::newRow("a run of 10 s, 2 s of quiet") << early << ten << 52.0 << std::optional(Reason::themRunEnded);
        // The user's answer at 50.5 finishes the run at once, so 50.6 is enough without two
        // seconds of quiet. It is also 22.6 s after the refresh at 28.
        QTest::newRow("a run of 10 s the user answered")
            << early << (ten + QVector<SpokenLine>{you(50.5, kShort)}) << 50.6 << std::optional(Reason::themRunEnded);
        // The last line has no end, so its start at 50 closes the run: 40 to 50 is ten seconds,
        // with two of quiet at 52.
        QTest::newRow("a line without an end ends where it starts")
            << early << QVector<SpokenLine>{you(1, kSeven), them(40, kShort, 44.0), them(50, kShort)} << 52.0
            << std::optional(Reason::themRunEnded);
        // The user's line at 42 leaves the latest run at 43 to 44, one second long. The earlier
        // one, 30 to 41, does not ask any more; joined, they would have lasted 14 s.
        QTest::newRow("the user splits the other side's runs")
            << early << QVector<SpokenLine>{you(1, kSeven), them(30, kShort, 41.0), you(42, kShort), them(43, kShort, 44.0)}
            << 50.5 << none;

        // The handled value 40 is the start of the run in `ten`, so that run can't ask again. One
        // second later, at 53, the pace of 28 + 25 is reached.
        QTest::newRow("a handled run, before the pace") << refreshedAt(28, 1, 40) << ten << 52.0 << none;
        QTest::newRow("a handled run, at the pace")
            << refreshedAt(28, 1, 40) << ten << 53.0 << std::optional(Reason::interval);
    }
    void theRuleAsksAgainOnlyAtItsMoments()
    {
        QFETCH(QuestionRefreshRule, rule);
        QFETCH(QVector<SpokenLine>, lines);
        QFETCH(double, now);
        QFETCH(std::optional<Reason>, reason);
        QCOMPARE(rule.decide(now, lines), reason);
    }

    void aStartedRefreshCoversTheFinishedRunWhateverItsReason()
    {
        QuestionRefreshRule rule;
        // This run lasts just three seconds, too short to ask by itself, but the user's line has
        // finished it, so `started` still records it as handled.
        const QVector<SpokenLine> lines{them(2, kSeven, 5.0), you(6, kShort)};
        rule.started(6.5, lines);
        // The time of the refresh, two lines seen, and the handled run named by its start at 2.
        QCOMPARE(rule, refreshedAt(6.5, 2, 2));
        const QVector<SpokenLine> running{them(2, kSeven, 5.0), you(6, kShort), them(30, kShort, 31.0)};
        rule.started(31.5, running); // the run still goes on: the handled one stays
        QCOMPARE(rule, refreshedAt(31.5, 3, 2));
    }
};

// The rule takes its time and lines as arguments, so the tests need no application object or event
// loop.
QTEST_APPLESS_MAIN(TestQuestionRefreshRule)
#include "tst_questionrefreshrule.moc"
