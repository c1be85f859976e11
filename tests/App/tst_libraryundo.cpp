/*
 * Tests undo and redo of page renames, moves and deletions, checking both the model's snapshot and
 * the files on disk. A change runs as a closure inside AppModel::undoable, which records it under
 * a title; undoCommand and redoCommand then act on the recorded step, or on the text when an
 * editor or text field has the focus. The closure changes the store first and reloads afterwards,
 * because later lookups read paths and titles from the snapshot.
 */
#include "App/AppModel.h"
#include "Storage/LibraryStore.h"
#include "Support/FakeEditorPage.h"
#include "Support/LibraryFixture.h"

#include <QtTest>

class TestLibraryUndo : public QObject {
    Q_OBJECT

    struct Setup {
        // The order of the members matters: the folders and pages must exist before the model
        // loads them in its constructor, and the model is destroyed before the page, clock and
        // library it was given.
        LibraryFixture lib;
        QString nb = lib.notebook("nb", "Work");
        QString s1 = lib.section("s1", "Meetings", nb);
        QString s2 = lib.section("s2", "Archive", nb);
        QString plan = lib.page("plan", "Plan", s1);
        QString notes = lib.page("notes", "Notes", s1);
        FakeEditorPage page;
        ManualClock clock;
        AppModel model{lib.root, &page, AppModelOptions{false, true}, *lib.prefs, clock};
        // Points the store's trash at a folder inside the fixture's directory, so deletions stay
        // within the test.
        Setup() { model.store().trashOverride = lib.dir.filePath("Trash"); }

        // Looked up afresh on each call, because a rename or move changes the path while the id
        // stays the same.
        QString url(const QString &id) const { return model.library().pagesByID.value(id).url; }
        void rename(const QString &id, const QString &title)
        {
            // The title is put together before the closure runs, so it names the page as it was:
            // renaming Plan to Roadmap is recorded as Rename “Plan”.
            model.undoable(QStringLiteral("Rename ") + model.undoTitle(id), [&] {
                model.store().renamePage(url(id), title);
                model.reload();
            });
        }
        void move(const QString &id, const QString &section)
        {
            model.undoable(QStringLiteral("Move ") + model.undoTitle(id), [&] {
                model.store().movePage(url(id), model.library().sectionsByID.value(section).url,
                                       LibraryStore::RemoveParent{});
                model.reload();
            });
        }
    };

private Q_SLOTS:
    void renameUndoRedo()
    {
        Setup s;
        s.rename("plan", "Roadmap");
        QCOMPARE(s.model.library().pagesByID.value("plan").title, QStringLiteral("Roadmap"));
        QCOMPARE(s.model.libraryUndoTitle(), std::optional<QString>("Undo Rename “Plan”"));
        QVERIFY(!s.model.libraryRedoTitle());

        s.model.undoCommand();
        QCOMPARE(s.model.library().pagesByID.value("plan").title, QStringLiteral("Plan"));
        // The file is back under its old name too, not just the title in the snapshot.
        QVERIFY(QFileInfo::exists(s.plan));
        QVERIFY(!s.model.libraryUndoTitle());
        QCOMPARE(s.model.libraryRedoTitle(), std::optional<QString>("Redo Rename “Plan”"));
        QVERIFY(!s.model.errorMessage());

        s.model.redoCommand();
        QCOMPARE(s.model.library().pagesByID.value("plan").title, QStringLiteral("Roadmap"));
        QCOMPARE(s.model.libraryUndoTitle(), std::optional<QString>("Undo Rename “Plan”"));
    }

    void nestedStepsAndEmptySteps()
    {
        Setup s;
        // Both helpers call undoable themselves. Inside an outer step they do not record their
        // own, so the rename and the move count as one step under the outer title.
        s.model.undoable("Tidy up", [&] {
            s.rename("plan", "Roadmap");
            s.move("notes", "s2");
        });
        QCOMPARE(s.model.libraryUndo().undoCount(), 1);
        QCOMPARE(s.model.libraryUndoTitle(), std::optional<QString>("Undo Tidy up"));

        // A step that changes no file is not recorded, so the earlier one stays on top.
        s.model.undoable("Nothing", [] {});
        QCOMPARE(s.model.libraryUndoTitle(), std::optional<QString>("Undo Tidy up"));

        s.model.undoCommand();
        QCOMPARE(s.model.library().pagesByID.value("notes").sectionID, QStringLiteral("s1"));
        QCOMPARE(s.model.library().pagesByID.value("plan").title, QStringLiteral("Plan"));
    }

    void aChangedFileRefusesTheWholeUndo()
    {
        Setup s;
        s.rename("plan", "Roadmap");
        const QString renamed = s.url("plan");
        // Makes the file differ from what the rename left behind, which is what undo checks before
        // it touches anything.
        LibraryFixture::write(renamed, LibraryFixture::read(renamed) + "Edited elsewhere\n");
        s.model.undoCommand();
        QCOMPARE(s.model.errorMessage(),
                 std::optional<QString>("Couldn't undo Rename “Plan”: “Plan” has changed since, so nothing was changed."));
        QVERIFY(QFileInfo::exists(renamed));
        // The refused step is offered for redo all the same, while the file keeps its new name.
        QCOMPARE(s.model.libraryRedoTitle(), std::optional<QString>("Redo Rename “Plan”"));
    }

