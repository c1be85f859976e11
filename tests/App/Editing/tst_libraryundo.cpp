/*
 * Exercises undo and redo of library changes against real files and folders. A test makes a change
 * inside undoable() or through LibraryOperations, replays it with undoCommand() and redoCommand(),
 * and compares the snapshot, the files on disk and the menu titles. Steps sit on an undo side and
 * a redo side, and a step refused because its files have changed still crosses to the other side.
 * The helpers reload the library within the step, so the snapshot matches the disk when the step
 * ends. Where the text focus lies decides whether the commands reach the library at all.
 */
#include "App/Core/CommandRegistry.h"
#include "App/Operations/LibraryOperations.h"
#include "Storage/LibraryStore.h"
#include "Support/LibraryFiles.h"
#include "Support/ModelFixture.h"

#include <QtTest>

// Each test, and each data row, builds its own Setup, so no files or undo steps carry over from
// one to the next.
class TestLibraryUndo : public QObject {
    Q_OBJECT

    struct Setup {
        // Members are initialised in declaration order: sections need the notebook, pages need
        // their section, and the model comes last so that its synchronous load finds the whole
        // tree. The strings keep the paths as first created, even after a rename or move; the
        // model is asked by id ("plan", "s2") instead.
        LibraryFixture lib;
        QString nb = lib.notebook("nb", "Work");
        QString s1 = lib.section("s1", "Meetings", nb);
        QString s2 = lib.section("s2", "Archive", nb);
        QString plan = lib.page("plan", "Plan", s1);
        QString notes = lib.page("notes", "Notes", s1);
        FakeEditorPage page;
        ManualClock clock;
        AppModel model{lib.root, &page, AppModelOptions{.watch = false, .loadSynchronously = true}, *lib.prefs, clock};
        // Sends trashed items to a folder beside the test's own files, where a test can count
        // them, instead of the user's Trash.
        Setup() { model.library().store().trashOverride = lib.dir.filePath("Trash"); }

