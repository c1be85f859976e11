/*
 * Runs the launch migration against real folders under a temporary home and checks what ends up
 * where. A library is copied to a hidden folder beside its destination and compared with the
 * original, which goes to the Trash only once the two match; its .brindlow data folder becomes
 * .velt by the same steps. A failed move leaves the source in use. Settings and stored secrets are
 * carried over as well. initTestCase points HOME and the Trash at the temporary folder, and init
 * clears what earlier tests left there. FolderOps and LockedFolders let a test make one step go
 * wrong.
 */
#include "App/Shell/LaunchOptions.h"
#include "App/Shell/VeltMigration.h"
#include "Platform/FileOps.h"
#include "Platform/KeychainStore.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"
#include "Support/LibraryFiles.h"

#include <QtTest>

#include <cerrno>
#include <filesystem>

// A test table column needs its type known to Qt's meta-type system. The macro has to stand at
// global scope, before the first addColumn or QFETCH of FolderOps.
Q_DECLARE_METATYPE(VeltMigration::FolderOps)

using namespace VeltMigration;
using LibraryFiles::contentOf;
using LibraryFiles::put;

namespace {

// Folders named "locked" can't be opened, as for a user without permission (the tests run as root,
// which no permission keeps out).
class LockedFolders : public FileOps::Calls {
public:
    // Only a path whose last part is locked is refused, so the folder can't be listed while files
    // below it still open by their full path. errno is set because the reason is read from it; it
    // ends up in the message as Permission denied.
    int open(const char *path, int flags, mode_t mode) override
    {
        if (QByteArray(path).endsWith("/locked")) {
            errno = EACCES;
            return -1;
        }
        return Calls::open(path, flags, mode);
    }
};

// An earlier library of `count` files: pages in sections, an attachment, a link and a data folder.
void makeLibrary(const QString &root, int count)
{
    put(root + "/.brindlow/state.json", "{}");
    put(root + "/Work/Plans.assets/diagram.png", QByteArray(3000, '\x89'));
    // state.json and diagram.png are the first two files, so count - 2 pages make up the rest; the
    // link isn't counted. With 120, pages 0 to 117 are spread over Section 0 to Section 6, and
    // page-10.md lands in Section 3 because 10 % 7 is 3.
    for (int i = 0; i < count - 2; ++i)
        put(root + QString("/Work/Section %1/page-%2.md").arg(i % 7).arg(i), "# Page " + QByteArray::number(i) + "\n");
    // The target is relative to the library's root, so the link points into whichever copy of the
    // library it sits in.
    QVERIFY(QFile::link("Work/Section 1", root + "/Shortcut"));
}

// The standard copy, then one change made behind the verification's back to the copy of that name.
FolderOps copyThen(std::function<void(const QString &copy)> change, const QString &copyName = ".Notes Library-migrating")
{
    FolderOps ops = FolderOps::standard();
    // Both values are captured by copy because the function outlives this call. One FolderOps
    // serves the library and its data folder alike, so the name of the copy tells which of them is
    // to be changed: a dot, the destination's name and -migrating, so .velt is copied as
    // ..velt-migrating.
    ops.copy = [change, copyName](const QString &from, const QString &to) {
        FolderOps::standard().copy(from, to);
        if (QFileInfo(to).fileName() == copyName)
            change(to);
    };
    return ops;
}

QStringList filesBelow(const QString &root)
{
    QStringList out;
    // Hidden is needed to see .brindlow and .velt. Shortcut, a link to a folder, is neither listed
    // as a file nor entered as long as its section exists, so the list for a library from
    // makeLibrary is as long as its count.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

class TestVeltMigration : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_documents;
    QString m_fennic;
    QString m_brindlow;
    QString m_dest;
    std::unique_ptr<Prefs> m_prefs;

    QString trashed(const QString &name) const { return m_home.path() + "/share/Trash/files/" + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Messages show the home folder as "~", and the Trash must be one of the test's own.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/share").toUtf8());
        m_documents = m_home.path() + "/Documents";
        m_fennic = m_documents + "/Fennic";
        m_brindlow = m_documents + "/Brindlow";
        m_dest = m_documents + "/Notes Library";
    }

    void init()
    {
        // The Trash has to go as well: a second Fennic would be kept there under another name, and
        // trashed() would find the wrong one.
        for (const QString &dir : QStringList{m_documents, m_home.path() + "/share", m_home.path() + "/config"})
            QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(m_documents));
        m_prefs = std::make_unique<Prefs>(m_home.path() + "/config/Velt/settings.json");
    }

