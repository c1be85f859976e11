// The notes summary sheet over the real summarizer, whose AI answers from a script: the notices of notes
// never sent, the title, the progress line, the groups and their links to the notes, the save control, the
// sheet standing in the window while the summarizer shows it, and the page list's button that starts it with
// the pages in the order the user gathered them.
#include "AI/AIFeatures.h"
#include "AI/AskNotes/NotesSummarizer.h"
#include "AI/Service/AIConsent.h"
#include "AI/Service/AIService.h"
#include "AI/Service/ServiceFixture.h"
#include "App/Core/SidebarItem.h"
#include "Net/HTTPTransport.h"
#include "Platform/WorkPool.h"
#include "Support/GraphStub.h"
#include "Support/ModelFixture.h"
#include "Support/ScriptedSession.h"
#include "UI/AppWindows.h"
#include "UI/AskNotes/NotesSummaryView.h"
#include "UI/MainWindow.h"
#include "UI/PageListView.h"
#include "UI/UIFeatures.h"
#include "UI/ViewHost.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QThreadPool>
#include <QtTest>

#include <optional>

namespace {

// Work: Meetings (Kickoff, Pricing, Renewal), Ideas (Roadmap); Diary, never sent to an AI: Days (Monday,
// Tuesday).
struct Lib : LibraryFixture {
    // Members are initialized in the order they are declared, so each notebook must stand before
    // its sections and each section before its pages, which take the earlier value as their
    // parent.
    QString nb = notebook("nb", "Work");
    QString s1 = section("s1", "Meetings", nb);
    QString s2 = section("s2", "Ideas", nb);
    // The scorecard test depends on these words: the funded budget here makes "Budget" partial,
    // and the go-live date in Pricing does the same for "Timeline".
    QString kickoff = page("kickoff", "Kickoff", s1, "Budget is funded for next year.\n");
    QString pricing = page("pricing", "Pricing", s1, "Go-live by end of quarter.\n");
    QString renewal = page("renewal", "Renewal", s1);
    QString roadmap = page("roadmap", "Roadmap", s2);
    QString diary = notebook("diary", "Diary");
    QString s3 = section("s3", "Days", diary);
    QString monday = page("monday", "Monday", s3);
    QString tuesday = page("tuesday", "Tuesday", s3);
};

// Key points and people from the first note, an action from the second; no open questions.
const QString kReply = QStringLiteral(
    R"({"summary":"Pricing settles at two tiers.","keyPoints":[{"text":"Two tiers","note":"n1"}],)"
    R"("actions":[{"text":"Send the deck","owner":"Deza","due":"Friday","note":"n2"}],"questions":[],)"
    R"("people":[{"name":"Deza","role":"CFO","note":"n1"}]})");

// The options keep only a pointer, so the transport must outlive the model built from them.
AppModelOptions overTransport(HTTPTransport &transport)
{
    AppModelOptions options = synchronous();
    options.transport = &transport;
    return options;
}

// The application's AI layer over the library, its AI checked and allowed, every conversation answering
// `reply` (held until released when `hold` is set).
struct Rig {
    // The order of these members matters. The model takes the transport, library, page and clock
    // declared above it, and since destruction runs backwards they are still there when it goes.
    NetworkTransport transport;
    Lib lib;
    FakeEditorPage page;
    ManualClock clock;
    AppModel model{lib.root, &page, overTransport(transport), *lib.prefs, clock};
    GraphStub endpoint;
    ScriptedSessions sessions;
    QString reply = kReply;
    bool hold = false;
    // Optional, so it can be built in the constructor's body after the endpoint is chosen.
    // Declared last, it is also destroyed first, before the model and sessions it works on.
    std::optional<AIFeatures> ai;

