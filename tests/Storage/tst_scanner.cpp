#include "Storage/DateCoding.h"
#include "Storage/HeaderReading.h"
#include "Storage/LibraryScanner.h"

#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Support/PageFiles.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <thread>
#include <tuple>

using namespace PageFiles;

namespace {

QByteArray page(const QByteArray &id, const QByteArray &body = "text\n")
{
    return "---\nid: " + id + "\ntitle: T\ncreated: 2024-01-01T00:00:00Z\n---\n\n" + body;
}

QStringList titles(const QList<NotebookInfo> &notebooks)
{
    QStringList out;
    for (const NotebookInfo &nb : notebooks)
        out.append(nb.title);
    return out;
}

QStringList childTitles(const QList<ContainerChild> &children)
{
    QStringList out;
    for (const ContainerChild &c : children)
        out.append(c.isGroup() ? QString(u"group " + c.group()->title) : QString(u"section " + c.section()->title));
    return out;
}

QString idIn(const QString &file)
{
    return PageDocument::parse(QString::fromUtf8(get(file))).id().value_or(QString());
}

QString metaID(const QString &folder, FolderKind kind)
{
    return FolderMeta::parse(QString::fromUtf8(get(folder + u'/' + metaFileName(kind)))).id().value_or(QString());
}

// Every folder of the library with its kind and the id the snapshot gives it.
QList<std::tuple<QString, FolderKind, QString>> folderIDs(const LibrarySnapshot &snapshot)
{
    QList<std::tuple<QString, FolderKind, QString>> out;
    std::function<void(const QList<ContainerChild> &)> children = [&](const QList<ContainerChild> &list) {
        for (const ContainerChild &child : list) {
            if (const GroupInfo *group = child.group()) {
                out.append({group->url, FolderKind::group, group->id});
                children(group->children);
            } else if (const SectionInfo *section = child.section()) {
                out.append({section->url, FolderKind::section, section->id});
            }
        }
    };
    for (const NotebookInfo &notebook : snapshot.notebooks) {
        out.append({notebook.url, FolderKind::notebook, notebook.id});
        children(notebook.children);
    }
    return out;
}

// Renames go through until `left` runs out, then fail as if the process had ended there.
class CutShort : public FileOps::Calls {
public:
    explicit CutShort(int left) : m_left(left) {}
    int rename(const char *from, const char *to) override
    {
        if (m_left-- > 0)
            return Calls::rename(from, to);
        errno = EIO;
        return -1;
    }

private:
    int m_left;
};

} // namespace

class TestScanner : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_root;

