// Research cards, their sheet and the advice rows' "Research" in the window the application builds, with the
// engine searching the web stub and the AI answering through scripted conversations on a manual clock: what a
// card shows in each state and what its buttons do, the sheet following its card, Accept writing the report
// into the page, a card dismissed while it runs, and web text that holds markup shown as text.
#include "AI/AIFeatures.h"
#include "AI/Backends/WebSearchKeys.h"
#include "AI/Proactive/AdviceItemsFixture.h"
#include "AI/Proactive/ProactiveRig.h"
#include "AI/Research/ResearchEngine.h"
#include "AI/Research/ResearchKindRules.h"
#include "AI/Research/ResearchReport.h"
#include "AI/Service/AIService.h"
#include "AI/Setup/AISetupState.h"
#include "Advice/AdviceFiles.h"
#include "App/Operations/PageActions.h"
#include "UI/Assistant/AdviceFeedView.h"
#include "UI/Assistant/AdviceRowView.h"
#include "UI/Assistant/ClaudePanel.h"
#include "UI/MainWindow.h"
#include "UI/Research/ClickableLabel.h"
#include "UI/Research/ResearchCardView.h"
#include "UI/Research/ResearchSheet.h"
#include "UI/Research/ResearchSummaryView.h"
#include "Support/WebStub.h"
#include "Support/WindowFixture.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {

using Card = ResearchEngine::Card;

// A finished report in the form the cards read: a heading with the subject, one "### " section for
// each the kind asks for, and a Sources list with a single entry. That entry is why a card's
// footer says "1 source", and its line is the report's last.
QString report(const QString &subject, ResearchKind kind, const QString &extra = {})
{
    QString text = u"## Research: "_qs + subject + u"\n"_qs;
    for (const QString &section : ResearchKindRules::sections(kind))
        text += u"### "_qs + section + u"\nFound it. "_qs + extra + u"\n"_qs;
    return text + u"### Sources\n- [Acme](https://acme.example)\n"_qs;
}

// The stand-in address has to be set before the research engine is made.
struct StubFirst {
    // Members are made before the constructor's body runs, so the stub already has its address
    // when the variable is set.
    WebStub web;
    StubFirst() { qputenv("VELT_RESEARCH_BASE", web.base().toString().toUtf8()); }
    // The variable belongs to the whole process; left set, it would point the next engine at a
    // stub that is gone.
    ~StubFirst() { qunsetenv("VELT_RESEARCH_BASE"); }
};

// The window and the parts it runs on. As a base class, StubFirst is complete before any member
// here exists, which is what puts the variable ahead of the engine. The window is declared after
// the model, endpoint and sessions it uses and so is destroyed before them.
struct Views : StubFirst {
    NetworkTransport transport;
    ProactiveRig::Model m{u"Attendees: Jane Doe, Bob Smith\n"_qs, transport, false};
    GraphStub endpoint;
    ScriptedSessions sessions;
    // Called anew for each research prompt, so a test can replace it at any time before the prompt
    // is sent.
    std::function<ScriptedReply()> reply = [] { return ScriptedReply::of(report(u"Acme Robotics"_qs, ResearchKind::company)); };
    std::unique_ptr<BuiltWindow> built;
    int connectOpened = 0;

    Views()
    {
        // The endpoint is written to the preferences before the window, and with it the AI
        // service, is built.
        ServiceFixture::chooseEndpoint(m.model.prefs(), endpoint);
        // Other AI features use the same sessions. Only prompts that name the subject get the
        // report; the others get an empty JSON object, so they can't use up the research reply.
        sessions.answer = [this](const SessionSpec &, const QString &prompt) {
            return prompt.contains(u"Acme Robotics"_qs) ? reply() : ScriptedReply::of(u"{}"_qs);
        };
        built = std::make_unique<BuiltWindow>(m.model, nullptr, sessions.factory());
        web.script("/search", {WebStub::tavily({{"Acme", "https://acme.example", "Robots", "", ""}})});
    }
    // Runs before any member is destroyed, so work still in the pool finishes while the model and
    // the window exist.
    ~Views() { workPool().waitForDone(); }

