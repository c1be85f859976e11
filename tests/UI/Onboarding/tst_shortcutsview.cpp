/*
 * Checks the keyboard shortcut list twice over: as data, by walking ShortcutTable's groups and
 * rows against a model's command registry, and on screen, by running the view.shortcuts command in
 * a real window and measuring the sheet that appears. Each test builds its own fixture, so no
 * state passes from one to the next.
 */
#include "App/Core/CommandChords.h"
#include "App/Core/SheetHost.h"
#include "UI/MainWindow.h"
#include "UI/Onboarding/ShortcutsView.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

class TestShortcutsView : public QObject {
    Q_OBJECT

    struct Window : ModelFixture<SmallLibrary> {
        // The base class is built before this member and destroyed after it, so the window has a
        // live model for its whole life.
        BuiltWindow built{model, nullptr};
        Window()
        {
            built.window.resize(1366, 768);
            built.window.show();
        }
    };

private Q_SLOTS:
    // The list binds no key, so it must quote only chords that some command of the built application has.
    void everyRowNamesCommandsThatHaveTheChordsItShows()
    {
        Window w;
        int rows = 0;
        for (const ShortcutTable::Group &group : ShortcutTable::groups())
            for (const ShortcutTable::Row &row : group.rows) {
                ++rows;
                QVERIFY2(!row.commandIDs().isEmpty(), qPrintable(row.description));
                // One row may stand for several commands. Each ID is checked separately, and a
                // failure names both the row and the ID that has no chord.
                for (const QString &id : row.commandIDs())
                    QVERIFY2(!nativeChord(w.model.commands(), id).isEmpty(), qPrintable(row.description + " " + id));
            }
        // The totals are pinned, so adding or dropping a row or a group means changing these
        // numbers too.
        QCOMPARE(ShortcutTable::groups().size(), 8);
        QCOMPARE(rows, 37);
    }

    void theKeysAreWrittenAsThisDesktopWritesThem_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("keys");
        QTest::newRow("one chord") << "New notebook" << "Ctrl+Alt+N";
        QTest::newRow("a key alone") << "Move page to Trash" << "Del";
        QTest::newRow("several") << "Bold / italic / underline" << "Ctrl+B / Ctrl+I / Ctrl+U";
        // A run of chords is written by its two ends: the five orders named here go with Ctrl+0 to
        // Ctrl+4, and only the first and last are printed.
        QTest::newRow("a range") << "Pages: manual, A–Z, Z–A, created, modified" << "Ctrl+0 – Ctrl+4";
        QTest::newRow("a longer range") << "Sections: same, or recently active" << "Ctrl+Shift+0 – Ctrl+Shift+5";
        QTest::newRow("headings") << "Body / Heading 1–3" << "Ctrl+Alt+0 – Ctrl+Alt+3";
        QTest::newRow("this list") << "Keyboard shortcuts (this list)" << "Ctrl+/";
    }
    void theKeysAreWrittenAsThisDesktopWritesThem()
    {
        QFETCH(QString, description);
        QFETCH(QString, keys);
        ModelFixture<SmallLibrary> f;
        // The row is looked up by its exact description. Without the QFAIL after the loops, a
        // reworded description would match nothing and the test would pass without comparing any
        // keys.
        for (const ShortcutTable::Group &group : ShortcutTable::groups())
            for (const ShortcutTable::Row &row : group.rows)
                if (row.description == description) {
                    QCOMPARE(ShortcutTable::keysText(row, f.model.commands()), keys);
                    return;
                }
        QFAIL("no such row");
    }

    // Ctrl+/ shows the sheet; its one grid scrolls under a fixed title, and Return closes it.
    void theSheetScrollsOneGridAndReturnClosesIt()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.built.window));
        QVERIFY(w.model.commands().run("view.shortcuts"));
        ShortcutsView *sheet = nullptr;
        // The lookup is inside the retried expression, so each attempt searches afresh, and the
        // null check comes before the pointer is used.
        QTRY_VERIFY((sheet = w.built.window.findChild<ShortcutsView *>()) && sheet->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(sheet));

        QList<int> keyColumns;
        for (QLabel *label : sheet->findChildren<QLabel *>())
            if (label->text().startsWith("Ctrl+") && label->text() != "Ctrl+/" )
                keyColumns.append(label->mapTo(sheet, QPoint(0, 0)).x());
        // This guards the next check, since all_of over an empty list is true and would prove
        // nothing about the columns being aligned.
        QVERIFY(keyColumns.size() > 30);
        QVERIFY(std::all_of(keyColumns.cbegin(), keyColumns.cend(), [&](int x) { return x == keyColumns.first(); }));
        QScrollArea *scroll = sheet->findChild<QScrollArea *>("shortcutsScroll");
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);

        QList<QPushButton *> buttons = sheet->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QString("Done"));
        QTest::keyClick(sheet, Qt::Key_Return);
        QTRY_COMPARE(w.model.sheets().shown(), std::nullopt);
    }
};

QTEST_MAIN(TestShortcutsView)
#include "tst_shortcutsview.moc"