    void anEarlierInstallMovesWithItsSettingsAndSecret()
    {
        const QString config = m_home.path() + "/config";
        // The two earlier settings files disagree on typingPause, and Fennic's 4 must win over
        // Brindlow's 9; theme.mode is only in Brindlow's and still has to come across. The
        // migratedSettingsFromBrindlow mark belongs to an earlier move and must not be copied.
        put(config + "/Fennic/settings.json", R"({"typingPause": 4, "migratedSettingsFromBrindlow": true})");
        put(config + "/Brindlow/settings.json", R"({"typingPause": 9, "theme.mode": "dark"})");
        MemorySecretStore secrets;
        KeychainStore("com.tamberfields.fennic.onenote", secrets).write(R"({"refresh":"r1"})", "tokens");
        makeLibrary(m_fennic, 120);
        const QStringList before = filesBelow(m_fennic);
        // An old modification time shows whether the copy keeps it; a page just written and a page
        // just copied would look nearly alike.
        const QDateTime lastYear = QDateTime::currentDateTimeUtc().addYears(-1);
        {
            QFile page(m_fennic + "/Work/Section 3/page-10.md");
            QVERIFY(page.open(QIODevice::ReadWrite));
            QVERIFY(page.setFileTime(lastYear, QFileDevice::FileModificationTime));
        }

        const LaunchResult result = runAtLaunch(*m_prefs, secrets, {config, m_documents}, FolderOps::standard());

        QCOMPARE(result.messages,
                 QStringList{"Moved your notes to ~/Documents/Notes Library (120 files, all verified). The old folder, "
                             "~/Documents/Fennic, is in the Trash."});
        QVERIFY(!result.failed);
        QVERIFY(result.migratedFolder);
        QCOMPARE(result.root, m_dest);
        QStringList after = before;
        after.replaceInStrings(".brindlow/", ".velt/");
        QCOMPARE(filesBelow(m_dest), after);
        // symLinkTarget gives an absolute path, so this shows that the link leads into the new
        // library and not back to the trashed one.
        QCOMPARE(QFile::symLinkTarget(m_dest + "/Shortcut"), m_dest + "/Work/Section 1");
        QCOMPARE(QFileInfo(m_dest + "/Work/Section 3/page-10.md").lastModified().toSecsSinceEpoch(),
                 lastYear.toSecsSinceEpoch());
        QVERIFY(!QFileInfo::exists(m_fennic));
        QCOMPARE(filesBelow(trashed("Fennic")), before);
        QVERIFY(!QFileInfo::exists(m_documents + "/.Notes Library-migrating"));

        QCOMPARE(m_prefs->integer("typingPause"), 4);
        QCOMPARE(m_prefs->string("theme.mode"), QString("dark"));
        QVERIFY(!m_prefs->contains("migratedSettingsFromBrindlow"));
        QCOMPARE(m_prefs->boolean("migratedSettingsToVelt"), true);

        QCOMPARE(secrets.items().size(), 1);
        const MemorySecretStore::Item moved = secrets.items().constFirst();
        QCOMPARE(moved.service, QString("com.tamberfields.velt.onenote"));
        QCOMPARE(moved.account, QString("tokens"));
        QCOMPARE(moved.data, QByteArray(R"({"refresh":"r1"})"));
        QCOMPARE(moved.label, QString("Velt – tokens"));

        // The next launch finds nothing left to move and says nothing.
        const LaunchResult again = runAtLaunch(*m_prefs, secrets, {config, m_documents}, FolderOps::standard());
        QCOMPARE(again, (LaunchResult{m_dest, {}, false, false}));
    }

