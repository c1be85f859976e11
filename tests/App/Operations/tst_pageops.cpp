/*
 * Exercises what a user can do with a page besides writing in it: tagging it, giving it a mode,
 * following its links, taking up the example offer and researching a selection. Most tests build
 * an Opened, which writes a small library, loads a model over it, records the signals that ask for
 * a file or web address to be opened, and opens page p1. The tests then call PageActions and check
 * the files, the snapshot, the open page and the messages. Typing that is still pending matters
 * throughout, since tagging a page or leaving it must first bring that text to disk. Asynchronous
 * results come as futures, which the tests wait for with the event loop running.
 */
#include "Storage/DateCoding.h"
#include "Storage/LibraryStore.h"
#include "Storage/PageDocument.h"
#include "Support/ModelFixture.h"

#include <QFile>
#include <QFuture>
#include <QUrl>
#include <QtTest>

namespace {


// Returns the first line in the file that starts with the key and a colon, or an empty string if
// there is none. The search does not stop at the end of the front matter, so a body line of that
// form would match when the key is absent.
QString frontMatterLine(const QString &file, const QString &key)
{
    const QString text = QString::fromUtf8(LibraryFixture::read(file));
    for (const QString &line : text.split(u'\n'))
        if (line.startsWith(key + QStringLiteral(":")))
            return line;
    return QString();
}

// Creates the file together with its parent folders, so a path such as Elsewhere/report.pdf works
// in an empty temporary folder. The execute bit is added to the permissions the file already has.
void touch(const QString &path, const QByteArray &data = "x", bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    LibraryFixture::write(path, data);
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

} // namespace

class TestPageOps : public QObject {
    Q_OBJECT

    // One notebook with two sections; "Kickoff" has an attachment folder.
    struct Lib : LibraryFixture {
        // The page members hold file paths, while the model is asked by id: kickoff is p1, plan is
        // p2 and other is p3.
        QString nb, s1, s2, kickoff, plan, other;
        Lib()
        {
            nb = notebook("nb", "Work", QStringLiteral("teal"));
            s1 = section("s1", "Meetings", nb);
            s2 = section("s2", "Acme Corp", nb);
            // The second body line contains the title of section s2. The research tests depend on
            // both: the line is handed to the guess as context and the title as a known company.
            kickoff = page("p1", "Kickoff", s1,
                           QStringLiteral("# Agenda\nWe met the people of Acme Corp today\nAnd more\n"));
            plan = page("p2", "Plan B", s1);
            other = page("p3", "Other", s2);
        }
    };

    // Two more notebooks beside "Work", a page in each.
    struct ThreeNotebooks : Lib {
        QString recipes, trip;
        ThreeNotebooks()
        {
            // The innermost call runs first, so the notebook exists before its section and the
            // section before its page. The titles form the path used in links, here
            // Home/Kitchen/Recipes.md.
            recipes = page("p4", "Recipes", section("s4", "Kitchen", notebook("nb2", "Home")));
            trip = page("p5", "Trip", section("s5", "Plans", notebook("nb3", "Travel")));
        }
    };

