/*
 * Checks that createSampleNotebook fills an empty library with one notebook of three sections and
 * three pages, leaves a page open, and changes nothing when it runs again.
 */
#include "App/AppModel.h"
#include "App/SampleNotebook.h"
#include "Platform/Clock.h"
#include "Support/FakeEditorPage.h"
#include "Support/LibraryFixture.h"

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
        QVERIFY(createSampleNotebook(model));
        QCOMPARE(model.library().notebooks.size(), 1);
        QCOMPARE(model.library().allSections().size(), 3);
        QCOMPARE(model.library().allPages().size(), 3);
        QVERIFY(model.openPage().has_value());
        // The extra parentheses keep the comma between the tags from splitting the macro's
        // arguments.
        QCOMPARE(model.openPage()->doc.tags(), (QStringList{"acme", "sales"}));
        // A second run finds the notebook and leaves the library alone.
        QVERIFY(!createSampleNotebook(model));
        QCOMPARE(model.library().notebooks.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSampleNotebook)
#include "tst_samplenotebook.moc"