    Rig()
    {
        ServiceFixture::chooseEndpoint(model.prefs(), endpoint);
        // Reads `reply` and `hold` anew for each question, so a test may change them after the rig
        // is built, even between two summaries.
        sessions.answer = [this](const SessionSpec &, const QString &) {
            ScriptedReply scripted = ScriptedReply::of(reply);
            return hold ? std::move(scripted).holding() : scripted;
        };
        ai.emplace(model, model.services(), sessions.factory());
        ClaudeService &claude = ai->service().claude();
        // The check is waited for before the next line reads the current party, whose key the
        // consent is stored under. Without that consent the AI would not count as allowed.
        ServiceFixture::wait(claude.checkStatusNow());
        model.prefs().set(AIConsent::key(claude.currentParty()).value(), true);
        // Makes Monday and Tuesday the notes that are left out and named in the notices.
        model.operations().setAIPrivateNotebook(QStringLiteral("diary"), true);
    }
    // Runs before any member is destroyed, so work still on the pool ends while what it uses is
    // alive.
    ~Rig() { workPool().waitForDone(); }

    NotesSummarizer &summarizer() const { return ai->notesSummarizer(); }
    std::optional<QString> openPageID() const
    {
        const std::optional<OpenPage> &open = model.editor().openPage();
        return open ? std::optional(open->id) : std::nullopt;
    }
    // Counted from the library snapshot, so a saved summary shows as one page more in its section.
    qsizetype pagesIn(const QString &sectionID) const
    {
        const auto &pages = model.library().snapshot().pagesByID;
        return std::count_if(pages.begin(), pages.end(), [&](const PageInfo &page) { return page.sectionID == sectionID; });
    }
    // Returns once the run has ended, so it cannot be used while `hold` is set; those tests call
    // start() and poll instead.
    void summarize(const QStringList &ids) const { ServiceFixture::wait(summarizer().run(ids)); }
    // Null until a session holds back a reply, so tests poll it to know that the question has
    // reached the AI.
    std::shared_ptr<ScriptedSession> heldSession() const
    {
        for (const auto &session : sessions.made)
            if (session->heldCount() > 0)
                return session;
        return nullptr;
    }
};

// The sheet's own window, as the main window shows it.
struct Sheet {
    NotesSummaryView view;
    explicit Sheet(const Rig &rig)
        : view(rig.summarizer(), rig.model.pageActions(), rig.model.window().palette())
    {
        view.show();
    }
    QString title() const { return view.findChild<QLabel *>(QStringLiteral("notesSummaryTitle"))->text(); }
    QPushButton *button(const char *name) const { return view.findChild<QPushButton *>(QLatin1String(name)); }
    // Asks whether the button would show inside the sheet, whatever the state of the window around
    // it.
    bool offers(const char *name) const { return button(name)->isVisibleTo(&view); }
    // The labels' texts in the order findChildren gives them, which the tests compare as the order
    // in the sheet. Labels that are not there give an empty list.
    QStringList texts(const char *name) const
    {
        QStringList out;
        for (const QLabel *label : view.findChildren<QLabel *>(QLatin1String(name)))
            out << label->text();
        return out;
    }
    // Each scorecard row as "element status" and, when a note covers it, " → " and the note's link.
    QStringList entries() const
    {
        QStringList out;
        for (const QWidget *row : view.findChildren<QWidget *>(QStringLiteral("notesSummaryEntry"))) {
            QStringList words;
            for (const QLabel *label : row->findChildren<QLabel *>())
                if (!label->text().isEmpty())
                    words << label->text();
            QString line = words.join(u' ');
            // The link is a push button, so the label loop above has not picked it up; a row
            // without one keeps just its words.
            if (const auto *link = row->findChild<QPushButton *>(QStringLiteral("notesSummaryNoteLink")))
                line += QStringLiteral(" → ") + link->text();
            out << line;
        }
        return out;
    }
    QStringList links() const
    {
        QStringList out;
        for (const QPushButton *link : view.findChildren<QPushButton *>(QStringLiteral("notesSummaryNoteLink")))
            out << link->text();
        return out;
    }
};

// The window as the application builds it over the rig's AI layer.
struct Window {
    AppWindows windows;
    MainWindow window;
    ViewHost host;
    Window(Rig &rig) : windows(rig.model.scenes()), window(rig.model, nullptr), host(window, windows)
    {
        // Installed before the window is shown, through the host, which is what lets the summary
        // sheet stand in this window.
        UIFeatures::install(host, rig.model, *rig.ai);
        window.resize(1400, 800);
        window.show();
    }
    // Null both when no sheet exists and when one exists but is hidden, so a test can poll for
    // either change.
    NotesSummaryView *sheet() const
    {
        NotesSummaryView *view = window.findChild<NotesSummaryView *>();
        return view && view->isVisible() ? view : nullptr;
    }
};

} // namespace