    struct Opened {
        Lib lib;
        FakeEditorPage editor;
        ManualClock clock;
        // Must stay below lib, editor and clock, because it is built from them.
        AppModel model{lib.root, &editor, synchronous(), *lib.prefs, clock};
        QStringList opened;
        QStringList web;
        Opened()
        {
            // The handlers capture this, so an Opened has to stay where it was built.
            QObject::connect(&model.pageActions(), &PageActions::fileOpenRequested,
                             [this](const QString &file) { opened << file; });
            QObject::connect(&model.pageActions(), &PageActions::webLinkOpenRequested,
                             [this](const QString &url) { web << url; });
            // Relative links are resolved from the open page, so in these tests they start at
            // Work/Meetings.
            model.editor().openPageByID(QStringLiteral("p1"));
        }
    };

private Q_SLOTS:
    void setTagsNormalisesAndStamps_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("stored");
        // "#Work" and "  work " both become work and are kept once, the empty entry is dropped,
        // and Ideas is lowered to ideas. The order of first appearance stays.
        QTest::newRow("hash, capitals, spaces, empty, repeat")
            << QStringList{"#Work", "  work ", "", "Ideas"} << QStringLiteral("tags: [work, ideas]");
        // Removing the last tag leaves the key with an empty list; the line itself is not deleted.
        QTest::newRow("last tag removed") << QStringList{} << QStringLiteral("tags: []");
        QTest::newRow("only hashes") << QStringList{"##", " # "} << QStringLiteral("tags: []");
    }
    void setTagsNormalisesAndStamps()
    {
        QFETCH(QStringList, given);
        QFETCH(QString, stored);
        Opened o;
        // Moves the time on so that the modified line checked below has to come from the clock at
        // the moment of the change.
        o.clock.advance(std::chrono::hours(30));
        int hooks = 0;
        // Listeners may look the page up while the signal runs, so the snapshot must already hold
        // the new tags when it is emitted. A failed QCOMPARE in here leaves just the lambda, but
        // the test is still marked as failed.
        QObject::connect(&o.model.editor(), &EditorSession::pageSaved, [&](const PageInfo &page, const PageDocument &doc) {
            ++hooks;
            QCOMPARE(page.id, QStringLiteral("p1"));
            QCOMPARE(doc.tags(), o.model.library().snapshot().pagesByID.value("p1").tags);
        });
        o.model.pageActions().setTags(given, QStringLiteral("p1"));

        QCOMPARE(frontMatterLine(o.lib.kickoff, "tags"), stored);
        QCOMPARE(frontMatterLine(o.lib.kickoff, "modified"),
                 QStringLiteral("modified: ") + DateCoding::internet(o.clock.now()));
        QVERIFY(o.model.library().isOwnWrite(o.lib.kickoff));
        // "tags: " is six characters long, so mid(6) leaves the raw value, such as "[work,
        // ideas]". The open document must carry it too, or a later save of that document could
        // bring the old tags back.
        QCOMPARE(o.model.editor().openPage()->doc.meta.raw(u"tags"), stored.mid(6));
        QCOMPARE(hooks, 1);
    }

    void tagsAndModeOfAPageThatIsNotOpen()
    {
        Opened o;
        int hooks = 0;
        QObject::connect(&o.model.editor(), &EditorSession::pageSaved, [&](const PageInfo &, const PageDocument &) { ++hooks; });
        const QString modifiedBefore = frontMatterLine(o.lib.plan, "modified");
        o.clock.advance(std::chrono::hours(2));

        // A colon followed by a blank would start a mapping in plain YAML, so the value has to be
        // quoted in the file. The snapshot gives it back without quotes.
        o.model.pageActions().setMode(QStringLiteral("meeting: 1:1"), QStringLiteral("p2"));
        QCOMPARE(frontMatterLine(o.lib.plan, "mode"), QStringLiteral("mode: \"meeting: 1:1\""));
        // Unlike a change of tags, a change of mode does not count as an edit: two hours have
        // passed on the clock and the stamp is the same.
        QCOMPARE(frontMatterLine(o.lib.plan, "modified"), modifiedBefore);
        QCOMPARE(o.model.library().snapshot().pagesByID.value("p2").mode, QStringLiteral("meeting: 1:1"));

        // No mode means no line at all, where an empty tag list would keep its key.
        o.model.pageActions().setMode(std::nullopt, QStringLiteral("p2"));
        QCOMPARE(frontMatterLine(o.lib.plan, "mode"), QString());
        QVERIFY(!o.model.library().snapshot().pagesByID.value("p2").mode);

        o.model.pageActions().setTags({"x"}, QStringLiteral("p2"));
        QCOMPARE(o.model.library().snapshot().pagesByID.value("p2").tags, QStringList{"x"});
        QCOMPARE(hooks, 0); // only the open page's save tells the listeners

        // An unknown page changes nothing and says nothing.
        o.model.pageActions().setTags({"y"}, QStringLiteral("nope"));
        o.model.pageActions().setMode(QStringLiteral("y"), QStringLiteral("nope"));
        // The unknown id is ignored silently, without an error shown to the user.
        QVERIFY(!o.model.messages().errorMessage());
    }