    void undoingAMoveOfTheOpenPageKeepsItOpen()
    {
        Setup s;
        s.model.openPageByID("plan");
        s.page.postChange("Typed before the move\n");
        s.move("plan", "s2");
        QCOMPARE(s.model.openPage()->url, s.url("plan"));
        QVERIFY(s.model.openPage()->url.contains("/Archive/"));
        // The typing was saved before the step, so it is not part of what undo takes back.
        QVERIFY(LibraryFixture::read(s.url("plan")).endsWith("Typed before the move\n"));

        // Undo moves the file back without replacing its text, and the open page follows it to the
        // path it was created at.
        s.model.undoCommand();
        QCOMPARE(s.model.openPage()->url, s.plan);
        QVERIFY(LibraryFixture::read(s.plan).endsWith("Typed before the move\n"));
        QVERIFY(!s.model.errorMessage());
    }

    void redoingTheDeletionOfTheOpenPageClosesTheEditor()
    {
        Setup s;
        s.model.undoable("Delete " + s.model.undoTitle("plan"), [&] {
            s.model.store().trash(s.url("plan"));
            s.model.reload();
        });
        QVERIFY(!s.model.library().pagesByID.contains("plan"));
        s.model.undoCommand();
        QVERIFY(QFileInfo::exists(s.plan));
        // The page has to be open when redo runs, since trashing it again must also close the
        // editor.
        s.model.openPageByID("plan");
        s.model.redoCommand();
        QVERIFY(!s.model.openPage());
        QVERIFY(!QFileInfo::exists(s.plan));
        s.model.undoCommand(); // back again from its new place in the Trash
        QVERIFY(QFileInfo::exists(s.plan));
    }

    void importsBlockLibraryUndo()
    {
        Setup s;
        s.rename("plan", "Roadmap");
        // Raises the count of bulk work. While it is above zero, undo is refused, and so is any
        // new step, whose closure is then not run at all.
        s.model.stopWatchingDuringBulkWork();
        const QString sentence = QStringLiteral("Velt is importing notes. Wait for the import to finish, then try again.");
        s.model.undoCommand();
        QCOMPARE(s.model.errorMessage(), std::optional<QString>(sentence));
        QCOMPARE(s.model.library().pagesByID.value("plan").title, QStringLiteral("Roadmap"));
        // Cleared so that the next check sees a message set by the refused rename and not the one
        // left over from undo.
        s.model.setErrorMessage(std::nullopt);
        s.rename("notes", "Minutes");
        QCOMPARE(s.model.errorMessage(), std::optional<QString>(sentence));
        QCOMPARE(s.model.library().pagesByID.value("notes").title, QStringLiteral("Notes"));

        s.model.bulkWorkDone();
        s.model.bulkWorkDone(); // never below zero
        QCOMPARE(s.model.bulkWrites(), 0);
        s.model.undoCommand();
        QCOMPARE(s.model.library().pagesByID.value("plan").title, QStringLiteral("Plan"));
    }

    void undoGoesWhereTheFocusIs()
    {
        Setup s;
        s.rename("plan", "Roadmap");
        QStringList sent;
        s.model.sendToFocusedTextField = [&](const QString &action) { sent << action; };
        // The callback below captures this variable by reference, so assigning to it moves the
        // focus the model sees.
        AppModel::TextFocus focus = AppModel::TextFocus::editor;
        s.model.textFocus = [&] { return focus; };
        s.model.undoCommand();
        QCOMPARE(s.page.lastArguments("window.velt.exec(name)").value("name"), QVariant("undo"));
        focus = AppModel::TextFocus::textField;
        s.model.undoCommand();
        s.model.redoCommand();
        QCOMPARE(sent, (QStringList{"undo:", "redo:"}));
        // The commands sent to the editor and the text field have left the library step untouched.
        // It is undone only once no text has the focus.
        QCOMPARE(s.model.library().pagesByID.value("plan").title, QStringLiteral("Roadmap"));
        focus = AppModel::TextFocus::none;
        s.model.undoCommand();
        QCOMPARE(s.model.library().pagesByID.value("plan").title, QStringLiteral("Plan"));
    }

    void undoTitles()
    {
        Setup s;
        // No id gives an empty string, whereas an unknown id gives a pair of empty quotes. The
        // same lookup serves notebooks, sections and pages.
        QCOMPARE(s.model.undoTitle(std::nullopt), QString());
        QCOMPARE(s.model.undoTitle(QStringLiteral("unknown")), QStringLiteral("“”"));
        QCOMPARE(s.model.undoTitle(QStringLiteral("nb")), QStringLiteral("“Work”"));
        QCOMPARE(s.model.undoTitle(QStringLiteral("s2")), QStringLiteral("“Archive”"));
        QCOMPARE(s.model.undoTitle(QStringLiteral("plan")), QStringLiteral("“Plan”"));
    }
};

QTEST_GUILESS_MAIN(TestLibraryUndo)
#include "tst_libraryundo.moc"