        // Looks the path up anew on each call, because a rename or move changes it. An unknown id
        // gives a default entry rather than an error.
        QString url(const QString &id) const { return model.library().snapshot().pagesByID.value(id).url; }
        void rename(const QString &id, const QString &title)
        {
            // The label is built before the step runs, so it carries the old title: renaming Plan
            // to Roadmap is called "Rename “Plan”".
            model.undo().undoable(QStringLiteral("Rename ") + model.undo().undoTitle(id), [&] {
                model.library().store().renamePage(url(id), title);
                model.library().reload();
            });
        }
        void move(const QString &id, const QString &section)
        {
            model.undo().undoable(QStringLiteral("Move ") + model.undo().undoTitle(id), [&] {
                // Both paths are read from the snapshot before the move; the reload after it
                // brings the new path and sectionID into the snapshot.
                model.library().store().movePage(url(id), model.library().snapshot().sectionsByID.value(section).url,
                                       LibraryStore::RemoveParent{});
                model.library().reload();
            });
        }
    };

private Q_SLOTS:
    void undoingACreationTrashesTheFolderAndRedoBringsItBack_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("undoTitle");
        QTest::newRow("notebook") << "notebook" << "Undo Create “New Notebook”";
        QTest::newRow("group") << "group" << "Undo Create “New Section Group”";
        QTest::newRow("section") << "section" << "Undo Create “New Section”";
    }
    void undoingACreationTrashesTheFolderAndRedoBringsItBack()
    {
        QFETCH(QString, kind);
        QFETCH(QString, undoTitle);
        Setup s;
        LibraryOperations &operations = s.model.operations();
        QString id;
        if (kind == "notebook")
            id = operations.createNotebook("New Notebook", std::nullopt, "Quick Notes")->id;
        else if (kind == "group")
            id = operations.createGroup("nb", "New Section Group")->id;
        else
            id = operations.createSection("nb", "New Section")->id;
        // Searches by id on each call, so it finds the folder under whatever name it has now and
        // gives nothing once the folder is gone.
        const auto folder = [&] { return s.model.operations().folder(id); };
        QVERIFY(folder());
        // A copy of the path as created, which stays the same while the folder is renamed, trashed
        // and restored.
        const QString url = folder()->url;
        QCOMPARE(s.model.undo().undoMenuTitle(), std::optional<QString>(undoTitle));

        // A rename on top undoes first; the creation undoes next.
        if (kind == "notebook")
            operations.renameNotebook(id, "Renamed");
        else if (kind == "group")
            operations.renameGroup(id, "Renamed");
        else
            operations.renameSection(id, "Renamed");
        // The folder on disk follows the title, so after the rename nothing is left at the first
        // path. The first undo brings that path back, the second empties it again.
        QVERIFY(!QFileInfo::exists(url));
        s.model.undo().undoCommand();
        QVERIFY(QFileInfo::exists(url));
        s.model.undo().undoCommand();
        QVERIFY(!QFileInfo::exists(url));
        QVERIFY(!folder());
        QVERIFY(!s.model.messages().errorMessage());
        // The folder was moved, not deleted, and the undone rename left nothing behind: one entry
        // in the Trash.
        QCOMPARE(QDir(s.lib.dir.filePath("Trash")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

        s.model.undo().redoCommand();
        QVERIFY(QFileInfo::exists(url));
        // Found by the old id, so redo restores the same item rather than creating a new one that
        // merely shares its name.
        QVERIFY(folder());
        // The step must still work after a full round trip, with the folder brought back by redo.
        s.model.undo().undoCommand();
        QVERIFY(!folder());
    }

    void undoingACreationKeepsAFolderThatPagesWereWrittenInto()
    {
        Setup s;
        const auto section = s.model.operations().createSection("nb", "New Section");
        QVERIFY(section);
        s.model.operations().createPage(section->id, "Written since", "Keep me", std::nullopt, {}, std::nullopt, false);
        // Creating the page added no step of its own, so the next undo is aimed at the section
        // that now holds it.
        QCOMPARE(s.model.undo().undoMenuTitle(), std::optional<QString>("Undo Create “New Section”"));
        s.model.undo().undoCommand();
        QVERIFY(QFileInfo::exists(section->url + "/Written since.md"));
        QCOMPARE(s.model.messages().errorMessage(),
                 std::optional<QString>("Couldn't undo Create “New Section”: “New Section” holds pages or folders "
                                        "added since, so nothing was changed."));
        // Refused, the step moves to the redo side, where redoing it finds the folder already there.
        QVERIFY(!s.model.undo().undoMenuTitle());
        QCOMPARE(s.model.undo().redoMenuTitle(), std::optional<QString>("Redo Create “New Section”"));
        // Clears the refusal's message, so that the check after the redo can't be confused by an
        // old error.
        s.model.messages().dismissError();
        s.model.undo().redoCommand();
        QVERIFY(!s.model.messages().errorMessage());
        QVERIFY(QFileInfo::exists(section->url + "/Written since.md"));
        QCOMPARE(s.model.undo().undoMenuTitle(), std::optional<QString>("Undo Create “New Section”"));
    }

    void renameUndoRedo()
    {
        Setup s;
        s.rename("plan", "Roadmap");
        QCOMPARE(s.model.library().snapshot().pagesByID.value("plan").title, QStringLiteral("Roadmap"));
        // The label keeps the title from before the change, and does so through undo and redo,
        // even while the page is called Roadmap.
        QCOMPARE(s.model.undo().undoMenuTitle(), std::optional<QString>("Undo Rename “Plan”"));
        QVERIFY(!s.model.undo().redoMenuTitle());

        s.model.undo().undoCommand();
        QCOMPARE(s.model.library().snapshot().pagesByID.value("plan").title, QStringLiteral("Plan"));
        // The path recorded at setup exists again, so the file itself got its old name back, not
        // just the snapshot.
        QVERIFY(QFileInfo::exists(s.plan));
        QVERIFY(!s.model.undo().undoMenuTitle());
        QCOMPARE(s.model.undo().redoMenuTitle(), std::optional<QString>("Redo Rename “Plan”"));
        QVERIFY(!s.model.messages().errorMessage());

        s.model.undo().redoCommand();
        QCOMPARE(s.model.library().snapshot().pagesByID.value("plan").title, QStringLiteral("Roadmap"));
        QCOMPARE(s.model.undo().undoMenuTitle(), std::optional<QString>("Undo Rename “Plan”"));
    }

    void nestedStepsAndEmptySteps()
    {
        Setup s;
        // rename() and move() each open a step of their own. Inside an open step they join it,
        // leaving a single step under the outer label, and one undo takes back both.
        s.model.undo().undoable("Tidy up", [&] {
            s.rename("plan", "Roadmap");
            s.move("notes", "s2");
        });
        QCOMPARE(s.model.undo().manager().undoCount(), 1);
        QCOMPARE(s.model.undo().undoMenuTitle(), std::optional<QString>("Undo Tidy up"));

        // A step in which nothing changes is dropped. Otherwise Undo would offer an entry that
        // does nothing and hide "Tidy up" beneath it.
        s.model.undo().undoable("Nothing", [] {});
        QCOMPARE(s.model.undo().undoMenuTitle(), std::optional<QString>("Undo Tidy up"));

        s.model.undo().undoCommand();
        QCOMPARE(s.model.library().snapshot().pagesByID.value("notes").sectionID, QStringLiteral("s1"));
        QCOMPARE(s.model.library().snapshot().pagesByID.value("plan").title, QStringLiteral("Plan"));
    }

    // A step refused because a file changed since moves to the redo side under its name like any replayed
    // step, so Undo goes on with the step below it instead of refusing the same step for ever.
    void aRefusedUndoMovesToTheRedoSideAndUndoGoesOnBelowIt()
    {
        Setup s;
        s.rename("plan", "Roadmap");
        s.rename("notes", "Minutes");
        const QString renamed = s.url("notes");
        // Writes to the file directly, past the model, so the contents no longer match what the
        // rename step left behind.
        LibraryFixture::write(renamed, LibraryFixture::read(renamed) + "Edited elsewhere\n");
        // Taken after the outside edit, so comparing with it after the undo shows that the refusal
        // left the whole library as it was.
        const auto edited = LibraryFiles::picture(s.lib.root);

        s.model.undo().undoCommand();
        QCOMPARE(s.model.messages().errorMessage(),
                 std::optional<QString>("Couldn't undo Rename “Notes”: “Notes” has changed since, so nothing was changed."));
        QCOMPARE(LibraryFiles::picture(s.lib.root), edited);
        QCOMPARE(s.model.undo().undoMenuTitle(), std::optional<QString>("Undo Rename “Plan”"));
        QCOMPARE(s.model.undo().redoMenuTitle(), std::optional<QString>("Redo Rename “Notes”"));

        s.model.messages().dismissError();
        // The step below concerns another page, so the outside edit of “Notes” doesn't hold it up.
        s.model.undo().undoCommand();
        QVERIFY(!s.model.messages().errorMessage());
        QCOMPARE(s.model.library().snapshot().pagesByID.value("plan").title, QStringLiteral("Plan"));
        QCOMPARE(s.model.library().snapshot().pagesByID.value("notes").title, QStringLiteral("Minutes"));
        QVERIFY(!s.model.undo().undoMenuTitle());

        // Redo brings the rename back; the refused step is refused the other way too, and so returns to
        // the undo side, still under its own name.
        s.model.undo().redoCommand();
        QCOMPARE(s.model.library().snapshot().pagesByID.value("plan").title, QStringLiteral("Roadmap"));
        // The redo side replays the last arrival first: “Notes” went over first and “Plan” second,
        // so the first redo takes “Plan” and this one reaches “Notes”.
        s.model.undo().redoCommand();
        QVERIFY(s.model.messages().errorMessage()->startsWith("Couldn't redo Rename “Notes”: "));
        QVERIFY(s.model.messages().errorMessage()->endsWith(", so nothing was changed."));
        QVERIFY(LibraryFixture::read(renamed).endsWith("Edited elsewhere\n"));
        QCOMPARE(s.model.undo().undoMenuTitle(), std::optional<QString>("Undo Rename “Notes”"));
        QVERIFY(!s.model.undo().redoMenuTitle());
    }

    void undoingAMoveOfTheOpenPageKeepsItOpen()
    {
        Setup s;
        s.model.editor().openPageByID("plan");
        // The text exists just in the editor at this point; the move has to get it into the file
        // before the file changes place.
        s.page.postChange("Typed before the move\n");
        s.move("plan", "s2");
        // The editor must follow the file to its new path, or later saves would go to the old one.
        QCOMPARE(s.model.editor().openPage()->url, s.url("plan"));
        QVERIFY(s.model.editor().openPage()->url.contains("/Archive/"));
        // The typing was saved before the step, so it is not part of what undo takes back.
        QVERIFY(LibraryFixture::read(s.url("plan")).endsWith("Typed before the move\n"));

        s.model.undo().undoCommand();
        // Back at the path from setup, with the typing still in the file: undo reverses the move
        // and leaves the contents alone.
        QCOMPARE(s.model.editor().openPage()->url, s.plan);
        QVERIFY(LibraryFixture::read(s.plan).endsWith("Typed before the move\n"));
        QVERIFY(!s.model.messages().errorMessage());
    }

    void redoingTheDeletionOfTheOpenPageClosesTheEditor()
    {
        Setup s;
        s.model.undo().undoable("Delete " + s.model.undo().undoTitle("plan"), [&] {
            s.model.library().store().trash(s.url("plan"));
            s.model.library().reload();
        });
        QVERIFY(!s.model.library().snapshot().pagesByID.contains("plan"));
        s.model.undo().undoCommand();
        QVERIFY(QFileInfo::exists(s.plan));
        // The page is opened between undo and redo, so the redo takes away a file that the editor
        // is holding.
        s.model.editor().openPageByID("plan");
        s.model.undo().redoCommand();
        // With its file in the Trash the page can't stay open, as there is nothing left for it to
        // be saved to.
        QVERIFY(!s.model.editor().openPage());
        QVERIFY(!QFileInfo::exists(s.plan));
        s.model.undo().undoCommand(); // back again from its new place in the Trash
        QVERIFY(QFileInfo::exists(s.plan));
    }

    void importsBlockLibraryUndo()
    {
        Setup s;
        s.rename("plan", "Roadmap");
        // Marks bulk work as running, which blocks library steps until bulkWorkDone() is called.
        s.model.library().stopWatchingDuringBulkWork();
        const QString sentence = QStringLiteral("Velt is importing notes. Wait for the import to finish, then try again.");
        s.model.undo().undoCommand();
        QCOMPARE(s.model.messages().errorMessage(), std::optional<QString>(sentence));
        QCOMPARE(s.model.library().snapshot().pagesByID.value("plan").title, QStringLiteral("Roadmap"));
        s.model.messages().dismissError();
        // The block covers new steps too: undoable() reports the same sentence and doesn't run the
        // change, so the title stays “Notes”.
        s.rename("notes", "Minutes");
        QCOMPARE(s.model.messages().errorMessage(), std::optional<QString>(sentence));
        QCOMPARE(s.model.library().snapshot().pagesByID.value("notes").title, QStringLiteral("Notes"));

        s.model.library().bulkWorkDone();
        s.model.library().bulkWorkDone(); // never below zero
        QCOMPARE(s.model.library().bulkWrites(), 0);
        // Unlike a step refused over a changed file, the one blocked by the import stayed on the
        // undo side and can be undone now.
        s.model.undo().undoCommand();
        QCOMPARE(s.model.library().snapshot().pagesByID.value("plan").title, QStringLiteral("Plan"));
    }

    void undoGoesWhereTheFocusIs()
    {
        Setup s;
        s.rename("plan", "Roadmap");
        QStringList sent;
        QObject::connect(&s.model.undo(), &LibraryUndo::textFieldEditRequested,
                         [&](const QString &action) { sent << action; });
        LibraryUndo::TextFocus focus = LibraryUndo::TextFocus::editor;
        // Captures focus by reference, so assigning the variable is enough to redirect the next
        // command.
        s.model.undo().textFocus = [&] { return focus; };
        s.model.undo().undoCommand();
        // With the editor focused, undo goes to the page as a script call and the library's rename
        // stays in place.
        QCOMPARE(s.page.lastArguments("window.velt.exec(name)").value("name"), QVariant("undo"));
        focus = LibraryUndo::TextFocus::textField;
        s.model.undo().undoCommand();
        s.model.undo().redoCommand();
        QCOMPARE(sent, (QStringList{"undo:", "redo:"}));
        // Neither the editor's undo nor the text field's undo and redo touched the library step,
        // which is still there for the undo below.
        QCOMPARE(s.model.library().snapshot().pagesByID.value("plan").title, QStringLiteral("Roadmap"));
        focus = LibraryUndo::TextFocus::none;
        s.model.undo().undoCommand();
        QCOMPARE(s.model.library().snapshot().pagesByID.value("plan").title, QStringLiteral("Plan"));
    }

    void theEditMenuSaysPlainUndoWhileTextHasTheFocus()
    {
        Setup s;
        s.rename("plan", "Roadmap");
        const CommandRegistry &commands = s.model.commands();
        QCOMPARE(commands.find(QStringLiteral("edit.undo"))->title, QStringLiteral("Undo Rename “Plan”"));
        LibraryUndo::TextFocus focus = LibraryUndo::TextFocus::editor;
        s.model.undo().textFocus = [&] { return focus; };
        // Changing the callback's result notifies nobody, so this call tells the undo object to
        // look at the focus again and bring the menu title up to date.
        s.model.undo().textFocusMoved();
        QCOMPARE(commands.find(QStringLiteral("edit.undo"))->title, QStringLiteral("Undo"));
        focus = LibraryUndo::TextFocus::none;
        s.model.undo().textFocusMoved();
        QCOMPARE(commands.find(QStringLiteral("edit.undo"))->title, QStringLiteral("Undo Rename “Plan”"));
    }

    void undoTitles()
    {
        Setup s;
        // No id gives an empty string without quotes, whereas an id that isn't found gives an
        // empty pair of quotes. Notebooks, sections and pages share one lookup by id.
        QCOMPARE(s.model.undo().undoTitle(std::nullopt), QString());
        QCOMPARE(s.model.undo().undoTitle(QStringLiteral("unknown")), QStringLiteral("“”"));
        QCOMPARE(s.model.undo().undoTitle(QStringLiteral("nb")), QStringLiteral("“Work”"));
        QCOMPARE(s.model.undo().undoTitle(QStringLiteral("s2")), QStringLiteral("“Archive”"));
        QCOMPARE(s.model.undo().undoTitle(QStringLiteral("plan")), QStringLiteral("“Plan”"));
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLibraryUndo)
#include "tst_libraryundo.moc"
