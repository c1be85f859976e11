// What the main window does once it has appeared: the launch migration's word and the "--sample" notebook.
#include "App/Shell/AppScenes.h"
#include "App/Shell/LaunchOptions.h"
#include "Support/ModelFixture.h"

#include <QtTest>

using Result = std::optional<VeltMigration::LaunchResult>;

// No test relies on another having run: those that need a model build one of their own and read
// the outcome back from its messages, library and editor.
class TestAppScenes : public QObject {
    Q_OBJECT

    static LaunchOptions launchedWith(const QStringList &arguments)
    {
        // parse takes the whole command line, so a program name has to stand in front of the
        // options. The home folder serves both as what ~ means and as the folder relative paths
        // start from.
        return LaunchOptions::parse(QStringList{"velt"} + arguments, QDir::homePath(), QDir::homePath());
    }

private Q_SLOTS:
    void theMigrationsWordShowsAsAnAlertOnlyWhenAMoveFailed_data()
    {
        QTest::addColumn<Result>("migration");
        QTest::addColumn<std::optional<QString>>("alert");
        QTest::addColumn<std::optional<QString>>("status");
        const QString moved = "Moved your notes to ~/Documents/Notes Library (3 files, all verified).";
        const QString failed = "Velt couldn't move the folder: “a.md” differs in the copy.";
        const QString dataFailed = "Velt couldn't move the folder: “.brindlow” can't be read.";
        QTest::newRow("--library: no migration ran") << Result{} << std::optional<QString>{} << std::optional<QString>{};
        // LaunchResult's values are the root, the messages, whether a move failed and whether a
        // folder moved. With no messages neither slot is filled, the same as when no migration
        // ran.
        QTest::newRow("nothing to move") << Result{VeltMigration::LaunchResult{"/lib", {}, false, false}}
                                         << std::optional<QString>{} << std::optional<QString>{};
        QTest::newRow("moved") << Result{VeltMigration::LaunchResult{"/lib", {moved}, false, true}}
                               << std::optional<QString>{} << std::optional<QString>{moved};
        // The alert holds a single text, so both messages have to go into it; shown one after the
        // other, the second would replace the first.
        QTest::newRow("both moves failed: one alert, a blank line between")
            << Result{VeltMigration::LaunchResult{"/old", {failed, dataFailed}, true, false}}
            << std::optional<QString>{failed + "\n\n" + dataFailed} << std::optional<QString>{};
    }
    void theMigrationsWordShowsAsAnAlertOnlyWhenAMoveFailed()
    {
        QFETCH(Result, migration);
        QFETCH(std::optional<QString>, alert);
        QFETCH(std::optional<QString>, status);
        ModelFixture<> f;
        AppScenes::mainWindowAppeared(f.model, migration, launchedWith({}));
        QCOMPARE(f.model.messages().errorMessage(), alert);
        QCOMPARE(f.model.messages().statusMessage(), status);
    }

    void aLaterStartOnAnotherLibrarySaysWhichOneStaysOpen_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("says");
        QTest::newRow("no --library") << QStringList{"velt://page/p1"} << false;
        QTest::newRow("the open library") << QStringList{"--library", "/notes/Work"} << false;
        // The closing slash must not make /notes/Work/ count as a second library.
        QTest::newRow("the open library, spelt otherwise") << QStringList{"--library", "/notes/Work/"} << false;
        QTest::newRow("another library") << QStringList{"--library", "/notes/Home"} << true;
    }
    void aLaterStartOnAnotherLibrarySaysWhichOneStaysOpen()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, says);
        const std::optional<QString> message = AppScenes::libraryOfLaterStart(launchedWith(arguments), "/notes/Work");
        QCOMPARE(message.has_value(), says);
        // Only the last row expects a text. QCOMPARE has already left the test if has_value()
        // disagreed with the row, so there is a value to read here.
        if (says)
            QCOMPARE(*message, QString("Velt is already open on /notes/Work. To open /notes/Home, quit Velt and start it again."));
    }

    void sampleIsMadeInAnEmptyLibraryWithoutAWord()
    {
        LibraryFixture lib;
        FakeEditorPage page;
        ManualClock clock;
        // ModelFixture won't do here: its library already holds a notebook, which makes --sample
        // decline. The model is declared last so that it is destroyed first, while the page, clock
        // and settings it was given still exist.
        AppModel model(lib.root, &page, synchronous(), *lib.prefs, clock);
        AppScenes::mainWindowAppeared(model, {}, launchedWith({"--sample"}));
        // The notebook can arrive after mainWindowAppeared has returned, so the test keeps the
        // event loop turning until it is there; the same goes for the page that opens from it.
        QTRY_COMPARE(model.library().snapshot().notebooks.size(), 1);
        QCOMPARE(model.library().snapshot().notebooks.first().title, "Welcome to Velt");
        QTRY_VERIFY(model.editor().openPage().has_value());
        QVERIFY(model.editor().openPage()->url.endsWith("/Start here.md"));
        QCOMPARE(model.messages().statusMessage(), std::optional<QString>{});
    }

    // Trying "--sample" on a library of one's own must not look as if the option did nothing.
    void sampleOnALibraryWithNotebooksSaysWhyNothingWasAdded()
    {
        ModelFixture<> f;
        AppScenes::mainWindowAppeared(f.model, {}, launchedWith({"--sample"}));
        QTRY_COMPARE(f.model.messages().statusMessage(), std::optional<QString>{AppScenes::sampleSkipped()});
        QCOMPARE(f.model.library().snapshot().notebooks.size(), 1);
        // It is said as the window comes up: it stays until the user has seen it and waved it away.
        f.clock.advance(std::chrono::minutes(5));
        QCOMPARE(f.model.messages().statusMessage(), std::optional<QString>{AppScenes::sampleSkipped()});
        f.model.messages().dismissStatus();
        QCOMPARE(f.model.messages().statusMessage(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestAppScenes)
#include "tst_appscenes.moc"
