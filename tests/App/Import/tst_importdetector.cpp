/*
 * Checks what ImportDetector reports about a made-up desktop: its default search places, the
 * installed apps, the entry it launches, Obsidian vaults and export files in the downloads folder.
 * Apart from the pattern table, a test first builds a Home, which points the environment into a
 * temporary folder, then writes files there and asks a detector about them. The detector must be
 * made after the Home, because its default paths follow that environment. Home::detector() narrows
 * the application folders to three, while a plain ImportDetector() keeps its defaults. Tiles come
 * from the bundled catalog or from catalogWith.
 */
#include "App/Import/ImportCatalog.h"
#include "App/Import/ImportDetector.h"
#include "Support/FakeTool.h"
#include "Support/LibraryFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace LibraryFiles;

namespace {

// The extra text lands after the Exec line, so it still belongs to the [Desktop Entry] group
// unless it opens another one, and it has to bring its own line ends.
QByteArray desktopEntry(const QByteArray &name, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}

// A home of its own with every XDG variable pointing into it, so nothing of the real user's is read.
struct Home {
    // Members are ready before the constructor's body runs, so path() already works there. The
    // folder and its files go when the Home does.
    QTemporaryDir dir;
    QString path(const QString &rel) const { return dir.filePath(rel); }

    // The environment belongs to the whole process and is not put back afterwards, so the Home
    // built last decides what a default detector sees.
    Home()
    {
        qputenv("HOME", QFile::encodeName(dir.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
        // The colon separates two system data folders, searched in this order.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(path("system/share") + ":" + path("local/share")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    }

    // A detector that sees only this home's folders.
    ImportDetector detector() const
    {
        // The defaults include the Snap folder under /var/lib, outside the home, where real apps
        // may be installed. Replacing the list keeps them out of the results. Its order matters
        // too: an entry in an earlier folder wins over one of the same file name in a later
        // folder.
        ImportDetector d;
        d.applications = {path("data/applications"), path("system/share/applications"), path("flatpak")};
        return d;
    }

    // The JSON is written as given, so a test can pass malformed text. The settings path is
    // relative to the home and picks which copy of Obsidian the file belongs to.
    void vaults(const QString &settings, const QByteArray &json) const { put(path(settings), json); }
};

// Only the id and the detection are set, and the tiles keep the order given. The calls below leave
// a detection's first part empty and put the download patterns in its second.
ImportCatalog catalogWith(const QList<std::pair<QString, ImportCatalog::Detection>> &tiles)
{
    ImportCatalog c;
    for (const auto &[id, detection] : tiles) {
        ImportCatalog::Tile t;
        t.id = id;
        t.detection = detection;
        c.tiles.append(t);
    }
    return c;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without that ending, so the two must be renamed together.
class TestImportDetector : public QObject {
    Q_OBJECT
private slots:
    void theDefaultDetectorLooksWhereTheDesktopKeepsThings()
    {
        Home home;
        const ImportDetector d;
        QCOMPARE(d.home, home.dir.path());
        // The first four places are compared in order: the user's own data folder, the user's
        // Flatpak exports, then the two folders from XDG_DATA_DIRS.
        QCOMPARE(d.applications.mid(0, 4), (QStringList{home.path("data/applications"),
                                                         home.path(".local/share/flatpak/exports/share/applications"),
                                                         home.path("system/share/applications"),
                                                         home.path("local/share/applications")}));
        // Just the presence of this folder is checked, so its place in the list may change.
        QVERIFY(d.applications.contains("/var/lib/snapd/desktop/applications"));
        // This compares the whole list, so adding or reordering a place where Obsidian keeps its
        // settings means changing it here as well.
        QCOMPARE(d.obsidianSettings,
                 (QStringList{home.path("config/obsidian/obsidian.json"),
                              home.path(".var/app/md.obsidian.Obsidian/config/obsidian/obsidian.json"),
                              home.path("snap/obsidian/current/.config/obsidian/obsidian.json")}));
        QCOMPARE(d.downloadsFolder, home.path("Downloads"));
    }

    void installedAppsAreTheCatalogTilesWithADesktopEntryOfTheirName()
    {
        Home home;
        put(home.path("system/share/applications/bear.desktop"), desktopEntry("Bear"));
        put(home.path("flatpak/com.evernote.Evernote.desktop"), desktopEntry("Evernote"));
        // Only the unlocalised name of the entry's own group counts.
        put(home.path("system/share/applications/notion.desktop"),
            "[Desktop Entry]\nName[de]=Notion\nName=Notion Helper\n[Desktop Action x]\nName=Notion\n");
        // The user's copy of an entry hides the system's.
        put(home.path("system/share/applications/md.obsidian.Obsidian.desktop"), desktopEntry("Obsidian"));
        // Hidden=true marks an entry as deleted. As this folder comes before the system's, the
        // visible entry of the same file name must not count, and Obsidian is absent from the
        // expected list.
        put(home.path("data/applications/md.obsidian.Obsidian.desktop"), desktopEntry("Obsidian", "Hidden=true\n"));
        // An entry in a subfolder is found too, and the name it shows, "Microsoft OneNote", leads
        // to the tile with the id onenote.
        put(home.path("system/share/applications/kde/onenote.desktop"), desktopEntry("Microsoft OneNote"));
        // The content would do, but the file doesn't end in .desktop.
        put(home.path("data/applications/notes.txt"), desktopEntry("Bear"));

        // The comparison covers the order as well, which is neither that of the writes above nor
        // alphabetical.
        QCOMPARE(home.detector().installedApps(ImportCatalog::bundled()), (QStringList{"onenote", "evernote", "bear"}));
        QCOMPARE(home.detector().installedApps(ImportCatalog::bundled().forThisBuild()),
                 (QStringList{"onenote", "evernote", "bear"}));
    }

    void anAppIsOpenedByLaunchingItsDesktopEntry()
    {
        Home home;
        put(home.path("system/share/applications/bear.desktop"), desktopEntry("Bear"));
        // The same file name in a later folder, so that the launch below shows which of the two is
        // chosen.
        put(home.path("flatpak/bear.desktop"), desktopEntry("Bear"));
        // The fake takes gio's place through d.gio, so the test sees the command line and no real
        // app is started.
        FakeTool gio(home.path("bin"), "gio");
        gio.otherwise({});
        gio.write();
        ImportDetector d = home.detector();
        d.gio = gio.path();

        // No entry is named Evernote here, so the call is refused. The single run counted below
        // also covers this call.
        QVERIFY(!d.openApp("Evernote.app"));
        QVERIFY(d.openApp("Bear.app"));
        // The tool runs as a process of its own, so its run and its arguments are polled for.
        QTRY_COMPARE(gio.runs(), 1);
        QTRY_COMPARE(gio.argv(), (QStringList{"launch", home.path("system/share/applications/bear.desktop")}));
    }

    void obsidianVaultsComeMostRecentFirst_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("vaults"); // relative to the home

        // "@" stands for the home's path, which isn't known until the test itself runs. V2 with
        // time 9 comes before V1 with 5; "c" has no path, and "d" is dropped despite the latest
        // time because its folder is never made.
        const QByteArray three = R"({"vaults": {"a": {"path": "@/V1", "ts": 5}, "b": {"path": "@/V2", "ts": 9},
                                                "c": {"ts": 20}, "d": {"path": "@/Gone", "ts": 30}}})";
        QTest::newRow("by time, pathless and missing left out") << "config/obsidian/obsidian.json" << three
                                                                << QStringList{"V2", "V1"};
        QTest::newRow("Flatpak's copy") << ".var/app/md.obsidian.Obsidian/config/obsidian/obsidian.json" << three
                                        << QStringList{"V2", "V1"};
        QTest::newRow("Snap's copy") << "snap/obsidian/current/.config/obsidian/obsidian.json" << three
                                     << QStringList{"V2", "V1"};
        // V1 has no time and sorts as 0, below V2's 1.
        QTest::newRow("no time counts as 0") << "config/obsidian/obsidian.json"
                                             << QByteArray(R"({"vaults": {"a": {"path": "@/V1"}, "b": {"path": "@/V2", "ts": 1}}})")
                                             << QStringList{"V2", "V1"};
        // V1 is a good entry, yet the number beside it empties the result. Compare "c" above, an
        // object without a path, which is left out alone.
        QTest::newRow("an entry that isn't an object spoils the list")
            << "config/obsidian/obsidian.json" << QByteArray(R"({"vaults": {"a": {"path": "@/V1", "ts": 5}, "b": 3}})")
            << QStringList{};
        QTest::newRow("vaults not an object") << "config/obsidian/obsidian.json" << QByteArray(R"({"vaults": []})")
                                              << QStringList{};
        QTest::newRow("not JSON") << "config/obsidian/obsidian.json" << QByteArray("{vaults") << QStringList{};
        QTest::newRow("a list") << "config/obsidian/obsidian.json" << QByteArray("[1]") << QStringList{};
    }
    void obsidianVaultsComeMostRecentFirst()
    {
        QFETCH(QString, settings);
        QFETCH(QByteArray, json);
        QFETCH(QStringList, vaults);
        Home home;
        // Both folders exist in every row, so an empty result is due to the JSON and not to
        // missing folders.
        QVERIFY(QDir().mkpath(home.path("V1")) && QDir().mkpath(home.path("V2")));
        home.vaults(settings, json.replace("@", QFile::encodeName(home.dir.path())));
        QStringList expected;
        for (const QString &v : vaults)
            expected << home.path(v);
        QCOMPARE(ImportDetector().obsidianVaults(), expected);
    }

