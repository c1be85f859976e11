/*
 * Checks how a checklist text is shown in short and how the editor loads, changes, resets and
 * saves the template file of a note type. Editor tests work on a temporary library folder of their
 * own and call load() first, which seeds the files of a new library; they then compare the
 * editor's text, save state and problem with the bytes on disk. The final line break matters
 * throughout: seeded files end with one, and saving adds it where the text has none.
 */
#include "AI/Setup/ChecklistFiles.h"
#include "Advice/ModeTemplates.h"
#include "Platform/FileOps.h"
#include "Support/FailingCalls.h"
#include "Support/LibraryFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using LibraryFiles::contentOf;
using LibraryFiles::put;

class TestChecklistFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The preview takes what follows the colon, splits it at semicolons, drops parentheses, trims
    // white space and full stops, leaves out empty items and joins the rest. "Checklist items:
    // Budget (who pays); Need" thus becomes "Items: Budget · Need".
    void theItemsPreviewReadsTheFirstChecklistLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");
        QTest::newRow("three items") << "Checklist items: A; B; C." << "Items: A · B · C";
        QTest::newRow("free words before the colon")
            << "Intro\nChecklist items (one per element): Metrics; Buyer" << "Items: Metrics · Buyer";
        QTest::newRow("a hint in parentheses") << "Checklist items: Budget (who pays); Need" << "Items: Budget · Need";
        // Without its parentheses the first item is empty, so it vanishes along with its
        // separator.
        QTest::newRow("an item that is only a hint") << "Checklist items: (none); Need" << "Items: Need";
        QTest::newRow("no checklist line") << "Just words." << "Items: ";
        // The colon marks where the list starts; without it the line yields no items, just as if
        // there were no checklist line.
        QTest::newRow("no colon") << "Checklist items A; B" << "Items: ";
        QTest::newRow("an indented line does not count") << " Checklist items: A; B" << "Items: ";
        QTest::newRow("only the first line counts") << "Checklist items: A\nChecklist items: B" << "Items: A";
        QTest::newRow("tabs and full stops trimmed") << "Checklist items:\tA. ;  B .\t" << "Items: A · B";
    }
    void theItemsPreviewReadsTheFirstChecklistLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QCOMPARE(ChecklistFiles::itemsPreview(text), preview);
    }

    // List comparison respects order, so moving an entry in the picker fails here as well as
    // adding or removing one.
    void thePickerListsFiveNoteTypesThenThePacks()
    {
        QCOMPARE(ChecklistFiles::noteTypes(), (QList{NoteMode::general, NoteMode::meeting, NoteMode::sales,
                                                     NoteMode::research, NoteMode::build}));
        QCOMPARE(ChecklistFiles::methodologyPacks(),
                 (QList{NoteMode::bant, NoteMode::spiced, NoteMode::kickoff, NoteMode::discovery, NoteMode::demo,
                        NoteMode::qbr, NoteMode::oneOnOne}));
        QCOMPARE(ChecklistFiles::pickerLabel(NoteMode::sales), "Sales Call (MEDDPICC)");
        // Sales has a picker label that names its method, while this type falls back on the
        // general label().
        QCOMPARE(ChecklistFiles::pickerLabel(NoteMode::oneOnOne), label(NoteMode::oneOnOne));
    }

    void openingOnANewLibrarySeedsTwelveFilesAndShowsSales()
    {
        QTemporaryDir data;
        ChecklistEditor editor(data.path());
        editor.load();
        // Twelve is the five note types plus the seven packs, one file for each.
        QCOMPARE(QDir(ModeTemplates::folder(data.path())).entryList(QDir::Files).size(), 12);
        QCOMPARE(editor.mode(), NoteMode::sales);
        // The built-in template has no final line break. The file has, and the editor shows the
        // file's text unchanged, break included.
        QCOMPARE(editor.text(), defaultTemplate(NoteMode::sales) + "\n");
        QVERIFY(!editor.saveEnabled());
        QCOMPARE(editor.problem(), std::nullopt);
    }

    void savingWritesTheTextWithOneFinalLineBreak_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("without a final break") << "Checklist items: A; B." << QByteArray("Checklist items: A; B.\n");
        QTest::newRow("with one") << "Checklist items: A.\n" << QByteArray("Checklist items: A.\n");
        // A text without a checklist line is saved like the others; the editor doesn't insist on
        // one.
        QTest::newRow("no checklist line") << "Anything" << QByteArray("Anything\n");
    }
    void savingWritesTheTextWithOneFinalLineBreak()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QTemporaryDir data;
        ChecklistEditor editor(data.path(), NoteMode::bant);
        editor.load();
        editor.setText(text);
        QVERIFY(editor.saveEnabled());
        QVERIFY(editor.save());
        QCOMPARE(contentOf(ChecklistFiles::path(NoteMode::bant, data.path())), bytes);
        // The saved state keeps the text as typed, without the added break. Otherwise text and
        // saved state would differ right after a save and Save would stay enabled.
        QCOMPARE(editor.saved(), text);
        QVERIFY(!editor.saveEnabled());
    }

    void resetThenSaveWritesTheSeededBytesAgain()
    {
        QTemporaryDir data;
        ChecklistEditor editor(data.path(), NoteMode::meeting);
        editor.load();
        const QString file = ChecklistFiles::path(NoteMode::meeting, data.path());
        const QByteArray seeded = contentOf(file);
        // Puts the built-in text in the editor. Saving adds the final break again, which is why
        // the bytes end up equal to the seeded ones.
        editor.reset();
        QVERIFY(editor.saveEnabled()); // the editor lacks the file's final line break
        QVERIFY(editor.save());
        QCOMPARE(contentOf(file), seeded);
    }

    void aRefusedSaveIsReportedAndStaysOffered()
    {
        QTemporaryDir data;
        ChecklistEditor editor(data.path());
        editor.load();
        const QString file = ChecklistFiles::path(NoteMode::sales, data.path());
        const QByteArray before = contentOf(file);
        editor.setText(QStringLiteral("Checklist items: Only this."));

        FailingCalls calls;
        // Makes the write fail as on a full disk. The guard's scope ends after the first save, so
        // the second one reaches the real file system.
        calls.writeError = ENOSPC;
        {
            FileOps::ScopedCalls guard(calls);
            QVERIFY(!editor.save());
        }
        QVERIFY(editor.problem().has_value());
        QVERIFY2(!editor.problem()->isEmpty(), "the failure has a sentence");
        // After a failure the typed text stays, Save stays enabled and the file keeps its former
        // bytes, so the user can simply try again.
        QVERIFY(editor.saveEnabled());
        QCOMPARE(editor.text(), "Checklist items: Only this.");
        QCOMPARE(contentOf(file), before);

        QVERIFY(editor.save());
        // A save that works also clears the problem left by the failed one.
        QCOMPARE(editor.problem(), std::nullopt);
        QCOMPARE(contentOf(file), QByteArray("Checklist items: Only this.\n"));
    }

    void aFileThatCannotBeShownGivesTheBuiltInTextAndItsReason_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not UTF-8") << "latin1" << "“sales.md” isn't UTF-8 text";
        QTest::newRow("a folder") << "folder" << "“sales.md” is a folder";
    }
    void aFileThatCannotBeShownGivesTheBuiltInTextAndItsReason()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir data;
        const QString file = ChecklistFiles::path(NoteMode::sales, data.path());
        // The test puts its own entry in place before load(), so the parent folder has to be made
        // here and not by the seeding.
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        // In the text case the byte e9 is é in Latin-1. In UTF-8 it opens a longer sequence, and
        // the full stop after it can't continue one, so decoding fails.
        if (kind == "folder")
            QVERIFY(QDir().mkpath(file));
        else
            put(file, QByteArray("Checklist items: Caf\xe9.\n"));

        ChecklistEditor editor(data.path());
        editor.load();
        // Compared without a final line break, unlike after a normal load, because this text comes
        // from the built-in template and not from a file.
        QCOMPARE(editor.text(), defaultTemplate(NoteMode::sales));
        QVERIFY(editor.problem().has_value());
        // Just the start is fixed; the problem may go on after the reason.
        QVERIFY2(editor.problem()->startsWith(reason), qPrintable(*editor.problem()));
        if (kind != "folder")
            QCOMPARE(contentOf(file), QByteArray("Checklist items: Caf\xe9.\n")); // nothing overwritten without Save
    }

    // Switching loads the file of the new type and doesn't save the old one. Back on sales, the
    // seeded text with its final break shows that "edited" reached neither the file nor a memory
    // of the earlier edit.
    void switchingTheTypeDropsUnsavedEdits()
    {
        QTemporaryDir data;
        ChecklistEditor editor(data.path());
        editor.load();
        editor.setText(QStringLiteral("edited"));
        editor.switchTo(NoteMode::qbr);
        QCOMPARE(editor.text(), defaultTemplate(NoteMode::qbr) + "\n");
        editor.switchTo(NoteMode::sales);
        QCOMPARE(editor.text(), defaultTemplate(NoteMode::sales) + "\n");
    }
};

// The editor needs no window here, so the test runs on a core application without a display.
QTEST_GUILESS_MAIN(TestChecklistFiles)
#include "tst_checklistfiles.moc"
