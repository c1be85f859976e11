// The AI column over a real library, the real AI service on a stub endpoint with scripted sessions, the real
// engine and a fake call-questions source: which body it shows, what it remembers, and how the advice of a
// pass reaches the feed.
#include "AI/Panel/CallQuestions.h"
#include "AI/Proactive/AdviceItemsFixture.h"
#include "AI/Proactive/ActionItemTodos.h"
#include "AI/Proactive/ProactiveRig.h"
#include "Advice/AdviceFiles.h"
#include "UI/AI/AIConsentCard.h"
#include "UI/AI/ProviderSetupView.h"
#include "UI/AI/StatusDot.h"
#include "UI/Assistant/AdviceFeedView.h"
#include "UI/Assistant/AdviceRowView.h"
#include "UI/Assistant/CallQuestionsSection.h"
#include "UI/Assistant/ClaudePanel.h"
#include "UI/Assistant/FreshHighlight.h"
#include "UI/Assistant/MethodologyOfferView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QThreadPool>
#include <QtTest>

namespace {

// The default page of a Rig. Its second line holds the words "send the pricing deck", which
// kAdvice quotes, and its first line is the source kClean names. One test also compares the page's
// file with this whole string, newline at the end included, so a change here has to be carried
// through all three constants.
const QString kMonday = QStringLiteral("Met Ann Lee about the rollout\nAnn will send the pricing deck by Friday\n");
const QString kClean = QStringLiteral("{\"heading\":\"\",\"markdown\":\"Met Ann Lee about the rollout.\",\"source\":[\"Met Ann Lee about the rollout\"]}\n");
// One JSON object to a line: a summary, an action and a gap. Tests find rows by "Send the pricing
// deck" and "No date for the rollout", and the summary label by its sentence, so these words are
// part of what the tests expect.
const QString kAdvice =
    QStringLiteral("{\"read\":\"A rollout meeting with Ann Lee.\"}\n"
                   "{\"point\":{\"kind\":\"action\",\"text\":\"Send the pricing deck\",\"owner\":\"Ann\",\"due\":\"Friday\",\"quote\":\"send the pricing deck\"}}\n"
                   "{\"point\":{\"kind\":\"gap\",\"text\":\"No date for the rollout\"}}\n");

// A recorder's questions as the test sets them.
class FakeCallQuestions : public CallQuestions {
public:
    // Unset means the page was never recorded, since recorded() is has_value(); an empty list
    // means a recording that has given no question yet. The feed shows different things for the
    // two. These fields are plain data: writing one emits nothing, so the tests below call draw()
    // after a change.
    std::optional<QList<AdviceItem>> list;
    bool busy = false;
    // Shown only where there are no questions: the waiting text then becomes a fixed sentence
    // followed by this one.
    std::optional<QString> problem;
    std::optional<QString> pageNotice;
    QStringList refreshed;

    // The page ID is ignored here and in the other getters, so the same answer goes to whichever
    // page asks.
    std::optional<QList<AdviceItem>> questions(const QString &) const override { return list; }
    bool refreshing(const QString &) const override { return busy; }
    std::optional<QString> notice(const QString &) const override { return pageNotice; }
    std::optional<QString> transcriptProblem() const override { return problem; }
    // Only notes which page was asked for. It leaves `busy` and `list` alone, so a test plays the
    // recorder's side by setting them itself.
    void refresh(const QString &pageID) override { refreshed << pageID; }
    bool recorded(const QString &) const override { return list.has_value(); }
    void add(const QString &, const QString &) override {}
    void set() { Q_EMIT changed(); }
};

AdviceItem question(const QString &text) { return adviceItem(AdviceItem::Kind::question, text); }

// The proactive rig with a panel on top. The panel is given the base's services, `calls` and a
// callback that captures this Rig, so it has to go first: it is declared last and the destructor
// resets it before anything else is torn down.
struct Rig : ProactiveRig {
    FakeCallQuestions calls;
    int connectOpened = 0;
    std::unique_ptr<ClaudePanel> panel;

