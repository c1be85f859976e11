/*
 * Tests the page header's state and the format bar's model without a window. A typed title draft
 * goes through commitTitle, which first asks the editor to flush and then renames the page, its
 * file and its undo entry together; setPage brings the result back into the draft. Tag splitting,
 * date texts and the notebook colour are plain functions, checked directly by their results. The
 * link editor works from the state the editor last posted and answers with script calls, which the
 * fake editor records for counting.
 */
#include "App/Editing/FormatBarModel.h"
#include "App/Core/NamedColors.h"
#include "App/Organize/PageHeaderState.h"
#include "Support/ModelFixture.h"

#include <QtTest>

namespace {


QDateTime utc(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

} // namespace

// QtTest runs the private slots one by one, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests that need a library build their own Header, so no rename or undo
// step carries over.
class TestPageHeader : public QObject {
    Q_OBJECT

    struct Lib : LibraryFixture {
        QString nb, plain, s1, s2, page1;
        Lib()
        {
            nb = notebook("nb", "Work", QStringLiteral("teal"));
            // No colour is passed for this notebook, which is what lets colourBar check a section
            // that has nothing to show.
            plain = notebook("nb2", "Loose");
            s1 = section("s1", "Meetings", nb);
            s2 = section("s2", "Odds", plain);
            page1 = page("p1", "Kickoff", s1);
            page("p2", "Other", s1);
        }
    };

    // The open page "Kickoff" in an editor that holds every call until it is ready, as a page that is
    // still loading does: a rename then waits for the editor's flush.
    struct Header {
        // Members are built in this order and destroyed in reverse. The model needs the library's
        // root and preferences, the editor and the clock, and the state needs the model's
        // operations, so moving a member up would hand out something not yet built.
        Lib lib;
        FakeEditorPage editor;
        ManualClock clock;
        AppModel model{lib.root, &editor, synchronous(), *lib.prefs, clock};
        PageHeaderState state{model.operations(), &editor};
        Header()
        {
            model.editor().openPageByID(QStringLiteral("p1"));
            state.setPage(model.library().snapshot().pagesByID.value("p1"));
            // Cleared after the page has been opened, so the counts in the tests cover only calls
            // made by the test itself.
            editor.calls.clear();
            editor.ready = false;
        }
        // The state does not watch the library here. This hands it the snapshot's present version
        // of the same page, and a test can leave it out to check a header that lags behind.
        void follow() { state.setPage(model.library().snapshot().pagesByID.value(state.page().id)); }
        QStringList pageFiles() const
        {
            // Sorted by name, so the result can be compared with a literal list; it reads the
            // disk, not the snapshot.
            return QDir(lib.s1).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
        }
    };

private Q_SLOTS:
    void returnThenFocusLossRenamesOnce()
    {
        Header h;
        h.state.titleFocused = true;
        h.state.titleDraft = QStringLiteral("Kickoff with Acme");
        QVERIFY(h.state.commitTitle(PageHeaderState::CommitReason::returnKey));
        // Return hands the focus to the editor, so the field loses it while the rename still waits.
        h.state.titleFocused = false;
        // The draft still differs from the shown title, yet the same rename is already waiting.
        // Starting it again would flush twice and leave two undo steps.
        QVERIFY(!h.state.commitTitle(PageHeaderState::CommitReason::focusLoss));
        QCOMPARE(h.editor.count("window.velt.flush()"), 1);
        QCOMPARE(h.editor.count("window.velt.focus()"), 1);

        // Lets the held flush finish; the rename comes after it, so the new title has to be waited
        // for.
        h.editor.becomeReady();
        QTRY_COMPARE(h.model.library().snapshot().pagesByID.value("p1").title, QStringLiteral("Kickoff with Acme"));
        QCOMPARE(h.pageFiles(), (QStringList{"Kickoff with Acme.md", "Other.md"}));
        QCOMPARE(h.model.undo().undoMenuTitle(), QStringLiteral("Undo Rename \u201cKickoff\u201d"));
        h.model.undo().undoCommand();
        QCOMPARE(h.pageFiles(), (QStringList{"Kickoff.md", "Other.md"})); // one step undoes it all
        // An empty menu title means the undo stack has nothing left, so the rename was a single
        // step.
        QVERIFY(!h.model.undo().undoMenuTitle());
    }

