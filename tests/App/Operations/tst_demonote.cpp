/*
 * Checks how the sample page is made, found again, written to disk and shown, over a library of
 * real files. A test first puts into the LibraryFixture whatever the sample should meet, then
 * builds a DemoRig, whose model reads the library as it is at that moment. The rig starts
 * DemoNote::ensure and runs the event loop until its future ends. Calling holdWriter() before
 * start() stretches the time between the page being shown and being written, so that a test can
 * look at that state or change the disk under it. Results are then read back from the files and
 * compared with the library's snapshot.
 */
#include "Advice/AdviceFiles.h"
#include "App/Operations/DemoNote.h"
#include "Index/DeepIndexer.h"
#include "Support/ModelFixture.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

namespace {

// What a model over `lib` needs to make the sample: the operations and the manual clock.
struct DemoRig {
    explicit DemoRig(LibraryFixture &library) : lib(library) {}
    LibraryFixture &lib;
    FakeEditorPage page;
    // No test here moves the clock, so an advice or a clean version built from clock.now() can be
    // compared for equality with the one on disk.
    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)};
    // Declared after the page and the clock it is given: members are built in this order and
    // destroyed in reverse, so both outlive the model.
    AppModel model{lib.root, &page, synchronous(), *lib.prefs, clock};

    QThreadPool writer;
    QSemaphore writerHeld; // released once per hold
    // Replaced by each start(); settled() reads the latest one.
    QFuture<std::optional<PageInfo>> made;

    std::optional<PageInfo> ensure()
    {
        start();
        return settled();
    }
    void start() { made = DemoNote::ensure(model.operations(), clock); }
    // Nullopt stands alike for a wait of over ten seconds, a future that ended without a result
    // and a run that gave no page. Waiting with qWaitFor keeps the event loop running, so work
    // handed back to this thread can go on.
    std::optional<PageInfo> settled()
    {
        // A cancelled future is finished too but may hold no result, and result() may only be
        // called when there is one.
        if (!QTest::qWaitFor([this] { return made.isFinished(); }, 10000) || made.resultCount() == 0)
            return std::nullopt;
        return made.result();
    }
    // Saves through a writer thread of its own, as the application does, kept busy until letGo(): whatever is
    // handed to it meanwhile waits.
    void holdWriter()
    {
        // With a single thread the waiting job fills the whole pool, so saves queue up behind it
        // until the semaphore is released.
        writer.setMaxThreadCount(1);
        model.editor().setSaveWriter(&writer);
        writer.start([this] { writerHeld.acquire(); });
    }
    void letGo() { writerHeld.release(); }
    ~DemoRig()
    {
        // A failed check leaves the test early, perhaps with the writer still held; without this
        // release waitForDone() would then never return. The queued saves finish here, while the
        // model and the library still exist. When nothing is held, the extra permit simply finds
        // no taker.
        writerHeld.release();
        writer.waitForDone();
    }
    const LibrarySnapshot &library() const { return model.library().snapshot(); }
};

// Hidden files are listed as well, because the side files' names begin with a dot. Linked folders
// are not entered, which is QDirIterator's default, so a folder outside has to be listed by its
// own path.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

} // namespace