    // With `check` false the AI is left unchecked, so the status stays at Checking until something
    // asks for a check.
    explicit Rig(bool check = true, const QString &page = kMonday)
        : ProactiveRig({.page = page, .clean = kClean, .advice = kAdvice, .ready = check})
    {
        // Starts with the column switched off in the window's state, so that a test can tell when
        // a feature switches it on.
        m.model.window().setShowClaudePanel(false);
        panel = makePanel();
    }
    ~Rig() { panel.reset(); }
    // Builds another panel over the same model, settings and services. Tests use a second one as a
    // relaunch, or to have the rows made at a chosen moment. Its connect callback counts into this
    // Rig, so the panel must not outlive it.
    std::unique_ptr<ClaudePanel> makePanel()
    {
        return std::make_unique<ClaudePanel>(
            PanelPeers{m.model, *claude, *engine, *cleanVersion, calls, [this] { ++connectOpened; }});
    }
    AdviceFeedView *feed() const { return panel->feed(); }
    void open() { m.model.editor().openPageByID(QStringLiteral("p1")); }
    // Gives the row widgets that exist, which can be fewer than the feed's items: rows far out of
    // view are not made.
    QList<AdviceRowView *> rows() const { return feed()->findChildren<AdviceRowView *>(); }
    // Draws the feed now, with the rows it no longer shows gone.
    void draw() const
    {
        feed()->refresh();
        // A widget handed to deleteLater stays a child of its parent until this event reaches it,
        // and findChild or row() could return the stale one. For the same reason a row or section
        // pointer taken before a draw may dangle after it, so tests look it up again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Gives the first row whose text contains `text`, or null. It can't compare for equality
    // because a ticked row's text is wrapped in strike-through markup: "Send the pricing deck"
    // then starts with "<s>".
    AdviceRowView *row(const QString &text) const
    {
        for (AdviceRowView *each : rows())
            if (each->textLabel()->text().contains(text))
                return each;
        return nullptr;
    }
};

} // namespace

// Each test builds its own Rig, so no settings, pages or advice pass from one to the next.
// QCOMPARE and QVERIFY right after an action demand that the effect is immediate; the QTRY forms
// are for effects that arrive through the event loop.
class TestClaudePanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void beingShownChecksAnAIStillUncheckedAndTheConnectCardGoesOnceItIsReady()
    {
        Rig rig(false);
        QVERIFY(std::holds_alternative<ClaudeCLI::Checking>(rig.claude->status()));
        QCOMPARE(rig.panel->body(), PanelRules::Body::connect);
        QCOMPARE(rig.panel->statusDot()->toolTip(), "Checking…");
        // Asked a second time on purpose: building the hidden panel and reading its body and dot
        // must not have started a check. Only show() below may do that.
        QVERIFY2(std::holds_alternative<ClaudeCLI::Checking>(rig.claude->status()), "nothing checks unseen");

        rig.panel->show();
        QTRY_VERIFY(std::holds_alternative<ClaudeCLI::Ready>(rig.claude->status()));
        QCOMPARE(rig.panel->body(), PanelRules::Body::tabs);
        QVERIFY(rig.panel->statusDot()->toolTip().startsWith(rig.claude->providerName() + ' '));
        QVERIFY(rig.panel->pauseLabel()->isHidden());
    }

    void withNothingChosenTheHeaderSaysNoAIIsConnected()
    {
        Rig rig;
        QLabel *name = rig.panel->findChild<QLabel *>("aiPanelName");
        QTRY_COMPARE(name->text(), rig.claude->providerName());
        // Both the provider and the preset are removed, then the service is told and checked
        // again, so that no earlier choice is left to name in the header.
        rig.m.model.prefs().remove("ai.provider");
        rig.m.model.prefs().remove("ai.openai.preset");
        rig.claude->providerSettingsChanged();
        Rig::wait(rig.claude->checkStatusNow());
        // With nothing chosen the service may still settle on an AI found on the machine. The
        // header then rightly names that one, so the test is skipped rather than failed.
        if (rig.claude->provider() != AIProviderKind::openAICompatible)
            QSKIP("a built-in AI serves this machine");
        QTRY_COMPARE(name->text(), "No AI connected");
        QCOMPARE(rig.panel->body(), PanelRules::Body::connect);
    }

