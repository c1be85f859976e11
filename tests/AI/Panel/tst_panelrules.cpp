#include "AI/CleanView/PageModeMenuModel.h"
#include "AI/Panel/FeedRules.h"
#include "AI/Panel/PanelRules.h"
#include "AI/Proactive/AdviceItemsFixture.h"
#include "AI/Backends/ClaudeFailure.h"
#include "Platform/Prefs.h"

#include <QTemporaryDir>
#include <QtTest>

using Block = FeedRules::Block;
Q_DECLARE_METATYPE(PanelRules::Body)
Q_DECLARE_METATYPE(PanelRules::Tab)
Q_DECLARE_METATYPE(FeedRules::CheckState)

namespace {
ChecklistItem check(const QString &name, bool present, const std::optional<QString> &state)
{
    return ChecklistItem{name, present, std::nullopt, state};
}
} // namespace

class TestPanelRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theBodyIsTheConnectCardUntilTheAIIsReadyThenTheLockOnAPrivatePage_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("openPagePrivate");
        QTest::addColumn<PanelRules::Body>("body");
        QTest::newRow("not ready, private page: connect, not the lock") << false << true << PanelRules::Body::connect;
        QTest::newRow("not ready") << false << false << PanelRules::Body::connect;
        QTest::newRow("ready, private page") << true << true << PanelRules::Body::locked;
        QTest::newRow("ready, no page or a sent one") << true << false << PanelRules::Body::tabs;
    }
    void theBodyIsTheConnectCardUntilTheAIIsReadyThenTheLockOnAPrivatePage()
    {
        QFETCH(bool, ready);
        QFETCH(bool, openPagePrivate);
        QFETCH(PanelRules::Body, body);
        QCOMPARE(PanelRules::body(ready, openPagePrivate), body);
    }

    void theStoredTabSurvivesAndAnUnknownWordFallsBackToAdvice_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<PanelRules::Tab>("tab");
        QTest::newRow("missing") << QVariant() << PanelRules::Tab::advice;
        QTest::newRow("library") << QVariant("library") << PanelRules::Tab::library;
        QTest::newRow("advice") << QVariant("advice") << PanelRules::Tab::advice;
        QTest::newRow("a word that names no tab") << QVariant("chat") << PanelRules::Tab::advice;
        QTest::newRow("not a text") << QVariant(3) << PanelRules::Tab::advice;
    }
    void theStoredTabSurvivesAndAnUnknownWordFallsBackToAdvice()
    {
        QFETCH(QVariant, stored);
        QFETCH(PanelRules::Tab, tab);
        QTemporaryDir dir;
        Prefs prefs(dir.filePath("settings.json"));
        if (stored.isValid())
            prefs.set("claudePanelTab", stored);
        QCOMPARE(PanelRules::storedTab(prefs), tab);
        PanelRules::storeTab(prefs, PanelRules::Tab::library);
        prefs.flush();
        QCOMPARE(PanelRules::storedTab(Prefs(dir.filePath("settings.json"))), PanelRules::Tab::library);
    }

    void theCheckItemNamesTheAIOrSaysAI()
    {
        QCOMPARE(PanelRules::checkAgainTitle(QString("Ollama")), "Check Ollama Again");
        QCOMPARE(PanelRules::checkAgainTitle(std::nullopt), "Check AI Again");
        QCOMPARE(PanelRules::tabs(), (QList{PanelRules::Tab::advice, PanelRules::Tab::library}));
        QCOMPARE(PanelRules::title(PanelRules::Tab::library), "Ask Notes");
    }

    void theFeedShowsOnlyTheBlocksThatAreDueInTheirOrder()
    {
        QCOMPARE(FeedRules::blocks({}), (QList{Block::header, Block::emptyAdvice}));
        FeedRules::Facts all;
        all.proactivityOff = all.callQuestions = all.working = all.failedHere = all.adviceNote = true;
        all.recordingResults = all.followUp = all.shareRecap = true;
        all.methodologyOffer = all.longNote = all.hasAdvice = all.research = all.links = true;
        QCOMPARE(FeedRules::blocks(all),
                 (QList{Block::header, Block::proactivityNotice, Block::followUp, Block::shareRecap, Block::recordingResults, Block::callQuestions,
                        Block::working, Block::failure, Block::adviceNote, Block::methodologyOffer, Block::longNote,
                        Block::advice, Block::research, Block::links}));
        FeedRules::Facts linksOnly;
        linksOnly.links = true;
        QCOMPARE(FeedRules::blocks(linksOnly), (QList{Block::header, Block::emptyAdvice, Block::links}));
    }

    void theProactivityNoticeNamesTheNotebookOnlyWhenTheNotebookTurnsTheAIOff_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<bool>("notebook");
        QTest::newRow("no notebook") << false << "" << false;
        QTest::newRow("notebook without keys") << true << "" << false;
        QTest::newRow("proactivity off") << true << "proactivity: off\n" << true;
        QTest::newRow("proactivity quoted quiet") << true << "proactivity: \"quiet\"\n" << true;
        QTest::newRow("proactivity inherit") << true << "proactivity: inherit\n" << false;
        QTest::newRow("proactivity nonsense") << true << "proactivity: sometimes\n" << false;
        QTest::newRow("never sent") << true << "claude_private: true\n" << true;
        QTest::newRow("never sent is not a boolean") << true << "claude_private: maybe\n" << false;
    }
    void theProactivityNoticeNamesTheNotebookOnlyWhenTheNotebookTurnsTheAIOff()
    {
        QFETCH(bool, known);
        QFETCH(QString, meta);
        QFETCH(bool, notebook);
        const QString text = FeedRules::proactivityNotice(known ? std::optional(FolderMeta::parse(meta)) : std::nullopt);
        QCOMPARE(text, notebook ? QString("Proactive AI is off for this notebook. “Run Now” still works.")
                                : QString("Proactive AI is off (Settings ▸ AI). “Run Now” still works."));
    }

    void theWorkingLineIsTheProgressThenThePhaseThenReading()
    {
        QCOMPARE(FeedRules::workingLine(QString("Cleaning up 2 of 5"), QString("Asking")), "Cleaning up 2 of 5");
        QCOMPARE(FeedRules::workingLine(std::nullopt, QString("Asking")), "Asking");
        QCOMPARE(FeedRules::workingLine(std::nullopt, std::nullopt), "Reading your notes…");
    }

    void theFailureNoticeOffersConnectingAndRunningAgainOnlyWhereItHelps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("connect");
        QTest::addColumn<bool>("runNow");
        const QString stalled = ClaudeFailure(ClaudeFailure::Stalled{}).sentence(QString("Ollama"));
        QTest::newRow("stalled") << stalled << "" << true;
        QTest::newRow("another AI") << "The built-in AI is not available. You can connect another AI in Settings."
                                    << "Connect Another AI…" << false;
        QTest::newRow("your own AI") << "The built-in AI is off. Turn it on or connect your own AI."
                                     << "Connect Your Own AI…" << false;
        QTest::newRow("neither") << "The AI said no." << "" << false;
    }
    void theFailureNoticeOffersConnectingAndRunningAgainOnlyWhereItHelps()
    {
        QFETCH(QString, text);
        QFETCH(QString, connect);
        QFETCH(bool, runNow);
        const FeedRules::FailureNotice notice = FeedRules::failureNotice(text, QString("Ollama"));
        QCOMPARE(notice.text, text);
        QCOMPARE(notice.connectTitle.value_or(QString()), connect);
        QCOMPARE(notice.runNow, runNow);
    }

    void aChecklistItemsStateWinsOverPresent_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("state");
        QTest::addColumn<FeedRules::CheckState>("shown");
        QTest::addColumn<QString>("word");
        QTest::newRow("missing though present") << true << "missing" << FeedRules::CheckState::missing << "missing";
        QTest::newRow("no state, present") << true << "" << FeedRules::CheckState::done << "done";
        QTest::newRow("no state, absent") << false << "" << FeedRules::CheckState::missing << "missing";
        QTest::newRow("partial") << false << "partial" << FeedRules::CheckState::partial << "partial";
        QTest::newRow("done though absent") << false << "done" << FeedRules::CheckState::done << "done";
        QTest::newRow("other word, present") << true << "almost" << FeedRules::CheckState::done << "done";
    }
    void aChecklistItemsStateWinsOverPresent()
    {
        QFETCH(bool, present);
        QFETCH(QString, state);
        QFETCH(FeedRules::CheckState, shown);
        QFETCH(QString, word);
        const auto item = check("Champion", present, state.isEmpty() ? std::nullopt : std::optional(state));
        QCOMPARE(FeedRules::checkState(item), shown);
        QCOMPARE(FeedRules::word(shown), word);
    }

    void theChecklistHeadingNamesTheMethodologyAndCounts()
    {
        QList<ChecklistItem> rows;
        for (int i = 0; i < 3; ++i)
            rows << check(QString("done %1").arg(i), true, QString("done"));
        for (int i = 0; i < 2; ++i)
            rows << check(QString("partial %1").arg(i), false, QString("partial"));
        rows << check("said missing", true, QString("missing")) << check("absent", false, std::nullopt)
             << check("absent too", false, std::nullopt);
        QCOMPARE(FeedRules::checklistHeading(NoteMode::sales, rows), "MEDDPICC · 3 done · 2 partial of 8");
        QCOMPARE(methodologyName(NoteMode::spiced), "SPICED");
        QCOMPARE(methodologyName(NoteMode::bant), "BANT");
        QCOMPARE(methodologyName(NoteMode::meeting), "Meeting checklist");
    }

    void theGroupsListFiveKindsInTheirOrderAndNothingFromElsewhere()
    {
        using Kind = AdviceItem::Kind;
        PageAdvice advice;
        AdviceItem borrowed = adviceItem(Kind::gap, "From the wiki");
        borrowed.fromPageID = "p9";
        advice.flow = QList{adviceItem(Kind::decisionMaker, "Ann signs"), adviceItem(Kind::gap, "No budget owner"),
                            adviceItem(Kind::recommendation, "Ask for a pilot"), adviceItem(Kind::background, "Old deal"),
                            adviceItem(Kind::question, "Who signs?"), borrowed, adviceItem(Kind::action, "Send deck"),
                            adviceItem(Kind::gap, "No date")};
        const QList<FeedRules::Group> groups = FeedRules::groups(advice);
        QStringList shown;
        for (const FeedRules::Group &group : groups)
            shown << group.title + ": " + texts(group.items).join(", ");
        QCOMPARE(shown, (QStringList{"Gaps: No budget owner, No date", "Action items: Send deck",
                                     "Decision makers: Ann signs"}));
    }

    void theQuestionsHeadingCountsOnlyExactlyFour_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("heading");
        QTest::newRow("none") << 0 << "Questions to ask";
        QTest::newRow("three") << 3 << "Questions to ask";
        QTest::newRow("four") << 4 << "4 questions to ask";
        QTest::newRow("five") << 5 << "Questions to ask";
    }
    void theQuestionsHeadingCountsOnlyExactlyFour()
    {
        QFETCH(int, count);
        QFETCH(QString, heading);
        QCOMPARE(FeedRules::questionsHeading(count), heading);
    }
};

QTEST_GUILESS_MAIN(TestPanelRules)
#include "tst_panelrules.moc"
