// The road of one edit: a page opened in the editor, typing kept and written after the pause or at once
// when the editor moves on, and what happens when the disk refuses.
#include "Platform/FileOps.h"
#include "Storage/LibraryStore.h"
#include "Support/FailingCalls.h"
#include "Support/ModelFixture.h"

#include <QtTest>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kReadOnly = QStringLiteral("window.velt.setReadOnly(flag)");
const QString kFocus = QStringLiteral("window.velt.focus()");

} // namespace

class TestEditorRoad : public QObject {
    Q_OBJECT

    struct Small : SmallLibrary {
        Small() : SmallLibrary(QStringLiteral("Monday notes\n"), QStringLiteral("Tuesday notes\n")) {}
    };

    // A model on the small library that records the open, leave and save signals in their order.
    struct Road : ModelFixture<Small> {
        QStringList saved; // page ids, in the order the saves were told
        QStringList events;

        Road()
        {
            QObject::connect(&model.editor(), &EditorSession::pageSaved, [this](const PageInfo &info, const PageDocument &) {
                saved << info.id;
                events << QStringLiteral("saved ") + info.id;
            });
            QObject::connect(&model.editor(), &EditorSession::pageOpened,
                             [this](const QString &id) { events << QStringLiteral("open ") + id; });
            QObject::connect(&model.editor(), &EditorSession::leavingPage,
                             [this](const QString &id) { events << QStringLiteral("leave ") + id; });
        }
    };

private Q_SLOTS:
    void aRunOfChangesIsWrittenOnceAfterThePause()
    {
        Road r;
        // Keys the application does not know, and known ones, keep their place; "modified" changes.
        const QByteArray header = "---\nid: p1\ntitle: Monday\ncreated: 2024-05-01T10:00:00Z\nmodified: %1\n"
                                  "tags: [a, b]\ncolor: teal\nzeta: keep me\n---\n\n";
        LibraryFixture::write(r.lib.p1, QString(header).arg("2024-05-02T10:00:00Z").toUtf8() + "Old\n");
        r.model.library().reload();
        r.model.editor().openPageByID("p1");
        r.page.postChange("One\n");
        r.clock.advance(300ms);
        r.page.postChange("One two\n");
        r.clock.advance(300ms);
        r.page.postChange("One two three\n");
        r.clock.advance(599ms);
        QVERIFY(r.saved.isEmpty());
        r.clock.advance(1ms);
        QCOMPARE(r.saved, QStringList{"p1"});
        QCOMPARE(LibraryFixture::read(r.lib.p1),
                 QString(header).arg("2025-01-01T09:00:01Z").toUtf8() + "One two three\n");
        QVERIFY(!r.model.editor().pendingBody());
        QCOMPARE(r.model.editor().openPage()->doc.body, QString("One two three\n"));
        QCOMPARE(r.model.library().snapshot().pagesByID.value("p1").modified,
                 QDateTime(QDate(2025, 1, 1), QTime(9, 0, 1), Qt::UTC));
        r.clock.advance(5s);
        QCOMPARE(r.saved.size(), 1);
    }