    void vaultsOfEveryCopyOfObsidianAreListedOnceByTime()
    {
        Home home;
        for (const char *v : {"V1", "V2", "V3"})
            QVERIFY(QDir().mkpath(home.path(v)));
        const QByteArray root = QFile::encodeName(home.dir.path());
        // V2 is written with a trailing slash here and without one in the Flatpak copy below; both
        // must count as the same folder.
        home.vaults("config/obsidian/obsidian.json",
                    R"({"vaults": {"a": {"path": ")" + root + R"(/V1", "ts": 5}, "b": {"path": ")" + root + R"(/V2/", "ts": 1}}})");
        home.vaults(".var/app/md.obsidian.Obsidian/config/obsidian/obsidian.json",
                    R"({"vaults": {"a": {"path": ")" + root + R"(/V3", "ts": 7}, "b": {"path": ")" + root + R"(/V2", "ts": 3}}})");
        // The times are 7 for V3 and 5 for V1. V2 has 1 in one copy and 3 in the other, so it
        // comes last with either.
        QCOMPARE(ImportDetector().obsidianVaults(), (QStringList{home.path("V3"), home.path("V1"), home.path("V2")}));
    }

    void downloadsAreMatchedByTheTilesPatternsNewestFirst()
    {
        Home home;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        put(home.path("Downloads/b.enex"), "b");
        // The older file is written first, so the expected order can't come from the order of
        // writing.
        setMtime(home.path("Downloads/b.enex"), now.addDays(-1));
        put(home.path("Downloads/a.ENEX"), "a");
        setMtime(home.path("Downloads/a.ENEX"), now);
        // The name fits *.enex, but a leading dot hides the file and it is left out.
        put(home.path("Downloads/.x.enex"), "hidden");
        put(home.path("Downloads/old/c.enex"), "below the top level");
        put(home.path("Downloads/Notion Export-1b2c.zip"), "");
        put(home.path("Downloads/Export.zip"), "");
        // A folder whose name fits the pattern is offered like a file.
        QVERIFY(QDir().mkpath(home.path("Downloads/takeout-20250101T000000Z-001.zip")));
        // The link's target is never made. It is listed all the same, after the two files that
        // have a date.
        QVERIFY(QFile::link(home.path("nowhere"), home.path("Downloads/gone.enex")));

        const auto found = ImportDetector().downloads(ImportCatalog::bundled());
        QCOMPARE(found.keys(), (QStringList{"evernote", "keep", "notion"}));
        QCOMPARE(found["evernote"], (QStringList{home.path("Downloads/a.ENEX"), home.path("Downloads/b.enex"),
                                                 home.path("Downloads/gone.enex")}));
        QCOMPARE(found["notion"], QStringList{home.path("Downloads/Notion Export-1b2c.zip")});
        QCOMPARE(found["keep"], QStringList{home.path("Downloads/takeout-20250101T000000Z-001.zip")});

        // Tiles are matched on their own: one file may be offered by two.
        const auto both = ImportDetector().downloads(catalogWith({{"x", {{}, {"*.enex"}}}, {"y", {{}, {"a*"}}}}));
        QCOMPARE(both["y"], QStringList{home.path("Downloads/a.ENEX")});
        QCOMPARE(both["x"].first(), home.path("Downloads/a.ENEX"));

        // Without a downloads folder the result is empty rather than an error.
        QVERIFY(QDir(home.path("Downloads")).removeRecursively());
        QVERIFY(ImportDetector().downloads(ImportCatalog::bundled()).isEmpty());
    }