    void commitRules_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("returnKey");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("focusCalls");
        QTest::newRow("pasted line break becomes a space") << "Kickoff\nwith Acme" << true << "Kickoff with Acme" << 1;
        QTest::newRow("unchanged title: Return only moves the focus") << "Kickoff" << true << "Kickoff" << 1;
        QTest::newRow("cleared title renames nothing") << "" << true << "Kickoff" << 1;
        QTest::newRow("leaving the field commits without moving the focus") << "Plan" << false << "Plan" << 0;
    }
    // The editor is ready here, so the rename need not wait for becomeReady. The data's title
    // column is the title expected in the library afterwards, not the typed one.
    void commitRules()
    {
        QFETCH(QString, draft);
        QFETCH(bool, returnKey);
        QFETCH(QString, title);
        QFETCH(int, focusCalls);
        Header h;
        h.editor.ready = true;
        h.state.titleDraft = draft;
        h.state.commitTitle(returnKey ? PageHeaderState::CommitReason::returnKey
                                      : PageHeaderState::CommitReason::focusLoss);
        QTRY_COMPARE(h.model.library().snapshot().pagesByID.value("p1").title, title);
        QCOMPARE(h.editor.count("window.velt.focus()"), focusCalls);
        h.follow();
        // A cleared field keeps showing the placeholder while the title stays.
        QCOMPARE(h.state.titleDraft, draft.isEmpty() ? QString() : title);
    }

    void aSecondReturnRetriesAfterTheFirstFinished()
    {
        Header h;
        h.editor.ready = true;
        h.state.titleDraft = QStringLiteral("New");
        QVERIFY(h.state.commitTitle(PageHeaderState::CommitReason::returnKey));
        // The rename came back and the snapshot changed, but this header has not been shown it yet.
        QTRY_COMPARE(h.model.library().snapshot().pagesByID.value("p1").title, QStringLiteral("New"));
        // The header still shows "Kickoff" while the draft says "New". Comparing those two alone
        // would start the rename again, so the state also has to know what it last committed.
        QVERIFY(!h.state.commitTitle(PageHeaderState::CommitReason::focusLoss));
        h.follow();
        QVERIFY(!h.state.commitTitle(PageHeaderState::CommitReason::focusLoss));
        // Going back to the first title is a new rename. What the state remembers of the earlier
        // commit must not block it.
        h.state.titleDraft = QStringLiteral("Kickoff");
        QVERIFY(h.state.commitTitle(PageHeaderState::CommitReason::returnKey));
        QTRY_COMPARE(h.model.library().snapshot().pagesByID.value("p1").title, QStringLiteral("Kickoff"));
    }

    void draftFollowsThePage()
    {
        Header h;
        QCOMPARE(h.state.titleDraft, QStringLiteral("Kickoff"));
        // A copy: changing its title and passing it to setPage plays an outside rename without
        // touching the library.
        PageInfo page = h.state.page();

        // While the user types, an outside title change leaves their text alone.
        h.state.titleFocused = true;
        h.state.titleDraft = QStringLiteral("Kick");
        page.title = QStringLiteral("Renamed elsewhere");
        h.state.setPage(page);
        QCOMPARE(h.state.titleDraft, QStringLiteral("Kick"));
        // Once the focus has left, the next change replaces it.
        h.state.titleFocused = false;
        page.title = QStringLiteral("Renamed again");
        h.state.setPage(page);
        QCOMPARE(h.state.titleDraft, QStringLiteral("Renamed again"));
        // Another page always brings its own title.
        h.state.titleFocused = true;
        // The field still has the focus, but the id changes from p1 to p2, and that outweighs the
        // rule that protects typing.
        h.state.setPage(h.model.library().snapshot().pagesByID.value("p2"));
        QCOMPARE(h.state.titleDraft, QStringLiteral("Other"));
    }