    // A burst that never pauses still reaches the disk: at most two seconds after its first change.
    void aLongBurstOfTypingIsWrittenEveryTwoSeconds()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        QString text;
        QList<qint64> savedAt; // milliseconds into the burst
        const QDateTime start = r.clock.now();
        QObject::connect(&r.model.editor(), &EditorSession::pageSaved,
                         [&](const PageInfo &, const PageDocument &) { savedAt << start.msecsTo(r.clock.now()); });
        for (int ms = 0; ms < 5000; ms += 200) {
            text += QStringLiteral("word ");
            r.page.postChange(text);
            r.clock.advance(200ms);
        }
        QCOMPARE(savedAt, (QList<qint64>{2000, 4000}));
        QVERIFY(LibraryFixture::read(r.lib.p1).contains("word word word word word word word word word word word"));
        r.clock.advance(600ms);
        QCOMPARE(savedAt.size(), 3);
        QVERIFY(LibraryFixture::read(r.lib.p1).endsWith(text.toUtf8()));
    }

    void theSessionKnowsWhichVersionOfTheEditorsTextItHolds()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        QTRY_VERIFY(r.page.version > 0);
        QCOMPARE(r.model.editor().editorVersion(), r.page.version); // the text its load set
        r.page.postChange("Monday, typed\n");
        QCOMPARE(r.model.editor().editorVersion(), r.page.version);
        const int typed = r.page.version;
        // Typing handed over as the editor takes another page is older than the text that load sets.
        r.page.type("Monday, typed more\n");
        r.model.editor().openPageByID("p2");
        QTRY_COMPARE(r.model.editor().editorVersion(), typed + 2);
        QCOMPARE(r.page.version, typed + 2);
        QCOMPARE(r.model.editor().pendingBody(), std::nullopt);
        QVERIFY(LibraryFixture::read(r.lib.p1).endsWith("Monday, typed more\n"));
    }

    void typingIsWrittenAtOnceWhenTheEditorMovesOn_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("editor loses focus") << "blur";
        QTest::newRow("another page opens") << "open";
        QTest::newRow("editor closes") << "close";
        QTest::newRow("library step") << "undoable";
        QTest::newRow("quitting") << "quit";
        QTest::newRow("editor reloaded after a crash") << "recovered";
    }
    void typingIsWrittenAtOnceWhenTheEditorMovesOn()
    {
        QFETCH(QString, trigger);
        Road r;
        r.model.editor().openPageByID("p1");
        // Typing the page has not reported yet reaches the file too wherever the editor is asked for it.
        const bool asksEditor = trigger == "open" || trigger == "close" || trigger == "quit";
        if (asksEditor)
            r.page.type("Reported and more\n");
        else
            r.page.postChange("Reported\n");
        if (trigger == "blur") {
            Q_EMIT r.page.blurred();
        } else if (trigger == "open") {
            r.model.editor().openPageByID("p2");
        } else if (trigger == "close") {
            r.model.editor().closeEditor();
        } else if (trigger == "undoable") {
            r.model.undo().undoable("Step", [] {});
        } else if (trigger == "quit") {
            int hooks = 0;
            QObject::connect(&r.model.editor(), &EditorSession::quitting, [&] { ++hooks; });
            QFuture<void> quit = r.model.editor().prepareForQuit();
            QTRY_VERIFY(quit.isFinished());
            QCOMPARE(hooks, 1);
        } else if (trigger == "recovered") {
            Q_EMIT r.page.recovered();
        }
        QCOMPARE(bodyOf(r.lib.p1), asksEditor ? QString("Reported and more\n") : QString("Reported\n"));
        QCOMPARE(r.saved, QStringList{"p1"});
        QVERIFY(!r.model.editor().pendingBody());
        r.clock.advance(1s);
        QCOMPARE(r.saved.size(), 1);
    }

    void switchingPagesWritesTheFirstBeforeTheSecondLoads()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        r.page.postChange("Monday, edited\n");
        r.page.calls.clear();
        r.model.editor().openPageByID("p2");
        QCOMPARE(r.events, (QStringList{"open p1", "saved p1", "leave p1", "open p2"}));
        QCOMPARE(r.contentShown(), QString("Tuesday notes\n"));
        QCOMPARE(r.page.lastArguments(kSetContent).value("fresh"), QVariant(true));
        QCOMPARE(r.page.lastArguments(kSetContent).value("undoable"), QVariant(true));
        QCOMPARE(r.page.lastArguments(kSetContent).value("base"), QVariant("velt://lib/Work/Meetings/"));
        QCOMPARE(r.model.editor().editorPageID(), std::optional<QString>("p2"));
        QCOMPARE(bodyOf(r.lib.p1), QString("Monday, edited\n"));
    }

    // The editor still holds the first page while the second one loads; what it reports then is the
    // first page's text and must not land in the second page.
    void aLateChangeOfThePreviousPageGoesToThatPage()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        r.page.ready = false;
        r.model.editor().openPageByID("p2");
        QCOMPARE(r.model.editor().openPage()->id, QString("p2"));
        QCOMPARE(r.model.editor().editorPageID(), std::optional<QString>("p1"));
        r.page.postChange("Late Monday text\n");
        QCOMPARE(bodyOf(r.lib.p1), QString("Late Monday text\n"));
        QCOMPARE(bodyOf(r.lib.p2), QString("Tuesday notes\n"));
        QVERIFY(!r.model.editor().pendingBody());
        r.page.becomeReady();
        QTRY_COMPARE(r.model.editor().editorPageID(), std::optional<QString>("p2"));
        QCOMPARE(r.contentShown(), QString("Tuesday notes\n"));
    }

    void onlyTheNewestOfOverlappingLoadsReachesTheEditor()
    {
        Road r;
        r.page.ready = false;
        r.model.editor().openPageByID("p1");
        r.model.editor().openPageByID("p2");
        r.page.becomeReady();
        QTRY_COMPARE(r.model.editor().editorPageID(), std::optional<QString>("p2"));
        QCoreApplication::processEvents();
        QCOMPARE(r.page.count(kSetContent), 1);
        QCOMPARE(r.contentShown(), QString("Tuesday notes\n"));
    }

    // Typing waits in the view while content is on its way. Every load lets go of its hold, those a newer
    // load took the place of and those a page that can't be read cut short among them: one left over would
    // keep every later key from the page.
    void everyLoadLetsGoOfTheTypingItHeld()
    {
        Road r;
        r.page.ready = false;
        r.model.editor().openPageByID("p1");
        r.model.editor().openPageByID("p2");
        QCOMPARE(r.page.typingHolds, 2);
        r.page.becomeReady();
        QTRY_COMPARE(r.model.editor().editorPageID(), std::optional<QString>("p2"));
        QTRY_COMPARE(r.page.typingHolds, 0);

        LibraryFixture::write(r.lib.p2, "---\nid: p2\ntitle: Tuesday\n---\nBad \xff\xfe bytes\n");
        r.page.ready = false;
        r.model.editor().openPageByID("p1");
        r.model.editor().openPageByID("p2");
        r.page.becomeReady();
        QTRY_VERIFY(r.page.isReadOnly());
        QTRY_COMPARE(r.page.typingHolds, 0);
    }

    // A page opened for typing has the keyboard at once, and its body the caret only once its content is in
    // (a focus before would go to the text it replaces); a new page's title likewise once its header shows.
    void thePageOpenedForTypingTakesTheKeyboardOnceItsContentIsIn_data()
    {
        QTest::addColumn<bool>("title");
        QTest::newRow("the body") << false;
        QTest::newRow("the title") << true;
    }
    void thePageOpenedForTypingTakesTheKeyboardOnceItsContentIsIn()
    {
        QFETCH(bool, title);
        Road r;
        r.model.editor().openPageByID("p1");
        r.page.ready = false;
        if (title)
            r.model.editor().openPageByID("p2", true);
        else
            r.model.editor().openPageForTyping("p2");
        QCOMPARE(r.page.keyboardTaken, 1);
        QVERIFY(!r.model.window().focusTitleRequested());
        QCOMPARE(r.page.count(kFocus), 0);
        QSignalSpy loaded(&r.model.editor(), &EditorSession::contentLoaded);
        r.page.becomeReady();
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(r.model.window().focusTitleRequested(), title);
        const QStringList scripts = r.page.scripts();
        QCOMPARE(scripts.count(kFocus), title ? 0 : 1);
        if (!title)
            QVERIFY(scripts.lastIndexOf(kSetContent) < scripts.lastIndexOf(kFocus));

        // Opened again once shown, the page gives its body the keyboard at once.
        r.model.editor().openPageForTyping("p2");
        QCOMPARE(r.page.count(kFocus), title ? 1 : 2);
    }

    void unchangedTypingIsNotWritten()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        const QByteArray before = LibraryFixture::read(r.lib.p1);
        // Typing undone before the pause: nothing read, nothing written, no hooks.
        r.page.postChange("Monday notes\n");
        r.clock.advance(600ms);
        QVERIFY(r.saved.isEmpty());
        QCOMPARE(LibraryFixture::read(r.lib.p1), before);

        // Another program already wrote what the user typed: no write, but the snapshot and hooks follow.
        const QByteArray same = before;
        QByteArray outside = same;
        outside.replace("Monday notes\n", "Same text\n");
        LibraryFixture::write(r.lib.p1, outside);
        r.page.postChange("Same text\n");
        r.clock.advance(600ms);
        QCOMPARE(r.saved, QStringList{"p1"});
        QCOMPARE(LibraryFixture::read(r.lib.p1), outside);
    }

    void editorLoadDetails_data()
    {
        QTest::addColumn<QVariant>("storedScale");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("freshPage");
        QTest::newRow("no scale stored") << QVariant() << 1.0 << false;
        QTest::newRow("zero scale") << QVariant(0.0) << 1.0 << false;
        QTest::newRow("stored scale, fresh page") << QVariant(1.25) << 1.25 << true;
    }
    void editorLoadDetails()
    {
        QFETCH(QVariant, storedScale);
        QFETCH(double, scale);
        QFETCH(bool, freshPage);
        Road r;
        r.lib.prefs->set("editorFontScale", storedScale);
        if (freshPage)
            r.model.window().setFreshPageID(QString("p1"));
        r.model.editor().openPageByID("p1");
        QCOMPARE(r.page.lastArguments("window.velt.setFontScale(s)").value("s").toDouble(), scale);
        const QVariantMap placeholder = r.page.lastArguments("window.velt.setPlaceholder(t, r)");
        QCOMPARE(placeholder.value("r").toInt(), freshPage ? 150 : 0);
        QCOMPARE(placeholder.value("t").toString().startsWith("Write a few lines"), freshPage);
        if (freshPage) {
            r.page.postChange("x");
            QVERIFY(r.model.window().exampleLinkHidden());
        }
        // The same page loaded again (an undo replay, say) is not fresh for the editor.
        r.model.editor().loadEditorContent("Again\n", r.lib.p1, true);
        QCOMPARE(r.page.lastArguments(kSetContent).value("fresh"), QVariant(false));
    }

    void openingTheOpenPageOnlyReveals()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        r.model.selection().setSidebarSelection(SidebarItem::notebook("nb"));
        r.page.calls.clear();
        r.events.clear();
        r.model.editor().openPageByID("p1", false, QString("notes"));
        QCOMPARE(r.page.scripts(), QStringList{"window.velt.reveal(t)"});
        QVERIFY(r.events.isEmpty());
        QCOMPARE(r.model.selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::notebook("nb")));
        QCOMPARE(r.lib.prefs->string("selectedPage"), std::optional<QString>("p1"));
    }

    void closingEmptiesTheEditorWithoutLeaveHooks()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        r.events.clear();
        r.model.editor().closeEditor();
        QVERIFY(!r.model.editor().openPage());
        QVERIFY(!r.model.selection().selectedPageID());
        QVERIFY(!r.model.editor().editorPageID());
        QCOMPARE(r.contentShown(), QString());
        QCOMPARE(r.page.lastArguments(kSetContent).value("base"), QVariant("velt://app/"));
        QVERIFY(r.events.isEmpty());
    }

    // Reading the chosen page fails: the editor must not go on showing the previous page, whose typing
    // would then be dropped; it empties and locks, and the user learns why.
    void aPageThatCannotBeReadLocksTheEditor()
    {
        Road r;
        LibraryFixture::write(r.lib.p2, "---\nid: p2\ntitle: Tuesday\n---\nBad \xff\xfe bytes\n");
        r.model.editor().openPageByID("p1");
        r.page.postChange("Monday typed\n");
        r.page.type("Monday typed, more\n");
        r.model.editor().openPageByID("p2");
        QVERIFY(!r.model.editor().openPage());
        QCOMPARE(r.model.selection().selectedPageID(), std::optional<QString>("p2"));
        QVERIFY(r.model.messages().errorMessage() && r.model.messages().errorMessage()->contains("UTF-8"));
        QCOMPARE(bodyOf(r.lib.p1), QString("Monday typed, more\n"));
        QCOMPARE(r.contentShown(), QString());
        QVERIFY(r.page.isReadOnly());
        QVERIFY(!r.model.editor().editorPageID());
        // Whatever the locked editor might still send is not written anywhere.
        r.page.postChange("Stray\n");
        r.clock.advance(1s);
        QCOMPARE(bodyOf(r.lib.p1), QString("Monday typed, more\n"));

        r.model.editor().openPageByID("p1");
        QVERIFY(!r.page.isReadOnly());
        QCOMPARE(r.page.lastArguments(kReadOnly).value("flag"), QVariant(false));
        QCOMPARE(r.contentShown(), QString("Monday typed, more\n"));
    }

    // What the editor can't usefully hold is refused with a sentence before it is read, and the file is
    // left exactly as it was: no repair, no save, nothing the locked editor sends.
    void aPageThatIsNoPlainFileOrTooLargeIsRefusedUntouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("larger than the editor takes")
            << "huge" << "\u201cTuesday.md\u201d is too large to open in Velt (30 MB).";
        QTest::newRow("a pipe under the page's name")
            << "fifo" << "\u201cTuesday.md\u201d isn't a plain file, so Velt can't open it as a page.";
    }
    void aPageThatIsNoPlainFileOrTooLargeIsRefusedUntouched()
    {
        QFETCH(QString, kind);
        QFETCH(QString, sentence);
        Road r;
        const QByteArray path = QFile::encodeName(r.lib.p2);
        if (kind == u"huge") {
            LibraryFixture::write(r.lib.p2, "---\nid: p2\ntitle: Tuesday\n---\nStart\n");
            QCOMPARE(::truncate(path.constData(), 30 * 1024 * 1024), 0); // sparse: costs no disk
        } else {
            QVERIFY(QFile::remove(r.lib.p2));
            QCOMPARE(::mkfifo(path.constData(), 0644), 0);
        }
        struct stat before {};
        QCOMPARE(::stat(path.constData(), &before), 0);

        r.model.editor().openPageByID("p2");
        QVERIFY(!r.model.editor().openPage());
        QCOMPARE(r.model.messages().errorMessage(), std::optional<QString>(sentence));
        QVERIFY(r.page.isReadOnly());
        r.page.postChange("Stray\n");
        r.clock.advance(3s);

        struct stat after {};
        QCOMPARE(::stat(path.constData(), &after), 0);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    }

    void aFailedSaveKeepsTheTypingAndSaysSo_data()
    {
        QTest::addColumn<int>("accessError");
        QTest::addColumn<int>("writeError");
        QTest::addColumn<QString>("message");
        QTest::newRow("read-only page") << EACCES << 0
                                        << "This page is read-only, so your changes weren't saved. Copy your text "
                                           "before closing.";
        QTest::newRow("disk full") << 0 << ENOSPC << "The disk is full. Free up some space, then try again.";
    }
    void aFailedSaveKeepsTheTypingAndSaysSo()
    {
        QFETCH(int, accessError);
        QFETCH(int, writeError);
        QFETCH(QString, message);
        Road r;
        r.model.editor().openPageByID("p1");
        const QByteArray before = LibraryFixture::read(r.lib.p1);
        {
            FailingCalls failing;
            failing.accessError = accessError;
            failing.writeError = writeError;
            FileOps::ScopedCalls scoped(failing);
            r.page.postChange("Precious typing\n");
            r.clock.advance(600ms);
            QCOMPARE(r.model.messages().errorMessage(), std::optional<QString>(message));
            QCOMPARE(r.model.messages().statusMessage(),
                     std::optional<QString>("\u201cMonday\u201d isn't saved. Velt keeps your typing and tries again."));
            QCOMPARE(r.model.editor().pendingBody(), std::optional<QString>("Precious typing\n"));
            QVERIFY(r.saved.isEmpty());

            // Moving on to another page while the disk still refuses: the typing is kept aside.
            r.model.messages().dismissError();
            r.model.editor().openPageByID("p2");
            QVERIFY(!r.model.messages().errorMessage()); // said once per run of failures
            r.page.postChange("Tuesday typing\n");
            QVERIFY(r.model.editor().unsavedBodies().contains("p1"));
        }
        QCOMPARE(LibraryFixture::read(r.lib.p1), before);
        // The disk takes writes again: the next save writes both pages.
        r.clock.advance(600ms);
        QCOMPARE(bodyOf(r.lib.p1), QString("Precious typing\n"));
        QCOMPARE(bodyOf(r.lib.p2), QString("Tuesday typing\n"));
        QVERIFY(r.model.editor().unsavedBodies().isEmpty());
        QVERIFY(!r.model.messages().statusMessage());
    }

    void typingKeptAsideComesBackWhenItsPageOpens()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        {
            FailingCalls failing;
            failing.accessError = EACCES;
            FileOps::ScopedCalls scoped(failing);
            r.page.postChange("Unsaved Monday\n");
            r.model.editor().openPageByID("p2");
            r.page.postChange("Tuesday\n");
            r.model.editor().openPageByID("p1");
        }
        QCOMPARE(r.contentShown(), QString("Unsaved Monday\n"));
        QCOMPARE(r.model.editor().pendingBody(), std::optional<QString>("Unsaved Monday\n"));
        r.model.editor().flushPendingSave();
        QCOMPARE(bodyOf(r.lib.p1), QString("Unsaved Monday\n"));
        QCOMPARE(bodyOf(r.lib.p2), QString("Tuesday\n"));
    }

    // A file that reads as empty is another program halfway through its write: saving over it would drop
    // the page's front matter.
    void anEmptyReadNeverTurnsIntoASave()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        LibraryFixture::write(r.lib.p1, QByteArray());
        r.page.postChange("Typed\n");
        r.clock.advance(600ms);
        QCOMPARE(LibraryFixture::read(r.lib.p1), QByteArray());
        QCOMPARE(r.model.editor().pendingBody(), std::optional<QString>("Typed\n"));
        LibraryFixture::write(r.lib.p1, "---\nid: p1\ntitle: Monday\n---\nMonday notes\n");
        r.model.editor().flushPendingSave();
        QVERIFY(LibraryFixture::read(r.lib.p1).startsWith("---\nid: p1\ntitle: Monday\n"));
        QCOMPARE(bodyOf(r.lib.p1), QString("Typed\n"));
    }

    void typingFollowsAPageMovedByAnotherProgram()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        r.page.postChange("Typed before the move\n");
        const QString moved = r.lib.root + "/Work/Ideas/Monday.md";
        QVERIFY(QFile::rename(r.lib.p1, moved));
        r.clock.advance(600ms);
        QCOMPARE(bodyOf(moved), QString("Typed before the move\n"));
        QCOMPARE(r.model.editor().openPage()->url, moved);
        QVERIFY(!r.model.editor().pendingBody());
    }

    void flushEditorWaitsAtMostItsTimeout()
    {
        Road r;
        r.model.editor().openPageByID("p1");
        r.page.ready = false;
        QFuture<void> flushed = r.model.editor().flushEditor(2s);
        r.clock.advance(1999ms);
        QVERIFY(!flushed.isFinished());
        r.clock.advance(1ms);
        QVERIFY(flushed.isFinished());
        r.page.becomeReady(); // the late answer resumes nothing twice
        QCoreApplication::processEvents();

        QFuture<void> zero = r.model.editor().flushEditor(0ms);
        QVERIFY(zero.isFinished()); // the ready editor answered first
    }

    void attachmentsGoBesideTheOpenPage()
    {
        Road r;
        QCOMPARE(r.page.onAttachmentData("PNG", "Pasted.png", "image/png"), std::nullopt);
        r.model.editor().openPageByID("p1");
        const auto reference = r.page.onAttachmentData("PNG", "Pasted.png", "image/png");
        QVERIFY(reference && reference->contains("Monday.assets"));
        QVERIFY(QFile::exists(r.lib.root + "/Work/Meetings/Monday.assets/Pasted.png"));
        QVERIFY(r.model.library().isOwnWrite(r.lib.root + "/Work/Meetings/Monday.assets"));
    }
};

QTEST_GUILESS_MAIN(TestEditorRoad)
#include "Storage/PageDocument.h"
#include "tst_editorroad.moc"
