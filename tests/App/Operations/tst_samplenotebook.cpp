/*
 * Runs createSampleNotebook twice on a library that starts empty. The first call must build one
 * notebook with three sections and three pages and leave a tagged page open in the editor; the
 * second must return false and add no notebook.
 */
#include "App/Operations/SampleNotebook.h"
#include "Platform/Clock.h"
#include "Support/ModelFixture.h"

#include <QtTest>

class TestSampleNotebook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void madeOnlyInAnEmptyLibrary()
    {
        LibraryFixture lib;
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, {false, true}, *lib.prefs, clock);
        QVERIFY(createSampleNotebook(model.operations(), model.editor()));
        QCOMPARE(model.library().snapshot().notebooks.size(), 1);
        QCOMPARE(model.library().snapshot().allSections().size(), 3);
        QCOMPARE(model.library().snapshot().allPages().size(), 3);
        // Checked first because the next line dereferences the open page.
        QVERIFY(model.editor().openPage().has_value());
        QCOMPARE(model.editor().openPage()->doc.tags(), (QStringList{"acme", "sales"}));
        // A second run finds the notebook and leaves the library alone.
        QVERIFY(!createSampleNotebook(model.operations(), model.editor()));
        QCOMPARE(model.library().snapshot().notebooks.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSampleNotebook)
#include "tst_samplenotebook.moc"