class TestDemoNote : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theSampleIsMadeOnceWithItsCleanVersionAndAdviceBesideIt()
    {
        LibraryFixture lib;
        DemoRig rig(lib);
        const std::optional<PageInfo> page = rig.ensure();
        QVERIFY(page);
        QCOMPARE(page->title, QString("Sample: discovery call with Acme"));
        QCOMPARE(page->order, std::optional<qint64>(0));
        const NotebookInfo notebook = *rig.library().notebook(page->sectionID);
        QCOMPARE(notebook.title, QString("Velt Sample"));
        QCOMPARE(notebook.allSections().first().title, QString("Quick Notes"));

        const QByteArray body = bodyOf(page->url).toUtf8();
        // The 303 are bytes of UTF-8, not characters: the dash in the first line alone takes
        // three.
        QCOMPARE(body.size(), 303);
        QVERIFY(body.startsWith("call w/ Tova Lee (VP Ops, Acme Corp) \xe2\x80\x94 tues\n- they use 3 tools"));
        QVERIFY(body.endsWith("book demo w/ their IT lead"));

        const std::optional<PolishedLayer> clean = AdviceFiles::loadPolished(page->url);
        QVERIFY(clean);
        // The hash ties the clean version to the text it was made from, so it has to match the
        // body as read back from the file.
        QCOMPARE(clean->basisHash, DeepIndexer::hash(bodyOf(page->url)));
        QCOMPARE(clean->model, QString("example"));
        // Written as made, apart from the sections' fresh ids.
        PolishedLayer expected = DemoNote::clean(bodyOf(page->url), rig.clock.now());
        // The sizes are compared first, as the loop below takes the ids from the other list by
        // index.
        QCOMPARE(expected.sections.size(), clean->sections.size());
        for (qsizetype i = 0; i < expected.sections.size(); ++i)
            expected.sections[i].id = clean->sections.at(i).id;
        QCOMPARE(*clean, expected);
        QStringList headings;
        for (const PolishedSection &section : clean->sections)
            headings.append(section.heading);
        QCOMPARE(headings, (QStringList{"Attendees", "Situation", "Budget and sign-off", "Pilot", "Next steps"}));
        // The source keeps the note's rough lines as typed, while the markdown checked next is the
        // tidied wording.
        QCOMPARE(clean->sections.at(3).source, (QStringList{"- wants pilot for 20 ppl, maybe march",
                                                            "- security review needed, SOC 2 report"}));
        QCOMPARE(clean->sections.at(4).markdown,
                 QString("- [ ] Send pricing and the security pack\n- [ ] Book a demo with Acme's IT lead"));
        QCOMPARE(AdviceFiles::loadAdvice(page->url), std::optional<PageAdvice>(DemoNote::advice(rig.clock.now())));

        // A second press reuses the page as it is, even with its side files gone.
        QFile::remove(AdviceFiles::adviceFile(page->url));
        const std::optional<PageInfo> again = rig.ensure();
        QCOMPARE(again->id, page->id);
        QCOMPARE(rig.library().allPages().size(), 1);
        QVERIFY(!QFile::exists(AdviceFiles::adviceFile(page->url)));
    }

    void theAdviceIsTheCallsReadyMadeReading()
    {
        const PageAdvice advice = DemoNote::advice(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
        QCOMPARE(advice.mode, NoteMode::meeting);
        QCOMPARE(advice.flow->size(), 6);
        QCOMPARE(advice.flow->at(3).owner, std::optional<QString>("You"));
        QCOMPARE(advice.flow->at(2).quote, std::optional<QString>("- security review needed, SOC 2 report"));
        QCOMPARE(advice.gaps.size(), 2);
        QCOMPARE(advice.actionItems.at(1).display(), QString("You — Book a demo with Acme's IT lead"));
        QCOMPARE(advice.questions.size(), 2);
        // The line names only done and partial items, so the other three of the four show in the
        // total alone.
        QCOMPARE(countLine(advice.checklist), QString("0 done · 1 partial of 4"));
        // Parts for which the sample has no reading stay unset, which is not the same as being
        // present and empty.
        QVERIFY(!advice.idea && !advice.elements && !advice.ask && !advice.stage && !advice.entities);
        QCOMPARE(advice.model, QString("example"));
    }

    void whereTheSampleIsLookedFor_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("found");
        QTest::newRow("moved to another section of the notebook") << "moved" << true;
        QTest::newRow("retitled") << "retitled" << false;
        // Only the first notebook with the title is searched, so a sample in a later one counts as
        // not there.
        QTest::newRow("behind an earlier notebook of the same title") << "shadowed" << false;
    }
    void whereTheSampleIsLookedFor()
    {
        QFETCH(QString, change);
        QFETCH(bool, found);
        LibraryFixture lib;
        const QString shadow = change == "shadowed" ? lib.notebook("a-first", "Velt Sample") : QString();
        if (!shadow.isEmpty())
            lib.section("a-sec", "Mine", shadow);
        const QString nb = lib.notebook("z-sample", "Velt Sample");
        const QString quick = lib.section("quick", "Quick Notes", nb);
        const QString other = lib.section("other", "Side notes", nb);
        lib.page("demo", change == "retitled" ? "Acme call" : "Sample: discovery call with Acme",
                 change == "moved" ? other : quick, "mine\n");
        DemoRig rig(lib);
        // Asked before ensure(), which would itself add a page with the title looked for.
        QCOMPARE(DemoNote::find(rig.library()).has_value(), found);
        const std::optional<PageInfo> page = rig.ensure();
        QVERIFY(page);
        QCOMPARE(page->id == "demo", found);
        if (!found) {
            // A new page, in the first section of the first notebook so titled, after the pages there.
            const QString expected = shadow.isEmpty() ? QString("quick") : QString("a-sec");
            QCOMPARE(page->sectionID, expected);
            // In the retitled case the old page already holds order 0 in Quick Notes, so the new
            // one gets 1. In the shadowed case the section "Mine" is empty and numbering starts at
            // 0.
            QCOMPARE(page->order, std::optional<qint64>(shadow.isEmpty() ? 1 : 0));
        }
    }

    // The window shows the page at once and goes on; the page and its side files reach the disk on the save
    // writer, and only then is the sample given.
    void theSampleIsWrittenOnTheSaveWriterWhileTheWindowGoesOn()
    {
        LibraryFixture lib;
        DemoRig rig(lib);
        // The hold must come before the start, or the page could reach the disk before the checks
        // below look for its absence.
        rig.holdWriter();
        rig.start();
        QVERIFY(!rig.made.isFinished());
        const QList<PageInfo> shown = rig.library().allPages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, DemoNote::pageTitle());
        QVERIFY(!QFile::exists(shown.first().url));

        rig.letGo();
        const std::optional<PageInfo> page = rig.settled();
        QVERIFY(page);
        // The same id shows that the page given at the end is the one shown at the start, not a
        // second one made once the writer was free.
        QCOMPARE(page->id, shown.first().id);
        QCOMPARE(bodyOf(page->url).toUtf8().size(), 303);
        QCOMPARE(AdviceFiles::loadAdvice(page->url), std::optional<PageAdvice>(DemoNote::advice(rig.clock.now())));
        QCOMPARE(AdviceFiles::loadPolished(page->url)->basisHash, DeepIndexer::hash(bodyOf(page->url)));
        QCOMPARE(rig.library().allPages().size(), 1);
    }

    // Something else may take a side file's place between the page's creation and its side files; the sample
    // shows whatever of them can be written inside the library.
    void sideFilesThatCannotBeWrittenAreSkippedAndThePageStillShows()
    {
        LibraryFixture lib;
        QTemporaryDir outside;
        DemoRig rig(lib);
        rig.holdWriter();
        rig.start();
        // The snapshot lists the page although its file isn't written yet, which is how the paths
        // to block are known in time.
        for (const PageInfo &page : rig.library().allPages()) {
            // The clean version's path is a folder; the advice file's is a link out of the library.
            const QString assets = AdviceFiles::attachmentFolder(page.url);
            // This also creates the attachment folder itself, without which the link on the next
            // line could not be made.
            QDir().mkpath(assets + "/.polished.json");
            QFile::link(outside.filePath("advice.json"), assets + "/.advice.json");
        }
        rig.letGo();
        const std::optional<PageInfo> page = rig.settled();
        QVERIFY(page);
        QVERIFY(QFileInfo(AdviceFiles::polishedFile(page->url)).isDir());
        // The link's target doesn't exist, so a write that followed the link would have created
        // advice.json out there.
        QCOMPARE(filesUnder(outside.path()), QStringList());
        QCOMPARE(bodyOf(page->url).toUtf8().size(), 303);
    }

    void aSampleNotebookThatLeadsOutOfTheLibraryIsNeverWrittenInto()
    {
        LibraryFixture lib;
        QTemporaryDir outside;
        // A real notebook with the right titles, so that nothing but its place can rule it out.
        LibraryStore elsewhere(outside.path());
        elsewhere.ensureLibrary();
        const QString far = elsewhere.createFolder("Velt Sample", outside.path(), FolderKind::notebook, std::nullopt, "far");
        elsewhere.createFolder("Quick Notes", far, FolderKind::section, std::nullopt, "far-sec");
        QVERIFY(QFile::link(far, lib.root + "/Velt Sample"));
        // Making the outside library leaves files of its own, so the check compares with this list
        // and not with an empty folder.
        const QStringList before = filesUnder(outside.path());
        DemoRig rig(lib);
        const std::optional<PageInfo> page = rig.ensure();
        QCOMPARE(filesUnder(outside.path()), before);
        // The link is no notebook of the library, so the sample gets a notebook of its own inside it.
        QVERIFY(page);
        QVERIFY(page->url.startsWith(lib.root + "/"));
        // The closing slash matters: the link already has the plain name, and a neighbouring
        // folder whose name merely begins with it is still accepted.
        QVERIFY(!page->url.startsWith(lib.root + "/Velt Sample/"));
    }

    // Its section folder has become a file since the library was read: the store's sentence shows and
    // nothing else is written.
    void aSampleNotebookThatCannotBeWrittenGivesNoPage()
    {
        LibraryFixture lib;
        const QString nb = lib.notebook("sample", "Velt Sample");
        const QString quick = lib.section("quick", "Quick Notes", nb);
        DemoRig rig(lib);
        QVERIFY(QDir(quick).removeRecursively());
        LibraryFixture::write(quick, "not a folder");
        // Listed after the swap, so any later difference is the run's own doing.
        const QStringList before = filesUnder(lib.root);
        QVERIFY(!rig.ensure());
        QVERIFY(rig.model.messages().errorMessage().has_value());
        QCOMPARE(filesUnder(lib.root), before);
    }

    void showingOpensThePageSplitWithTheAdviceTab()
    {
        LibraryFixture lib;
        DemoRig rig(lib);
        bool split = false;
        // The split view is reached through the registry by the command's id, so a command with
        // that id which only sets a flag is enough to see the call.
        rig.model.commands().add({.id = "layer.split", .title = "Side by Side", .run = [&] { split = true; }});
        // Hidden first, so that its being visible at the end can only come from show().
        rig.model.window().setShowClaudePanel(false);
        const std::optional<PageInfo> page = rig.ensure();
        QVERIFY(page);
        DemoNote::show(*page, rig.model.editor(), rig.model.window(), rig.model.commands());
        QCOMPARE(rig.model.editor().openPage()->id, page->id);
        QVERIFY(split);
        QVERIFY(rig.model.window().showClaudePanel());
        // The tab to show is handed on through the preferences, where it can be read without a
        // window.
        QCOMPARE(lib.prefs->string("claudePanelTab"), std::optional<QString>("advice"));
    }
};

QTEST_GUILESS_MAIN(TestDemoNote)
#include "tst_demonote.moc"
