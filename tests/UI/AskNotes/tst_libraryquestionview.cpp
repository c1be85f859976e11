// The Ask Notes tab over a real library with its search index, the real engine and AI service on a stub endpoint
// with scripted sessions: what a question shows while its sources are found and its answer streams, the sources
// and actions of an answer, where its links go, the notebook picker and the search header's door.
#include "AI/AskNotes/AskPanelRules.h"
#include "AI/AskNotes/ClaudeSearch.h"
#include "AI/Panel/PanelRules.h"
#include "AI/Proactive/ProactiveRig.h"
#include "App/Operations/PageActions.h"
#include "App/Search/SearchController.h"
#include "UI/AskNotes/AskNotesViews.h"
#include "UI/AskNotes/ExchangeView.h"
#include "UI/AskNotes/LibraryQuestionView.h"
#include "UI/Assistant/ClaudePanel.h"
#include "UI/Assistant/PanelPeers.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The page text that questions about the pricing deck find; "zebra xylophone quantum" shares no
// word with it.
const QString kMonday = QStringLiteral("Ann will send the pricing deck by Friday\n");
const QString kAnswer = QStringLiteral("Ann sends the pricing deck on Friday [1].");

// Puts the view on top of the AI rig. Tests drive it through ask() and finish(), then read the
// newest exchange from last().
struct Rig : ProactiveRig {
    std::unique_ptr<LibraryQuestionView> view;

    Rig() : ProactiveRig({.page = kMonday, .clean = {}, .advice = {}, .ready = true, .application = true})
    {
        // Every session gets this reply until a test assigns another function, which then applies
        // to the questions asked after it.
        sessions.answer = [](const SessionSpec &, const QString &) { return ScriptedReply::of(kAnswer); };
        view = std::make_unique<LibraryQuestionView>(search(), m.model);
    }
    ~Rig()
    {
        // The view goes first because it works on the search that the base class owns. The wait,
        // which lets events run, then gives a streaming exchange up to five seconds to end before
        // the base is torn down.
        view.reset();
        (void)QTest::qWaitFor([&] { return !streamingAny(); }, 5000);
    }
    ClaudeSearch &search() const { return features->askNotes(); }
    bool streamingAny() const
    {
        const QList<ClaudeSearch::Exchange> &all = search().exchanges();
        return std::any_of(all.cbegin(), all.cend(), [](const ClaudeSearch::Exchange &e) { return e.streaming; });
    }
    void ask(const QString &question)
    {
        // Goes through the field and the Return key rather than calling the search, so the view's
        // own key handling and blank check are part of each test. Text already in the field is
        // replaced.
        view->questionField()->setPlainText(question);
        QTest::keyClick(view->questionField(), Qt::Key_Return);
    }
    // Null until a question has been added.
    ExchangeView *last() const { return view->exchangeViews().isEmpty() ? nullptr : view->exchangeViews().last(); }
    // Lets the engine's 50 ms copier run until the exchange has ended.
    void finish()
    {
        // The clock is a manual one, so waiting alone moves no copying forward; each poll advances
        // it by one copier step. A failure here returns from finish() only, and the calling test
        // runs on with the failure recorded.
        QVERIFY(QTest::qWaitFor([&] {
            m.clock.advance(std::chrono::milliseconds(50));
            return !streamingAny();
        }, 10000));
    }
    QStringList inserted() const
    {
        QStringList out;
        // The page records every script call, so only those whose script is the insert operation's
        // count, each giving its Markdown argument.
        for (const FakeEditorPage::Call &call : m.page.calls)
            if (call.script == QLatin1String(EditorOperations::insertMarkdown.script))
                out << call.arguments.value("md").toString();
        return out;
    }
};