    void patternsHaveOnlyTheStarAsWildcard_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("export") << "*Export-*.zip" << "Export-1b2c.zip" << true;
        QTest::newRow("named export") << "*Export-*.zip" << "Notion Export-1b2c.zip" << true;
        QTest::newRow("no dash") << "*Export-*.zip" << "Export.zip" << false;
        QTest::newRow("takeout") << "takeout-*.zip" << "takeout-20250101T000000Z-001.zip" << true;
        QTest::newRow("case") << "*.enex" << "notes.ENEX" << true;
        QTest::newRow("no star is equality") << "notes.enex" << "my notes.enex" << false;
        QTest::newRow("no star, same") << "Notes.enex" << "notes.ENEX" << true;
        QTest::newRow("trailing star") << "takeout-*" << "takeout-" << true;
        // "ab" takes the first two characters, leaving "a", which is too short for "ba". The
        // shortest match would be "abba".
        QTest::newRow("parts don't overlap") << "ab*ba" << "aba" << false;
        // The "a" is taken at index 1, and the rest, "xb", still ends in "b".
        QTest::newRow("middle part taken at its first place") << "*a*b" << "xaxb" << true;
        QTest::newRow("question mark is itself") << "?.enex" << "a.enex" << false;
        QTest::newRow("dot is itself") << "a.zip" << "abzip" << false;
    }
    void patternsHaveOnlyTheStarAsWildcard()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QCOMPARE(ImportDetector::patternMatches(pattern, name), matches);
    }

    void everythingFoundComesBackFromTheBackground()
    {
        Home home;
        put(home.path("system/share/applications/bear.desktop"), desktopEntry("Bear"));
        put(home.path("Downloads/a.enex"), "a");
        const ImportDetector d = home.detector();
        // result() blocks until the background work is done, so no event loop is needed here.
        const auto withDownloads = d.findLater(ImportCatalog::bundled(), true).result();
        QCOMPARE(withDownloads.apps, QStringList{"bear"});
        QCOMPARE(withDownloads.downloads->value("evernote"), QStringList{home.path("Downloads/a.enex")});
        // Not having looked gives no value at all, which differs from an empty map, meaning
        // nothing was found.
        QCOMPARE(d.findLater(ImportCatalog::bundled(), false).result().downloads, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestImportDetector)
#include "tst_importdetector.moc"
