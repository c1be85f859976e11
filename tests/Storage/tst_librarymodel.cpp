#include "Storage/FolderKind.h"
#include "Storage/FolderMeta.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/Proactivity.h"
#include "Storage/SortMode.h"
#include "Storage/YAMLMap.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

PageInfo page(const QString &id, const QString &section, const QString &parent = {})
{
    PageInfo p;
    p.id = id;
    p.title = "Page " + id;
    p.url = "/lib/" + id + ".md";
    p.created = QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC);
    p.modified = p.created;
    p.sectionID = section;
    if (!parent.isEmpty())
        p.parentID = parent;
    return p;
}

SectionInfo section(const QString &id, const QString &title, const QString &notebook, QList<PageInfo> pages = {})
{
    return SectionInfo{id, title, "/lib/" + title, {}, std::move(pages), notebook};
}

GroupInfo group(const QString &id, const QString &title, const QString &notebook, QList<ContainerChild> children)
{
    return GroupInfo{id, title, "/lib/" + title, {}, std::move(children), notebook};
}

// Work
//   Inbox (S1): P1, P2 < P1, P3 < P2, P4 < P5 (a page of another section)
//   Projects (G1)
//     Alpha (G2)
//       Notes (S2): P5, P6 < P7, P7 < P6
//   Later (S3)
// Home: nothing
LibrarySnapshot fixture()
{
    LibrarySnapshot snap;
    snap.root = "/lib";
    NotebookInfo work{"N1", "Work", "/lib/Work", {}, {}};
    work.children = {
        section("S1", "Inbox", "N1", {page("P1", "S1"), page("P2", "S1", "P1"), page("P3", "S1", "P2"),
                                      page("P4", "S1", "P5")}),
        group("G1", "Projects", "N1",
              {group("G2", "Alpha", "N1",
                     {section("S2", "Notes", "N1", {page("P5", "S2"), page("P6", "S2", "P7"), page("P7", "S2", "P6")})})}),
        section("S3", "Later", "N1"),
    };
    snap.notebooks = {work, NotebookInfo{"N2", "Home", "/lib/Home", {}, {}}};
    snap.rebuildLookups();
    return snap;
}

QStringList ids(const QList<PageInfo> &pages)
{
    QStringList out;
    for (const PageInfo &p : pages)
        out << p.id;
    return out;
}

QStringList ids(const QList<SectionInfo> &sections)
{
    QStringList out;
    for (const SectionInfo &s : sections)
        out << s.id;
    return out;
}

} // namespace

class TestLibraryModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lookups()
    {
        const LibrarySnapshot snap = fixture();
        QCOMPARE(snap.pagesByID.size(), 7);
        QCOMPARE(snap.sectionsByID.keys().size(), 3);
        QCOMPARE(snap.groupsByID.size(), 2);
        QCOMPARE(snap.notebooksByID.size(), 2);
        QCOMPARE(snap.notebookOf.value("S2"), QString("N1"));
        QCOMPARE(snap.notebookOf.value("G2"), QString("N1"));
        QCOMPARE(snap.containerOf.value("S2"), QString("G2"));
        QCOMPARE(snap.containerOf.value("G2"), QString("G1"));
        QCOMPARE(snap.containerOf.value("S1"), QString("N1"));
        QVERIFY(!snap.notebookOf.contains("P1"));
        QCOMPARE(snap.notebookOf.size(), 5);
        QCOMPARE(snap.containerOf.size(), 5);

        QCOMPARE(ids(snap.allSections()), (QStringList{"S1", "S2", "S3"}));
        QCOMPARE(ids(snap.allPages()), (QStringList{"P1", "P2", "P3", "P4", "P5", "P6", "P7"}));
        QCOMPARE(ids(snap.notebooks[0].children[1].allSections()), QStringList{"S2"});
        QCOMPARE(ids(snap.notebooks[1].allSections()), QStringList());

        QCOMPARE(snap.notebook("S2")->id, QString("N1"));
        QCOMPARE(snap.notebook("G1")->id, QString("N1"));
        QVERIFY(!snap.notebook("P1").has_value());
        QCOMPARE(snap.children("N1")->size(), 3);
        QCOMPARE(snap.children("G1")->at(0).id(), QString("G2"));
        QVERIFY(!snap.children("S1").has_value());
    }

    void mapsAreCopiesTakenAtRebuild()
    {
        LibrarySnapshot snap = fixture();
        snap.notebooks[0].title = "Renamed";
        snap.notebooks[0].children[0].section()->pages.removeLast();
        QCOMPARE(snap.notebooksByID.value("N1").title, QString("Work"));
        QVERIFY(snap.pagesByID.contains("P4"));
        snap.rebuildLookups();
        QCOMPARE(snap.notebooksByID.value("N1").title, QString("Renamed"));
        QVERIFY(!snap.pagesByID.contains("P4"));
    }

    // A page changed in place, in a section at the top of a notebook and in one two groups down, reads the
    // same through every lookup as the snapshot rebuilt whole; the copy it was made from keeps the old page.
    void replacingAPageGivesWhatARebuildGives_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("section under the notebook") << u"P2"_s;
        QTest::newRow("section under two groups") << u"P6"_s;
    }
    void replacingAPageGivesWhatARebuildGives()
    {
        QFETCH(QString, id);
        const LibrarySnapshot before = fixture();
        PageInfo changed = before.pagesByID.value(id);
        changed.title = u"Changed"_s;
        changed.modified = changed.modified.addDays(1);

        LibrarySnapshot patched = before;
        QVERIFY(patched.replacePage(changed));
        LibrarySnapshot rebuilt = before;
        std::function<void(QList<ContainerChild> &)> changeIn = [&](QList<ContainerChild> &children) {
            for (ContainerChild &child : children) {
                if (GroupInfo *g = child.group())
                    changeIn(g->children);
                else
                    for (PageInfo &p : child.section()->pages)
                        if (p.id == id)
                            p = changed;
            }
        };
        for (NotebookInfo &notebook : rebuilt.notebooks)
            changeIn(notebook.children);
        rebuilt.rebuildLookups();
        QCOMPARE(patched.notebooks, rebuilt.notebooks);
        QVERIFY(patched.pagesByID == rebuilt.pagesByID);
        QCOMPARE(patched.sectionsByID, rebuilt.sectionsByID);
        QCOMPARE(patched.groupsByID, rebuilt.groupsByID);
        QCOMPARE(patched.notebooksByID, rebuilt.notebooksByID);
        QCOMPARE(patched.pagesByID.value(id).title, u"Changed"_s);
        QCOMPARE(before.pagesByID.value(id).title, u"Page "_s + id);
        QCOMPARE(before.sectionsByID.value(changed.sectionID).pages, fixture().sectionsByID.value(changed.sectionID).pages);
    }

    void aPageNotInTheSectionItNamesIsNotReplaced()
    {
        LibrarySnapshot snap = fixture();
        PageInfo stray = snap.pagesByID.value(u"P1"_s);
        stray.sectionID = u"S3"_s;
        QVERIFY(!snap.replacePage(stray));
        stray.sectionID = u"nowhere"_s;
        QVERIFY(!snap.replacePage(stray));
        PageInfo unknown = snap.pagesByID.value(u"P1"_s);
        unknown.id = u"P99"_s;
        QVERIFY(!snap.replacePage(unknown));
        QCOMPARE(snap.notebooks, fixture().notebooks);
        QVERIFY(snap.pagesByID == fixture().pagesByID);
    }

    void emptySnapshot()
    {
        LibrarySnapshot snap;
        snap.rebuildLookups();
        QVERIFY(snap.allSections().isEmpty());
        QVERIFY(snap.allPages().isEmpty());
        QVERIFY(!snap.notebook("S1").has_value());
        QVERIFY(!snap.children("N1").has_value());
        QCOMPARE(snap.path("S1"), QString());
        QVERIFY(snap.subpages("P1").isEmpty());
        QVERIFY(snap.pageFamily("P1").isEmpty());
    }

    void path_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("section in notebook") << "S1" << u"Work › Inbox"_s;
        QTest::newRow("section in two groups") << "S2" << u"Work › Projects › Alpha › Notes"_s;
        QTest::newRow("group") << "G2" << u"Work › Projects › Alpha"_s;
        QTest::newRow("notebook") << "N2" << "Home";
        QTest::newRow("page id") << "P1" << "";
        QTest::newRow("unknown") << "nope" << "";
    }
    void path()
    {
        QFETCH(QString, id);
        QFETCH(QString, path);
        QCOMPARE(fixture().path(id), path);
    }

    // A hand-edited tree can give two groups the same id, which makes the container links circular.
    void pathStopsOnCircularContainers()
    {
        LibrarySnapshot snap;
        NotebookInfo nb{"N", "Nb", "/n", {}, {}};
        nb.children = {group("A", "Outer", "N", {group("B", "Middle", "N", {group("A", "Inner", "N", {})})})};
        snap.notebooks = {nb};
        snap.rebuildLookups();
        QCOMPARE(snap.containerOf.value("A"), QString("B"));
        QCOMPARE(snap.containerOf.value("B"), QString("A"));
        QCOMPARE(snap.path("A"), u"Middle › Inner"_s);
    }

    void family_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("subpages");
        QTest::addColumn<QStringList>("family");
        QTest::newRow("chain") << "P1" << QStringList{"P2"} << QStringList{"P1", "P2", "P3"};
        QTest::newRow("middle") << "P2" << QStringList{"P3"} << QStringList{"P2", "P3"};
        QTest::newRow("leaf") << "P3" << QStringList() << QStringList{"P3"};
        QTest::newRow("parent in another section") << "P5" << QStringList() << QStringList{"P5"};
        QTest::newRow("loop") << "P6" << QStringList{"P7"} << QStringList{"P6", "P7"};
        QTest::newRow("no page") << "S1" << QStringList() << QStringList();
    }
    void family()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, subpages);
        QFETCH(QStringList, family);
        const LibrarySnapshot snap = fixture();
        QCOMPARE(ids(snap.subpages(id)), subpages);
        QCOMPARE(ids(snap.pageFamily(id)), family);
    }

    void familyIsDepthFirst()
    {
        LibrarySnapshot snap;
        NotebookInfo nb{"N", "Nb", "/n", {}, {}};
        nb.children = {section("S", "S", "N",
                               {page("R", "S"), page("A", "S", "R"), page("B", "S", "R"), page("A1", "S", "A"),
                                page("B1", "S", "B"), page("A2", "S", "A")})};
        snap.notebooks = {nb};
        snap.rebuildLookups();
        QCOMPARE(ids(snap.pageFamily("R")), (QStringList{"R", "A", "A1", "A2", "B", "B1"}));
    }

    void duplicateIDsStayInTheTree()
    {
        LibrarySnapshot snap;
        NotebookInfo nb{"N", "Nb", "/n", {}, {}};
        nb.children = {section("S", "First", "N"), section("S", "Second", "N")};
        snap.notebooks = {nb};
        snap.rebuildLookups();
        QCOMPARE(snap.allSections().size(), 2);
        QCOMPARE(snap.sectionsByID.size(), 1);
        QCOMPARE(snap.sectionsByID.value("S").title, QString("Second"));
    }

    void equalityAndHashing()
    {
        SectionInfo a = section("S", "T", "N1", {page("P", "S")});
        SectionInfo b = a;
        b.notebookID = "N2";
        QCOMPARE(a, b);
        b.pages[0].pinned = true;
        QVERIFY(a != b);
        QCOMPARE(qHash(a), qHash(b)); // folders hash by id alone

        QVERIFY(page("P", "S") != page("P", "S2"));
        QCOMPARE(qHash(page("P", "S")), qHash(page("P", "S")));
        QVERIFY(qHash(page("P", "S")) != qHash(page("P", "S2")));

        const ContainerChild asSection(section("X", "T", "N"));
        const ContainerChild asGroup(group("X", "T", "N", {}));
        QVERIFY(!(asSection == asGroup));
        QVERIFY(qHash(asSection) != qHash(asGroup));
    }

    // ---- Folder meta

    void sortMode_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<SortMode>("mode");
        QTest::newRow("za") << "za" << SortMode::titleDescending;
        QTest::newRow("quoted za") << "\"za\"" << SortMode::titleDescending;
        QTest::newRow("az") << "az" << SortMode::titleAscending;
        QTest::newRow("recent") << "recent" << SortMode::recent;
        QTest::newRow("AZ") << "AZ" << SortMode::manual;
        QTest::newRow("alpha") << "alpha" << SortMode::manual;
    }
    void sortMode()
    {
        QFETCH(QString, raw);
        QFETCH(SortMode, mode);
        QCOMPARE(FolderMeta::parse(QString(u"sort: " + raw)).sort(), mode);
        QCOMPARE(FolderMeta().sort(), SortMode::manual);
    }

    void storedWords()
    {
        for (SortMode m : allSortModes())
            QCOMPARE(sortModeFromRaw(toRaw(m)), std::optional<SortMode>(m));
        for (Proactivity p : allProactivities())
            QCOMPARE(proactivityFromRaw(toRaw(p)), std::optional<Proactivity>(p));
        QCOMPARE(allSortModes().first(), SortMode::manual);
        QCOMPARE(toRaw(SortMode::titleAscending), QString("az"));
        QVERIFY(!proactivityFromRaw(u"Active").has_value());
        // "off" is one of the words that must be quoted; the others stay bare.
        QCOMPARE(YAMLMap::quoteIfNeeded(toRaw(Proactivity::off)), QString("\"off\""));
        QCOMPARE(YAMLMap::quoteIfNeeded(toRaw(Proactivity::quiet)), QString("quiet"));
    }

    void proactivity_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Proactivity>("value");
        QTest::newRow("missing") << "id: 1" << Proactivity::inherit;
        QTest::newRow("inherit") << "proactivity: inherit" << Proactivity::inherit;
        QTest::newRow("bare off") << "proactivity: off" << Proactivity::off;
        QTest::newRow("quoted off") << "proactivity: \"off\"" << Proactivity::off;
        QTest::newRow("active") << "proactivity: active" << Proactivity::active;
        QTest::newRow("unknown") << "proactivity: loud" << Proactivity::inherit;
    }
    void proactivity()
    {
        QFETCH(QString, text);
        QFETCH(Proactivity, value);
        QCOMPARE(FolderMeta::parse(text).proactivity(), value);
    }

    void flags_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("on");
        QTest::newRow("true") << "true" << true;
        QTest::newRow("yes") << "yes" << true;
        QTest::newRow("on") << "on" << true;
        QTest::newRow("no") << "no" << false;
        QTest::newRow("off") << "off" << false;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("other word") << "sure" << false;
        QTest::newRow("digit") << "1" << false;
    }
    void flags()
    {
        QFETCH(QString, raw);
        QFETCH(bool, on);
        QCOMPARE(FolderMeta::parse(QString(u"pinned: " + raw)).pinned(), on);
        QCOMPARE(FolderMeta::parse(QString(u"claude_private: " + raw)).aiPrivate(), on);
    }

    void metaReaders()
    {
        const FolderMeta meta = FolderMeta::parse(u"id: \" \"\ntitle: ''\ncolor: \"blue\"\norder: 4\n"
                                                  "created: 2025-03-07\nmode: sales\n");
        QCOMPARE(meta.id(), std::optional<QString>(" "));
        QVERIFY(!meta.title().has_value());
        QCOMPARE(meta.color(), std::optional<QString>("blue"));
        QCOMPARE(meta.order(), std::optional<qint64>(4));
        QCOMPARE(meta.created(), std::optional<QDateTime>(QDateTime(QDate(2025, 3, 7), QTime(0, 0), Qt::UTC)));
        QVERIFY(!meta.modified().has_value());
        QCOMPARE(meta.mode(), std::optional<QString>("sales"));
        QVERIFY(!FolderMeta().id().has_value());
    }

    void metaFileKeyOrder()
    {
        const FolderMeta meta = FolderMeta::parse(u"mode: meeting\nsort: az\nonenote_id: x\ntitle: T\nid: 1\n"
                                                  "proactivity: \"off\"\nid: 2\npinned: true\n");
        QCOMPARE(meta.fileText(), QString("id: 1\ntitle: T\npinned: true\nsort: az\nproactivity: \"off\"\n"
                                          "mode: meeting\nonenote_id: x\n"));
        // A file already in order comes back byte for byte.
        const QString canonical = "id: 7A\ntitle: \"Q1: plans\"\ncreated: 2025-03-07T14:05:09Z\n"
                                  "modified: 2025-03-07T14:05:09Z\ncolor: red\npinned: true\norder: 2\nsort: za\n"
                                  "claude_private: true\nproactivity: quiet\nmode: meeting\nonenote_id: abc\n";
        QCOMPARE(FolderMeta::parse(canonical).fileText(), canonical);
    }

    void folderKinds()
    {
        QCOMPARE(metaFileName(FolderKind::notebook), QString(".notebook.yml"));
        QCOMPARE(metaFileName(FolderKind::group), QString(".group.yml"));
        QCOMPARE(metaFileName(FolderKind::section), QString(".section.yml"));
        QCOMPARE(folderKindFromRaw(u"group"), std::optional<FolderKind>(FolderKind::group));
        QVERIFY(!folderKindFromRaw(u"folder").has_value());
    }
};

QTEST_GUILESS_MAIN(TestLibraryModel)
#include "Storage/FolderKind.h"
#include "Storage/FolderMeta.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/Proactivity.h"
#include "Storage/SortMode.h"
#include "Storage/YAMLMap.h"
#include "tst_librarymodel.moc"
