/*
 * Exercises ExportContent on a small library built on disk: which pages a target covers and in
 * what order, what writeMarkdown puts into a folder, and what html() and wordMeta() produce. Each
 * test makes its own TravelLibrary, scans it into a snapshot and hands that to ExportContent with
 * a target of kind and id. The Markdown tests then compare files on disk, by relative path and
 * bytes, through filesBelow. The tests share nothing but the pinned locale and zone.
 */
#include "Export/ExportContent.h"
#include "Storage/LibraryScanner.h"
#include "Storage/SortMode.h"
#include "Support/LibraryFixture.h"
#include "Support/ExportTesting.h"
#include "Support/LibraryFiles.h"

#include <QDirIterator>
#include <QtTest>

#include <sys/stat.h>
#include <time.h>

namespace {
using LibraryFiles::put;

// Every file below `folder` by its path relative to it, with its bytes.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden brings in dot files, so a stray side file in an export cannot go unseen. Without
    // FollowSymlinks the iterator does not descend into linked folders.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), LibraryFixture::read(path));
    }
    // QMap keeps its keys sorted, which is why tests can compare keys() with a fixed list whatever
    // order the file system gives.
    return files;
}

QStringList titles(const QList<PageInfo> &pages)
{
    QStringList out;
    for (const PageInfo &page : pages)
        out << page.title;
    return out;
}

// A notebook "Travel" (sorted by title) holding the section "Lisbon" and, made after it, the group "Later" with
// the section "Porto"; "Lisbon" holds "Plan" with two subpages, the first with one of its own, and "Budget".
struct TravelLibrary : LibraryFixture {
    QString notebookFolder, lisbon, later, porto, plan, budget, flights, hotel, checkIn, day1;
    TravelLibrary()
    {
        notebookFolder = notebook("nb", "Travel");
        // By title Later comes before Lisbon, the opposite of the order they are made in, so a
        // test can tell which order was used.
        store->updateFolderMeta(notebookFolder, FolderKind::notebook, false,
                                [](YAMLMap &m) { m.setRaw("sort", toRaw(SortMode::titleAscending)); });
        lisbon = section("s1", "Lisbon", notebookFolder);
        later = group("g", "Later", notebookFolder);
        porto = section("s2", "Porto", later);
        // Plan and Budget link to each other, which lets the link test export both of them or one
        // alone.
        plan = page("plan", "Plan", lisbon, "Plan body, see [Budget](velt://page/budget) and ![map](Plan.assets/map.png)\n");
        // The last argument is the parent's id, so Check-in hangs below Flights, which is itself a
        // subpage of Plan.
        flights = subpage("flights", "Flights", lisbon, "plan");
        checkIn = subpage("checkin", "Check-in", lisbon, "flights");
        hotel = subpage("hotel", "Hotel", lisbon, "plan");
        budget = page("budget", "Budget", lisbon, "Links back to [Plan](velt://page/plan)\n");
        day1 = page("day1", "Day one", porto);
        put(QFileInfo(plan).path() + "/Plan.assets/map.png", "PNG-BYTES");
        put(QFileInfo(plan).path() + "/Plan.assets/docs/ticket.pdf", "PDF-BYTES");
        // The dot files are side files that an export leaves behind; Budget.assets holds nothing
        // else.
        put(QFileInfo(plan).path() + "/Plan.assets/.advice.json", "{}");
        put(QFileInfo(budget).path() + "/Budget.assets/.history.json", "[]");
    }
    LibrarySnapshot snapshot() const { return store->scanner().scan(); }
};
} // namespace