    void theConnectCardSaysWhatIsWrongEvenOnAPrivatePageAndItsButtonsAct()
    {
        Rig rig;
        rig.open();
        rig.m.model.operations().setAIPrivateNotebook("nb", true);
        QTRY_COMPARE(rig.panel->body(), PanelRules::Body::locked);
        QVERIFY(rig.panel->lockNotice()->isVisibleTo(rig.panel.get()));

        // The notebook stays private while the endpoint's address is emptied, so both reasons hold
        // at once. The body must change from locked to connect: a broken connection outranks the
        // lock.
        rig.m.model.prefs().set("ai.openai.customBaseURL", "");
        rig.claude->providerSettingsChanged();
        Rig::wait(rig.claude->checkStatusNow());
        QCOMPARE(rig.panel->body(), PanelRules::Body::connect);
        ProviderSetupView *setup = rig.panel->setupView();
        QCOMPARE(setup->findChild<QLabel *>("providerSetupMessage")->text(), rig.claude->statusMessage());
        QTest::mouseClick(setup->connectButton(), Qt::LeftButton);
        QCOMPARE(rig.connectOpened, 1);
        QTest::mouseClick(setup->checkAgainButton(), Qt::LeftButton);
        // Checked with no wait, so the click itself has to put the status back to Checking.
        QVERIFY(std::holds_alternative<ClaudeCLI::Checking>(rig.claude->status()));
    }

    void aPendingQuestionShowsTheCardAboveTheBodyAndBringsTheColumnIntoView()
    {
        Rig rig;
        rig.panel->show();
        QVERIFY(!rig.panel->consentCard());
        // Forgets the stored answer for the current party, so the question below is really open.
        // value() throws if the party has no key, which would end the test here.
        rig.m.model.prefs().remove(AIConsent::key(rig.claude->currentParty()).value());
        rig.claude->consentPrompt().ask(rig.claude->currentParty(), true);
        QVERIFY(rig.panel->consentCard());
        // The Rig had set this to false, and show() above acts on the bare widget, so it is the
        // question that turned the column on.
        QVERIFY(rig.m.model.window().showClaudePanel());
        QCOMPARE(rig.panel->consentCard()->findChild<QLabel *>("aiConsentTitle")->text(),
                 AIConsent::title(rig.claude->currentParty(), rig.m.model.prefs()));
        QTest::mouseClick(rig.panel->consentCard()->notNowButton(), Qt::LeftButton);
        QVERIFY(!rig.panel->consentCard());
    }

    void thePauseLineShowsWhilePaused()
    {
        Rig rig;
        rig.panel->show();
        rig.claude->record(ClaudeFailure::UsageLimit{}, true);
        QVERIFY(!rig.panel->pauseLabel()->isHidden());
        QCOMPARE(rig.panel->pauseLabel()->text(), *rig.claude->blockReason());
        // The rig's clock is moved by hand, so 1801 seconds pass at once. The pause must be over
        // by then and its line hidden, with no draw or wait in between.
        rig.m.clock.advance(std::chrono::seconds(1801));
        QVERIFY(!rig.claude->isBlocked());
        QVERIFY(rig.panel->pauseLabel()->isHidden());
    }

    void theTabSurvivesARelaunchAndAnUnknownValueFallsBack()
    {
        Rig rig;
        QCOMPARE(rig.panel->tab(), PanelRules::Tab::advice);
        rig.panel->tabButton(PanelRules::Tab::library)->click();
        QVERIFY(rig.panel->findChild<QLabel *>("askNotesUnavailable")->isVisibleTo(rig.panel.get()));
        // Puts the setting on disk first, because the next line opens a second Prefs on the same
        // file and sees only what was written there.
        rig.m.model.prefs().flush();
        QCOMPARE(Prefs(rig.m.model.prefs().filePath()).string("claudePanelTab"), QString("library"));

        const auto relaunched = rig.makePanel();
        QVERIFY(relaunched->tabButton(PanelRules::Tab::library)->isChecked());
        // Another feature brings a tab to the front by writing its word; a word that names none is Advice.
        rig.m.model.prefs().set("claudePanelTab", "chat");
        // The panel is already built when the word changes, so it has to follow the setting while
        // it lives, not just read it when made.
        QVERIFY(relaunched->tabButton(PanelRules::Tab::advice)->isChecked());
        QVERIFY(relaunched->feed()->isVisibleTo(relaunched.get()));
    }