// A finished exchange made by hand, so an ExchangeView can be tested without asking anything. Its
// single source is p1, cited as number 1, whatever the answer text says.
ClaudeSearch::Exchange answered(const QString &answer)
{
    ClaudeSearch::Exchange e;
    e.question = QStringLiteral("Where is the deck?");
    e.candidates = {{QStringLiteral("p1"), QStringLiteral("Monday"), QStringLiteral("Work › Meetings"), QDateTime()}};
    e.answer = answer;
    e.searching = false;
    e.streaming = false;
    e.citations = {{1, QStringLiteral("p1")}};
    return e;
}

} // namespace

class TestLibraryQuestionView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Follows one question from the waiting row to the finished answer, then uses the copy and
    // source buttons on it.
    void aQuestionReadsTheNotesThenShowsTheAnswerWithItsSourcesAndActions()
    {
        Rig rig;
        QVERIFY(rig.view->intro()->isVisibleTo(rig.view.get()));
        QCOMPARE(rig.view->intro()->text(), AskPanelRules::intro());
        rig.ask("  What about the pricing deck?\n");
        QCOMPARE(rig.view->questionField()->toPlainText(), QString());
        QCOMPARE(rig.view->exchangeViews().size(), 1);
        ExchangeView *exchange = rig.last();
        QVERIFY(!rig.view->intro()->isVisibleTo(rig.view.get()));
        QVERIFY2(exchange->waitingRow()->isVisibleTo(exchange), "Reading your notes… while the sources are found");
        QVERIFY(!exchange->answerView()->isVisibleTo(exchange));

        // The checks on the waiting row have to come before this call, which runs the exchange to
        // its end.
        rig.finish();
        QCOMPARE(exchange->readingLine()->text(), "Read 1 page: Monday");
        QVERIFY(!exchange->waitingRow()->isVisibleTo(exchange));
        // The marker [1] in the scripted answer has become a link to p1, the page cited under that
        // number.
        QVERIFY2(exchange->answerHtml().contains("<a href=\"velt://page/p1\">[1]</a>"),
                 qPrintable(exchange->answerHtml()));
        // Polled, so the buttons may appear a turn of the event loop after the stream has ended.
        QTRY_COMPARE(exchange->sourceButtons().size(), 1);
        QCOMPARE(exchange->sourceButtons().first()->text(), "[1] Monday — Work › Meetings");
        QVERIFY(exchange->copyButton()->isVisibleTo(exchange));

        exchange->copyButton()->click();
        // The clipboard gets the answer as the AI wrote it, with the bare [1], not the HTML with
        // its link.
        QCOMPARE(QGuiApplication::clipboard()->text(), kAnswer);
        exchange->sourceButtons().first()->click();
        QTRY_COMPARE(rig.m.model.editor().openPage()->id, "p1");
    }

    void insertIntoPageWaitsForAnOpenPageAndPutsTheAnswerWithItsSourcesAtTheCaret()
    {
        Rig rig;
        rig.ask("pricing deck");
        rig.finish();
        ExchangeView *exchange = rig.last();
        // With no page open there is no caret to insert at, so the button must go off, and come
        // back once p2 opens.
        rig.m.model.editor().closeEditor();
        QTRY_VERIFY(!exchange->insertButton()->isEnabled());
        rig.m.model.editor().openPageByID("p2");
        QTRY_VERIFY(exchange->insertButton()->isEnabled());
        exchange->insertButton()->click();
        // Citation [1] becomes a Markdown link whose own brackets are escaped, so they stay part
        // of the link text. Line breaks set the answer apart from the text around the caret, and
        // the sources line names the page by its title.
        QTRY_COMPARE(rig.inserted(),
                     QStringList{"\nAnn sends the pricing deck on Friday [\\[1\\]](velt://page/p1).\n\n"
                                 "Sources: [Monday](velt://page/p1)\n"});
    }

    // Uses a shown window 330 pixels wide, because the labels get their real heights only from a
    // layout at a real width.
    void aQuestionThatWrapsAndAReadingLineOfManyTitlesAreNotCutInANarrowPanel()
    {
        Rig rig;
        ClaudeSearch::Exchange exchange = answered(kAnswer);
        exchange.question = QStringLiteral("How does ownership work with borrowing and the slices of a string?");
        // Numbers 2 to 8 add seven sources to the one from answered(), making the eight titles the
        // reading line has to fit.
        for (int i = 2; i <= 8; ++i)
            exchange.candidates.append({QStringLiteral("p%1").arg(i), QStringLiteral("ch04-0%1-references-and-borrowing").arg(i),
                                        QStringLiteral("Rust Book › Chapters"), QDateTime()});
        QWidget panel;
        auto *column = new QVBoxLayout(&panel);
        auto *view = new ExchangeView(rig.search(), rig.m.model, exchange, &panel);
        column->addWidget(view);
        column->addStretch(1);
        panel.resize(330, 700);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        auto *question = view->findChild<QLabel *>("askQuestion");
        // A wrapped label is cut when it is lower than the height its text needs at its width; the
        // question must have all of it.
        QVERIFY(question->height() >= question->heightForWidth(question->width()));
        QLabel *reading = view->readingLine();
        // The reading line, by contrast, is meant to be cut. This makes sure the text really
        // overflows, so that the exact two-line height below is a limit at work and not just the
        // text's own size.
        QVERIFY2(reading->heightForWidth(reading->width()) > reading->height(), "eight titles take more than two lines");
        QCOMPARE(reading->height(), reading->fontMetrics().lineSpacing() * 2);
        QVERIFY2(reading->alignment().testFlag(Qt::AlignTop), "the cut falls after the second line, not on the first");
    }

    // No page matches these words, so the exchange ends in the failure label instead of an answer,
    // and the reading line has no page to name.
    void aQuestionWithNoSourceShowsTheSentenceAndNoReadingLine()
    {
        Rig rig;
        rig.ask("zebra xylophone quantum");
        ExchangeView *exchange = rig.last();
        QTRY_VERIFY(exchange->failureLabel()->isVisibleTo(exchange));
        QCOMPARE(exchange->failureLabel()->text(), "Nothing in your notes seems related to that.");
        QVERIFY(!exchange->readingLine()->isVisibleTo(exchange));
        QVERIFY(!exchange->answerView()->isVisibleTo(exchange));
    }

    void theAskButtonWantsMoreThanBlanksAndReturnOnABlankQuestionAddsNothing()
    {
        Rig rig;
        QVERIFY(!rig.view->askButton()->isEnabled());
        rig.view->questionField()->setPlainText(" \t");
        QVERIFY(!rig.view->askButton()->isEnabled());
        // A lone line break turns the button on where spaces and tabs do not. Clicking still
        // empties the field without asking anything, as the empty lists at the end show.
        rig.view->questionField()->setPlainText("\n");
        QVERIFY(rig.view->askButton()->isEnabled());
        rig.view->askButton()->click();
        QCOMPARE(rig.view->questionField()->toPlainText(), QString());
        rig.ask(" \t");
        QVERIFY(rig.search().exchanges().isEmpty());
        QVERIFY(rig.view->exchangeViews().isEmpty());
    }

    // Compares the draw counts of two exchanges in one view: the second streams in many pieces
    // while the first, already finished, must be left alone.
    void onlyTheStreamingExchangeRedrawsAndNotForEveryPiece()
    {
        Rig rig;
        rig.ask("pricing deck");
        rig.finish();
        ExchangeView *first = rig.last();
        const int firstDraws = first->draws();
        // 400 letters and the four characters of " [1]" make 404, which in pieces of four gives
        // 101, just past the hundred checked next.
        const ScriptedReply pieces = ScriptedReply::of(QString(400, u'a') + " [1]", 4);
        QVERIFY(pieces.pieces.size() > 100);
        rig.sessions.answer = [pieces](const SessionSpec &, const QString &) { return pieces; };
        rig.ask("the deck again");
        ExchangeView *second = rig.last();
        // The clock stands still, so the copier never runs: made, sources found, ended.
        QTRY_VERIFY(!rig.streamingAny());
        QCoreApplication::processEvents();
        // A redraw for every piece would put this count above one hundred.
        QVERIFY2(second->draws() <= 3, qPrintable(QString::number(second->draws())));
        // Few draws must not mean a missing answer: the last one has to hold the streamed text.
        QVERIFY(second->answerHtml().contains("aaaa"));
        QCOMPARE(first->draws(), firstDraws);
    }

    // Tries each refused address in two ways, as a link in the answer's Markdown and as a direct
    // call to openAnswerLink(), so neither the rendering nor the click handler can rely on the
    // other to stop it.
    void aLinkInAnAnswerOpensOnlyASourcesPageOrAWebOrMailAddress()
    {
        Rig rig;
        // Starting on p2 means that p1, found open at the end, was opened by its link.
        rig.m.model.editor().openPageByID("p2");
        QTRY_COMPARE(rig.m.model.editor().openPage()->id, "p2");
        // Files the AI might point at: one in the library, one outside it.
        const QString inside = rig.m.lib.nb + "/figures.txt";
        // The file really exists, so a refusal cannot come from its absence.
        LibraryFixture::write(inside, "private figures");
        const QString outside = rig.m.lib.dir.filePath("settings.json");
        const QString library = "velt://lib/" + QFileInfo(rig.m.lib.nb).fileName() + "/figures.txt";
        // Besides the file addresses in their several forms, the list holds a page link to p2,
        // which exists in the library but is not among this answer's sources.
        const QStringList refused{"file://" + inside, library, "figures.txt", "file://" + outside, "velt://page/p2"};
        QString answer = "[1]";
        for (const QString &address : refused)
            answer += " [x](" + address + ")";
        ExchangeView view(rig.search(), rig.m.model, answered(answer + " [w](https://example.org)"));
        QStringList desktop;
        // Collects the addresses that would leave the application, so the test starts no browser
        // or mail program and can compare them in order.
        view.setOpenOutside([&](const QString &address) { desktop << address; });
        QSignalSpy files(&rig.m.model.pageActions(), &PageActions::fileOpenRequested);

        for (const QString &address : refused)
            view.openAnswerLink(address);
        // A refused link does nothing at all: no file is asked for, none waits to be opened, and
        // no error message appears.
        QCOMPARE(files.count(), 0);
        QCOMPARE(rig.m.model.pageActions().pendingLocalOpen(), std::nullopt);
        QCOMPARE(rig.m.model.messages().errorMessage(), std::nullopt);
        const QString html = view.answerHtml();
        for (const QString &address : refused)
            QVERIFY2(!html.contains(address), qPrintable(html));

        view.openAnswerLink("https://example.org");
        view.openAnswerLink("mailto:ann@example.org");
        QCOMPARE(desktop, (QStringList{"https://example.org", "mailto:ann@example.org"}));
        view.openAnswerLink("velt://page/p1");
        QTRY_COMPARE(rig.m.model.editor().openPage()->id, "p1");
    }

    void thePickerWritesTheFilterAndNeverOffersANeverSentNotebook()
    {
        Rig rig;
        QComboBox *picker = rig.view->notebookPicker();
        QCOMPARE(picker->count(), 2);
        QCOMPARE(picker->itemText(0), "All Notebooks");
        QCOMPARE(picker->itemText(1), "Work");
        picker->setCurrentIndex(1);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the test emits it itself.
        emit picker->activated(1);
        QCOMPARE(rig.search().notebookFilter(), std::optional<QString>("nb"));
        picker->setCurrentIndex(0);
        emit picker->activated(0);
        // The first entry stands for no filter, so it clears the value rather than storing an ID.
        QCOMPARE(rig.search().notebookFilter(), std::nullopt);

        // A view made later must start from the filter the search already holds, not from the
        // first entry.
        rig.search().setNotebookFilter("nb");
        const LibraryQuestionView again(rig.search(), rig.m.model);
        QCOMPARE(again.notebookPicker()->currentText(), "Work");
        // The existing picker has to follow the change by itself: "Work" goes and only "All
        // Notebooks" is left.
        rig.m.model.operations().setAIPrivateNotebook("nb", true);
        QTRY_COMPARE(picker->count(), 1);
    }

    void theSearchHeadersButtonShowsWhileTheAIIsReadyAndAsksTheSearchTextInThePanel()
    {
        Rig rig;
        // Closed first, so that finding it open after the click shows the button opened it.
        rig.m.model.window().setShowClaudePanel(false);
        QWidget header;
        QWidget *button = AskNotesViews::searchButton(rig.m.model, rig.search());
        // The header takes ownership of the button, and it is destroyed before the rig whose model
        // and search the button uses.
        button->setParent(&header);
        QCoreApplication::sendPostedEvents();
        // The header is never shown, so isVisible() would be false whatever the button did;
        // isHidden() reads the button's own state.
        QVERIFY(button->isHidden());
        rig.m.model.search().setText(" \t");
        QVERIFY(button->isHidden());
        rig.m.model.search().setText("pricing deck");
        QVERIFY(!button->isHidden());

        // The factory returns a plain QWidget pointer, and this cast holds only while what it
        // makes is a QToolButton.
        static_cast<QToolButton *>(button)->click();
        QVERIFY(rig.m.model.window().showClaudePanel());
        QCOMPARE(PanelRules::storedTab(rig.m.model.prefs()), PanelRules::Tab::library);
        // The button never touches the rig's view. The question turns up there because both work
        // on the same search.
        QCOMPARE(rig.view->exchangeViews().size(), 1);
        QCOMPARE(rig.search().exchanges().first().question, "pricing deck");
        // Runs the exchange to its end before the rig is torn down.
        rig.finish();
    }

    void theAIPanelsAskNotesTabIsTheViewItsFactoryMakes()
    {
        Rig rig;
        ClaudePanel panel(PanelPeers{rig.m.model, *rig.claude, *rig.engine, *rig.cleanVersion,
                                     rig.features->callQuestions(), [] {}, nullptr, nullptr, nullptr,
                                     AskNotesViews::libraryTab(rig.m.model, rig.search())});
        panel.chooseTab(PanelRules::Tab::library);
        // The tab's content must be the real view from the factory, and the label for an
        // unavailable tab must not exist beside it.
        QVERIFY(qobject_cast<LibraryQuestionView *>(panel.libraryView()));
        QVERIFY(!panel.findChild<QLabel *>("askNotesUnavailable"));
    }

    void clickingTheAskNotesTabPutsTheKeyboardInItsQuestionField()
    {
        Rig rig;
        ClaudePanel panel(PanelPeers{rig.m.model, *rig.claude, *rig.engine, *rig.cleanVersion,
                                     rig.features->callQuestions(), [] {}, nullptr, nullptr, nullptr,
                                     AskNotesViews::libraryTab(rig.m.model, rig.search())});
        panel.show();
        // Qt gives a widget keyboard focus only in the active window, so the focus checks mean
        // nothing before this.
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        // Leaves the library tab first, so the later click is a real switch and the field is known
        // to start without focus.
        QTest::mouseClick(panel.tabButton(PanelRules::Tab::advice), Qt::LeftButton);
        const auto *view = qobject_cast<LibraryQuestionView *>(panel.libraryView());
        QVERIFY(view);
        QVERIFY(!view->questionField()->hasFocus());

        QTest::mouseClick(panel.tabButton(PanelRules::Tab::library), Qt::LeftButton);
        QTRY_VERIFY(view->questionField()->hasFocus());
        // The keys go to whatever widget holds the focus, not to the field by name, so the text
        // arriving in the field proves where typing lands.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("who sends the deck"));
        QCOMPARE(view->questionField()->toPlainText(), QStringLiteral("who sends the deck"));
    }
};

QTEST_MAIN(TestLibraryQuestionView)
#include "tst_libraryquestionview.moc"
