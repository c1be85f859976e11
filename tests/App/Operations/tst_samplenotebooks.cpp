/*
 * Builds the welcome notebook and the blank and sales starts through a complete AppModel, then
 * checks what they leave in the files, the selection, the preferences, the window state and the
 * undo menu. SampleRig wires the model to a library fixture that the test owns. Page records come
 * from the library snapshot, while bodies are read from the page files, so a test sees both what
 * the model believes and what was written. Some effects, such as focusing the page, are waited for
 * through the event loop.
 */
#include "App/Operations/SampleNotebooks.h"
#include "Export/HTMLRenderer.h"
#include "Markdown/MarkdownTree.h"
#include "Support/ModelFixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Member order matters: the model is built from the page and the clock, and the samples from parts
// of the model, so each must be declared after what it uses. The library is held by reference and
// has to outlive the rig.
struct SampleRig {
    explicit SampleRig(LibraryFixture &library) : lib(library) {}
    LibraryFixture &lib;
    FakeEditorPage page;
    // A fixed day, which the sales start writes into its page title as 2026-03-02.
    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    AppModel model{lib.root, &page, synchronous(), *lib.prefs, clock};
    SampleNotebooks samples{model.operations(), model.selection(), model.editor(), model.pageActions(),
                            model.commands(), clock};

    const LibrarySnapshot &library() const { return model.library().snapshot(); }
    // Returns a copy, so the result stays usable after the library changes. If titles repeat, the
    // first in the snapshot's order is taken.
    std::optional<PageInfo> pageTitled(const QString &title) const
    {
        for (const PageInfo &p : library().allPages())
            if (p.title == title)
                return p;
        return std::nullopt;
    }
    // Reads the stored preference, not the live selection, so a test can tell that an expanded
    // notebook was also saved. A setting that was never written reads as an empty list.
    QStringList expandedSetting() const { return lib.prefs->stringList("expandedIDs").value_or(QStringList()); }
};

QByteArray fileBody(const QString &url) { return bodyOf(url).toUtf8(); }

} // namespace

