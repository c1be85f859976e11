// The checklist editor as the user meets it: pick a type, edit its template, save with Ctrl+S, put the
// built-in text back; what the disk refuses is said under the editor and never taken for saved.
#include "AI/Setup/ChecklistFiles.h"
#include "Advice/ModeTemplates.h"
#include "Platform/FileOps.h"
#include "Support/FailingCalls.h"
#include "Support/LibraryFiles.h"
#include "UI/AI/ChecklistSettingsView.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

using LibraryFiles::contentOf;
using LibraryFiles::put;

namespace {

struct Editor {
    QTemporaryDir data;
    ChecklistSettingsView view{[this] { return data.path(); }};

    Editor()
    {
        view.resize(600, 600);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
    }
    QPlainTextEdit *text() const { return view.findChild<QPlainTextEdit *>(); }
    QComboBox *picker() const { return view.findChild<QComboBox *>(); }
    QPushButton *button(const QString &title) const
    {
        for (QPushButton *button : view.findChildren<QPushButton *>())
            if (button->text() == title)
                return button;
        return nullptr;
    }
    QString problem() const
    {
        const QLabel *label = view.findChild<QLabel *>("checklistProblem");
        return label->isVisibleTo(&view) ? label->text() : QString();
    }
    QString items() const { return view.findChild<QLabel *>("checklistItems")->text(); }
    QString file(NoteMode mode) const { return ChecklistFiles::path(mode, data.path()); }
    // Replaces the editor's text as typing would, and saves with the keyboard.
    void type(const QString &replacement) const
    {
        text()->setFocus();
        text()->selectAll();
        QTest::keyClicks(text(), replacement);
    }
    void pressSave() const { QTest::keyClick(text(), Qt::Key_S, Qt::ControlModifier); }
};

} // namespace

class TestChecklistSettingsView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aRefusedSaveIsSaidUnderTheEditorAndLeavesTheFileAndSaveAsTheyWere()
    {
        Editor e;
        QCOMPARE(e.picker()->currentText(), "Sales Call (MEDDPICC)");
        const QByteArray before = contentOf(e.file(NoteMode::sales));
        QVERIFY(!e.button("Save")->isEnabled());
        e.type("Checklist items: Budget (who pays); Need.");
        QCOMPARE(e.items(), "Items: Budget · Need");
        QVERIFY(e.button("Save")->isEnabled());

        FailingCalls calls;
        calls.writeError = ENOSPC;
        {
            FileOps::ScopedCalls guard(calls);
            e.pressSave();
        }
        QVERIFY2(!e.problem().isEmpty(), "the writer's sentence shows");
        QVERIFY(e.button("Save")->isEnabled());
        QCOMPARE(contentOf(e.file(NoteMode::sales)), before);

        e.pressSave();
        QCOMPARE(e.problem(), QString());
        QVERIFY(!e.button("Save")->isEnabled());
        QCOMPARE(contentOf(e.file(NoteMode::sales)), QByteArray("Checklist items: Budget (who pays); Need.\n"));
    }

    void resetPutsTheBuiltInTextBackAndSavingItWritesTheSeededBytes()
    {
        Editor e;
        const QByteArray seeded = contentOf(e.file(NoteMode::sales));
        QTest::mouseClick(e.button("Reset to Default"), Qt::LeftButton);
        QCOMPARE(e.text()->toPlainText(), defaultTemplate(NoteMode::sales));
        // The editor lacks the file's final line break, so Save is offered; saving changes no byte.
        QVERIFY(e.button("Save")->isEnabled());
        QTest::mouseClick(e.button("Save"), Qt::LeftButton);
        QCOMPARE(contentOf(e.file(NoteMode::sales)), seeded);
        QVERIFY(!e.button("Save")->isEnabled());
    }

    void switchingTheTypeDropsUnsavedEditsAndTheSectionTitlesCannotBeChosen()
    {
        Editor e;
        e.type("edited");
        const int qbr = e.picker()->findData(int(NoteMode::qbr));
        e.picker()->setCurrentIndex(qbr);
        Q_EMIT e.picker()->activated(qbr);
        QCOMPARE(e.text()->toPlainText(), defaultTemplate(NoteMode::qbr) + "\n");
        const int sales = e.picker()->findData(int(NoteMode::sales));
        e.picker()->setCurrentIndex(sales);
        Q_EMIT e.picker()->activated(sales);
        QCOMPARE(e.text()->toPlainText(), defaultTemplate(NoteMode::sales) + "\n");

        auto *items = qobject_cast<QStandardItemModel *>(e.picker()->model());
        const int packs = e.picker()->findText("Methodology packs (chosen per page or notebook)");
        for (const int title : {0, packs}) {
            QVERIFY(!(items->item(title)->flags() & Qt::ItemIsSelectable));
            QVERIFY(!(items->item(title)->flags() & Qt::ItemIsEnabled));
        }
        QCOMPARE(items->item(0)->text(), "Note types (detected automatically)");
        QCOMPARE(e.picker()->itemData(packs + 1).toInt(), int(NoteMode::bant));
    }

    void aFileThatCannotBeShownGivesTheBuiltInTextWithItsSentenceAndIsNotOverwritten()
    {
        QTemporaryDir data;
        const QString file = ChecklistFiles::path(NoteMode::sales, data.path());
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        put(file, QByteArray("Checklist items: Caf\xe9.\n"));
        ChecklistSettingsView view([&data] { return data.path(); });
        view.show();
        QCoreApplication::processEvents();
        QCOMPARE(view.findChild<QPlainTextEdit *>()->toPlainText(), defaultTemplate(NoteMode::sales));
        QVERIFY(view.findChild<QLabel *>("checklistProblem")->text().startsWith("“sales.md” isn't UTF-8 text"));
        QCOMPARE(contentOf(file), QByteArray("Checklist items: Caf\xe9.\n"));
    }
};

QTEST_MAIN(TestChecklistSettingsView)
#include "tst_checklistsettingsview.moc"