    void withoutAPageOnlyThePlaceholderAndWithoutAdviceTheSentence()
    {
        Rig rig;
        rig.draw();
        QVERIFY(rig.feed()->blocks().isEmpty());
        QVERIFY(rig.feed()->findChild<QLabel *>("noPageOpen"));
        rig.open();
        rig.draw();
        // The whole list is compared, so the order counts and an extra block fails the test.
        QCOMPARE(rig.feed()->blocks(), (QList{FeedRules::Block::header, FeedRules::Block::emptyAdvice}));
        QVERIFY(!rig.feed()->findChild<QLabel *>("noteTypeCapsule"));
    }

    void aPassStreamsIntoTheFeedAndNewRowsGlowUntilTwoSecondsOld_data()
    {
        QTest::addColumn<int>("ageMs");
        QTest::addColumn<double>("glow");
        // The two ages stand on either side of the limit: at 1900 ms the glow is still 0.22, while
        // at exactly 2000 ms it is already 0, so the limit itself counts as old.
        QTest::newRow("1.9 s old") << 1900 << 0.22;
        QTest::newRow("2.0 s old") << 2000 << 0.0;
    }
    void aPassStreamsIntoTheFeedAndNewRowsGlowUntilTwoSecondsOld()
    {
        QFETCH(int, ageMs);
        QFETCH(double, glow);
        Rig rig;
        rig.open();
        QVERIFY(rig.pass());
        QVERIFY(!rig.engine->highlights().isEmpty());
        // The clock moves before the new panel is built, so its rows are already `ageMs` old when
        // first drawn. The glow must therefore come from the item's age and not from when its
        // widget was made.
        rig.m.clock.advance(std::chrono::milliseconds(ageMs));
        // The rows come into view now.
        rig.panel = rig.makePanel();
        // The panel needs a size and to be shown before the draw, because the feed makes rows for
        // what is in view.
        rig.panel->resize(320, 700);
        rig.panel->show();
        rig.draw();
        QVERIFY(rig.feed()->blocks().contains(FeedRules::Block::advice));
        AdviceRowView *gap = rig.row("No date for the rollout");
        QVERIFY(gap);
        QCOMPARE(gap->highlight()->glow(), glow);
        QVERIFY(rig.feed()->findChild<QLabel *>("adviceRead")->text().contains("A rollout meeting with Ann Lee."));
    }

    void tickingAnActionItemTicksTheStoredAdviceAndStrikesItThrough()
    {
        Rig rig;
        rig.open();
        rig.panel->resize(320, 700);
        rig.panel->show();
        QVERIFY(rig.pass());
        rig.draw();
        AdviceRowView *action = rig.row("Send the pricing deck");
        QVERIFY(action && action->checkBox());
        QVERIFY(!action->checkBox()->isChecked());
        action->checkBox()->click();
        // The engine's copy must be ticked at once. The file on disk may follow later, so the
        // check at the end reads it straight away and, if it isn't ticked yet, keeps reading until
        // it is or the wait runs out.
        QVERIFY(rig.engine->advice("p1")->actionItems.first().done);
        rig.draw();
        AdviceRowView *ticked = rig.row("Send the pricing deck");
        QVERIFY(ticked->checkBox()->isChecked());
        QVERIFY(ticked->textLabel()->text().startsWith("<s>"));
        QVERIFY(AdviceFiles::loadAdvice(rig.m.lib.p1)->actionItems.first().done ||
                QTest::qWaitFor([&] { return AdviceFiles::loadAdvice(rig.m.lib.p1)->actionItems.first().done; }));
    }