class TestExportContent : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Texts with dates can depend on locale and zone, so both are fixed before the first test.
    void initTestCase() { ExportTesting::pinLocaleAndZone(); }

    void pagesComeInExportOrder_data()
    {
        // The kind travels as an int and is cast back in the test, so the enum needs no meta type
        // declaration.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("titles");
        // Check-in follows its parent Flights at once, before Hotel, the sibling of Flights.
        QTest::newRow("a page and its family, depth first")
            << int(ExportTarget::Kind::page) << "plan" << QStringList{"Plan", "Flights", "Check-in", "Hotel"};
        QTest::newRow("a section, subpages under their parents")
            << int(ExportTarget::Kind::section) << "s1"
            << QStringList{"Plan", "Flights", "Check-in", "Hotel", "Budget"};
        QTest::newRow("a group") << int(ExportTarget::Kind::group) << "g" << QStringList{"Day one"};
        // The sort mode orders the notebook's own children: Later, with Day one, comes before
        // Lisbon. The pages inside Lisbon keep their order, so Plan still precedes Budget.
        QTest::newRow("a notebook in its own sort mode (by title)")
            << int(ExportTarget::Kind::notebook) << "nb"
            << QStringList{"Day one", "Plan", "Flights", "Check-in", "Hotel", "Budget"};
        // An id that is not in the snapshot gives an empty list, not an error.
        QTest::newRow("a page that is gone") << int(ExportTarget::Kind::page) << "gone" << QStringList{};
    }
    void pagesComeInExportOrder()
    {
        QFETCH(int, kind);
        QFETCH(QString, id);
        QFETCH(QStringList, titles);
        TravelLibrary library;
        // The :: is needed because the fetched variable titles hides the function of that name.
        QCOMPARE(::titles(ExportContent::pages(library.snapshot(), {ExportTarget::Kind(kind), id})), titles);
    }

    void aTargetThatIsGoneHasItsKindForTitle_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("page") << int(ExportTarget::Kind::page) << "Page";
        QTest::newRow("section") << int(ExportTarget::Kind::section) << "Section";
        QTest::newRow("group") << int(ExportTarget::Kind::group) << "Section Group";
        QTest::newRow("notebook") << int(ExportTarget::Kind::notebook) << "Notebook";
    }
    void aTargetThatIsGoneHasItsKindForTitle()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        TravelLibrary library;
        ExportContent content(library.snapshot(), {ExportTarget::Kind(kind), "no such id"});
        QCOMPARE(content.title(), title);
        QVERIFY(content.pages().isEmpty());
        QTemporaryDir out;
        // filesBelow lists files alone, so this shows that no file is written; an empty folder
        // would go unnoticed.
        content.writeMarkdown(out.path() + "/Export");
        QVERIFY(filesBelow(out.path()).isEmpty());
    }

    // The export folder stands for the section, so its pages are the first level, never inside a second folder
    // of the section's name; page files and attachments are the library's bytes; hidden side files and folder
    // files stay behind, so a page with only side files has no attachment folder.
    void aSectionsPagesLandDirectlyInTheFolderByteForByte()
    {
        TravelLibrary library;
        ExportContent content(library.snapshot(), {ExportTarget::Kind::section, "s1"});
        QTemporaryDir out;
        content.writeMarkdown(out.path() + "/Lisbon");
        const QMap<QString, QByteArray> files = filesBelow(out.path() + "/Lisbon");
        // The list is complete: subpages lie flat beside their parent, while the docs folder
        // inside the attachment folder is kept.
        QCOMPARE(files.keys(), QStringList({"Budget.md", "Check-in.md", "Flights.md", "Hotel.md",
                                            "Plan.assets/docs/ticket.pdf", "Plan.assets/map.png", "Plan.md"}));
        QCOMPARE(files.value("Plan.md"), LibraryFixture::read(library.plan));
        QCOMPARE(files.value("Plan.assets/map.png"), QByteArray("PNG-BYTES"));
    }

    void aNotebookKeepsItsSectionsAndGroupsAsFoldersOneLevelDown()
    {
        TravelLibrary library;
        ExportContent content(library.snapshot(), {ExportTarget::Kind::notebook, "nb"});
        QTemporaryDir out;
        content.writeMarkdown(out.path() + "/Travel");
        // The notebook itself adds no level: paths start with Lisbon or Later, and a section
        // inside a group is two folders deep.
        const QStringList paths = filesBelow(out.path() + "/Travel").keys();
        QVERIFY2(paths.contains("Later/Porto/Day one.md"), qPrintable(paths.join(", ")));
        QVERIFY(paths.contains("Lisbon/Plan.md"));
        // Joining the paths lets one search cover them all.
        QVERIFY(!paths.join(' ').contains(".yml"));
    }

    void aGroupKeepsItsSectionsAsFolders()
    {
        TravelLibrary library;
        ExportContent content(library.snapshot(), {ExportTarget::Kind::group, "g"});
        QTemporaryDir out;
        content.writeMarkdown(out.path() + "/Later");
        // Porto is the first level, since the export folder already stands for the group.
        QCOMPARE(filesBelow(out.path() + "/Later").keys(), QStringList{"Porto/Day one.md"});
    }

    void aPageLandsDirectlyInTheFolder()
    {
        TravelLibrary library;
        ExportContent content(library.snapshot(), {ExportTarget::Kind::page, "plan"});
        QTemporaryDir out;
        content.writeMarkdown(out.path() + "/Plan");
        // A page takes its whole family along, down to Check-in, while Budget from the same
        // section is left out.
        QCOMPARE(filesBelow(out.path() + "/Plan").keys(),
                 QStringList({"Check-in.md", "Flights.md", "Hotel.md", "Plan.assets/docs/ticket.pdf",
                              "Plan.assets/map.png", "Plan.md"}));
    }

    // Exporting into an existing folder outside the library replaces same-named pages and keeps the rest.
    void anExistingFolderOutsideGainsThePagesAndKeepsTheRest()
    {
        TravelLibrary library;
        QTemporaryDir out;
        put(out.path() + "/Plan/Plan.md", "old copy");
        // stale.png lies in the attachment folder of an exported page and has to go, since that
        // folder is replaced and not merged. mine.txt belongs to no exported page and has to stay.
        put(out.path() + "/Plan/Plan.assets/stale.png", "stale");
        put(out.path() + "/Plan/mine.txt", "keep me");
        ExportContent content(library.snapshot(), {ExportTarget::Kind::page, "plan"});
        content.writeMarkdown(out.path() + "/Plan");
        const QMap<QString, QByteArray> files = filesBelow(out.path() + "/Plan");
        QCOMPARE(files.value("Plan.md"), LibraryFixture::read(library.plan));
        QCOMPARE(files.value("mine.txt"), QByteArray("keep me"));
        QVERIFY(!files.contains("Plan.assets/stale.png"));
    }

    // Exporting a section into itself, or a page into its own attachment folder, adds new files only: every
    // file that was there keeps its bytes, and the copy never walks into the export it is writing.
    void anExportInsideTheLibraryChangesNothingThatWasThere_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("id");
        // The destination lies inside the very folder being exported, the case in which a copy
        // could find its own output and go on without end.
        QTest::newRow("a section into its own folder") << "Lisbon/Export" << int(ExportTarget::Kind::section) << "s1";
        QTest::newRow("a page into its attachment folder") << "Lisbon/Plan.assets/Export" << int(ExportTarget::Kind::page)
                                                           << "plan";
        QTest::newRow("a notebook into the library's root") << "Travel copy" << int(ExportTarget::Kind::notebook) << "nb";
    }
    void anExportInsideTheLibraryChangesNothingThatWasThere()
    {
        QFETCH(QString, where);
        QFETCH(int, kind);
        QFETCH(QString, id);
        TravelLibrary library;
        const QString folder = QDir(library.notebookFolder).filePath(where);
        // Two rows give a path below the notebook folder. "Travel copy" is the exception: it
        // stands for a folder beside the notebook, right under the library's root.
        const QString destination = where == "Travel copy" ? library.root + "/Travel copy" : folder;
        // Taken before the export, so it lists just the files that must survive.
        const QMap<QString, QByteArray> before = filesBelow(library.root);
        ExportContent content(library.snapshot(), {ExportTarget::Kind(kind), id});
        QVERIFY(content.isInsideLibrary(destination));
        content.writeMarkdown(destination);
        const QMap<QString, QByteArray> after = filesBelow(library.root);
        // Looks up each earlier file in the new state and compares the bytes. Files that came with
        // the export are passed over here, and the size check below requires that there are some.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(after.value(it.key()), it.value());
        QVERIFY(after.size() > before.size());
    }

    void anItemInTheWayInsideTheLibraryStopsTheCopyUntouched()
    {
        TravelLibrary library;
        // This folder is in the library, beside Plan.md itself. Outside, a page of the same name
        // is replaced; here the same clash raises VeltError.
        const QString destination = QFileInfo(library.plan).path() + "/Copy";
        put(destination + "/Plan.md", "the user's own file");
        ExportContent content(library.snapshot(), {ExportTarget::Kind::page, "plan"});
        QVERIFY_THROWS_EXCEPTION(VeltError, content.writeMarkdown(destination));
        QCOMPARE(LibraryFixture::read(destination + "/Plan.md"), QByteArray("the user's own file"));
    }

    // Links in an attachment folder: to a file outside the library, to a folder above, in a circle, and to a
    // file inside. Only the last is copied (as a file), and the copy ends.
    void linksInAttachmentsNeverLeadOutOfTheLibrary()
    {
        TravelLibrary library;
        const QString assets = QFileInfo(library.plan).path() + "/Plan.assets";
        put(library.dir.path() + "/secret/id_rsa", "private");
        // QFile::link takes the target first and the name of the link second.
        QVERIFY(QFile::link(library.dir.path() + "/secret/id_rsa", assets + "/key"));
        QVERIFY(QFile::link(library.dir.path() + "/secret", assets + "/outside"));
        // This link leads back up to a folder that contains it, so following it without keeping
        // track of visited folders would not end.
        QVERIFY(QFile::link(library.root, assets + "/library"));
        // This one points at itself and so cannot be resolved to a file.
        QVERIFY(QFile::link(assets + "/circle", assets + "/circle"));
        QVERIFY(QFile::link(library.budget, assets + "/budget.md"));
        // Opening a pipe that nobody writes to blocks, so a copy that tried to read this one would
        // hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(assets + "/pipe").constData(), 0600), 0);
        ExportContent content(library.snapshot(), {ExportTarget::Kind::page, "budget"});
        ExportContent plan(library.snapshot(), {ExportTarget::Kind::page, "plan"});
        QTemporaryDir out;
        plan.writeMarkdown(out.path() + "/Plan");
        const QMap<QString, QByteArray> files = filesBelow(out.path() + "/Plan");
        // Searches the contents and not the names, so the private text is found whichever link it
        // might have come through.
        QVERIFY(!files.values().contains("private"));
        QCOMPARE(files.value("Plan.assets/budget.md"), LibraryFixture::read(library.budget));
        QFileInfo copied(out.path() + "/Plan/Plan.assets/budget.md");
        QVERIFY(!copied.isSymLink());
        // The link to the library's root was walked once, every folder of it at most once.
        QVERIFY(files.contains("Plan.assets/library/Travel/Lisbon/Plan.md"));
    }

    void aPageThatCannotBeReadIsExportedEmptyAndCounted()
    {
        TravelLibrary library;
        // The scan comes before the removal, so the snapshot still lists Hotel although its file
        // can no longer be read.
        const LibrarySnapshot snapshot = library.snapshot();
        QVERIFY(QFile::remove(library.hotel));
        ExportContent content(snapshot, {ExportTarget::Kind::page, "plan"});
        const QByteArray html = content.html();
        // Asked after html(), which is the step that meets the unreadable page. Hotel keeps its
        // heading, and the other pages keep their text.
        QCOMPARE(content.emptyPages(), 1);
        QVERIFY(html.contains("<h1 class=\"page-title\">Hotel</h1>"));
        QVERIFY(html.contains("Text of Flights"));
    }

    // Page links become links inside the document when both pages are exported, and stay text otherwise.
    void pageLinksPointIntoTheDocumentOnlyWhenBothPagesAreInIt()
    {
        TravelLibrary library;
        ExportContent both(library.snapshot(), {ExportTarget::Kind::section, "s1"});
        const QByteArray html = both.html();
        // The link's anchor is page- followed by the page's id. It must equal the id of that
        // page's section element, checked below, or the link leads nowhere.
        QVERIFY(html.contains("<a href=\"#page-budget\">Budget</a>"));
        QVERIFY(html.contains("<a href=\"#page-plan\">Plan</a>"));
        QVERIFY(html.contains("<section class=\"page\" id=\"page-budget\">"));
        // The picture's bytes are written into the HTML as base64, so the document needs no file
        // beside it.
        QVERIFY(html.contains(QByteArray(QByteArray("src=\"data:image/png;base64,") + QByteArray("PNG-BYTES").toBase64())));
        ExportContent one(library.snapshot(), {ExportTarget::Kind::page, "budget"});
        // Plan is not part of this export, so there is no anchor to point at and the link becomes
        // a span with the same text.
        QVERIFY(one.html().contains("<span class=\"pagelink\">Plan</span>"));
    }

    void aWordPageSaysWhenItWasMadeAndItsTags()
    {
        TravelLibrary library;
        ExportContent content(library.snapshot(), {ExportTarget::Kind::page, "plan"});
        // A copy: date and tags are set on it, and wordMeta uses the page it is given.
        PageInfo page = content.pages().first();
        page.created = QDateTime(QDate(2024, 3, 9), QTime(9, 0), Qt::UTC);
        // The space before AM is U+202F, a narrow no-break space. Without tags the line ends here,
        // with no separator left hanging.
        QCOMPARE(content.wordMeta(page), QString("Created Mar 9, 2024, 9:00\u202FAM"));
        page.tags = QStringList{"a", "b"};
        QCOMPARE(content.wordMeta(page), QString("Created Mar 9, 2024, 9:00\u202FAM \u00B7 #a #b"));
    }
};

QTEST_GUILESS_MAIN(TestExportContent)
#include "tst_exportcontent.moc"