class TestSampleNotebooks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theWelcomeNotebookHoldsThreePagesAndLeavesTheRenameAsItsUndoStep()
    {
        SmallLibrary lib;
        SampleRig rig(lib);
        const std::optional<NotebookInfo> notebook = rig.samples.createSampleNotebook();
        QVERIFY(notebook);
        QCOMPARE(notebook->title, QString("Welcome to Velt"));
        QCOMPARE(notebook->meta.color(), std::optional<QString>("indigo"));
        QCOMPARE(rig.library().notebooks.size(), 2); // beside the user's own
        const QList<SectionInfo> sections = notebook->allSections();
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections.first().title, QString("Getting Started"));

        const PageInfo start = *rig.pageTitled("Start here");
        const PageInfo sub = *rig.pageTitled("A subpage");
        const PageInfo meeting = *rig.pageTitled("Meeting notes example");
        // The subpage shares one run of order numbers with the top-level pages: its parent has 0,
        // the subpage 1 and the next page 2.
        QCOMPARE((QList<std::optional<qint64>>{start.order, sub.order, meeting.order}),
                 (QList<std::optional<qint64>>{0, 1, 2}));
        QCOMPARE(sub.parentID, std::optional<QString>(start.id));
        QCOMPARE(meeting.mode, std::optional<QString>("meeting"));
        QCOMPARE(fileBody(sub.url), QByteArray("Subpages sit under their parent and move with it.\n"));
        // Blank lines part the rough notes because Markdown would join lines split by a single
        // line end into one paragraph. The file keeps the straight apostrophe in "ok'd"; the
        // rendering checked below turns it into a curly one, bytes E2 80 99.
        QCOMPARE(fileBody(meeting.url), QByteArray("sync w/ tova + bruno\n\nship importer fri\n\nbruno to fix sync bug\n\n"
                                                   "budget ok'd?? need number\n"));
        // Each rough line shows as a line of its own, not run into one paragraph.
        QCOMPARE(HTMLRenderer().render(MarkdownDocument(fileBody(meeting.url), MarkdownDocument::pageOptions()).root()),
                 QByteArray("<p>sync w/ tova + bruno</p>\n<p>ship importer fri</p>\n<p>bruno to fix sync bug</p>\n"
                            "<p>budget ok\xE2\x80\x99" "d?? need number</p>\n"));

        QCOMPARE(rig.model.editor().openPage()->id, start.id);
        // Expansion is checked twice, in the live selection and in the stored setting.
        QVERIFY(rig.model.selection().expandedIDs().contains(notebook->id));
        QVERIFY(rig.expandedSetting().contains(notebook->id));
        // The step on offer after the whole build is a rename naming “Quick Notes”, a title that
        // no section of the finished notebook has.
        QCOMPARE(rig.model.undo().undoMenuTitle(), std::optional<QString>(u"Undo Rename “Quick Notes”"_qs));
    }

    // The chords are the ones the commands answer to on this desktop, so the page teaches no dead key.
    void theWelcomePageTeachesTheChordsTheCommandsHave()
    {
        LibraryFixture lib;
        SampleRig rig(lib);
        rig.samples.createSampleNotebook();
        // Compared byte for byte: \xe2\x80\x94 is the em dash in UTF-8, and no line end follows
        // the last line. A changed chord or wording has to be changed here too.
        const QByteArray expected =
            "# Welcome\n"
            "\n"
            "This page is a plain Markdown file \xe2\x80\x94 open it in your file manager with **Show in Folder**.\n"
            "\n"
            "## Try these\n"
            "\n"
            "- [ ] Press Ctrl+K and type the name of a page\n"
            "- [ ] Paste a screenshot into this page\n"
            "- [ ] Add a tag under the title\n"
            "- [ ] Select two notes in the list (Ctrl-click) and press **Summarize 2 notes**\n"
            "\n"
            "| Shortcut | Does |\n"
            "| --- | --- |\n"
            "| Ctrl+N | New page |\n"
            "| Ctrl+Shift+F | Search everything |\n"
            "| Ctrl+Alt+P | Run an AI pass now |\n"
            "\n"
            "==Highlights==, <u>underline</u>, ~~strikethrough~~ and `code` all work.";
        QCOMPARE(fileBody(rig.pageTitled("Start here")->url), expected);
    }

    // Uses cmark-gfm as a second reader of the page, so the checklist and table are proven by a
    // tool other than the app's own renderer. Where the tool is not installed the test is skipped,
    // not failed.
    void startHereRendersItsChecklistAndTableWithTheMarkdownTool()
    {
        const QString tool = QStandardPaths::findExecutable("cmark-gfm");
        if (tool.isEmpty())
            QSKIP("cmark-gfm is not installed (scripts/deps)");
        LibraryFixture lib;
        SampleRig rig(lib);
        rig.samples.createSampleNotebook();
        QProcess cmark;
        // Both extensions are off unless named. Without them the boxes and the table would come
        // out as ordinary text and the counts below would be zero.
        cmark.start(tool, {"-e", "table", "-e", "tasklist"});
        cmark.write(fileBody(rig.pageTitled("Start here")->url));
        // Marks the end of the input. Without it cmark would keep waiting for more and the wait
        // below would run out after ten seconds.
        cmark.closeWriteChannel();
        QVERIFY(cmark.waitForFinished(10000));
        const QString html = QString::fromUtf8(cmark.readAllStandardOutput());
        // The closing quote is part of the pattern but the closing bracket is not, so further
        // attributes on the tag do not matter. Four matches stand for the four "- [ ]" lines.
        QCOMPARE(html.count("<input type=\"checkbox\""), 4);
        QCOMPARE(html.count("<tr>"), 4); // the header row and three rows
        QCOMPARE(html.count("<tbody>"), 1);
    }

    // Checks the result of a blank start and, at the end, that naming is asked for only when the
    // user makes a notebook.
    void aBlankStartOpensItsFirstPageReadyToTypeIn()
    {
        SmallLibrary lib;
        SampleRig rig(lib);
        // The notebook's name field would take the keyboard from the page, and the first words typed would
        // rename the notebook.
        QSignalSpy namingAsked(&rig.model.operations(), &LibraryOperations::folderCreated);
        const std::optional<NotebookInfo> first = rig.samples.startFresh(FreshStart::blank);
        QVERIFY(first);
        QCOMPARE(namingAsked.count(), 0);
        QCOMPARE(first->title, QString("My Notebook"));
        const SectionInfo notes = first->allSections().first();
        QCOMPARE(notes.title, QString("Notes"));
        const PageInfo page = notes.pages.first();
        QCOMPARE(page.title, QString("My first page"));
        // The page has to be empty, with no sample text for the user to delete first.
        QCOMPARE(fileBody(page.url), QByteArray());
        QCOMPARE(rig.model.editor().openPage()->id, page.id);
        QCOMPARE(rig.model.window().freshPageID(), std::optional<QString>(page.id));
        QCOMPARE(rig.model.selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::section(notes.id)));
        QVERIFY(rig.expandedSetting().contains(first->id));
        // The title must not ask for focus, since the keyboard belongs to the page's text, as the
        // next check shows.
        QVERIFY(!rig.model.window().focusTitleRequested());
        // Polls while events are processed, because the focus script may reach the page only after
        // startFresh has returned.
        QTRY_VERIFY(rig.page.count("window.velt.focus()") == 1);
        // Here the undo step is the creation of the notebook, unlike the rename that the welcome
        // notebook leaves.
        QCOMPARE(rig.model.undo().undoMenuTitle(), std::optional<QString>(u"Undo Create “My Notebook”"_qs));

        // A second start is a second notebook beside the first.
        const std::optional<NotebookInfo> second = rig.samples.startFresh(FreshStart::blank);
        QVERIFY(second && second->id != first->id);
        // The library's own notebook plus the two blank starts.
        QCOMPARE(rig.library().notebooks.size(), 3);

        // A notebook the user makes is named by them next.
        const std::optional<NotebookInfo> theirs =
            rig.model.operations().createNotebook(QStringLiteral("New Notebook"), std::nullopt, QStringLiteral("Quick Notes"));
        QVERIFY(theirs);
        // The count was zero after the first start, so a total of one also shows that the second
        // start asked for no name.
        QCOMPARE(namingAsked.count(), 1);
        QCOMPARE(namingAsked.first().first().toString(), theirs->id);
    }

    void aSalesStartIsASalesNotebookWithAMeetingFromTheTemplate()
    {
        LibraryFixture lib;
        SampleRig rig(lib);
        const std::optional<NotebookInfo> sales = rig.samples.startFresh(FreshStart::sales);
        QVERIFY(sales);
        QCOMPARE(sales->title, QString("Sales"));
        QCOMPARE(sales->allSections().first().title, QString("Sample Co (sample)"));
        QCOMPARE(sales->meta.mode(), std::optional<QString>("sales"));
        const PageInfo page = sales->allSections().first().pages.first();
        // The day comes from the rig's clock, not from the real date.
        QCOMPARE(page.title, QString("Meeting — 2026-03-02"));
        QCOMPARE(page.tags, QStringList{"meeting"});
        // The mode is set on the notebook alone; the page carries none of its own.
        QCOMPARE(page.mode, std::nullopt);
        const QString body = bodyOf(page.url);
        // QVERIFY2 prints the heading that is missing, which a plain check inside a loop would not
        // show.
        for (const char *heading : {"## Attendees", "## Agenda", "## Discussion", "## Next steps"})
            QVERIFY2(body.contains(heading), heading);
        // The test never seeds the templates itself, so the file must have been put there in the
        // course of the start.
        QVERIFY(QFile::exists(rig.model.library().store().dataDirectory() + "/templates/Sales Meeting.md"));
        QCOMPARE(rig.model.editor().openPage()->id, page.id);
        // The opposite of a blank start: the page already has text, and the title is what takes
        // the focus.
        QVERIFY(rig.model.window().focusTitleRequested());
        // Also true when no page has an offer at all. It rules out only an offer on this page.
        QVERIFY(rig.model.window().templateOfferPageID() != std::optional<QString>(page.id));
    }
};

QTEST_GUILESS_MAIN(TestSampleNotebooks)
#include "tst_samplenotebooks.moc"