    void tickingAnActionItemThatIsATaskOfThePageTicksThePagesBox()
    {
        // The same meeting as kMonday, but with the second line as an open task, so the tick has a
        // box on the page to change.
        Rig rig(true, QStringLiteral("Met Ann Lee about the rollout\n- [ ] Ann will send the pricing deck by Friday\n"));
        rig.open();
        rig.panel->resize(320, 700);
        rig.panel->show();
        QVERIFY(rig.pass());
        // As the finished advice marks it: the page holds the item as a task.
        PageAdvice advice = *rig.engine->advice("p1");
        advice.actionItems.first().onPage = true;
        // The page is already open, so the changed advice goes through the rig's store by page ID.
        // Tests that prepare advice before opening the page write its file directly by path
        // instead.
        rig.files->saveAdvice("p1", advice);
        rig.draw();
        rig.row("Send the pricing deck")->checkBox()->click();
        // A tick has to reach three places: the page's file, the text shown in the editor, and the
        // stored advice. The first two are waited for.
        QTRY_VERIFY(bodyOf(rig.m.lib.p1).contains("- [x] Ann will send the pricing deck by Friday"));
        QTRY_VERIFY(rig.m.page.shown().contains("- [x] Ann will send the pricing deck by Friday"));
        QVERIFY(rig.engine->advice("p1")->actionItems.first().done);

        // Draws first, so that the row found next has its box ticked and the click unticks it.
        // This checks the way back, from "[x]" to "[ ]".
        rig.draw();
        rig.row("Send the pricing deck")->checkBox()->click();
        QTRY_VERIFY(bodyOf(rig.m.lib.p1).contains("- [ ] Ann will send the pricing deck by Friday"));
        QVERIFY(!rig.engine->advice("p1")->actionItems.first().done);
    }

    void aTickWhoseTaskIsNoLongerOnThePageGoesBack()
    {
        Rig rig;
        rig.open();
        QVERIFY(rig.pass());
        PageAdvice advice = *rig.engine->advice("p1");
        advice.actionItems.first().onPage = true; // from an earlier text of the page
        rig.files->saveAdvice("p1", advice);
        // The tick is accepted at first, hence true. kMonday has no task box, so the change to the
        // page finds nothing to tick; the item must then return to not done and the page's file
        // stay exactly as it was.
        QVERIFY(rig.cleanVersion->todos().setActionItem("p1", 0, true));
        QTRY_VERIFY(!rig.engine->advice("p1")->actionItems.first().done);
        QCOMPARE(bodyOf(rig.m.lib.p1), kMonday);
    }

    void fiveHundredItemsMakeOnlyTheRowsThatComeIntoView()
    {
        Rig rig;
        PageAdvice advice = PageAdvice::fresh(rig.m.clock.now());
        for (int i = 0; i < 500; ++i)
            advice.gaps.append(Gap{QString("Gap number %1 with a few words to wrap").arg(i), std::nullopt});
        AdviceFiles::saveAdvice(advice, rig.m.lib.p1);
        rig.open();
        rig.panel->resize(320, 600);
        rig.panel->show();
        rig.draw();
        // rowCount() covers every item, while madeRows() counts the widgets built. At 600 pixels
        // high, fewer than 60 of the 500 may exist.
        QCOMPARE(rig.feed()->rowCount(), 500);
        QVERIFY2(rig.feed()->madeRows() < 60, qPrintable(QString::number(rig.feed()->madeRows())));
        QScrollBar *bar = rig.feed()->verticalScrollBar();
        // The scroll range is known only once the layout has run. Before that the maximum is 0,
        // and setting the value to it would not move the feed.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QTRY_VERIFY(rig.row("Gap number 499"));
        // Drawing the feed again keeps the rows it made.
        const int made = rig.feed()->madeRows();
        rig.draw();
        QCOMPARE(rig.feed()->madeRows(), made);
    }