private Q_SLOTS:
    void init()
    {
        m_root = m_dir.path() + u'/' + QString::fromLatin1(QTest::currentTestFunction());
        if (const char *row = QTest::currentDataTag())
            m_root += u'-' + QString::fromUtf8(row).replace(u' ', u'_');
    }

    void missingRootIsCreated()
    {
        const QString root = m_root + QStringLiteral("/deep/Library");
        LibraryScanner scanner(root);
        const LibrarySnapshot snap = scanner.scan();
        QVERIFY(QFileInfo(root).isDir());
        QVERIFY(snap.notebooks.isEmpty());
        QCOMPARE(snap.root, root);
    }

    void folderTree()
    {
        const QString r = m_root;
        QVERIFY(put(r + QStringLiteral("/beta/Inbox/a.md"), page("A")));
        QVERIFY(QDir().mkpath(r + QStringLiteral("/alpha")));
        QVERIFY(put(r + QStringLiteral("/.velt/library.yml"), "theme: dark\n"));
        QVERIFY(put(r + QStringLiteral("/.hidden/.notebook.yml"), "id: H\n"));
        QVERIFY(put(r + QStringLiteral("/Only section meta/.section.yml"), "id: OS\n"));
        QVERIFY(put(r + QStringLiteral("/Tool.app/Contents/x.md"), page("T")));
        QVERIFY(put(r + QStringLiteral("/Version 1.2/Sec/v.md"), page("V")));
        QVERIFY(put(r + QStringLiteral("/loose.md"), page("L")));
        // Inside a notebook: groups nest, other folders are sections.
        const QString nb = r + QStringLiteral("/beta");
        QVERIFY(put(nb + QStringLiteral("/Group/.group.yml"), "id: G\ntitle: Projects\n"));
        QVERIFY(put(nb + QStringLiteral("/Group/Inner/.group.yml"), "id: G2\n"));
        QVERIFY(put(nb + QStringLiteral("/Group/Inner/Deep/d.md"), page("D")));
        QVERIFY(put(nb + QStringLiteral("/Looks like a notebook/.notebook.yml"), "id: LN\n"));
        QVERIFY(QDir().mkpath(nb + QStringLiteral("/Pictures.assets")));
        QVERIFY(put(nb + QStringLiteral("/Kept.assets/.section.yml"), "id: KA\n"));
        QVERIFY(put(nb + QStringLiteral("/Inbox/a.assets/.section.yml"), "id: NESTED\n"));
        QVERIFY(put(nb + QStringLiteral("/Inbox/a.assets/inner.md"), "not a page of the tree\n"));
        const auto nestedBefore = versions(nb + QStringLiteral("/Inbox/a.assets"));

        LibraryScanner scanner(r);
        const LibrarySnapshot snap = scanner.scan();
        QCOMPARE(titles(snap.notebooks), (QStringList{"Only section meta", "Version 1.2", "alpha", "beta"}));
        QCOMPARE(snap.meta.map.value(u"theme"), QStringLiteral("dark"));

        const NotebookInfo &beta = snap.notebooks[3];
        QCOMPARE(childTitles(beta.children),
                 (QStringList{"group Projects", "section Inbox", "section Kept.assets", "section Looks like a notebook"}));
        QCOMPARE(childTitles(beta.children[0].group()->children), QStringList{"group Inner"});
        QCOMPARE(beta.children[0].group()->notebookID, beta.id);
        QCOMPARE(snap.sectionsByID.size(), 5);
        QCOMPARE(snap.pagesByID.keys().size(), 3); // A, D, V
        QVERIFY(snap.pagesByID.contains(QStringLiteral("D")));
        QCOMPARE(snap.notebookOf.value(snap.pagesByID.value(QStringLiteral("D")).sectionID), beta.id);

        // Every folder that was taken now carries the meta file of what it was read as.
        QVERIFY(QFile::exists(r + QStringLiteral("/alpha/.notebook.yml")));
        QVERIFY(QFile::exists(r + QStringLiteral("/Only section meta/.notebook.yml")));
        QVERIFY(QFile::exists(nb + QStringLiteral("/Looks like a notebook/.section.yml")));
        QVERIFY(QFile::exists(nb + QStringLiteral("/Group/Inner/Deep/.section.yml")));
        QVERIFY(!QFile::exists(nb + QStringLiteral("/Pictures.assets/.section.yml")));
        QVERIFY(!QFile::exists(r + QStringLiteral("/Tool.app/.notebook.yml")));
        QCOMPARE(versions(nb + QStringLiteral("/Inbox/a.assets")), nestedBefore);
        QCOMPARE(scanner.subfolders(r),
                 (QStringList{r + "/Only section meta", r + "/Version 1.2", r + "/alpha", r + "/beta"}));
    }

    void newFolderMetaFile()
    {
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/Plain")));
        LibraryScanner scanner(m_root);
        const LibrarySnapshot snap = scanner.scan();
        const QByteArray text = get(m_root + QStringLiteral("/Plain/.notebook.yml"));
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], "id: " + snap.notebooks[0].id.toUtf8());
        QVERIFY(lines[1].startsWith("created: "));
        QVERIFY(DateCoding::parse(QString::fromUtf8(lines[1].mid(9))).has_value());
        QCOMPARE(lines[2], QByteArray());
        QCOMPARE(snap.notebooks[0].title, QStringLiteral("Plain"));
    }

    void folderMetaRepairs_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("written");
        QTest::newRow("id without created is left alone") << QByteArray("title: X\nid: K\n") << false;
        QTest::newRow("blank id") << QByteArray("title: X\nid: \"\"\ncolor: red\n") << true;
        QTest::newRow("created kept") << QByteArray("pinned: true\ncreated: 2020-05-05T00:00:00Z\ntitle: X\n") << true;
        // Read as empty, so a rewrite would lose its keys: the repair stays in memory.
        QTest::newRow("not UTF-8 is never overwritten") << QByteArray("id: K\ntitle: caf\xE9\n") << false;
    }
    void folderMetaRepairs()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, written);
        const QString folder = m_root + QStringLiteral("/Notebook");
        const QString file = folder + QStringLiteral("/.notebook.yml");
        QVERIFY(put(file, content));
        LibraryScanner scanner(m_root);
        const FolderMeta meta = scanner.folderMeta(folder, FolderKind::notebook);
        QVERIFY(meta.id().has_value());
        QCOMPARE(get(file) != content, written);
        if (!written)
            return;
        const FolderMeta stored = FolderMeta::parse(QString::fromUtf8(get(file)));
        QCOMPARE(stored.id(), meta.id());
        QVERIFY(stored.created().has_value());
        QCOMPARE(stored.map.entries.first().key, QStringLiteral("id"));
        // The returned map keeps the order it was read in, new keys last; only the file is reordered.
        if (content.startsWith("pinned")) {
            QCOMPARE(stored.created(), QDateTime(QDate(2020, 5, 5), QTime(0, 0), Qt::UTC));
            QCOMPARE(meta.map.entries.last().key, QStringLiteral("id"));
            QCOMPARE(stored.map.entries[1].key, QStringLiteral("title"));
        }
    }

    void folderIDsAreUniqueAcrossTheLibrary()
    {
        // Two sections with one id, and a notebook whose id a later section repeats.
        QVERIFY(put(m_root + QStringLiteral("/A/S/.section.yml"), "id: SAME\ntitle: First\n"));
        QVERIFY(put(m_root + QStringLiteral("/B/.notebook.yml"), "id: NB\n"));
        QVERIFY(put(m_root + QStringLiteral("/B/S/.section.yml"), "id: SAME\ntitle: Second\n"));
        QVERIFY(put(m_root + QStringLiteral("/B/T/.section.yml"), "id: NB\n"));
        LibraryScanner scanner(m_root);
        const LibrarySnapshot snap = scanner.scan();
        QCOMPARE(metaID(m_root + QStringLiteral("/A/S"), FolderKind::section), QStringLiteral("SAME"));
        const QString second = metaID(m_root + QStringLiteral("/B/S"), FolderKind::section);
        const QString third = metaID(m_root + QStringLiteral("/B/T"), FolderKind::section);
        QVERIFY(second != QStringLiteral("SAME") && !second.isEmpty());
        QVERIFY(third != QStringLiteral("NB") && !third.isEmpty());
        QCOMPARE(snap.sectionsByID.value(second).title, QStringLiteral("Second"));
        QCOMPARE(snap.sectionsByID.size(), 3);
        // Stable from then on.
        const auto after = versions(m_root);
        QCOMPARE(scanner.scan().sectionsByID.keys().size(), 3);
        QCOMPARE(versions(m_root), after);
    }

    void pageIDsAreUniqueAcrossSections()
    {
        if (!FileOps::birthTime(m_dir.path()))
            QSKIP("This file system records no creation times.");
        QVERIFY(QDir().mkpath(m_root));
        // First scan: the older file keeps the id, although its path sorts later.
        QVERIFY(put(m_root + QStringLiteral("/N/Z/older.md"), page("DUP")));
        QVERIFY(waitPastCreationOf(m_root + QStringLiteral("/N/Z/older.md")));
        QVERIFY(put(m_root + QStringLiteral("/N/A/newer.md"), page("DUP")));
        LibraryScanner scanner(m_root);
        LibrarySnapshot snap = scanner.scan();
        QCOMPARE(idIn(m_root + QStringLiteral("/N/Z/older.md")), QStringLiteral("DUP"));
        const QString renewed = idIn(m_root + QStringLiteral("/N/A/newer.md"));
        QVERIFY(renewed != QStringLiteral("DUP"));
        QCOMPARE(snap.pagesByID.size(), 2);
        QVERIFY(snap.pagesByID.contains(renewed)); // from the second walk

        // Later: a page read before keeps the id against a new arrival, even an older file.
        QVERIFY(put(m_root + QStringLiteral("/N/M/arrival.md"), page("DUP")));
        QVERIFY(setMtime(m_root + QStringLiteral("/N/M/arrival.md"), 1000000000));
        snap = scanner.scan();
        QCOMPARE(idIn(m_root + QStringLiteral("/N/Z/older.md")), QStringLiteral("DUP"));
        QVERIFY(idIn(m_root + QStringLiteral("/N/M/arrival.md")) != QStringLiteral("DUP"));
        QCOMPARE(snap.pagesByID.size(), 3);
    }

    // Across sections the same rule holds as within one: a file manager's copy gives up the id, even though it
    // was created first and its path sorts first.
    void copyGivesUpASharedIDAcrossSections()
    {
        QVERIFY(put(m_root + QStringLiteral("/N/A/Plan copy.md"), page("DUP")));
        QVERIFY(put(m_root + QStringLiteral("/N/Z/Plan.md"), page("DUP")));
        LibraryScanner scanner(m_root);
        const LibrarySnapshot snap = scanner.scan();
        QCOMPARE(idIn(m_root + QStringLiteral("/N/Z/Plan.md")), QStringLiteral("DUP"));
        QVERIFY(idIn(m_root + QStringLiteral("/N/A/Plan copy.md")) != QStringLiteral("DUP"));
        QCOMPARE(snap.pagesByID.size(), 2);
    }

    void withoutAdoptionNothingIsWritten()
    {
        QVERIFY(put(m_root + QStringLiteral("/N/S/plain.md"), "plain\n"));
        QVERIFY(put(m_root + QStringLiteral("/N/S/one.md"), page("DUP")));
        QVERIFY(put(m_root + QStringLiteral("/N/S/two.md"), page("DUP")));
        QVERIFY(put(m_root + QStringLiteral("/N/T/three.md"), page("DUP")));
        const auto before = versions(m_root);
        LibraryScanner scanner(m_root);
        scanner.adoptsUnknownFiles = false;
        const LibrarySnapshot first = scanner.scan();
        const LibrarySnapshot second = scanner.scan();
        QCOMPARE(versions(m_root), before);
        QVERIFY(first.notebooks[0].id != second.notebooks[0].id);
        QCOMPARE(first.allPages().size(), 4);
        int shared = 0;
        for (const PageInfo &p : first.allPages())
            shared += p.id == QStringLiteral("DUP");
        QCOMPARE(shared, 3);
    }

    // The repair that gives a page its missing keys writes the rest of the page back as it read it: the
    // next scan finds the same id, and the body and the keys that were there are unchanged.
    void repairedPagesKeepTheirText_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("body");
        QTest::newRow("two rules at the top") << QByteArray("---\n---\n\nBody\n") << "---\n---\n\nBody\n";
        QTest::newRow("value opening with a dash, continued")
            << QByteArray("---\ntitle: T\nsummary: -5 % budget,\n  agreed by all\n---\n\nBody\n") << "Body\n";
        QTest::newRow("dash key line first") << QByteArray("---\n- note: x\ntitle: T\n---\n\nBody\n") << "Body\n";
        QTest::newRow("BOM at the first front-matter line")
            << QByteArray("---\n\xEF\xBB\xBFtitle: T\ntags: [a]\n---\n\nBody\r\r\n") << "Body\r\n";
    }
    void repairedPagesKeepTheirText()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, body);
        const QString path = m_root + QStringLiteral("/N/S/page.md");
        QVERIFY(put(path, file));
        const PageDocument before = PageDocument::parse(QString::fromUtf8(file));
        const QString id = LibraryScanner(m_root).scan().allPages().value(0).id;
        QVERIFY(!id.isEmpty());

        const PageDocument after = PageDocument::parse(QString::fromUtf8(get(path)));
        QCOMPARE(after.id(), std::optional<QString>(id));
        QCOMPARE(after.body, body);
        QCOMPARE(after.byteOrderMark, before.byteOrderMark);
        for (const YAMLMap::Entry &e : before.meta.entries)
            QCOMPARE(after.meta.value(e.key), before.meta.value(e.key));

        const auto repaired = versions(m_root);
        const LibrarySnapshot again = LibraryScanner(m_root).scan();
        QCOMPARE(again.allPages().value(0).id, id);
        QCOMPARE(versions(m_root), repaired);
    }

    // Another program that truncated a page and is still writing it keeps writing into that very file:
    // replacing it would lose the program's text, so neither the repair nor a new id lands until it let go.
    void pagesHeldOpenByAnotherProgramAreNotReplaced()
    {
        const QString half = m_root + QStringLiteral("/N/S/half written.md");
        const QString dup = m_root + QStringLiteral("/N/S/twin copy.md");
        QVERIFY(put(m_root + QStringLiteral("/N/S/twin.md"), page("DUP")));
        QVERIFY(put(dup, page("DUP")));
        QVERIFY(put(half, "The first li"));
        QFile writerHalf(half), writerDup(dup);
        QVERIFY(writerHalf.open(QIODevice::ReadWrite));
        QVERIFY(writerDup.open(QIODevice::ReadWrite));
        if (!FileOps::isOpenElsewhere(half))
            QSKIP("This file system can't tell whether another program holds a file open.");
        {
            LibraryScanner scanner(m_root);
            const LibrarySnapshot snap = scanner.scan();
            QCOMPARE(snap.allPages().size(), 3);
            QCOMPARE(get(half), QByteArray("The first li"));
            QCOMPARE(idIn(dup), QStringLiteral("DUP"));
            QCOMPARE(idIn(m_root + QStringLiteral("/N/S/twin.md")), QStringLiteral("DUP"));
        }
        QVERIFY(writerHalf.seek(12) && writerHalf.write("ne.\n") == 4);
        writerHalf.close();
        writerDup.close();
        LibraryScanner scanner(m_root);
        scanner.scan();
        QVERIFY(get(half).startsWith("---\nid: "));
        QVERIFY(get(half).endsWith("\nThe first line.\n"));
        QCOMPARE(idIn(m_root + QStringLiteral("/N/S/twin.md")), QStringLiteral("DUP"));
        QVERIFY(idIn(dup) != QStringLiteral("DUP"));
    }

    // A folder that no program of ours has touched: adopted without changing a body, and a second
    // scan, by the same scanner or a new one, writes nothing.
    void foreignFolderIsAdoptedOnce()
    {
        const QString s = m_root + QStringLiteral("/Work/Notes");
        const QByteArray crlf = "\xEF\xBB\xBF---\r\ntitle: Windows page\r\n---\r\n\r\nLine\r\n";
        // In order of creation: the report is older than its copy and the other page with its id.
        const QList<std::pair<QString, QByteArray>> bodies = {
            {QStringLiteral("Report.md"), page("R", "report body\n")},
            {QStringLiteral("plain.md"), "# Plain\n\nNo front matter.\n"},
            {QStringLiteral("empty.md"), ""},
            {QStringLiteral("Report copy.md"), page("R", "copied body\n")},
            {QStringLiteral("Other.md"), page("R", "third body\n")},
            {QStringLiteral("crlf.md"), crlf},
        };
        for (const auto &[name, bytes] : bodies) {
            QVERIFY(put(s + u'/' + name, bytes));
            QVERIFY(waitPastCreationOf(s + u'/' + name));
        }
        QVERIFY(setMtime(s + QStringLiteral("/plain.md"), 1500000000, 42));
        QVERIFY(setMtime(s + QStringLiteral("/crlf.md"), 1500000001, 7));
        QVERIFY(put(s + QStringLiteral("/.DS_Store"), "junk"));
        QVERIFY(put(s + QStringLiteral("/.hidden.md"), "hidden\n"));
        QVERIFY(put(s + QStringLiteral("/plain.assets/image.md"), "inside assets\n"));
        QVERIFY(put(m_root + QStringLiteral("/Work/Loose.md"), "a page outside any section\n"));
        QVERIFY(put(m_root + QStringLiteral("/Other/Sub/x.md"), page("R")));
        const QStringList untouched = {s + "/.DS_Store", s + "/.hidden.md", s + "/plain.assets/image.md",
                                       m_root + "/Work/Loose.md"};
        QHash<QString, QByteArray> untouchedBytes;
        for (const QString &f : untouched)
            untouchedBytes.insert(f, get(f));

        LibraryScanner scanner(m_root);
        const LibrarySnapshot snap = scanner.scan();
        QCOMPARE(snap.allPages().size(), 7);
        QCOMPARE(snap.pagesByID.size(), 7);
        for (const PageInfo &p : snap.allPages())
            QCOMPARE(idIn(p.url), p.id);
        for (const QString &f : untouched)
            QCOMPARE(get(f), untouchedBytes.value(f));

        for (const auto &[name, bytes] : bodies) {
            const PageDocument original = PageDocument::parse(QString::fromUtf8(bytes));
            const PageDocument now = PageDocument::parse(QString::fromUtf8(get(s + u'/' + name)));
            QCOMPARE(now.body, original.body);
            QVERIFY(now.meta.contains(u"title"));
        }
        QCOMPARE(mtime(s + QStringLiteral("/plain.md")).tv_nsec, 42L);
        QCOMPARE(mtime(s + QStringLiteral("/crlf.md")).tv_sec, 1500000001);
        // Adoption adds keys and changes no other line: the mark and the CR LF endings stay.
        const QByteArray windows = get(s + QStringLiteral("/crlf.md"));
        QVERIFY(windows.startsWith("\xEF\xBB\xBF---\r\n"));
        QVERIFY(windows.endsWith("\r\n---\r\n\r\nLine\r\n"));
        QCOMPARE(windows.count('\n'), windows.count("\r\n"));
        QCOMPARE(idIn(s + QStringLiteral("/Report.md")), QStringLiteral("R"));
        QVERIFY(!FolderMeta::parse(QString::fromUtf8(get(m_root + "/Work/.notebook.yml"))).map.isEmpty());
        QVERIFY(QFile::exists(s + QStringLiteral("/.section.yml")));

        const auto adopted = versions(m_root);
        QCOMPARE(scanner.scan().allPages(), snap.allPages());
        QCOMPARE(versions(m_root), adopted);
        LibraryScanner fresh(m_root);
        const LibrarySnapshot again = fresh.scan();
        QCOMPARE(versions(m_root), adopted);
        QCOMPARE(again.pagesByID.keys().size(), 7);
        for (const PageInfo &p : snap.allPages())
            QCOMPARE(again.pagesByID.value(p.id).url, p.url);
    }

    void realWorldPages()
    {
        // The corpora sit beside the main checkout, one level further up from a work tree.
        QString corpus = QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/rust-book");
        if (!QFileInfo(corpus).isDir())
            corpus = QStringLiteral(VELT_SOURCE_DIR "/../../shared/corpora/rust-book");
        if (!QFileInfo(corpus).isDir())
            QSKIP("The shared corpora are not here.");
        const QString section = m_root + QStringLiteral("/Book/Chapters");
        QVERIFY(QDir().mkpath(section));
        QHash<QString, QByteArray> originals;
        const QStringList files = QDir(corpus).entryList({QStringLiteral("*.md")}, QDir::Files);
        for (const QString &name : files) {
            QVERIFY(QFile::copy(corpus + u'/' + name, section + u'/' + name));
            originals.insert(name, get(section + u'/' + name));
            QVERIFY(setMtime(section + u'/' + name, 1400000000, 999));
        }
        LibraryScanner scanner(m_root);
        const LibrarySnapshot snap = scanner.scan();
        QCOMPARE(snap.pagesByID.size(), files.size());
        for (const QString &name : files) {
            const QString path = section + u'/' + name;
            const QByteArray now = get(path);
            const PageDocument before = PageDocument::parse(QString::fromUtf8(originals.value(name)));
            const PageDocument doc = PageDocument::parse(QString::fromUtf8(now));
            QCOMPARE(doc.body, before.body);
            QVERIFY2(now.endsWith(originals.value(name)), qPrintable(name));
            QCOMPARE(mtime(path).tv_nsec, 999L);
        }
        const auto adopted = versions(m_root);
        LibraryScanner(m_root).scan();
        QCOMPARE(versions(m_root), adopted);
    }

    // The scanner reads most pages' keys by a shortcut; whatever the lines look like, a page must read as
    // the whole file's front matter says.
    void aPageReadsAsItsWholeFrontMatterSays_data()
    {
        QTest::addColumn<QByteArray>("front");
        const QByteArray created = "created: 2024-03-01T09:00:00Z\n";
        QTest::newRow("plain keys") << "id: A\ntitle: Plain\n" + created + "tags: [work, home]\norder: 3\npinned: true\n";
        QTest::newRow("names with digits, dashes and underscores") << "id: A\ntitle: T\n" + created + "x_1-b: y\nparent: P\n";
        QTest::newRow("colons inside the value") << "id: A\ntitle: Time: 10:30\n" + created;
        QTest::newRow("blanks around the value") << "id:   A  \t\ntitle: T\xC2\xA0\n" + created;
        QTest::newRow("empty values") << "id: A\ntitle:\n" + created + "tags:\ncolor:\n";
        QTest::newRow("a tab after the colon") << "id:\tA\ntitle: T\n" + created;
        QTest::newRow("a block list") << "id: A\ntitle: T\n" + created + "tags:\n  - one\n  - two\n";
        QTest::newRow("a blank line") << "id: A\n\ntitle: T\n" + created;
        QTest::newRow("a comment") << "# kept by hand\nid: A\ntitle: T\n" + created;
        QTest::newRow("a repeated key") << "id: A\ntitle: First\ntitle: Second\n" + created;
        QTest::newRow("quoted values") << QByteArray("id: \"A\"\ntitle: 'It''s'\ncreated: '2024-03-01T09:00:00Z'\n");
        QTest::newRow("a value with a comment") << "id: A # made by hand\ntitle: T\n" + created;
        QTest::newRow("a quoted name") << "\"id\": A\ntitle: T\n" + created;
        QTest::newRow("a name that is not ASCII") << "id: A\ntitle: T\n" + created + "\xCE\xA3: x\n";
        QTest::newRow("a name with a space") << "id: A\ntitle: T\n" + created + "my key: x\n";
    }
    void aPageReadsAsItsWholeFrontMatterSays()
    {
        QFETCH(QByteArray, front);
        const QString path = m_root + QStringLiteral("/N/S/p.md");
        const QByteArray text = "---\n" + front + "---\n\nBody\n";
        QVERIFY(put(path, text));
        QVERIFY(setMtime(path, 1400000000));
        LibraryScanner scanner(m_root);
        scanner.adoptsUnknownFiles = false;
        const QList<PageInfo> pages = scanner.scan().allPages();
        QCOMPARE(pages.size(), 1);
        const PageInfo expected =
            HeaderReading::pageFrom(HeaderReading::PageFacts::of(PageDocument::parse(QString::fromUtf8(text)).meta), path,
                                    pages[0].sectionID, QDateTime::fromSecsSinceEpoch(1400000000, Qt::UTC));
        QCOMPARE(pages[0].id, expected.id);
        QCOMPARE(pages[0].title, expected.title);
        QCOMPARE(pages[0].tags, expected.tags);
        QCOMPARE(pages[0], expected);
    }

    // A rescan hands on what it built before when nothing changed; every kind of change must still show,
    // also when the folder files were written long before, so that their memos are trusted and a rescan
    // that meets the same folders takes their ids from the last scan.
    void rescanSeesEveryChange_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("settled");
        QTest::newRow("folder files just written") << 1 << false;
        QTest::newRow("folder files settled") << 1 << true;
        QTest::newRow("folder files settled, two threads") << 2 << true;
    }
    void rescanSeesEveryChange()
    {
        QFETCH(int, threads);
        QFETCH(bool, settled);
        const QString s = m_root + QStringLiteral("/N/S");
        for (int i = 0; i < 5; ++i)
            QVERIFY(put(s + QStringLiteral("/p%1.md").arg(i), page("P" + QByteArray::number(i))));
        QVERIFY(put(m_root + QStringLiteral("/N/T/q.md"), page("Q")));
        QVERIFY(put(m_root + QStringLiteral("/M/G/.group.yml"), "id: G\ntitle: Shelf\n"));
        QVERIFY(put(m_root + QStringLiteral("/M/G/Inner/r.md"), page("R")));
        const ManualClock later(QDateTime::currentDateTimeUtc().addSecs(3600));
        LibraryScanner scanner(m_root);
        scanner.readThreads = threads;
        if (settled)
            scanner.clock = &later;
        LibrarySnapshot before = scanner.scan();

        const QList<std::function<void()>> changes = {
            [&] { QVERIFY(put(s + "/p0.md", page("P0", "edited body that is longer\n"))); },
            [&] { QVERIFY(put(s + "/p5.md", page("P5"))); },
            [&] { QVERIFY(QFile::remove(s + "/p1.md")); },
            [&] { QVERIFY(QFile::rename(s + "/p2.md", s + "/renamed.md")); },
            [&] { QVERIFY(put(s + "/.section.yml", get(s + "/.section.yml") + "title: Renamed\n")); },
            [&] { QVERIFY(put(m_root + "/N/.notebook.yml", get(m_root + "/N/.notebook.yml") + "color: red\n")); },
            [&] { QVERIFY(put(m_root + "/.velt/library.yml", "theme: light\n")); },
            [&] { QVERIFY(QDir().mkpath(m_root + "/N/U")); },
            [&] {
                // Same size and time as before: only a forgotten cache entry makes the scanner look again.
                const QString f = s + "/p3.md";
                const struct timespec t = mtime(f);
                QVERIFY(put(f, page("PX")));
                QVERIFY(setMtime(f, t.tv_sec, t.tv_nsec));
                scanner.forgetPage(f);
            },
            [&] { QVERIFY(QDir(m_root + "/N/T").removeRecursively()); },
            [&] { QVERIFY(put(m_root + "/M/G/Inner/r.md", page("R", "edited inside a group\n"))); },
            [&] { QVERIFY(QDir().rename(m_root + "/M/G/Inner", m_root + "/M/G/Moved")); },
        };
        for (qsizetype i = 0; i < changes.size(); ++i) {
            changes[i]();
            const LibrarySnapshot after = scanner.scan();
            QVERIFY2(!(after.notebooks == before.notebooks && after.meta == before.meta), qPrintable(QString::number(i)));
            LibraryScanner fresh(m_root);
            const LibrarySnapshot truth = fresh.scan();
            QVERIFY2(after.notebooks == truth.notebooks, qPrintable(QString::number(i)));
            QCOMPARE(after.meta, truth.meta);
            QCOMPARE(after.pagesByID.keys().size(), truth.pagesByID.size());
            QCOMPARE(after.sectionsByID.keys(), truth.sectionsByID.keys());
            before = after;
        }
        QCOMPARE(before.pagesByID.value(QStringLiteral("PX")).url, s + QStringLiteral("/p3.md"));
    }

    // A rescan that found a folder's meta file unchanged reuses what it read; another program's edit that
    // keeps the file's size and modification time must still show.
    void anEditedFolderFileShowsEvenWithItsOldSizeAndTime_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("written over") << true;
        QTest::newRow("replaced") << false;
    }
    void anEditedFolderFileShowsEvenWithItsOldSizeAndTime()
    {
        QFETCH(bool, inPlace);
        const QString meta = m_root + QStringLiteral("/N/S/.section.yml");
        QVERIFY(put(m_root + QStringLiteral("/N/S/p.md"), page("P")));
        QVERIFY(put(meta, "id: S\ntitle: Before\n"));
        const qint64 old = QDateTime::currentSecsSinceEpoch() - 3600;
        QVERIFY(setMtime(meta, old));
        // Read long after it was written, as a library's folder files are.
        const ManualClock later(QDateTime::currentDateTimeUtc().addSecs(3600));
        LibraryScanner scanner(m_root);
        scanner.clock = &later;
        scanner.readThreads = 2;
        QCOMPARE(scanner.scan().sectionsByID.value(QStringLiteral("S")).title, QStringLiteral("Before"));
        QCOMPARE(scanner.scan().sectionsByID.value(QStringLiteral("S")).title, QStringLiteral("Before"));

        if (inPlace) {
            QVERIFY(put(meta, "id: S\ntitle: Edited\n"));
        } else {
            QVERIFY(put(meta + QStringLiteral(".new"), "id: S\ntitle: Edited\n"));
            QVERIFY(setMtime(meta + QStringLiteral(".new"), old));
            QVERIFY(::rename(QFile::encodeName(meta + QStringLiteral(".new")).constData(), QFile::encodeName(meta).constData()) == 0);
        }
        QVERIFY(setMtime(meta, old));
        QCOMPARE(scanner.scan().sectionsByID.value(QStringLiteral("S")).title, QStringLiteral("Edited"));
    }

    // A rescan takes a section folder long unchanged for a section without asking for a group's file again;
    // a group's file put in it must still turn it into a group, even with the folder's old time put back.
    void aSectionFolderGivenAGroupFileBecomesAGroup_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("two threads") << 2;
    }
    void aSectionFolderGivenAGroupFileBecomesAGroup()
    {
        QFETCH(int, threads);
        const QString folder = m_root + QStringLiteral("/N/S");
        QVERIFY(put(folder + QStringLiteral("/p.md"), page("P")));
        QVERIFY(put(folder + QStringLiteral("/.section.yml"), "id: S\n"));
        QVERIFY(put(folder + QStringLiteral("/Inner/q.md"), page("Q")));
        QVERIFY(put(m_root + QStringLiteral("/M/T/r.md"), page("R")));
        const qint64 old = QDateTime::currentSecsSinceEpoch() - 3600;
        QVERIFY(setMtime(folder, old));
        const ManualClock later(QDateTime::currentDateTimeUtc().addSecs(3600));
        LibraryScanner scanner(m_root);
        scanner.clock = &later;
        scanner.readThreads = threads;
        QVERIFY(scanner.scan().sectionsByID.contains(QStringLiteral("S")));
        QVERIFY(scanner.scan().sectionsByID.contains(QStringLiteral("S")));

        QVERIFY(put(folder + QStringLiteral("/.group.yml"), "id: G\n"));
        QVERIFY(setMtime(folder, old));
        const LibrarySnapshot snap = scanner.scan();
        QVERIFY(!snap.sectionsByID.contains(QStringLiteral("S")));
        QVERIFY(snap.groupsByID.contains(QStringLiteral("G")));
        QCOMPARE(snap.pagesByID.value(QStringLiteral("Q")).sectionID, snap.containerOf.key(QStringLiteral("G")));
        QVERIFY(snap.pagesByID.contains(QStringLiteral("R")));
    }

    // A rescan that finds a section it took on trust turned into a group walks the library again; what the
    // first walk read and planned must not be lost on the way: a new page elsewhere still gets its keys
    // written, once, and the snapshot holds the id they were given.
    void aWalkMadeAgainStillWritesEveryRepair_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("four threads") << 4;
    }
    void aWalkMadeAgainStillWritesEveryRepair()
    {
        QFETCH(int, threads);
        const QString folder = m_root + QStringLiteral("/N/S");
        QVERIFY(put(folder + QStringLiteral("/.section.yml"), "id: S\n"));
        QVERIFY(put(folder + QStringLiteral("/Inner/q.md"), page("Q")));
        QVERIFY(put(m_root + QStringLiteral("/M/T/r.md"), page("R")));
        const ManualClock later(QDateTime::currentDateTimeUtc().addSecs(3600));
        LibraryScanner scanner(m_root);
        scanner.clock = &later;
        scanner.readThreads = threads;
        QVERIFY(scanner.scan().sectionsByID.contains(QStringLiteral("S")));

        QVERIFY(put(folder + QStringLiteral("/.group.yml"), "id: G\n"));
        const QString foreign = m_root + QStringLiteral("/M/T/new.md");
        QVERIFY(put(foreign, "no front matter\n"));
        QStringList written;
        scanner.beforeRepairWrite = [&](const QString &path) { written.append(path); };
        const LibrarySnapshot snap = scanner.scan();
        QVERIFY(snap.groupsByID.contains(QStringLiteral("G")));
        QCOMPARE(written, QStringList{foreign});
        const QString id = idIn(foreign);
        QVERIFY(!id.isEmpty());
        QCOMPARE(snap.pagesByID.value(id).url, foreign);
        written.clear();
        QCOMPARE(scanner.scan().notebooks, snap.notebooks);
        QVERIFY(written.isEmpty());
    }

    // A rescan hands on an unchanged section's list only while the page cache still holds what the list was
    // made from: a page the cache let go is read again, even when its file kept its size and time.
    void aPageTheCacheLetGoIsReadAgain_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("that page let go") << false;
        QTest::newRow("every page let go") << true;
    }
    void aPageTheCacheLetGoIsReadAgain()
    {
        QFETCH(bool, all);
        const QString path = m_root + QStringLiteral("/N/S/p.md");
        QVERIFY(put(path, page("OLD")));
        QVERIFY(put(m_root + QStringLiteral("/N/S/q.md"), page("Q")));
        QVERIFY(setMtime(path, 1500000000, 42));
        LibraryScanner scanner(m_root);
        scanner.scan();
        scanner.scan();
        QVERIFY(put(path, page("NEW")));
        QVERIFY(setMtime(path, 1500000000, 42));
        QVERIFY(scanner.scan().pagesByID.contains(QStringLiteral("OLD"))); // the file looks as it was
        if (all)
            scanner.forgetAllPages();
        else
            scanner.forgetPage(path);
        const LibrarySnapshot snap = scanner.scan();
        QVERIFY(snap.pagesByID.contains(QStringLiteral("NEW")));
        QVERIFY(!snap.pagesByID.contains(QStringLiteral("OLD")));
    }

    // Sections may be read on several threads: the snapshot must be the one a single thread builds, on
    // the first scan and on rescans.
    void threadsChangeNothing()
    {
        const QByteArray forms[] = {
            page("ID"),
            "---\nid: ID\ntitle: Block\ncreated: 2024-01-01T00:00:00Z\ntags:\n  - a\n  - b\n---\nbody\n",
            "\xEF\xBB\xBF---\r\nid: ID\r\ntitle: Windows\r\ncreated: 2024-01-01T00:00:00Z\r\n---\r\nbody\r\n",
            "---\nid: ID\ntitle: Long\ncreated: 2024-01-01T00:00:00Z\nnote: " + QByteArray(5000, 'x') + "\n---\nbody\n",
            "plain text, repaired by the first scan\n",
        };
        for (int n = 0; n < 3; ++n)
            for (int s = 0; s < 5; ++s)
                for (int p = 0; p < 5; ++p) {
                    QByteArray text = forms[(n + s + p) % 5];
                    text.replace("id: ID", QByteArray("id: P" + QByteArray::number(n * 100 + s * 10 + p)));
                    QVERIFY(put(m_root + QStringLiteral("/N%1/S%2/p%3.md").arg(n).arg(s).arg(p), text));
                }
        QVERIFY(put(m_root + QStringLiteral("/N0/G/.group.yml"), "id: G\n"));
        QVERIFY(put(m_root + QStringLiteral("/N0/G/S/q.md"), page("Q")));
        LibraryScanner(m_root).scan();

        LibraryScanner one(m_root), many(m_root);
        one.readThreads = 1;
        many.readThreads = 8;
        const LibrarySnapshot alone = one.scan();
        QCOMPARE(alone.pagesByID.size(), 76);
        QCOMPARE(many.scan().notebooks, alone.notebooks);

        QVERIFY(put(m_root + QStringLiteral("/N1/S1/p1.md"), page("CHANGED")));
        QVERIFY(QFile::remove(m_root + QStringLiteral("/N2/S3/p0.md")));
        const LibrarySnapshot rescanned = one.scan();
        QVERIFY(rescanned.pagesByID.contains(QStringLiteral("CHANGED")));
        QCOMPARE(many.scan().notebooks, rescanned.notebooks);
    }

    // A first scan on several threads files the pages by id while it reads them; the lookup must still be
    // the one the walk builds, down to which of the pages sharing an id it holds: the walk's last.
    void theLookupByIDFollowsTheWalkOnAnyNumberOfThreads()
    {
        QVERIFY(put(m_root + QStringLiteral("/N/.notebook.yml"), "id: N\n"));
        for (int s = 0; s < 6; ++s) {
            QVERIFY(put(m_root + QStringLiteral("/N/S%1/.section.yml").arg(s), "id: S" + QByteArray::number(s) + '\n'));
            for (int p = 0; p < 3; ++p)
                QVERIFY(put(m_root + QStringLiteral("/N/S%1/p%2.md").arg(s).arg(p),
                            page(p == 0 ? QByteArray("SHARED") : "P" + QByteArray::number(s * 10 + p))));
        }
        LibraryScanner one(m_root), many(m_root);
        one.adoptsUnknownFiles = many.adoptsUnknownFiles = false;
        one.readThreads = 1;
        many.readThreads = 4;
        const LibrarySnapshot alone = one.scan();
        const LibrarySnapshot together = many.scan();
        QCOMPARE(together.pagesByID.size(), 13);
        QCOMPARE(together.pagesByID.value(QStringLiteral("SHARED")).url, m_root + QStringLiteral("/N/S5/p0.md"));
        QVERIFY(together.pagesByID == alone.pagesByID);
        QCOMPARE(together.notebooks, alone.notebooks);
    }

    // Whatever the number of threads, every write of a scan happens on the scanning thread, in the
    // order of the walk: a section whose pages share an id gets its header repairs and then its new ids
    // as it is read; the other sections' header repairs follow once the whole library is read.
    void writesStayOnTheScanningThread()
    {
        QStringList duringWalk, afterWalk;
        for (int s = 0; s < 10; ++s) {
            const QString section = m_root + QStringLiteral("/N/S%1").arg(s);
            const QByteArray id = "S" + QByteArray::number(s);
            const bool shared = s % 4 == 1;
            QVERIFY(put(section + QStringLiteral("/p0.md"), page(id)));
            if (s % 3 == 0) {
                QVERIFY(put(section + QStringLiteral("/p1.md"), "no front matter\n"));
                (shared ? duringWalk : afterWalk).append(section + QStringLiteral("/p1.md"));
            }
            if (shared) {
                QVERIFY(put(section + QStringLiteral("/p0 copy.md"), page(id)));
                duringWalk.append(section + QStringLiteral("/p0 copy.md"));
            }
        }
        const QStringList expected = duringWalk + afterWalk;
        LibraryScanner scanner(m_root);
        scanner.readThreads = 4;
        const std::thread::id scanning = std::this_thread::get_id();
        QStringList written;
        bool elsewhere = false;
        scanner.beforeRepairWrite = [&](const QString &path) {
            elsewhere = elsewhere || std::this_thread::get_id() != scanning;
            written.append(path);
        };
        const LibrarySnapshot snap = scanner.scan();
        QVERIFY(!elsewhere);
        QCOMPARE(written, expected);
        QCOMPARE(snap.pagesByID.size(), snap.allPages().size());
        for (const PageInfo &p : snap.allPages())
            QCOMPARE(idIn(p.url), p.id);
        for (int s = 0; s < 10; ++s)
            QCOMPARE(idIn(m_root + QStringLiteral("/N/S%1/p0.md").arg(s)), QStringLiteral("S%1").arg(s));
    }

    // A library read as a whole is shown before the pages' missing keys reach the disk: the ids it
    // lists are the ids then written, each written page is reported with its new stamp, and a later
    // scan, by the same scanner or a new one, finds them unchanged and writes nothing.
    // A library too large for one batch of writes is adopted batch after batch, the next one put together
    // while the one before reaches the disk: every page gets its header, the count climbs to the whole, and
    // a page another program saves just before its own write, in a later batch, keeps that program's text.
    void aLargeAdoptionWritesEveryBatchAndLeavesPagesSavedMeanwhile()
    {
        QStringList foreign;
        for (int s = 0; s < 12; ++s)
            for (int p = 0; p < 60; ++p) {
                foreign.append(m_root + QStringLiteral("/N/S%1/p%2.md").arg(s, 2, 10, QChar(u'0')).arg(p));
                QVERIFY(put(foreign.last(), "no front matter " + QByteArray::number(s * 60 + p) + "\n"));
            }
        const QString saved = foreign[11 * 60 + 7];
        LibraryScanner scanner(m_root);
        QList<std::pair<qsizetype, qsizetype>> progress;
        LibraryScanner::Adoption adoption;
        adoption.progress = [&](qsizetype written, qsizetype total) { progress.append({written, total}); };
        scanner.beforeRepairWrite = [&](const QString &path) {
            if (path == saved)
                QVERIFY(put(saved, "their own text\n"));
        };
        const LibrarySnapshot snap = scanner.scan(adoption);

        QVERIFY(progress.size() > 1);
        QCOMPARE(progress.last(), (std::pair<qsizetype, qsizetype>(foreign.size(), foreign.size())));
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i].first > progress[i - 1].first);
        QCOMPARE(get(saved), QByteArray("their own text\n"));
        for (qsizetype i = 0; i < foreign.size(); ++i) {
            if (foreign[i] == saved)
                continue;
            const QString id = idIn(foreign[i]);
            QVERIFY2(!id.isEmpty(), qPrintable(foreign[i]));
            QVERIFY(get(foreign[i]).endsWith(QByteArray("no front matter " + QByteArray::number(i) + "\n")));
            QCOMPARE(snap.pagesByID.value(id).url, foreign[i]);
        }
        for (int s = 0; s < 12; ++s)
            QCOMPARE(QDir(m_root + QStringLiteral("/N/S%1").arg(s, 2, 10, QChar(u'0')))
                         .entryList({"*.tmp"}, QDir::Files | QDir::Hidden),
                     QStringList());
        // The next scan adopts the page saved meanwhile, with its text.
        scanner.beforeRepairWrite = nullptr;
        scanner.scan();
        QVERIFY(!idIn(saved).isEmpty());
        QVERIFY(get(saved).endsWith("\ntheir own text\n"));
    }

    void theLibraryIsListedBeforeItsRepairsAreWritten()
    {
        QStringList foreign;
        for (int s = 0; s < 3; ++s)
            for (int p = 0; p < 3; ++p) {
                foreign.append(m_root + QStringLiteral("/N/S%1/p%2.md").arg(s).arg(p));
                QVERIFY(put(foreign.last(), "no front matter\n"));
            }
        QVERIFY(put(m_root + QStringLiteral("/N/S0/kept.md"), page("KEPT")));
        QVERIFY(put(m_root + QStringLiteral("/N/G/.group.yml"), "id: \"\"\ntitle: Group\n"));
        QVERIFY(put(m_root + QStringLiteral("/N/G/T/in group.md"), page("IN-GROUP")));
        LibraryScanner scanner(m_root);
        std::optional<LibrarySnapshot> listed;
        QStringList onDiskWhenListed;
        QStringList folderIDsWhenListed;
        QList<std::pair<qsizetype, qsizetype>> progress;
        QHash<QString, FileStamp> reported;
        LibraryScanner::Adoption adoption;
        adoption.listed = [&](const LibrarySnapshot &snapshot) {
            listed = snapshot;
            for (const QString &path : std::as_const(foreign))
                onDiskWhenListed.append(idIn(path));
            for (const auto &[folder, kind, id] : folderIDs(snapshot))
                folderIDsWhenListed.append(metaID(folder, kind));
        };
        adoption.progress = [&](qsizetype written, qsizetype total) { progress.append({written, total}); };
        scanner.onWrite = [&](const QString &path, const FileStamp &stamp) { reported.insert(path, stamp); };
        const LibrarySnapshot snap = scanner.scan(adoption);

        QVERIFY(listed);
        QCOMPARE(onDiskWhenListed, QStringList(foreign.size(), QString()));
        QCOMPARE(folderIDsWhenListed, QStringList(6, QString()));
        QCOMPARE(progress.last(), (std::pair<qsizetype, qsizetype>(9, 9)));
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i].first > progress[i - 1].first);
        QCOMPARE(snap.allPages().size(), 11);
        for (const auto &[folder, kind, id] : folderIDs(*listed)) {
            QCOMPARE(metaID(folder, kind), id);
            QVERIFY(reported.contains(folder + u'/' + metaFileName(kind)));
        }
        QCOMPARE(FolderMeta::parse(QString::fromUtf8(get(m_root + "/N/G/.group.yml"))).title(), QStringLiteral("Group"));
        for (const QString &path : std::as_const(foreign)) {
            const QString id = idIn(path);
            QVERIFY(!id.isEmpty());
            QCOMPARE(listed->pagesByID.value(id).url, path);
            QCOMPARE(snap.pagesByID.value(id).url, path);
            QCOMPARE(reported.value(path), FileStamp::of(path).value());
        }
        QVERIFY(!reported.contains(m_root + QStringLiteral("/N/S0/kept.md")));

        const auto before = versions(m_root);
        reported.clear();
        QCOMPARE(scanner.scan().notebooks, snap.notebooks);
        QCOMPARE(LibraryScanner(m_root).scan().notebooks, snap.notebooks);
        QVERIFY(reported.isEmpty());
        QCOMPARE(versions(m_root), before);
    }

    // A page another program saves after the library was read keeps that program's text; the next
    // scan repairs it then.
    void aPageSavedElsewhereBeforeItsRepairKeepsTheOtherText()
    {
        const QString saved = m_root + QStringLiteral("/N/S/saved.md");
        const QString other = m_root + QStringLiteral("/N/S/other.md");
        QVERIFY(put(saved, "first text\n"));
        QVERIFY(put(other, "other text\n"));
        LibraryScanner scanner(m_root);
        scanner.beforeRepairWrite = [&](const QString &path) {
            if (path == saved)
                QVERIFY(put(saved, "their longer text\n"));
        };
        scanner.scan();
        QCOMPARE(get(saved), QByteArray("their longer text\n"));
        QVERIFY(!idIn(other).isEmpty());
        scanner.beforeRepairWrite = nullptr;
        const LibrarySnapshot again = scanner.scan();
        QVERIFY(get(saved).endsWith("\ntheir longer text\n"));
        QCOMPARE(again.pagesByID.value(idIn(saved)).url, saved);
        const QStringList left = QDir(m_root + QStringLiteral("/N/S")).entryList({"*.md", "*.tmp"}, QDir::Files | QDir::Hidden);
        QCOMPARE(left, (QStringList{"other.md", "saved.md"}));
    }

    // A start that ends anywhere between listing the library and writing its last repair (here the renames
    // fail from some point on, as a crash would stop them) leaves every file old or new, and the next start
    // adopts the rest the same way: what was written keeps the id the listing showed, and every page and
    // folder ends with an id on disk that later scans find again.
    void anAdoptionCutShortIsFinishedByTheNextStart_data()
    {
        QTest::addColumn<int>("renames");
        QTest::newRow("cut right after listing") << 0;
        QTest::newRow("cut halfway") << 7;
        QTest::newRow("not cut") << 1000;
    }
    void anAdoptionCutShortIsFinishedByTheNextStart()
    {
        QFETCH(int, renames);
        for (int s = 0; s < 3; ++s)
            for (int p = 0; p < 4; ++p)
                QVERIFY(put(m_root + QStringLiteral("/N/S%1/p%2.md").arg(s).arg(p), "no front matter\n"));
        QVERIFY(put(m_root + QStringLiteral("/N/G/.group.yml"), "title: Group\n"));
        QVERIFY(put(m_root + QStringLiteral("/N/G/T/q.md"), "plain\n"));
        std::optional<LibrarySnapshot> listed;
        {
            CutShort calls(renames);
            FileOps::ScopedCalls guard(calls);
            LibraryScanner::Adoption adoption;
            adoption.listed = [&](const LibrarySnapshot &snapshot) { listed = snapshot; };
            LibraryScanner(m_root).scan(adoption);
        }
        QVERIFY(listed);
        QCOMPARE(listed->allPages().size(), 13);
        QStringList temporaries;
        for (QDirIterator it(m_root, {"*.tmp"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            temporaries.append(it.next());
        QCOMPARE(temporaries, QStringList());

        int written = 0;
        for (const PageInfo &p : listed->allPages()) {
            const QString onDisk = idIn(p.url);
            QVERIFY(onDisk.isEmpty() || onDisk == p.id);
            written += !onDisk.isEmpty();
        }
        QList<std::pair<QString, FolderKind>> folderFilesWritten;
        for (const auto &[folder, kind, id] : folderIDs(*listed)) {
            const QString onDisk = metaID(folder, kind);
            QVERIFY(onDisk.isEmpty() || onDisk == id);
            if (!onDisk.isEmpty())
                folderFilesWritten.append({folder, kind});
            written += !onDisk.isEmpty();
        }
        QCOMPARE(written, std::min(renames, 13 + 6));

        const LibrarySnapshot next = LibraryScanner(m_root).scan();
        QCOMPARE(next.allPages().size(), 13);
        QCOMPARE(next.pagesByID.size(), 13);
        for (const PageInfo &p : listed->allPages()) {
            const QString onDisk = idIn(p.url);
            QVERIFY(!onDisk.isEmpty());
            QCOMPARE(next.pagesByID.value(onDisk).url, p.url);
            QCOMPARE(next.pagesByID.value(onDisk).title, p.title);
        }
        const auto nextFolders = folderIDs(next);
        QCOMPARE(nextFolders.size(), 6);
        for (const auto &[folder, kind, id] : nextFolders)
            QCOMPARE(metaID(folder, kind), id);
        for (const auto &[folder, kind, id] : folderIDs(*listed))
            if (folderFilesWritten.contains(std::pair(folder, kind)))
                QCOMPARE(metaID(folder, kind), id);
        QCOMPARE(FolderMeta::parse(QString::fromUtf8(get(m_root + "/N/G/.group.yml"))).title(), QStringLiteral("Group"));

        const auto adopted = versions(m_root);
        const LibrarySnapshot later = LibraryScanner(m_root).scan();
        QCOMPARE(versions(m_root), adopted);
        QCOMPARE(folderIDs(later), nextFolders);
        QCOMPARE(later.pagesByID.keys().size(), 13);
        for (const PageInfo &p : next.allPages())
            QCOMPARE(later.pagesByID.value(p.id).url, p.url);
    }

    // A folder file that another program saves after the library was listed keeps that program's text;
    // the next scan gives it its id then.
    void aFolderFileSavedElsewhereAfterListingKeepsTheOtherText()
    {
        const QString file = m_root + QStringLiteral("/N/S/.section.yml");
        QVERIFY(put(m_root + QStringLiteral("/N/S/p.md"), "no front matter\n"));
        LibraryScanner scanner(m_root);
        LibraryScanner::Adoption adoption;
        adoption.listed = [&](const LibrarySnapshot &) { QVERIFY(put(file, "title: Theirs\n")); };
        scanner.scan(adoption);
        QCOMPARE(get(file), QByteArray("title: Theirs\n"));
        QVERIFY(!idIn(m_root + QStringLiteral("/N/S/p.md")).isEmpty());
        const LibrarySnapshot again = scanner.scan();
        const QString id = metaID(m_root + QStringLiteral("/N/S"), FolderKind::section);
        QVERIFY(!id.isEmpty());
        QCOMPARE(again.sectionsByID.value(id).title, QStringLiteral("Theirs"));
    }

    // Two scans at once must not give one file two different new ids.
    void overlappingScansAgree()
    {
        for (int s = 0; s < 4; ++s)
            for (int p = 0; p < 40; ++p)
                QVERIFY(put(m_root + QStringLiteral("/N/S%1/p%2.md").arg(s).arg(p), "no id yet\n"));
        LibraryScanner scanner(m_root);
        LibrarySnapshot first, second;
        std::thread a([&] { first = scanner.scan(); });
        std::thread b([&] { second = scanner.scan(); });
        a.join();
        b.join();
        QCOMPARE(first.pagesByID.size(), 160);
        for (const LibrarySnapshot *snap : {&first, &second})
            for (const PageInfo &p : snap->allPages())
                QCOMPARE(idIn(p.url), p.id);
        QCOMPARE(first.notebooks[0].id, second.notebooks[0].id);
    }
};

QTEST_GUILESS_MAIN(TestScanner)
#include "tst_scanner.moc"