    void tagEdits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QStringList>>("result");
        // The comma and the run of two spaces each separate once, so no empty tag appears between
        // them. The # stays, as splitting does not normalise.
        QTest::newRow("comma and two spaces") << "Work,#Ideas  Plans"
                                              << std::optional<QStringList>({"old", "Work", "#Ideas", "Plans"});
        // No value, rather than the unchanged list, tells the caller that there is nothing to set.
        QTest::newRow("empty field") << "" << std::optional<QStringList>();
        QTest::newRow("only separators") << " , ," << std::optional<QStringList>();
    }
    void tagEdits()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QStringList>, result);
        QCOMPARE(TagEditing::added({"old"}, typed), result);
    }

    void addedTagsAreNormalisedByTheModel()
    {
        Header h;
        h.editor.ready = true;
        h.model.pageActions().setTags({"ideas"}, QStringLiteral("p1"));
        const QStringList tags = h.model.library().snapshot().pagesByID.value("p1").tags;
        // The split gives ideas, Work, #Ideas, Plans. The model then lowers the case, strips the #
        // and drops the second "ideas", which leaves three tags.
        h.model.pageActions().setTags(*TagEditing::added(tags, QStringLiteral("Work,#Ideas  Plans")), QStringLiteral("p1"));
        QCOMPARE(h.model.library().snapshot().pagesByID.value("p1").tags, (QStringList{"ideas", "work", "plans"}));
        // Removing takes out every occurrence, so a, b, a becomes just b.
        QCOMPARE(TagEditing::removed({"a", "b", "a"}, QStringLiteral("a")), QStringList{"b"});
    }

    void dates()
    {
        const QDateTime created = utc("2026-12-10T04:22:00Z");
        const QString shown = PageHeaderState::createdText(created, QStringLiteral("en_US"));
        QVERIFY2(shown.startsWith(QStringLiteral("Thu, Dec 10, 2026")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("AM")) || shown.contains(QStringLiteral("PM")), qPrintable(shown));

        const QDateTime now = utc("2026-12-11T12:00:00Z");
        // An edit one minute after creation gives no text at all.
        QVERIFY(!PageHeaderState::editedText(created, created.addSecs(60), now, QStringLiteral("en_US")));
        QCOMPARE(PageHeaderState::editedText(created, now.addSecs(-5 * 60), now, QStringLiteral("en_US")),
                 QStringLiteral("Edited 5 minutes ago"));
        // One day before now is noon on 10 December, still hours after creation, so the edit
        // counts as a later one.
        QCOMPARE(PageHeaderState::editedText(created, now.addDays(-1), now, QStringLiteral("en_US")),
                 QStringLiteral("Edited yesterday"));
    }

    void colourBar()
    {
        Header h;
        // The section has no colour of its own in this library; teal comes from the notebook that
        // holds it.
        QCOMPARE(PageHeaderState::barColor(h.model.library().snapshot(), QStringLiteral("s1")), NamedColors::color(QStringLiteral("teal")));
        QVERIFY(!PageHeaderState::barColor(h.model.library().snapshot(), QStringLiteral("s2"))); // notebook without a colour
        QVERIFY(!PageHeaderState::barColor(h.model.library().snapshot(), QStringLiteral("gone")));
    }

    void formatBarLinkEditor()
    {
        Header h;
        h.editor.ready = true;
        FormatBarModel bar(&h.editor);
        EditorFormatState inLink;
        inLink.link = true;
        inLink.linkHref = QStringLiteral("https://example.com");
        h.editor.postState(inLink);

        // The link button always starts empty, even inside a link; "Set" sends the empty text as it is.
        bar.linkDraft = QStringLiteral("left over");
        bar.openFromButton();
        QVERIFY(bar.showLink && bar.linkDraft.isEmpty() && bar.offersRemove());
        bar.applyLink();
        QVERIFY(!bar.showLink);
        QCOMPARE(h.editor.lastArguments("window.velt.setLink(href)").value("href"), QVariant(QString()));

        // The editor's request fills in the link at the caret.
        bar.openFromEditLinkRequest();
        // The address comes from the state posted earlier, not from the draft, which the previous
        // steps had emptied.
        QCOMPARE(bar.linkDraft, QStringLiteral("https://example.com"));
        bar.linkDraft = QStringLiteral(" no trim ");
        bar.applyLink();
        QCOMPARE(h.editor.lastArguments("window.velt.setLink(href)").value("href").toString(), QStringLiteral(" no trim "));

        bar.openFromEditLinkRequest();
        bar.removeLink();
        QVERIFY(!bar.showLink);
        QCOMPARE(h.editor.lastArguments("window.velt.exec(name)").value("name").toString(), QStringLiteral("unlink"));

        // A default state has no link, so the same request now opens an empty field and offers
        // nothing to remove.
        h.editor.postState(EditorFormatState());
        bar.openFromEditLinkRequest();
        QVERIFY(bar.linkDraft.isEmpty() && !bar.offersRemove());
    }

    void headingLabel()
    {
        QCOMPARE(FormatBarModel::headingLabel(0), QStringLiteral("Body"));
        // Labels reach further than the list of items below, which stops at level 4.
        QCOMPARE(FormatBarModel::headingLabel(5), QStringLiteral("Heading 5"));
        QCOMPARE(FormatBarModel::paragraphItems().size(), 5); // up to level 4 only
    }
};

QTEST_GUILESS_MAIN(TestPageHeader)
#include "tst_pageheader.moc"
