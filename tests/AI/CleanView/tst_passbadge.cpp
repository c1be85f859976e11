// The page header's pass line: which of its rules wins for the open page, its words with "Velt" standing in
// for an AI the service cannot name, its colour, and the shared sentences about a pass.
#include "AI/CleanView/PassBadge.h"

#include <QtTest>

using Urgency = PassBadge::Urgency;

Q_DECLARE_METATYPE(PassBadge::Inputs)
Q_DECLARE_METATYPE(PassBadge::Urgency)

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);

PassBadge::Inputs inputs(const EngineState &state, std::optional<QString> statePage = QStringLiteral("p1"),
                         Proactivity proactivity = Proactivity::active, std::optional<QString> name = QStringLiteral("Claude"))
{
    return {.pageID = QStringLiteral("p1"), .statusName = std::move(name), .isPrivate = false, .state = state,
            .statePage = std::move(statePage), .proactivity = proactivity, .progressLine = std::nullopt, .now = kNow};
}

} // namespace

class TestPassBadge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void theFirstRuleThatHoldsGivesTheLine_data()
    {
        QTest::addColumn<PassBadge::Inputs>("in");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Urgency>("urgency");

        PassBadge::Inputs privatePage = inputs(EngineState::working(QStringLiteral("p1")));
        privatePage.isPrivate = true;
        QTest::newRow("a never-sent notebook, whatever the engine does") << privatePage << "Claude off (private)" << Urgency::quiet;
        QTest::newRow("busy") << inputs(EngineState::paused("Claude is busy right now.")) << "Claude busy" << Urgency::attention;
        QTest::newRow("down") << inputs(EngineState::paused("The AI is down for a moment.")) << "Claude down for a moment"
                              << Urgency::attention;
        QTest::newRow("limit, while another page is open")
            << inputs(EngineState::paused("You reached the daily limit."), QStringLiteral("p2")) << "Claude paused (limit)"
            << Urgency::attention;
        QTest::newRow("the words are looked for in order and case-sensitively")
            << inputs(EngineState::paused("Busy with the limit")) << "Claude paused (limit)" << Urgency::attention;
        QTest::newRow("another pause") << inputs(EngineState::paused("Paused until 3 pm.")) << "Claude is paused"
                                       << Urgency::attention;
        QTest::newRow("failed here") << inputs(EngineState::failed("No answer.")) << "Claude: retry" << Urgency::attention;
        QTest::newRow("failed with no state page") << inputs(EngineState::failed("No answer."), std::nullopt)
                                                   << "Claude: retry" << Urgency::attention;
        QTest::newRow("failed for another page") << inputs(EngineState::failed("No answer."), QStringLiteral("p2"))
                                                 << "Claude · Active" << Urgency::quiet;
        PassBadge::Inputs progress = inputs(EngineState::working(QStringLiteral("p1")));
        progress.progressLine = QStringLiteral("Cleaning up 2 sections");
        QTest::newRow("working here, with progress") << progress << "Cleaning up 2 sections" << Urgency::working;
        QTest::newRow("working here, no progress") << inputs(EngineState::working(QStringLiteral("p1")))
                                                   << "Claude reading…" << Urgency::working;
        QTest::newRow("working here, no name")
            << inputs(EngineState::working(QStringLiteral("p1")), QStringLiteral("p1"), Proactivity::active, std::nullopt)
            << "Velt is reading…" << Urgency::working;
        QTest::newRow("working on another page shows the proactivity, not the progress")
            << inputs(EngineState::working(QStringLiteral("p2")), QStringLiteral("p2"), Proactivity::quiet)
            << "Claude · Quiet" << Urgency::quiet;
        QTest::newRow("waiting after typing") << inputs(EngineState::waiting(PassTrigger::typingPause))
                                              << "Claude after pause" << Urgency::quiet;
        QTest::newRow("waiting for a paragraph end") << inputs(EngineState::waiting(PassTrigger::paragraphEnd))
                                                     << "Claude soon" << Urgency::quiet;
        QTest::newRow("waiting after typing while quiet")
            << inputs(EngineState::waiting(PassTrigger::typingPause), QStringLiteral("p1"), Proactivity::quiet)
            << "Claude · Quiet" << Urgency::quiet;
        QTest::newRow("updated") << inputs(EngineState::updated(kNow.addSecs(-120))) << "Claude · 2 minutes ago"
                                 << Urgency::quiet;
        QTest::newRow("updated, another page") << inputs(EngineState::updated(kNow.addSecs(-120)), QStringLiteral("p2"),
                                                         Proactivity::off)
                                               << "Claude · Off" << Urgency::quiet;
        QTest::newRow("idle without a name")
            << inputs(EngineState::idle(), std::nullopt, Proactivity::active, std::nullopt) << "Velt · Active"
            << Urgency::quiet;
        QTest::newRow("paused without a name")
            << inputs(EngineState::paused("limit"), std::nullopt, Proactivity::active, std::nullopt)
            << "Velt paused (limit)" << Urgency::attention;
    }
    void theFirstRuleThatHoldsGivesTheLine()
    {
        QFETCH(PassBadge::Inputs, in);
        QFETCH(QString, text);
        QFETCH(Urgency, urgency);
        QCOMPARE(PassBadge::line(in), (PassBadge::Line{text, urgency}));
    }

    void theUrgencyPicksThePalettesColourOrOrange()
    {
        ThemePalette palette;
        palette.secondary = 0x888888;
        palette.ai = 0x7C5CFF;
        QCOMPARE(PassBadge::colour(Urgency::quiet, palette), RGBColor(0x888888));
        QCOMPARE(PassBadge::colour(Urgency::working, palette), RGBColor(0x7C5CFF));
        QCOMPARE(PassBadge::colour(Urgency::attention, palette), PassBadge::orange);
    }

    void theSharedSentencesNameTheAIOrStandInForIt()
    {
        const QString name = QStringLiteral("Claude");
        QCOMPARE(PassBadge::runNowHelp(name), "Run a pass with Claude now (Ctrl+Alt+P)");
        QCOMPARE(PassBadge::runNowHelp(std::nullopt), "Run a pass now (Ctrl+Alt+P)");
        QCOMPARE(PassBadge::tooLong(name),
                 "This note is longer than Claude can read at once on this device, so its end may be left out.");
        QCOMPARE(PassBadge::tooLong(std::nullopt),
                 "This note is longer than your AI can read at once on this device, so its end may be left out.");
        QVERIFY(PassBadge::emptyAdvice(name).startsWith("After you pause, finish a paragraph or leave the page, Claude reads"));
        QCOMPARE(PassBadge::emptyAdvice(std::nullopt),
                 "After you pause, finish a paragraph or leave the page, Velt reads what changed and shows what this note "
                 "is about, its checklist, gaps, action items and four questions to ask. Your notes are never changed "
                 "without you.");
    }
};

QTEST_GUILESS_MAIN(TestPassBadge)
#include "tst_passbadge.moc"