    void callQuestionsTakeThePlaceOfTheFeedsOwnAndFollowTheRecorder()
    {
        Rig rig;
        PageAdvice advice = PageAdvice::fresh(rig.m.clock.now());
        advice.questions = {"Who signs?", "When is the pilot?"};
        AdviceFiles::saveAdvice(advice, rig.m.lib.p1);
        rig.open();
        rig.draw();
        // `list` is still unset, so the two questions stored with the advice show under the feed's
        // own header. Once it is set, even to an empty list, the call's section replaces them.
        QVERIFY(rig.feed()->findChild<QWidget *>("questionsHeader"));
        QVERIFY(!rig.feed()->findChild<CallQuestionsSection *>());

        // Recording just started: the waiting text, no copy or add.
        rig.calls.list = QList<AdviceItem>{};
        rig.draw();
        QVERIFY(!rig.feed()->findChild<QWidget *>("questionsHeader"));
        CallQuestionsSection *section = rig.feed()->findChild<CallQuestionsSection *>();
        QVERIFY(section);
        QCOMPARE(section->heading()->text(), "Questions to ask");
        QCOMPARE(section->waiting()->text(), "Listening for questions from the call…");
        QVERIFY(!section->copyButton() && !section->addButton());

        rig.calls.problem = "The microphone is off.";
        rig.calls.busy = true;
        rig.calls.list = QList{question("Who signs?"), question("Budget?"), question("Timeline?"), question("Risks?")};
        rig.calls.pageNotice = "Your AI asked to slow down.";
        rig.draw();
        // Looked up anew, as the draw may have replaced the section found earlier. With four
        // questions present the waiting text is gone, and being busy shows progress and disables
        // the refresh button.
        section = rig.feed()->findChild<CallQuestionsSection *>();
        QCOMPARE(section->heading()->text(), "4 questions to ask");
        QVERIFY(!section->waiting());
        QVERIFY(section->progress() && !section->refreshButton()->isEnabled());
        QCOMPARE(section->findChild<QLabel *>("callQuestionsNotice")->text(), "Your AI asked to slow down.");
        QCOMPARE(section->findChildren<AdviceRowView *>().size(), 4);
        // Each question's "+ Add" tells a screen reader which question it puts in the note.
        QStringList spoken;
        for (const QPushButton *button : section->findChildren<QPushButton *>())
            if (button->text() == "+ Add")
                spoken << button->accessibleName();
        QCOMPARE(spoken, QStringList({"Add to the note: Who signs?", "Add to the note: Budget?",
                                      "Add to the note: Timeline?", "Add to the note: Risks?"}));
        section->copyButton()->click();
        // Each question is a list item, joined by newlines with none after the last.
        QCOMPARE(QGuiApplication::clipboard()->text(), "- Who signs?\n- Budget?\n- Timeline?\n- Risks?");

        // `problem` is still set from above. With the list empty again it takes the place of the
        // "Listening…" text, and with `busy` off the refresh button can be clicked.
        rig.calls.busy = false;
        rig.calls.list = QList<AdviceItem>{};
        rig.draw();
        section = rig.feed()->findChild<CallQuestionsSection *>();
        QCOMPARE(section->waiting()->text(), "Questions from the call need a transcript. The microphone is off.");
        section->refreshButton()->click();
        QCOMPARE(rig.calls.refreshed, QStringList{"p1"});
    }