    void setTagsWritesTheTypingFirst()
    {
        Opened o;
        // Leaves text in the editor session that is not on disk yet. Setting tags rewrites the
        // same file, so that text has to go in with it.
        o.editor.postChange(QStringLiteral("Fresh typing\n"));
        o.model.pageActions().setTags({"a"}, QStringLiteral("p1"));
        // Read from disk through the fixture's store, so the model's own copy cannot hide a
        // missing write.
        const PageDocument doc = o.lib.store->readPage(o.lib.kickoff);
        QCOMPARE(doc.body, QStringLiteral("Fresh typing\n"));
        QCOMPARE(doc.tags(), QStringList{"a"});
        // Nothing may remain pending, since the typing has been written along with the tags.
        QVERIFY(!o.model.editor().pendingBody());
    }

    void canRun_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind"); // 0 file, 1 executable file, 2 folder
        QTest::addColumn<bool>("runs");
        // Files of kind 0 get no execute bit, so in those rows the name alone decides. Capitals in
        // the extension make no difference.
        QTest::newRow("listed extension in capitals") << "Install.SH" << 0 << true;
        QTest::newRow("script of the systems pages come from") << "Open.command" << 0 << true;
        QTest::newRow("desktop launcher") << "Tool.desktop" << 0 << true;
        // An application bundle is a folder on disk. Folders can therefore not be ruled out as a
        // whole, and the next row shows that an ordinary one does not run.
        QTest::newRow("application bundle folder") << "Mail.app" << 2 << true;
        QTest::newRow("plain folder") << "Photos" << 2 << false;
        // The reverse case: the name says nothing and the execute bit decides.
        QTest::newRow("executable without extension") << "runme" << 1 << true;
        QTest::newRow("text") << "notes.txt" << 0 << false;
        QTest::newRow("pdf") << "paper.pdf" << 0 << false;
        QTest::newRow("picture") << "photo.PNG" << 0 << false;
    }
    void canRun()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(bool, runs);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (kind == 2)
            QDir().mkpath(path);
        else
            touch(path, "data", kind == 1);
        QCOMPARE(PageActions::canRun(path), runs);
    }

    void localOpenWarning()
    {
        QTemporaryDir dir;
        const QString script = dir.filePath("Library/Work/tool.sh");
        touch(script);
        // The file's kind picks the text. A script gets the warning about running programs, even
        // in a folder named Library, while the document below gets the one that names its folder.
        QCOMPARE(PageActions::localOpenWarning(script),
                 QStringLiteral("\u201ctool.sh\u201d is an app or script and can run programs on this device. Open it "
                                "only if you trust where this note came from."));
        const QString document = dir.filePath("Elsewhere/report.pdf");
        touch(document);
        QCOMPARE(PageActions::localOpenWarning(document),
                 QStringLiteral("\u201creport.pdf\u201d is outside your notes, at ") + QDir::cleanPath(dir.filePath("Elsewhere")) +
                     QStringLiteral(". Open it only if you trust where this note came from."));
    }

    void pendingLocalFileOpensOnlyWhenConfirmed()
    {
        Opened o;
        // Files outside the library wait for the user's word.
        const QString first = QDir::cleanPath(o.lib.dir.filePath("a.pdf"));
        const QString second = QDir::cleanPath(o.lib.dir.filePath("b.pdf"));
        touch(first);
        touch(second);
        o.model.pageActions().openLink(QUrl::fromLocalFile(first).toString());
        QCOMPARE(o.model.pageActions().pendingLocalOpen(), std::optional<QString>(first));
        QVERIFY(o.opened.isEmpty());
        // Confirming sends the file on and clears the request, so the second call below has
        // nothing left to open.
        o.model.pageActions().openPendingLocal();
        QCOMPARE(o.opened, QStringList{first});
        QVERIFY(!o.model.pageActions().pendingLocalOpen());
        o.model.pageActions().openPendingLocal();
        QCOMPARE(o.opened.size(), 1);

        // "Cancel" only forgets it.
        o.model.pageActions().openLink(QUrl::fromLocalFile(second).toString());
        o.model.pageActions().cancelPendingLocal();
        QVERIFY(!o.model.pageActions().pendingLocalOpen());
        // Nothing was kept after the cancel, so the count stays at the one file confirmed earlier.
        o.model.pageActions().openPendingLocal();
        QCOMPARE(o.opened.size(), 1);
    }

    void openLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("outcome"); // page:<id>, web, file:<rel>, ask:<rel>, missing:<text>
        QTest::newRow("page link") << "velt://page/p2" << "page:p2";
        QTest::newRow("legacy page link") << "brindlow://page/p3" << "page:p3";
        // The scheme is recognised whatever its case, but the address is passed on exactly as
        // written.
        QTest::newRow("web address in capitals") << "HTTPS://example.com/a" << "web";
        QTest::newRow("mail") << "mailto:someone@example.com" << "web";
        // Decoded to "Plan B.md" and looked up beside Kickoff. A link that ends at a page of the
        // library opens that page in the editor and not as a file.
        QTest::newRow("percent-encoded sibling page") << "Plan%20B.md" << "page:p2";
        QTest::newRow("library address of a page") << "velt://lib/Work/Acme%20Corp/Other.md" << "page:p3";
        QTest::newRow("picture in the attachments") << "Kickoff.assets/photo.png" << "file:Work/Meetings/Kickoff.assets/photo.png";
        QTest::newRow("library address of a folder") << "velt://lib/Work/Meetings/Kickoff.assets" << "file:Work/Meetings/Kickoff.assets";
        // Lying inside the library is not enough to skip the question when the file can run.
        QTest::newRow("script inside the library") << "Kickoff.assets/run.sh" << "ask:Work/Meetings/Kickoff.assets/run.sh";
        // From Work/Meetings the first two steps up reach the library's root and the third leaves
        // it.
        QTest::newRow("file outside the library") << "../../../outside.txt" << "ask:../outside.txt";
        QTest::newRow("missing file") << "Nothing%20here.md" << "missing:Nothing here.md";
        // A scheme that is not known is no web link. The whole text is taken as a file name, which
        // then is not found.
        QTest::newRow("other scheme read as a path") << "ftp://host/x" << "missing:ftp://host/x";
        // %zz is no valid escape, so the text is left undecoded and the message shows what the
        // user typed.
        QTest::newRow("malformed escape kept as typed") << "50%zz.md" << "missing:50%zz.md";
    }
    void openLink()
    {
        QFETCH(QString, link);
        QFETCH(QString, outcome);
        Opened o;
        touch(o.lib.root + "/Work/Meetings/Kickoff.assets/photo.png");
        touch(o.lib.root + "/Work/Meetings/Kickoff.assets/run.sh");
        touch(o.lib.root + "/../outside.txt");

        o.model.pageActions().openLink(link);
        const QString kind = outcome.section(u':', 0, 0);
        const QString rest = outcome.section(u':', 1);
        if (kind == u"page") {
            QCOMPARE(o.model.editor().openPage()->id, rest);
        } else if (kind == u"web") {
            QCOMPARE(o.web, QStringList{link});
            // A web link leaves the open page where it is.
            QCOMPARE(o.model.editor().openPage()->id, QStringLiteral("p1"));
        } else if (kind == u"file") {
            QCOMPARE(o.opened, QStringList{QDir::cleanPath(o.lib.root + u'/' + rest)});
            QVERIFY(!o.model.pageActions().pendingLocalOpen());
        } else if (kind == u"ask") {
            QVERIFY(o.opened.isEmpty());
            // The path is held back until confirmed, and no open request has been sent so far.
            QCOMPARE(o.model.pageActions().pendingLocalOpen(), QDir::cleanPath(o.lib.root + u'/' + rest));
        } else {
            QCOMPARE(o.model.messages().errorMessage(), QStringLiteral("\u201c") + rest + QStringLiteral("\u201d can't be found."));
            QVERIFY(o.opened.isEmpty() && !o.model.pageActions().pendingLocalOpen());
        }
    }

    void followingLinksByFileAcrossNotebooksWritesEachPagesTypingAndOpensTheLinkedPage()
    {
        ModelFixture<ThreeNotebooks> m;
        m.model.editor().openPageByID(QStringLiteral("p1"));
        const QList<std::pair<QString, QString>> steps{{"velt://lib/Home/Kitchen/Recipes.md", "p4"},
                                                       {"velt://lib/Travel/Plans/Trip.md", "p5"},
                                                       {"velt://lib/Work/Acme%20Corp/Other.md", "p3"}};
        // Paths of the pages in the order they were open. The last entry is the page being typed
        // in, and after the link is followed it is the page just left.
        QStringList left{m.lib.kickoff};
        for (const auto &[link, id] : steps) {
            // The text names the link, so it differs at every step, and a body written to the
            // wrong page would be noticed.
            m.page.postChange("Typed before following " + link + u'\n');
            m.model.pageActions().openLink(link);
            QCOMPARE(m.model.editor().openPage()->id, id);
            // The target lies in another notebook each time, so the selection has to move along
            // with the editor.
            QCOMPARE(m.model.selection().selectedPageID(), std::optional<QString>(id));
            QCOMPARE(bodyOf(left.last()), "Typed before following " + link + u'\n');
            // Makes the page just opened the one whose file is checked in the next round.
            left << m.model.library().snapshot().pagesByID.value(id).url;
        }
    }

    void linksOtherThanPagesAndWebNeedAnOpenPage()
    {
        Lib lib;
        FakeEditorPage editor;
        ManualClock clock;
        // Built by hand because Opened would open p1, and this test needs a model with no page
        // open.
        AppModel model(lib.root, &editor, synchronous(), *lib.prefs, clock);
        QStringList opened;
        QObject::connect(&model.pageActions(), &PageActions::fileOpenRequested, [&](const QString &file) { opened << file; });
        // A relative link has no folder to start from here. Both calls are dropped without a
        // message, even the one whose file does not exist.
        model.pageActions().openLink(QStringLiteral("Plan%20B.md"));
        model.pageActions().openLink(QStringLiteral("missing.md"));
        QVERIFY(!model.editor().openPage() && !model.messages().errorMessage() && opened.isEmpty());
        // A page link carries the id itself and works without an open page.
        model.pageActions().openLink(QStringLiteral("velt://page/p2"));
        QCOMPARE(model.editor().openPage()->id, QStringLiteral("p2"));
    }

    void editorLinksReachTheModel()
    {
        Opened o;
        // Stands for a click in the editor. The page is checked right after the signal, so the
        // link must be handled before the emit returns.
        Q_EMIT o.editor.linkActivated(QStringLiteral("velt://page/p3"));
        QCOMPARE(o.model.editor().openPage()->id, QStringLiteral("p3"));
    }

    void exampleLinkUntilTheFirstTyping()
    {
        Opened o;
        QVERIFY(!o.model.pageActions().showsExampleLink());
        o.model.pageActions().offerExample(QStringLiteral("p1"));
        QVERIFY(o.model.pageActions().showsExampleLink());
        // The placeholder reaches the editor as a script call, possibly a little later, so the
        // check is repeated until it has arrived.
        QTRY_COMPARE(o.editor.lastArguments("window.velt.setPlaceholder(t, r)").value("r").toInt(), 150);

        // The example page is not the fresh page.
        o.model.editor().openPageByID(QStringLiteral("p2"));
        QVERIFY(!o.model.pageActions().showsExampleLink());
        o.model.editor().openPageByID(QStringLiteral("p1"));
        QVERIFY(o.model.pageActions().showsExampleLink());

        // An empty change is no typing; the first character is.
        o.editor.postChange(QString());
        QVERIFY(o.model.pageActions().showsExampleLink());
        o.editor.postChange(QStringLiteral("H"));
        QVERIFY(!o.model.pageActions().showsExampleLink());
        QCOMPARE(o.model.editor().pendingBody(), QStringLiteral("H")); // the save road still got the typing

        // The offer ends for good with the first character; leaving the page and coming back does
        // not revive it.
        o.model.editor().openPageByID(QStringLiteral("p2"));
        o.model.editor().openPageByID(QStringLiteral("p1"));
        QVERIFY(!o.model.pageActions().showsExampleLink());
    }

    void showExampleOpensTheTourPage()
    {
        Opened o;
        // Closed first, so that finding it open at the end is the work of showExample. The
        // research tests below do the same.
        o.model.window().setShowClaudePanel(false);
        o.model.pageActions().offerExample(QStringLiteral("p1"));
        // The tour is a replaceable function. This one finishes at once and names the page to open
        // and the status to show.
        o.model.pageActions().runExampleTour = [] {
            return QtFuture::makeReadyFuture(
                PageActions::ExampleTour{QStringLiteral("p3"), QStringLiteral("Connect your AI first, then try again.")});
        };
        QFuture<void> done = o.model.pageActions().showExample();
        // The rest of showExample may run from the event loop, so the future is awaited before
        // anything is checked.
        QTRY_VERIFY(done.isFinished());
        QVERIFY(o.model.window().exampleLinkHidden());
        QCOMPARE(o.model.editor().openPage()->id, QStringLiteral("p3"));
        QCOMPARE(o.model.messages().statusMessage(), QStringLiteral("Connect your AI first, then try again."));
        QVERIFY(o.model.window().showClaudePanel());
        // The panel is opened on a particular tab, and that choice is stored in the preferences.
        QCOMPARE(o.lib.prefs->string(QStringLiteral("claudePanelTab")), QStringLiteral("advice"));
    }

    void researchSelection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<ResearchKind>>("kind");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("subject");
        const QString x300(300, u'x');
        // The limit is 300 characters: 301 are cut to 300 plus an ellipsis, and the next row shows
        // that exactly 300 pass unchanged. The request is a lead-in for the kind followed by this
        // shortened subject.
        QTest::newRow("301 characters are cut") << QString(301, u'x') << std::optional<ResearchKind>(ResearchKind::topic)
                                                << QStringLiteral("Research this topic or term: ") + x300 + QStringLiteral("\u2026")
                                                << x300 + QStringLiteral("\u2026");
        QTest::newRow("300 characters stay whole") << x300 << std::optional<ResearchKind>(ResearchKind::person)
                                                   << QStringLiteral("Research this person: ") + x300 << x300;
        // Blanks at the ends go and the line break becomes one blank, giving "Acme Corp". No kind
        // is given, so this row depends on the guess set in the test.
        QTest::newRow("lines become one") << QStringLiteral("  Acme\nCorp \n") << std::optional<ResearchKind>()
                                          << QStringLiteral("Research this company: Acme Corp")
                                          << QStringLiteral("Acme Corp");
        QTest::newRow("claim") << QStringLiteral("Sales doubled") << std::optional<ResearchKind>(ResearchKind::claim)
                               << QStringLiteral("Check this claim: Sales doubled") << QStringLiteral("Sales doubled");
    }
    void researchSelection()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<ResearchKind>, kind);
        QFETCH(QString, request);
        QFETCH(QString, subject);
        Opened o;
        o.model.window().setShowClaudePanel(false);
        // Research's rules guess the kind of a selection that names none.
        o.model.pageActions().guessKind = [](const QString &, const QString &, const QSet<QString> &) {
            return ResearchKind::company;
        };
        QList<PageActions::ResearchRequest> sent;
        QObject::connect(&o.model.pageActions(), &PageActions::researchStarted,
                         [&](const PageActions::ResearchRequest &r) { sent << r; });
        QFuture<std::optional<PageActions::ResearchRequest>> result = o.model.pageActions().researchSelection(kind, text);
        QTRY_VERIFY(result.isFinished());
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().request, request);
        QCOMPARE(sent.first().subject, subject);
        QCOMPARE(sent.first().pageID, QStringLiteral("p1"));
        // The caller's future and the signal's listeners must receive the same request.
        QCOMPARE(result.result(), sent.first());
        QVERIFY(o.model.window().showClaudePanel());
    }

    void aSelectionWithoutAKindIsGuessedFromItsLineAndTheSectionTitles()
    {
        Opened o;
        QStringList asked;
        QSet<QString> titles;
        // Records its arguments: the subject, the line it stands in and the titles to treat as
        // companies.
        o.model.pageActions().guessKind = [&](const QString &subject, const QString &line, const QSet<QString> &companies) {
            asked << subject << line;
            titles = companies;
            return ResearchKind::competitor;
        };
        QFuture<std::optional<PageActions::ResearchRequest>> guessed =
            o.model.pageActions().researchSelection(std::nullopt, QStringLiteral("Acme Corp"));
        QTRY_VERIFY(guessed.isFinished());
        QCOMPARE(guessed.result()->kind, ResearchKind::competitor);
        // Just the line around the selection is passed, not the whole body of Kickoff.
        QCOMPARE(asked, (QStringList{"Acme Corp", "We met the people of Acme Corp today"}));
        // These are the titles of both sections of the library, including the one the open page is
        // in.
        QCOMPARE(titles, (QSet<QString>{"Meetings", "Acme Corp"}));
        // A kind the user named is not guessed.
        QFuture<std::optional<PageActions::ResearchRequest>> named =
            o.model.pageActions().researchSelection(ResearchKind::place, QStringLiteral("Acme Corp"));
        QTRY_VERIFY(named.isFinished());
        QCOMPARE(named.result()->kind, ResearchKind::place);
        // One guess adds two entries, so a second one would have made four.
        QCOMPARE(asked.size(), 2);
        // Without research's rules, a selection is a topic.
        o.model.pageActions().guessKind = nullptr;
        QFuture<std::optional<PageActions::ResearchRequest>> plain =
            o.model.pageActions().researchSelection(std::nullopt, QStringLiteral("Acme Corp"));
        QTRY_VERIFY(plain.isFinished());
        QCOMPARE(plain.result()->kind, ResearchKind::topic);
    }

    void aSelectionWithNothingToLookUpIsNotResearched_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("status");
        // Two messages tell apart a selection with nothing in it and one that has characters but
        // no words.
        const QString nothing = QStringLiteral("Select some text to research first.");
        const QString noWords =
            QStringLiteral("Select a name, a company or a topic to research; the selection has no words in it.");
        // None: the editor's selection, which is empty.
        QTest::newRow("an empty selection") << std::optional<QString>() << nothing;
        QTest::newRow("white space") << std::optional<QString>(QStringLiteral(" \n\t")) << nothing;
        QTest::newRow("a full stop") << std::optional<QString>(QStringLiteral(".")) << noWords;
        // Digits do not count as words, so a bare number is refused like punctuation.
        QTest::newRow("punctuation and digits") << std::optional<QString>(QStringLiteral(" -- 42, (3) \u2026 ")) << noWords;
        // The emoji takes two UTF-16 units in a QString, and neither half may pass for a letter.
        QTest::newRow("symbols") << std::optional<QString>(QStringLiteral("\u2192 \U0001F600 $")) << noWords;
    }
    void aSelectionWithNothingToLookUpIsNotResearched()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, status);
        Opened o;
        o.model.window().setShowClaudePanel(false);
        int sent = 0;
        QObject::connect(&o.model.pageActions(), &PageActions::researchStarted,
                         [&](const PageActions::ResearchRequest &) { ++sent; });
        QFuture<std::optional<PageActions::ResearchRequest>> result =
            o.model.pageActions().researchSelection(std::nullopt, text);
        QTRY_VERIFY(result.isFinished());
        // The future still finishes normally, with an empty optional, so a caller waiting for it
        // is not left hanging.
        QVERIFY(!result.result());
        QCOMPARE(o.model.messages().statusMessage(), status);
        QCOMPARE(sent, 0);
        // A refused selection must not open the panel, as there is no request to show in it.
        QVERIFY(!o.model.window().showClaudePanel());
    }
};

QTEST_GUILESS_MAIN(TestPageOps)
#include "tst_pageops.moc"