    ResearchEngine &research() const { return built->ai.research(); }
    ClaudeService &claude() const { return built->ai.service().claude(); }
    Prefs &prefs() { return m.model.prefs(); }
    // Checked, allowed to send pages and to search, with a search key.
    void ready()
    {
        ServiceFixture::wait(claude().checkStatusNow());
        // A QVERIFY in a helper leaves only the helper: on failure the test is marked failed, but
        // its body goes on after the call.
        QVERIFY(std::holds_alternative<ClaudeCLI::Ready>(claude().status()));
        // Sending pages to the AI and searching the web are two consents, each stored under a key
        // made from its party; research here is given both.
        prefs().set(AIConsent::key(claude().currentParty()).value(), true);
        prefs().set(AIConsent::key(ConsentParty::webSearch()).value(), true);
        QVERIFY(WebSearchKeys(built->ai.service().aiKeys()).setKey(u"tvly-secret"_qs));
    }
    void open()
    {
        m.model.editor().openPageByID(u"p1"_qs);
        QTRY_VERIFY(m.model.editor().openPage());
    }
    // Passing nullopt makes a card that belongs to no page, as the sheet test needs; otherwise the
    // card is of page p1.
    QFuture<Card> start(const std::optional<QString> &page = u"p1"_qs)
    {
        return research().research(u"Research Acme Robotics"_qs, u"Acme Robotics"_qs, page, Card::Origin::advice,
                                   ResearchKind::company);
    }
    // A research whose AI holds its report until the test releases it.
    QFuture<Card> startHeld(const std::optional<QString> &page = u"p1"_qs)
    {
        reply = [] { return ScriptedReply::of(report(u"Acme Robotics"_qs, ResearchKind::company)).holding(); };
        QFuture<Card> done = start(page);
        // Waits up to ten seconds for exactly one held reply. The session is null until a prompt
        // names the subject, so that is tested first. On a timeout the whole run aborts with the
        // first card's failure, as later steps would have no session to release.
        if (!QTest::qWaitFor([&] { return researchSession() && researchSession()->heldCount() == 1; }, 10000))
            qFatal("the research never reached the AI: %s",
                   qPrintable(research().cards().value(0).failure.value_or(u"no failure"_qs)));
        return done;
    }
    AdviceFeedView *feed() const { return built->window.findChild<ClaudePanel *>()->feed(); }
    // Redraws the feed before it answers, and the redraw may replace card views. A pointer from an
    // earlier call must not be used after the next one; the tests fetch the card again each time.
    QList<ResearchCardView *> cards() const
    {
        feed()->refresh();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return feed()->researchCards();
    }
    // Finds the research among all conversations by its prompts: the first session that was sent
    // one naming the subject. Null while there is none.
    std::shared_ptr<ScriptedSession> researchSession() const
    {
        for (const auto &session : sessions.made)
            if (session->promptsSent().join(u'\n').contains(u"Acme Robotics"_qs))
                return session;
        return nullptr;
    }
    // A card view of a card made by hand, over the window's engine and model.
    std::unique_ptr<ResearchCardView> viewOf(const Card &card)
    {
        // The callback counts requests for the connect window instead of opening one. The last
        // peer, which opens links, is left empty; the markup test fills it in.
        return std::make_unique<ResearchCardView>(
            ResearchCardView::Peers{research(), m.model, claude(), [this] { ++connectOpened; }, {}}, card);
    }
};

// A card as it stands right after a research began: still streaming, with no text, method, failure
// or page. Tests set the fields that make up the state they want.
Card madeCard(ResearchKind kind = ResearchKind::company)
{
    Card card;
    card.id = u"c1"_qs;
    card.subject = u"Acme Robotics"_qs;
    card.kind = kind;
    card.date = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
    return card;
}

} // namespace

// These let a palette and a card travel as test data columns.
Q_DECLARE_METATYPE(ThemePalette)
Q_DECLARE_METATYPE(ResearchEngine::Card)

class TestResearchViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Dates and numbers in the expected texts must not depend on the machine's locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void aCardSearchesThenSumsUpAndAcceptWritesTheReportIntoThePage_data()
    {
        QTest::addColumn<ThemePalette>("theme");
        QTest::newRow("light") << ThemePalette::lightPalettes().first();
        QTest::newRow("dark") << ThemePalette::darkPalettes().first();
    }
    // The report is held back so that the running state can be examined for as long as needed,
    // then released for the finished and accepted ones. The card view is fetched again after each
    // change.
    void aCardSearchesThenSumsUpAndAcceptWritesTheReportIntoThePage()
    {
        QFETCH(ThemePalette, theme);
        Views v;
        // Set before the card is drawn, since the title's colour is compared with this theme's
        // accent.
        v.m.model.window().setPalette(theme);
        v.ready();
        v.open();
        QFuture<Card> done = v.startHeld();
        QCOMPARE(v.cards().size(), 1);
        ResearchCardView *card = v.cards().first();
        QCOMPARE(card->titleLabel()->text(), u"Research: Acme Robotics"_qs);
        QCOMPARE(card->titleLabel()->palette().color(QPalette::WindowText), QColor::fromRgb(theme.accent));
        QCOMPARE(card->waitingLabel()->text(), u"Searching the web\u2026"_qs);
        // With no text yet there is nothing to open, and a running card shows its spinner where a
        // finished one has the dismiss button.
        QVERIFY(card->spinner() && !card->dismissButton() && !card->openButton());

        v.researchSession()->release();
        const Card finished = ServiceFixture::wait(done);
        QCOMPARE(finished.failure, std::nullopt);
        card = v.cards().first();
        QVERIFY(!card->spinner() && card->dismissButton());
        QVERIFY(card->summaryView());
        QCOMPARE(card->summaryView()->footerLabel()->text(),
                 u"1 source \u00B7 Researched "_qs + ResearchReport::day(finished.date));
        QVERIFY(card->addButton()->isEnabled() && card->acceptButton()->isEnabled());

        card->acceptButton()->click();
        QTRY_VERIFY(v.research().cards().first().accepted);
        // Only the report's last line is compared with the end of the page, trimmed on both sides
        // so that closing line breaks don't matter; the heading is looked for separately below.
        QTRY_VERIFY(bodyOf(v.m.lib.p1).trimmed().endsWith(finished.markdown.trimmed().split(u'\n').last()));
        QVERIFY(bodyOf(v.m.lib.p1).contains(u"## Research: Acme Robotics"_qs));
        card = v.cards().first();
        QCOMPARE(card->acceptedLabel()->text(), u"Accepted"_qs);
        // Accepting is final: the buttons that would add, accept or dismiss are gone, and opening
        // the report is all that is left.
        QVERIFY(!card->dismissButton() && !card->addButton() && !card->acceptButton() && card->openButton());
    }

    // Most cards are a copy of an earlier one with a field or two changed, so editing one row's
    // card also changes those built from it. The names in "shown" must follow the order of the
    // parts list in the test, because the lists are compared in order.
    void eachStateShowsItsPartsAndButtons_data()
    {
        QTest::addColumn<Card>("card");
        QTest::addColumn<bool>("pageOpen");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("enabled");
        // Without a method the waiting text names the AI provider. The provider's name is known
        // only once the window is built, so {name} holds its place until then.
        Card researching = madeCard(ResearchKind::person);
        QTest::newRow("researching, no route yet") << researching << true << "Searching the web with {name}\u2026"
                                                   << QStringList{"spinner"} << QStringList{};
        Card searching = madeCard();
        searching.method = ResearchMethod{ResearchMethod::VeltSearch{}};
        QTest::newRow("searching through the search service")
            << searching << true << "Searching the web\u2026" << QStringList{"spinner"} << QStringList{};
        // Neither text nor failure: the waiting line stays, but as nothing runs any more the
        // dismiss button takes the spinner's place.
        Card stopped = searching;
        stopped.streaming = false;
        QTest::newRow("stopped without text") << stopped << true << "Searching the web\u2026" << QStringList{"dismiss"}
                                              << QStringList{"dismiss"};
        // Text that is still arriving can be summed up and opened, but not yet added or accepted.
        Card streaming = madeCard();
        streaming.markdown = report(u"Acme Robotics"_qs, ResearchKind::company);
        QTest::newRow("streaming with text") << streaming << true << "" << QStringList{"spinner", "summary", "open"}
                                             << QStringList{"open"};
        Card finished = streaming;
        finished.streaming = false;
        QTest::newRow("finished") << finished << true << "" << QStringList{"dismiss", "summary", "open", "add", "accept"}
                                  << QStringList{"dismiss", "open", "add", "accept"};
        // The same card without an open page: Add and Accept stay in view but are disabled, as
        // there is no page to write to.
        QTest::newRow("finished, no page open, none of its own")
            << finished << false << "" << QStringList{"dismiss", "summary", "open", "add", "accept"}
            << QStringList{"dismiss", "open"};
        // Accept can write to the card's own page even when it isn't open, while Add still needs
        // an open one.
        Card ownPage = finished;
        ownPage.pageID = u"p1"_qs;
        QTest::newRow("finished, no page open, its own page")
            << ownPage << false << "" << QStringList{"dismiss", "summary", "open", "add", "accept"}
            << QStringList{"dismiss", "open", "accept"};
        Card accepted = ownPage;
        accepted.accepted = true;
        QTest::newRow("accepted") << accepted << true << "" << QStringList{"accepted", "summary", "open"}
                                  << QStringList{"open"};
        Card failed = madeCard();
        failed.streaming = false;
        failed.failure = u"Your web search key didn't work. Connect it again."_qs;
        failed.fix = ResearchFix::connectSearch;
        failed.note = u"Research searches the web through Claude, which may add a small cost."_qs;
        QTest::newRow("failed with a remedy") << failed << true << "" << QStringList{"dismiss", "note", "failure", "fix"}
                                              << QStringList{"dismiss", "fix"};
        // The failure is already known but the card still streams, so it keeps its spinner and
        // can't be dismissed. With fix and note removed, their widgets are not made.
        Card failing = failed;
        failing.streaming = true;
        failing.fix.reset();
        failing.note.reset();
        QTest::newRow("failed while still running") << failing << true << "" << QStringList{"spinner", "failure"}
                                                    << QStringList{};
    }
    void eachStateShowsItsPartsAndButtons()
    {
        QFETCH(Card, card);
        QFETCH(bool, pageOpen);
        QFETCH(QString, waiting);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, enabled);
        Views v;
        if (pageOpen)
            v.open();
        const auto view = v.viewOf(card);
        // The order here is the order the data rows use. A part the state doesn't call for is a
        // null pointer, not a hidden widget.
        const QList<std::pair<QString, QWidget *>> parts{
            {u"spinner"_qs, view->spinner()},     {u"accepted"_qs, view->acceptedLabel()},
            {u"dismiss"_qs, view->dismissButton()}, {u"note"_qs, view->noteLabel()},
            {u"failure"_qs, view->failureLabel()}, {u"fix"_qs, view->fixButton()},
            {u"summary"_qs, view->summaryView()},  {u"open"_qs, view->openButton()},
            {u"add"_qs, view->addButton()},        {u"accept"_qs, view->acceptButton()},
        };
        QStringList present, active;
        for (const auto &[name, widget] : parts) {
            if (!widget)
                continue;
            present << name;
            // Labels count as enabled widgets too; the cast keeps only real buttons in the list.
            if (widget->isEnabled() && qobject_cast<QAbstractButton *>(widget))
                active << name;
        }
        QCOMPARE(present, shown);
        QCOMPARE(active, enabled);
        QCOMPARE(view->waitingLabel() ? view->waitingLabel()->text() : QString(),
                 QString(waiting).replace(u"{name}"_qs, v.claude().providerName()));
        if (card.failure)
            QCOMPARE(view->failureLabel()->text(), *card.failure);
        // Of the kinds tested only a person's card is titled "Person: "; a company's says
        // "Research: ".
        const QString kind = card.kind == ResearchKind::person ? u"Person"_qs : u"Research"_qs;
        QCOMPARE(view->titleLabel()->text(), kind + u": Acme Robotics"_qs);
    }

    // Whether a card is expanded is kept in the engine under the card's ID, not in a view. Two
    // views of one card therefore open and close together, whichever of them was clicked.
    void theTitleAndTheChevronExpandEveryViewOfTheCard()
    {
        Views v;
        Card card = madeCard();
        card.streaming = false;
        card.markdown = report(u"Acme Robotics"_qs, ResearchKind::company);
        const auto one = v.viewOf(card);
        const auto other = v.viewOf(card);
        // Only this view is shown: it takes the mouse click and is asked for real visibility. The
        // other one follows without being on screen.
        one->show();
        QVERIFY(one->summaryView() && !one->fullText());
        QCOMPARE(one->expandButton()->toolTip(), u"Show the full research"_qs);
        QTest::mouseClick(one->titleLabel(), Qt::LeftButton);
        QVERIFY(v.research().expanded().contains(card.id));
        // The full text stands in the summary's place at once: no paint in between finds the place empty.
        QVERIFY(one->fullText() && one->fullText()->isVisible());
        for (ResearchCardView *view : {one.get(), other.get()}) {
            QVERIFY(view->fullText() && !view->summaryView());
            QCOMPARE(view->expandButton()->toolTip(), u"Show the summary"_qs);
            QCOMPARE(view->expandButton()->accessibleName(), u"Collapse research"_qs);
        }
        // Closed through the second view's chevron and checked on the first, so the way back is
        // shared as well.
        other->expandButton()->click();
        QVERIFY(one->summaryView());
    }

    // The enums travel as int and are cast back in the test, so they need no metatype of their
    // own. Connecting search with Ollama also turns on its web search preference; with an endpoint
    // only the step is chosen, and changing the AI does neither.
    void aRemedyOpensTheConnectWindowAtItsStep_data()
    {
        QTest::addColumn<int>("fix");
        QTest::addColumn<int>("provider");
        QTest::addColumn<bool>("ollamaSearch");
        QTest::addColumn<bool>("webSearchStep");
        QTest::newRow("connect web search with Ollama") << int(ResearchFix::connectSearch) << int(AIProviderKind::ollama) << true << true;
        QTest::newRow("connect web search with an endpoint")
            << int(ResearchFix::connectSearch) << int(AIProviderKind::openAICompatible) << false << true;
        QTest::newRow("change AI") << int(ResearchFix::changeAI) << int(AIProviderKind::ollama) << false << false;
    }
    void aRemedyOpensTheConnectWindowAtItsStep()
    {
        QFETCH(int, fix);
        QFETCH(int, provider);
        QFETCH(bool, ollamaSearch);
        QFETCH(bool, webSearchStep);
        Views v;
        // This is static state that outlives the window, so it is cleared before the click and
        // again at the end, or one row's step would leak into the next.
        AISetupState::pendingStart.reset();
        v.claude().setProvider(AIProviderKind(provider));
        QCOMPARE(v.claude().provider(), AIProviderKind(provider));
        Card card = madeCard();
        card.streaming = false;
        card.failure = u"Something failed."_qs;
        card.fix = ResearchFix(fix);
        const auto view = v.viewOf(card);
        QCOMPARE(view->fixButton()->text(), fix == int(ResearchFix::connectSearch) ? u"Connect web search"_qs : u"Change AI"_qs);
        view->fixButton()->click();
        QCOMPARE(v.connectOpened, 1);
        // A preference never written has no value and counts as off.
        QCOMPARE(v.prefs().boolean(u"research.ollamaWebSearch"_qs).value_or(false), ollamaSearch);
        // An empty optional is unequal to any step, so the "change AI" row compares as false here.
        QCOMPARE(AISetupState::pendingStart == SetupOptionID::websearch, webSearchStep);
        AISetupState::pendingStart.reset();
    }

    void theSheetFollowsItsCardAcceptsOnReturnAndEmptiesOnceTheCardIsGone()
    {
        Views v;
        v.ready();
        v.open();
        v.built->window.show();
        QFuture<Card> done = v.startHeld(std::nullopt);
        // A card of no page is not the open page's: a card view of it opens the sheet all the same.
        const auto view = v.viewOf(v.research().cards().first());
        view->openSheet();
        ResearchSheet *sheet = view->sheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->minimumSize(), QSize(620, 520));
        QCOMPARE(sheet->size(), QSize(760, 720));
        QCOMPARE(sheet->titleLabel()->text(), u"Research: Acme Robotics"_qs);
        // Unlike a card, the sheet keeps these buttons from the start and hides them until there
        // is a report to accept.
        QVERIFY(sheet->addButton()->isHidden() && sheet->acceptButton()->isHidden());

        v.researchSession()->release();
        ServiceFixture::wait(done);
        // The same sheet object is examined with no redraw in between: it has to update itself in
        // place when its card finishes.
        QVERIFY(!sheet->acceptButton()->isHidden() && sheet->acceptButton()->isDefault());
        QVERIFY(sheet->reportLabel()->text().contains(u"Found it."_qs));
        // Turns null when the sheet is deleted, so the wait below proves that it is gone and not
        // merely hidden.
        QPointer<ResearchSheet> watched = sheet;
        // Return presses the default button, which the check above showed to be Accept.
        QTest::keyClick(sheet, Qt::Key_Return);
        QTRY_VERIFY(!watched);
        QTRY_VERIFY(v.research().cards().first().accepted);
        // The card has no page of its own, so the report goes to the open one, p1.
        QTRY_VERIFY(bodyOf(v.m.lib.p1).contains(u"## Research: Acme Robotics"_qs));

        view->openSheet();
        sheet = view->sheet();
        QVERIFY(!sheet->acceptedLabel()->isHidden());
        // Dismissed while its sheet is open. The sheet must let go of the old card: the title
        // keeps only its fixed part, the report is emptied, and nothing can be accepted.
        v.research().dismiss(v.research().cards().first().id);
        QCOMPARE(sheet->titleLabel()->text(), u"Research: "_qs);
        QVERIFY(!sheet->reportLabel()->text().contains(u"Found it."_qs));
        QVERIFY(sheet->addButton()->isHidden() && sheet->acceptButton()->isHidden());
        watched = sheet;
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!watched);
    }

    // The reply arrives after the dismissal. The research still completes its future, but its
    // result must not bring the card or its section back to the feed.
    void aCardDismissedWhileItRunsLeavesTheFeedForGood()
    {
        Views v;
        v.ready();
        v.open();
        QFuture<Card> done = v.startHeld();
        QCOMPARE(v.cards().size(), 1);
        v.research().dismiss(v.research().cards().first().id);
        QCOMPARE(v.cards().size(), 0);
        QVERIFY(!v.feed()->blocks().contains(FeedRules::Block::research));
        v.researchSession()->release();
        ServiceFixture::wait(done);
        QCOMPARE(v.cards().size(), 0);
        QVERIFY(!v.feed()->findChild<QWidget *>(u"researchSection"_qs));
    }

    void anActionItemNamingASubjectOffersResearchIntoTheFeed()
    {
        Views v;
        v.ready();
        PageAdvice advice = PageAdvice::fresh(v.m.clock.now());
        advice.actionItems = {ActionItem{u"Research Acme Robotics before the call"_qs, u"Ann"_qs, std::nullopt},
                              ActionItem{u"Send the deck"_qs, std::nullopt, std::nullopt}};
        // Saved before the page is opened, so the feed finds the advice when it reads the page.
        AdviceFiles::saveAdvice(advice, v.m.lib.p1);
        v.open();
        v.built->window.resize(1400, 900);
        v.built->window.show();
        v.m.model.window().setShowClaudePanel(true);
        v.feed()->refresh();
        QTRY_COMPARE(v.feed()->findChildren<AdviceRowView *>().size(), 2);
        AdviceRowView *withSubject = nullptr;
        AdviceRowView *without = nullptr;
        // The rows are told apart by their text, as nothing here promises the order in which
        // findChildren() returns them. The conditional picks which of the two pointers is
        // assigned.
        for (AdviceRowView *row : v.feed()->findChildren<AdviceRowView *>())
            (row->textLabel()->text().contains(u"Acme"_qs) ? withSubject : without) = row;
        QVERIFY(!without->researchButton());
        QVERIFY(withSubject->researchButton());
        QVERIFY(withSubject->researchButton()->toolTip().contains(u"Research Acme Robotics on the web"_qs));
        withSubject->researchButton()->click();
        // The card exists as soon as the click returns, before any search or reply, so no wait is
        // needed.
        QCOMPARE(v.research().cards().size(), 1);
        const Card card = v.research().cards().first();
        // The request carries the item's owner and its whole text, joined by a dash, while the
        // subject is cut down to the company's name.
        QCOMPARE(card.request, u"Ann \u2014 Research Acme Robotics before the call"_qs);
        QCOMPARE(card.subject, u"Acme Robotics"_qs);
        QCOMPARE(card.kind, ResearchKind::company);
        QCOMPARE(card.pageID, std::optional(u"p1"_qs));
        QCOMPARE(card.origin, Card::Origin::advice);
        QCOMPARE(v.cards().size(), 1);
        QVERIFY(v.feed()->blocks().contains(FeedRules::Block::research));
    }

    void aNewCardBelowALongFeedIsScrolledIntoView_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1366 by 768") << QSize(1366, 768);
        QTest::newRow("1400 by 900") << QSize(1400, 900);
    }
    void aNewCardBelowALongFeedIsScrolledIntoView()
    {
        QFETCH(QSize, window);
        Views v;
        v.ready();
        PageAdvice advice = PageAdvice::fresh(v.m.clock.now());
        // Thirty items that name no subject: enough rows to overflow the panel at both window
        // sizes, with no research button among them.
        for (int i = 1; i <= 30; ++i)
            advice.actionItems.append(ActionItem{u"Send the deck, part "_qs + QString::number(i), std::nullopt, std::nullopt});
        AdviceFiles::saveAdvice(advice, v.m.lib.p1);
        v.open();
        v.built->window.resize(window);
        v.built->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v.built->window));
        v.m.model.window().setShowClaudePanel(true);
        AdviceFeedView *feed = v.feed();
        QTRY_VERIFY(feed->isVisible() && feed->findChildren<AdviceRowView *>().size() > 0);
        // Without something to scroll, the new card would be in view from the start and the test
        // would pass for nothing.
        QTRY_VERIFY(feed->verticalScrollBar()->maximum() > 0);
        QCOMPARE(feed->verticalScrollBar()->value(), 0);

        // Researched from the page, as the command does it.
        v.reply = [] { return ScriptedReply::of(report(u"Acme Robotics"_qs, ResearchKind::company)).holding(); };
        QFuture<std::optional<PageActions::ResearchRequest>> asked =
            v.m.model.pageActions().researchSelection(std::nullopt, u"Acme Robotics"_qs);
        QTRY_VERIFY(asked.isFinished());
        QVERIFY(asked.result());
        QTRY_COMPARE(feed->researchCards().size(), 1);
        ResearchCardView *card = feed->researchCards().first();
        // The card's rectangle, moved into the viewport's coordinates, must lie wholly inside it;
        // a card cut off at an edge doesn't count as seen.
        const auto seen = [&] {
            const QRect at(card->mapTo(feed->viewport(), QPoint(0, 0)), card->size());
            return card->isVisible() && feed->viewport()->rect().contains(at);
        };
        QTRY_VERIFY(seen());
        QVERIFY(feed->verticalScrollBar()->value() > 0);
        QCOMPARE(card->titleLabel()->text(), u"Research: Acme Robotics"_qs);

        // The feed is the user's to scroll: once they have, the card's report arriving does not pull it back.
        QTRY_VERIFY(v.researchSession() && v.researchSession()->heldCount() == 1);
        // Checked again once the reply is held, so the feed has had time to redraw and must not
        // have lost the card.
        QVERIFY(seen());
        // triggerAction() signals an action as a user's scrolling does; a plain setValue() would
        // only change the number, and the feed could not tell it from its own scrolling.
        feed->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(feed->verticalScrollBar()->value(), 0);
        v.researchSession()->release();
        QTRY_VERIFY(!v.research().cards().first().streaming);
        // The card is fetched again, since the feed may have made a new view when the report
        // arrived. Only after the summary is there does the position below say anything.
        QTRY_VERIFY(feed->researchCards().first()->summaryView());
        QCOMPARE(feed->verticalScrollBar()->value(), 0);
    }

    void aSummaryCutsALongFactAtItsEndAndWithoutLineOrFactsKeepsOnlyItsFooter()
    {
        ResearchSummary summary;
        summary.name = u"Acme"_qs;
        summary.line = u"Acme builds <b>robots</b>.\nIn Ohio."_qs;
        summary.facts = {{u"Industry"_qs, u"Industrial robotics, warehouse automation, logistics software and more"_qs}};
        summary.sources = 3;
        ResearchSummaryView view(summary, QDateTime(QDate(2026, 3, 2), QTime(9, 0)), ThemePalette::graphite());
        // At 200 px the fact can't fit on one line, which forces the cut.
        view.resize(200, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QLabel *value = view.factValues().first();
        QTRY_VERIFY(value->text().endsWith(QChar(0x2026)));
        // Less than two line heights means that the value was cut with an ellipsis and did not
        // wrap.
        QVERIFY(value->height() < 2 * value->fontMetrics().lineSpacing());
        QCOMPARE(view.lineLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(view.lineLabel()->text(), u"Acme builds <b>robots</b>. In Ohio."_qs);
        QVERIFY(view.footerLabel()->text().startsWith(u"3 sources \u00B7 Researched "_qs));

        // No line, facts or sources, and no time passed in: the footer falls back on the summary's
        // own date text and counts 0 sources.
        ResearchSummary bare;
        bare.name = u"Acme"_qs;
        bare.date = u"2026-01-05"_qs;
        ResearchSummaryView footerOnly(bare, QDateTime(), ThemePalette::graphite());
        QVERIFY(!footerOnly.lineLabel() && footerOnly.factValues().isEmpty());
        QCOMPARE(footerOnly.footerLabel()->text(), u"0 sources \u00B7 Researched 2026-01-05"_qs);
    }

    void aReportHoldingMarkupOrAScriptLinkIsShownAsText()
    {
        Views v;
        Card card = madeCard();
        card.streaming = false;
        card.subject = u"<b>Acme</b>"_qs;
        card.markdown = u"## Research: <script>alert(1)</script>\n### Overview\nAcme <img src=x onerror=alert(1)> builds "
                        u"robots. [click](javascript:alert(1))\n### Sources\n- [Acme](https://acme.example)\n"_qs;
        // Expanded before the view is made, so that it is built with the full text and not the
        // summary.
        v.research().setExpanded(card.id, true);
        const auto view = v.viewOf(card);
        QCOMPARE(view->titleLabel()->textFormat(), Qt::PlainText);
        // The title comes from the report's heading and not from the card's subject, which holds
        // "<b>Acme</b>"; the tag in it stays readable text.
        QVERIFY(view->titleLabel()->text().contains(u"<script>"_qs));
        // This label does hold HTML, made from the report. Tags from the web text must not appear
        // in it as tags, and only the https link may become an anchor.
        const QString html = view->fullText()->text();
        QVERIFY(!html.contains(u"<script"_qs));
        QVERIFY(!html.contains(u"<img"_qs));
        QVERIFY(!html.contains(u"href=\"javascript"_qs, Qt::CaseInsensitive));
        QVERIFY(html.contains(u"href=\"https://acme.example\""_qs));
        // A link that may not open is never handed to the desktop, whatever reaches the handler.
        QStringList opened;
        const auto guarded = std::make_unique<ResearchCardView>(
            ResearchCardView::Peers{v.research(), v.m.model, v.claude(), {}, [&](const QString &a) { opened << a; }}, card);
        // The signal is sent by hand because the label holds no such link to click; the card's
        // handler has to refuse the first two addresses by itself.
        Q_EMIT guarded->fullText()->linkActivated(u"javascript:alert(1)"_qs);
        Q_EMIT guarded->fullText()->linkActivated(u"file:///etc/passwd"_qs);
        Q_EMIT guarded->fullText()->linkActivated(u"https://acme.example"_qs);
        QCOMPARE(opened, QStringList{u"https://acme.example"_qs});
    }
};

QTEST_MAIN(TestResearchViews)
#include "tst_researchviews.moc"