class TestNotesSummaryView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theNoticesAndTitleFollowWhatWasChosen_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("failure");
        // Two of the five are in the diary, so the title counts 5 - 2 = 3, and the notices keep
        // the order of choosing.
        QTest::newRow("five chosen, two never sent")
            << QStringList{"kickoff", "monday", "pricing", "tuesday", "roadmap"}
            << QStringList{NotesSummaryView::excludedNotice("Monday"), NotesSummaryView::excludedNotice("Tuesday")}
            << "Summary of 3 notes" << QString();
        QTest::newRow("one note") << QStringList{"pricing"} << QStringList() << "Summary of 1 note" << QString();
        // Chosen in the reverse of the library's order, so the notices show whether they follow
        // the user's choice. With nothing left to send, the title stays as it was before the run.
        QTest::newRow("every note never sent")
            << QStringList{"tuesday", "monday"}
            << QStringList{NotesSummaryView::excludedNotice("Tuesday"), NotesSummaryView::excludedNotice("Monday")}
            << "Summarize notes" << "None of the selected notes can be sent to an AI.";
    }
    void theNoticesAndTitleFollowWhatWasChosen()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, notices);
        QFETCH(QString, title);
        QFETCH(QString, failure);
        Rig rig;
        Sheet sheet(rig);
        QCOMPARE(sheet.title(), QStringLiteral("Summarize notes"));

        rig.summarize(chosen);
        QCOMPARE(sheet.texts("notesSummaryExcluded"), notices);
        QCOMPARE(sheet.title(), title);
        QCOMPARE(sheet.texts("notesSummaryFailure"), failure.isEmpty() ? QStringList() : QStringList{failure});
        // Copy and save need a summary to act on, so a failed run offers neither, while Done stays
        // in both cases.
        QCOMPARE(sheet.offers("notesSummaryCopy"), failure.isEmpty());
        QCOMPARE(sheet.offers("notesSummarySave"), failure.isEmpty());
        QVERIFY(sheet.offers("notesSummaryDone"));
    }

    void untilTheAnswerComesTheSheetShowsTheProgressLineAndOffersOnlyDone()
    {
        Rig rig;
        rig.hold = true;
        Sheet sheet(rig);
        QVERIFY(!sheet.offers("notesSummaryCopy"));
        QVERIFY(!sheet.offers("notesSummarySave"));

        // Uses start() because summarize() would wait for an answer that is being held back.
        rig.summarizer().start({"kickoff", "pricing"});
        // Only with a session holding its reply is the sheet surely in the middle of a run.
        QTRY_VERIFY(rig.heldSession());
        QCOMPARE(sheet.texts("notesSummaryProgress"), QStringList{"Reading 2 notes…"});
        QVERIFY(!sheet.offers("notesSummaryCopy"));
        QVERIFY(!sheet.offers("notesSummarySave"));
        QVERIFY(sheet.offers("notesSummaryDone"));

        rig.heldSession()->release();
        QTRY_COMPARE(rig.summarizer().state(), NotesSummarizer::State::done());
        QCOMPARE(sheet.texts("notesSummaryProgress"), QStringList());
        QVERIFY(sheet.offers("notesSummaryCopy"));
        QVERIFY(sheet.offers("notesSummarySave"));
        sheet.button("notesSummaryCopy")->click();
        // What is copied is the summarizer's Markdown, not the text of the sheet's labels.
        QCOMPARE(QGuiApplication::clipboard()->text(), rig.summarizer().markdown());
    }

    void theGroupsShowWhatTheyHoldAndALineOpensItsNote()
    {
        Rig rig;
        Sheet sheet(rig);
        rig.summarize({"kickoff", "pricing"});
        QCOMPARE(sheet.texts("notesSummaryText"), QStringList{"Pricing settles at two tiers."});
        // No open questions: neither their heading nor a row.
        QCOMPARE(sheet.texts("notesSummaryGroup"),
                 (QStringList{"Key points", "Open action items", "People mentioned"}));
        // Links follow the groups: the key point cites n1, the action n2 and the person n1. With
        // kickoff chosen first and pricing second, that reads Kickoff, Pricing, Kickoff.
        QCOMPARE(sheet.links(), (QStringList{"Kickoff", "Pricing", "Kickoff"}));

        // summarize() is not relied on to show the sheet, so the flag is set here; finding it
        // false after the click shows that following a link closes the sheet.
        rig.summarizer().setShowing(true);
        for (QPushButton *link : sheet.view.findChildren<QPushButton *>(QStringLiteral("notesSummaryNoteLink")))
            if (link->text() == u"Pricing")
                link->click();
        QVERIFY(!rig.summarizer().showing());
        QCOMPARE(rig.openPageID(), std::optional<QString>("pricing"));
    }

    void theScorecardLinksOnlyTheElementsANoteCoversAndNamesTheBiggestGaps()
    {
        Rig rig;
        // Set before the run, since the notebook's mode decides whether the summary comes with a
        // scorecard.
        rig.model.operations().setNotebookMode(QStringLiteral("nb"), NoteMode::bant);
        Sheet sheet(rig);
        rig.summarize({"kickoff", "pricing"});
        QVERIFY(rig.summarizer().scorecard());
        // Budget and Timeline are partial, and a partial element does not count as covered, hence
        // 0 of 4.
        QCOMPARE(sheet.texts("notesSummaryScorecard"), QStringList{"BANT · 0 of 4"});
        QCOMPARE(sheet.entries(), (QStringList{"Budget partial → Kickoff", "Authority missing", "Need missing",
                                               "Timeline partial → Pricing"}));
        QCOMPARE(sheet.texts("notesSummaryGaps"), QStringList{"Biggest gaps"});
        // Takes the wording from the summarizer and checks only that there are two gaps, each
        // shown as a bullet in the same order.
        QStringList gaps;
        for (const QString &gap : rig.summarizer().scorecard()->gaps)
            gaps << QStringLiteral("• ") + gap;
        QCOMPARE(gaps.size(), 2);
        QCOMPARE(sheet.texts("notesSummaryGap"), gaps);
    }

    // The window's theme may be dark while the sheet keeps the desktop's light colours, or the other way.
    void theSheetsWordsStandOutFromItsOwnBackground()
    {
        Rig rig;
        Sheet sheet(rig);
        rig.summarize({"kickoff", "pricing"});
        const int background = sheet.view.palette().color(QPalette::Window).lightness();
        for (const char *name : {"notesSummaryTitle", "notesSummaryText"}) {
            const int words = sheet.view.findChild<QLabel *>(QLatin1String(name))->palette().color(QPalette::WindowText).lightness();
            // Lightness runs from 0 to 255. A distance over 100 in either direction passes, so the
            // check holds for light and for dark colours.
            QVERIFY2(qAbs(words - background) > 100, name);
        }
    }

    void notesOfOneSectionSaveWithAButtonAndOfTwoThroughAMenuOfThem_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<QString>("savedIn");
        QTest::newRow("one section") << QStringList{"pricing", "kickoff"} << QStringList() << "s1";
        // Roadmap comes first and lies in Ideas, so Ideas leads the menu although Meetings holds
        // two of the three notes. The test picks the last entry, Meetings, which is why the page
        // is expected in s1.
        QTest::newRow("two sections, in the order of their first note")
            << QStringList{"roadmap", "kickoff", "pricing"} << QStringList{u"In “Ideas”"_qs, u"In “Meetings”"_qs}
            << "s1";
    }
    void notesOfOneSectionSaveWithAButtonAndOfTwoThroughAMenuOfThem()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, menu);
        QFETCH(QString, savedIn);
        Rig rig;
        // Opens a page that is not being summarized, so that a save which opened its new page
        // would be noticed at the end.
        rig.model.editor().openPageByID(QStringLiteral("renewal"));
        Sheet sheet(rig);
        rig.summarize(chosen);
        rig.summarizer().setShowing(true);
        const qsizetype before = rig.pagesIn(savedIn);

        QMenu *sections = sheet.button("notesSummarySave")->menu();
        // The button has a menu exactly when the row expects entries; with one section there is
        // nothing to choose and a click saves at once.
        QCOMPARE(sections != nullptr, !menu.isEmpty());
        if (sections) {
            QStringList items;
            for (const QAction *action : sections->actions())
                items << action->text();
            QCOMPARE(items, menu);
            sections->actions().last()->trigger();
        } else {
            sheet.button("notesSummarySave")->click();
        }
        QVERIFY(!rig.summarizer().showing());
        QCOMPARE(rig.pagesIn(savedIn), before + 1);
        // Saved, not opened: the open page stays.
        QCOMPARE(rig.openPageID(), std::optional<QString>("renewal"));
    }

    // Closing the sheet and ending the summary are separate things: the held reply arrives after
    // Escape and must still give a result.
    void theSheetStandsWhileShowingAndEscapeTakesItDownWhileTheSummaryGoesOn()
    {
        Rig rig;
        rig.hold = true;
        Window window(rig);
        QVERIFY(!window.sheet());
        rig.summarizer().start({"kickoff", "pricing"});
        QTRY_VERIFY(window.sheet());
        QTRY_VERIFY(rig.heldSession());

        // The key goes to the sheet itself, and the summarizer's flag must fall at once, while the
        // window may take a few turns of the event loop to hide it.
        QTest::keyClick(window.sheet(), Qt::Key_Escape);
        QVERIFY(!rig.summarizer().showing());
        QTRY_VERIFY(!window.sheet());
        rig.heldSession()->release();
        QTRY_COMPARE(rig.summarizer().state(), NotesSummarizer::State::done());
        QVERIFY(rig.summarizer().result());

        rig.hold = false;
        // Having been dismissed once must not keep the sheet away: a new run brings it back.
        rig.summarizer().start({"roadmap"});
        QTRY_VERIFY(window.sheet());
    }

    void summarizeRunsOnThePagesInTheOrderTheyWereGathered()
    {
        Rig rig;
        rig.hold = true;
        // Selected before the window is built, so the page list comes up with the three pages of
        // Meetings.
        rig.model.selection().setSidebarSelection(SidebarItem::section("s1"));
        Window window(rig);
        auto *list = window.window.findChild<PageListView *>();
        QTRY_VERIFY(list && list->isVisible());
        PageRowsView &rows = list->rows();
        const auto click = [&rows](int row, Qt::KeyboardModifiers modifiers) {
            // Mouse events of an item view arrive at its viewport, and visualRect gives positions
            // in the viewport's coordinates.
            QTest::mouseClick(rows.viewport(), Qt::LeftButton, modifiers,
                              rows.visualRect(rows.model()->index(row, 0)).center());
        };
        // Rows 2, 0 and 1 are Renewal, Kickoff and Pricing. Gathering them out of list order shows
        // that the run keeps the order of the clicks and not that of the rows.
        click(2, {});
        click(0, Qt::ControlModifier);
        click(1, Qt::ControlModifier);
        QPushButton *summarize = nullptr;
        // Found by its wording, which also proves that all three clicks were counted; with fewer
        // pages selected no button would match and the check below would fail.
        for (QPushButton *button : list->findChildren<QPushButton *>())
            if (button->text() == u"Summarize 3 notes")
                summarize = button;
        QVERIFY(summarize);

        summarize->click();
        QTRY_COMPARE(rig.summarizer().pageIDs(), (QStringList{"renewal", "kickoff", "pricing"}));
        QTRY_VERIFY(window.sheet());
        // The reply is still held, so the title has its count before any answer has come.
        QCOMPARE(window.sheet()->findChild<QLabel *>(QStringLiteral("notesSummaryTitle"))->text(),
                 QStringLiteral("Summary of 3 notes"));
    }
};

QTEST_MAIN(TestNotesSummaryView)
#include "tst_notessummaryview.moc"