    void drawingTheFeedAgainLeavesNoPartOfItUnshownForAMoment()
    {
        // A part made on a drawing showed only on the next turn of the event loop, while the part it replaced
        // was already hidden: the screen could show the feed empty between the two.
        Rig rig;
        rig.open();
        rig.calls.list = QList{question("Who signs?"), question("Budget?")};
        rig.panel->resize(360, 900);
        rig.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
        rig.draw();
        // Lets the first drawing settle completely, so anything found hidden below comes from the
        // second drawing alone.
        QCoreApplication::processEvents();
        QVERIFY(rig.feed()->findChild<CallQuestionsSection *>());
        // Calls refresh() directly and not draw(), and handles no events before unshown() runs. A
        // turn of the event loop here would show late parts and hide the very gap this test looks
        // for.
        rig.feed()->refresh();
        // Names each part of the feed that isn't on screen, and each direct child of a part that
        // was never told to show, so that a failure says which widget it was.
        const auto unshown = [&] {
            QStringList names;
            const QLayout *layout = rig.feed()->widget()->layout();
            for (int i = 0; i < layout->count(); ++i) {
                QWidget *part = layout->itemAt(i)->widget();
                // Layout items such as spacers have no widget.
                if (!part)
                    continue;
                if (!part->isVisible())
                    names << QString::fromLatin1(part->metaObject()->className()) + ' ' + part->objectName();
                for (QWidget *inside : part->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                    if (inside->isHidden() && !inside->testAttribute(Qt::WA_WState_ExplicitShowHide))
                        names << QString::fromLatin1(inside->metaObject()->className()) + " in " +
                                     QString::fromLatin1(part->metaObject()->className());
            }
            return names;
        };
        QCOMPARE(unshown(), QStringList());
    }

    void callQuestionsFitTheColumnSoWhatFollowsThemStaysInView()
    {
        // The panel's column at its narrowest: the feed must not widen past it, or every row's "+ Add" below
        // the questions is drawn beyond the panel's edge.
        Rig rig;
        rig.open();
        rig.calls.list = QList{question("Who signs?"), question("Budget?"), question("Timeline?"), question("Risks?")};
        // Being busy adds the progress sign to the section, so its width is part of what has to
        // fit.
        rig.calls.busy = true;
        rig.draw();
        QVERIFY(rig.feed()->findChild<CallQuestionsSection *>());
        rig.feed()->resize(300, 700);
        // Measures the least width the content asks for, not its present width. If that is more
        // than the 300 pixels given, the content can't shrink to the column.
        QVERIFY2(rig.feed()->widget()->minimumSizeHint().width() <= 300,
                 qPrintable(QString::number(rig.feed()->widget()->minimumSizeHint().width())));
    }

    void noThanksPutsTheOfferAwayForTheWholeNotebook()
    {
        Rig rig;
        // The offer is expected for an empty page whose advice is in sales mode, so the rig's
        // default text is removed before the page opens.
        rig.m.lib.write(rig.m.lib.p1, QByteArray());
        PageAdvice advice = PageAdvice::fresh(rig.m.clock.now());
        advice.mode = NoteMode::sales;
        AdviceFiles::saveAdvice(advice, rig.m.lib.p1);
        rig.open();
        rig.draw();
        MethodologyOfferView *offer = rig.feed()->findChild<MethodologyOfferView *>();
        QVERIFY(offer);
        offer->declineButton()->click();
        QTRY_VERIFY(!rig.feed()->blocks().contains(FeedRules::Block::methodologyOffer));
        // The key ends in the notebook's ID, "nb", and not in the page's, "p1", which is what
        // makes the answer hold for the whole notebook.
        QCOMPARE(rig.m.model.prefs().boolean("methodology.offer.nb"), true);
    }

    void theOffersControlsStandInOneRowOnlyWhenTheyFit()
    {
        Rig rig;
        // Built alone, outside the feed, so that its width can be set freely. The null first
        // argument is the missing model that the last step relies on.
        MethodologyOfferView offer(nullptr, rig.m.model.prefs(), "nb", rig.m.model.window().palette(), {});
        offer.resize(600, 120);
        offer.show();
        QTRY_VERIFY(offer.inOneRow());
        offer.resize(180, 160);
        QTRY_VERIFY(!offer.inOneRow());
        // Being out of one row must mean stacked, with the decline button below the use button.
        // The positions are waited for, since they change when the layout runs.
        QTRY_VERIFY(offer.declineButton()->y() > offer.useButton()->y());
        // With the model gone a methodology stores nothing.
        offer.useButton()->click();
        // Asks whether the key exists at all, since a stored false would also count as an answer.
        QVERIFY(!rig.m.model.prefs().contains("methodology.offer.nb"));
    }
};

QTEST_MAIN(TestClaudePanel)
#include "tst_claudepanel.moc"