    void aLibraryNamedAtLaunchMovesNothing()
    {
        const QString config = m_home.path() + "/config";
        put(config + "/Fennic/settings.json", R"({"typingPause": 4})");
        MemorySecretStore secrets;
        KeychainStore("com.tamberfields.fennic.onenote", secrets).write("t", "tokens");
        makeLibrary(m_fennic, 9);
        const QStringList before = filesBelow(m_fennic);

        LaunchOptions options;
        options.library = m_home.path() + "/Other";
        QCOMPARE(forLaunch(options, *m_prefs, secrets, {config, m_documents}, FolderOps::standard()), std::nullopt);
        QCOMPARE(filesBelow(m_fennic), before);
        // Not even the mark for copied settings is set, so a later launch without --library still
        // has everything to do; the call below then moves the folder.
        QVERIFY(m_prefs->keys().isEmpty());
        QCOMPARE(secrets.items().constFirst().service, QString("com.tamberfields.fennic.onenote"));

        const std::optional<LaunchResult> result =
            forLaunch(LaunchOptions{}, *m_prefs, secrets, {config, m_documents}, FolderOps::standard());
        QVERIFY(result && result->migratedFolder);
    }

    void aCopyThatIsNotIdenticalLeavesEverythingInPlace_data()
    {
        QTest::addColumn<FolderOps>("ops");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a file dropped") << copyThen([](const QString &copy) {
            QVERIFY(QFile::remove(copy + "/Work/Section 3/page-10.md"));
        }) << "the copy has 119 of 120 files.";
        // From here on the copy still has 120 files, so counting isn't enough: content, names,
        // folders and link targets have to be compared too.
        QTest::newRow("a file changed") << copyThen([](const QString &copy) {
            put(copy + "/Work/Section 3/page-10.md", "# Page ten, changed\n");
        }) << "“Work/Section 3/page-10.md” differs in the copy.";
        QTest::newRow("a file renamed") << copyThen([](const QString &copy) {
            QVERIFY(QFile::rename(copy + "/Work/Section 3/page-10.md", copy + "/Work/Section 3/page-X.md"));
        }) << "“Work/Section 3/page-10.md” is missing from the copy.";
        QTest::newRow("a folder added") << copyThen([](const QString &copy) {
            QVERIFY(QDir().mkpath(copy + "/Extra"));
        }) << "the copy has extra items.";
        QTest::newRow("a link retargeted") << copyThen([](const QString &copy) {
            QVERIFY(QFile::remove(copy + "/Shortcut"));
            QVERIFY(QFile::link("Work/Section 2", copy + "/Shortcut"));
        }) << "“Shortcut” differs in the copy.";
    }
    void aCopyThatIsNotIdenticalLeavesEverythingInPlace()
    {
        QFETCH(FolderOps, ops);
        QFETCH(QString, reason);
        makeLibrary(m_fennic, 120);
        const QStringList before = filesBelow(m_fennic);

        const LaunchResult result = migrateLibrary(m_documents, *m_prefs, ops);

        QCOMPARE(result.messages,
                 QStringList{"Velt couldn't move your notes from ~/Documents/Fennic to ~/Documents/Notes Library: " +
                             reason +
                             "\n\nNothing was lost — everything is still in ~/Documents/Fennic, and Velt is using it. "
                             "It will try again the next time it opens."});
        // Both flags can be true at once: failed speaks for the library, migratedFolder for the
        // data folder that moved inside it.
        QVERIFY(result.failed);
        QCOMPARE(result.root, m_fennic);
        // The data folder still moves, inside the library that stays in use.
        QVERIFY(result.migratedFolder);
        QStringList after = before;
        after.replaceInStrings(".brindlow/", ".velt/");
        QCOMPARE(filesBelow(m_fennic), after);
        QVERIFY(!QFileInfo::exists(m_dest));
        QVERIFY(!QFileInfo::exists(m_documents + "/.Notes Library-migrating"));
        QCOMPARE(QDir(m_home.path() + "/share/Trash/files").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{".brindlow"});
    }

    void aFolderThatCannotBeReadFailsTheCheckEvenWhenBothWalksStopAlike()
    {
        makeLibrary(m_fennic, 12);
        put(m_fennic + "/Work/locked/secret.md", "# Only root sees this\n");
        LockedFolders calls;
        // From here to the end of the test, file calls go through LockedFolders. The library is
        // written before that, and calls is declared first so that it outlives the object using
        // it.
        FileOps::ScopedCalls scoped(calls);

        const FolderResult result = migrateFolder(m_fennic, m_dest, "your notes", FolderOps::standard());

        QCOMPARE(result.outcome, FolderOutcome::failed);
        QCOMPARE(result.root, m_fennic);
        // Left out of both walks, the locked folder would make the two listings agree, and the
        // source would go to the Trash with its files uncopied; so a folder that can't be read is
        // a failure in itself.
        QVERIFY2(result.message->contains(": ~/Documents/Fennic/Work/locked can't be read (Permission denied).\n\n"),
                 qPrintable(*result.message));
        QCOMPARE(contentOf(m_fennic + "/Work/locked/secret.md"), QByteArray("# Only root sees this\n"));
        QVERIFY(!QFileInfo::exists(m_dest));
        QVERIFY(!QFileInfo::exists(m_documents + "/.Notes Library-migrating"));
    }

    void aDestinationWithTheSameFilesTakesOverAndTheSourceGoesToTheTrash()
    {
        makeLibrary(m_fennic, 30);
        // A finished copy stands at the destination beforehand. The .DS_Store files are added
        // after it, so the two folders differ only in files that the comparison ignores, and the
        // count stays at 30.
        FolderOps::standard().copy(m_fennic, m_dest);
        put(m_fennic + "/.DS_Store", "folder view state");
        put(m_dest + "/Work/.DS_Store", "other folder view state");

        const FolderResult result = migrateFolder(m_fennic, m_dest, "your notes", FolderOps::standard());

        QCOMPARE(result, (FolderResult{FolderOutcome::migrated, m_dest,
                                       "Moved your notes to ~/Documents/Notes Library (30 files, all verified). The old "
                                       "folder, ~/Documents/Fennic, is in the Trash."}));
        QVERIFY(QFileInfo(trashed("Fennic")).isDir());
    }

    void aDestinationWithOtherFilesIsLeftAloneWithBothFolders()
    {
        makeLibrary(m_brindlow, 10);
        // One file that the source doesn't have is enough to stop the move; the folders are
        // neither merged nor replaced.
        put(m_dest + "/Mine/page.md", "# Mine\n");

        const FolderResult result = migrateFolder(m_brindlow, m_dest, "your notes", FolderOps::standard());

        QCOMPARE(result.outcome, FolderOutcome::failed);
        QCOMPARE(result.root, m_brindlow);
        QCOMPARE(*result.message,
                 "Velt couldn't move your notes from ~/Documents/Brindlow to ~/Documents/Notes Library: both folders "
                 "exist and hold different files. Move or merge them in your file manager, then reopen Velt.\n\n"
                 "Nothing was lost — everything is still in ~/Documents/Brindlow, and Velt is using it. It will try "
                 "again the next time it opens.");
        QCOMPARE(filesBelow(m_dest), QStringList{"Mine/page.md"});
        QCOMPARE(filesBelow(m_brindlow).size(), 10);
    }

    void anEmptyDestinationAndAnInterruptedCopyMakeWayForTheMove()
    {
        makeLibrary(m_fennic, 5);
        put(m_dest + "/.DS_Store", "folder view state");
        // What an interrupted run left behind is thrown away, not continued; half-copied.md would
        // otherwise turn up in the new library and fail the comparison with the trashed one below.
        put(m_documents + "/.Notes Library-migrating/Work/half-copied.md", "# Half\n");

        const FolderResult result = migrateFolder(m_fennic, m_dest, "your notes", FolderOps::standard());

        QCOMPARE(result.outcome, FolderOutcome::migrated);
        QCOMPARE(filesBelow(m_dest), filesBelow(trashed("Fennic")));
        QVERIFY(!QFileInfo::exists(m_documents + "/.Notes Library-migrating"));
    }

    void aTrashThatRefusesTheSourceTakesTheCopyBackOut()
    {
        makeLibrary(m_fennic, 5);
        FolderOps ops = FolderOps::standard();
        // The copy is still the standard one, so by the time this throws the files have been
        // copied and the failure comes late in the move.
        ops.trash = [](const QString &) { throw VeltError("Velt couldn't move “Fennic” to the Trash."); };

        const FolderResult result = migrateFolder(m_fennic, m_dest, "your notes", ops);

        QCOMPARE(result.outcome, FolderOutcome::failed);
        QVERIFY2(result.message->contains("Notes Library: the old folder couldn't be moved to the Trash (Velt couldn't "
                                          "move “Fennic” to the Trash).\n\n"),
                 qPrintable(*result.message));
        // Were the copy left there, two folders would hold the same library while Velt goes on
        // using the old one.
        QVERIFY(!QFileInfo::exists(m_dest));
        QCOMPARE(filesBelow(m_fennic).size(), 5);
    }

    void nothingToMoveOrAlreadyMovedSaysNothing()
    {
        QCOMPARE(migrateFolder(m_fennic, m_dest, "your notes", FolderOps::standard()),
                 (FolderResult{FolderOutcome::nothingToMove, m_dest, std::nullopt}));
        QVERIFY(QDir().mkpath(m_dest));
        QCOMPARE(migrateFolder(m_fennic, m_dest, "your notes", FolderOps::standard()),
                 (FolderResult{FolderOutcome::alreadyMigrated, m_dest, std::nullopt}));
        QCOMPARE(migrateLibrary(m_documents, *m_prefs, FolderOps::standard()), (LaunchResult{m_dest, {}, false, false}));
    }

    void theSavedLibraryFolderDecidesWhatMoves()
    {
        // Saved on Brindlow: Brindlow moves even though Fennic exists, and the setting goes back to its default.
        makeLibrary(m_fennic, 3);
        // Different sizes tell the two libraries apart afterwards: 4 files at the destination can
        // only be Brindlow's.
        makeLibrary(m_brindlow, 4);
        m_prefs->set("libraryRoot", m_brindlow);
        LaunchResult result = migrateLibrary(m_documents, *m_prefs, FolderOps::standard());
        QCOMPARE(result.root, m_dest);
        QCOMPARE(filesBelow(m_dest).size(), 4);
        QVERIFY(QFileInfo(m_fennic).isDir());
        QVERIFY(!m_prefs->contains("libraryRoot"));

        // Saved elsewhere: that library stays, only its data folder moves, and the setting stays.
        const QString elsewhere = m_home.path() + "/Elsewhere";
        put(elsewhere + "/.brindlow/state.json", "{}");
        m_prefs->set("libraryRoot", elsewhere);
        result = migrateLibrary(m_documents, *m_prefs, FolderOps::standard());
        // Here the data folder's move is reported, as there was no move of the library to speak
        // for it.
        QCOMPARE(result, (LaunchResult{elsewhere,
                                       {"Moved Velt's data folder to ~/Elsewhere/.velt (1 files, all verified). The old "
                                        "folder, ~/Elsewhere/.brindlow, is in the Trash."},
                                       false, true}));
        QCOMPARE(m_prefs->string("libraryRoot"), elsewhere);
        QCOMPARE(contentOf(elsewhere + "/.velt/state.json"), QByteArray("{}"));
        QDir(elsewhere).removeRecursively();
    }

    void aDataFolderThatFailsAfterTheLibraryMovedAddsItsOwnMessage()
    {
        makeLibrary(m_fennic, 6);
        // The data folder's copy loses its one file; the library's copy is whole.
        FolderOps ops = copyThen([](const QString &copy) { QVERIFY(QFile::remove(copy + "/state.json")); },
                                 "..velt-migrating");

        const LaunchResult result = migrateLibrary(m_documents, *m_prefs, ops);

        QVERIFY(result.failed);
        QVERIFY(result.migratedFolder);
        QCOMPARE(result.root, m_dest);
        QCOMPARE(result.messages.size(), 2);
        QCOMPARE(result.text(), result.messages.at(0) + "\n\n" + result.messages.at(1));
        QVERIFY(result.messages.at(0).startsWith("Moved your notes to ~/Documents/Notes Library (6 files"));
        QCOMPARE(result.messages.at(1),
                 "Velt couldn't move Velt's data folder from ~/Documents/Notes Library/.brindlow to ~/Documents/Notes "
                 "Library/.velt: the copy has 0 of 1 files.\n\nNothing was lost — everything is still in "
                 "~/Documents/Notes Library/.brindlow, and Velt is using it. It will try again the next time it opens.");
        // The library keeps its new place; only the step that failed is given up, so state.json is
        // still under the old name inside it.
        QVERIFY(QFileInfo::exists(m_dest + "/.brindlow/state.json"));
    }

    void settingsAreCopiedOnceWithoutOverwritingOurs()
    {
        m_prefs->set("theme.mode", "light");
        // An entry without a value stands for an earlier name that left no settings. typingPause
        // is copied and theme.mode is already ours, so 1 is counted.
        const QList<std::optional<QVariantMap>> domains = {
            QVariantMap{{"typingPause", 3}, {"theme.mode", "dark"}},
            std::nullopt,
        };
        QCOMPARE(migrateSettings(domains, *m_prefs), 1);
        QCOMPARE(m_prefs->string("theme.mode"), QString("light"));
        QCOMPARE(m_prefs->integer("typingPause"), 3);
        // The copy happens once: fastModel is new to our settings and is still passed over the
        // second time.
        QCOMPARE(migrateSettings({QVariantMap{{"fastModel", "x"}}}, *m_prefs), 0);
        QVERIFY(!m_prefs->contains("fastModel"));
    }

    void aSecretIsDeletedOnlyOnceTheSameBytesReadBack()
    {
        MemorySecretStore secrets;
        const KeychainStore old("com.tamberfields.brindlow.onenote", secrets);
        const KeychainStore current("com.tamberfields.velt.onenote", secrets);
        old.write("same", "a");
        current.write("same", "a");
        old.write("theirs", "b");
        current.write("ours", "b");
        // Account a holds the same bytes in both places, so the old one can go. Account b differs:
        // ours is kept, theirs stays where it was, and the account isn't in the returned list.
        QCOMPARE(migrateKeychain(old, current), QStringList{"a"});
        QCOMPARE(old.accounts(), QStringList{"b"});
        QCOMPARE(current.read("b"), QByteArray("ours"));

        // A store that hands back other bytes than it was given never loses the old item.
        old.write("tokens", "c");
        secrets.setGarbling(true);
        QCOMPARE(migrateKeychain(old, current), QStringList{});
        secrets.setGarbling(false);
        QCOMPARE(old.read("c"), QByteArray("tokens"));
    }

    void theManifestRecordsLinksAndSkipsDSStoreFiles()
    {
        const QString root = m_home.path() + "/m";
        put(root + "/a.md", "abc");
        put(root + "/sub/.DS_Store", "x");
        QVERIFY(QFile::link("/nowhere/at/all", root + "/sub/dangling"));
        // Each path maps to its kind and what identifies it: f: and a digest of the content for a
        // file, d for a folder, l: and the target for a link. The link is recorded without being
        // followed, so a dangling one is no error, and sub stays listed though its other file is
        // skipped.
        const QMap<QString, QString> expected = {
            {"a.md", "f:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
            {"sub", "d"},
            {"sub/dangling", "l:/nowhere/at/all"},
        };
        QCOMPARE(manifest(root), expected);
        QDir(root).removeRecursively();
    }

    void links()
    {
        QCOMPARE(currentLink("brindlow://page/42"), QString("velt://page/42"));
        // The scheme is matched by case and only at the start, so the capital B here and the
        // brindlow: further along the web address below are left alone.
        QCOMPARE(currentLink("Brindlow://page/42"), QString("Brindlow://page/42"));
        QCOMPARE(currentLink("https://example.com/brindlow:"), QString("https://example.com/brindlow:"));
        QCOMPARE(keychainService(), QString("com.tamberfields.velt.onenote"));
    }

    void pathsInsideTheHomeFolderAreShownFromTilde()
    {
        QCOMPARE(display(m_documents + "/Fennic"), QString("~/Documents/Fennic"));
        // The home folder's path is a prefix of this one as text but not as a folder, so it must
        // not be shortened to ~-other.
        QCOMPARE(display(m_home.path() + "-other/Fennic"), m_home.path() + "-other/Fennic");
    }
};

QTEST_GUILESS_MAIN(TestVeltMigration)
#include "tst_veltmigration.moc"
