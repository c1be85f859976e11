#include "Platform/Error.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"
#include "Support/LibraryFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace LibraryFiles;

namespace {

QByteArray page(const QByteArray &id) { return "---\nid: " + id + "\ntitle: T\ncreated: 2024-01-01T00:00:00Z\n---\n\ntext\n"; }

bool link(const QString &target, const QString &at)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

bool isFifo(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

QStringList sectionTitles(const LibrarySnapshot &snapshot)
{
    QStringList out;
    for (const SectionInfo &section : snapshot.allSections())
        out << section.title;
    out.sort();
    return out;
}

} // namespace

// Folders as other programs and careless users leave them: links out of the library and round in
// circles, pipes under the names of meta files and pages, pages too large to edit. The library's
// files, and everything beside the library, come out of a scan and of the store unharmed.
class TestHostileFolders : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_base; // holds the library and its neighbours
    QString m_root;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_base = m_dir->path();
        m_root = m_base + "/Library";
        put(m_root + "/Work/.notebook.yml", "id: nb\n");
        put(m_root + "/Work/Ideas/.section.yml", "id: s1\n");
        put(m_root + "/Work/Ideas/Plan.md", page("p1"));
    }

    void linkOutOfTheLibraryIsNeverFollowed()
    {
        put(m_base + "/Sibling/loose.md", "no front matter\n");
        put(m_base + "/beside.md", "no front matter either\n");
        QVERIFY(link("..", m_root + "/a"));
        QVERIFY(link(m_base + "/Sibling", m_root + "/Work/b"));
        // A link that stays inside the library is an ordinary folder of it.
        put(m_root + "/.kept/Linked/p.md", page("p2"));
        QVERIFY(link("../.kept/Linked", m_root + "/Work/Linked"));
        const auto outside = [&] {
            auto all = picture(m_base);
            all.removeIf([](const auto &entry) { return entry.key().startsWith("Library/"); });
            return all;
        };
        const auto before = outside();

        LibraryStore store(m_root);
        store.ensureLibrary();
        const LibrarySnapshot snapshot = store.scanner().scan();
        store.scanner().scan();
        QCOMPARE(outside(), before);
        QCOMPARE(snapshot.notebooks.size(), 1);
        QCOMPARE(sectionTitles(snapshot), (QStringList{"Ideas", "Linked"}));
        QVERIFY(snapshot.pagesByID.contains("p2"));

        // The store refuses to write through such a link as well.
        LibraryStore::NewPage newPage;
        newPage.title = "Escape";
        QVERIFY_THROWS_EXCEPTION(VeltError, store.createPage(newPage, m_root + "/Work/b"));
        QVERIFY_THROWS_EXCEPTION(VeltError, store.createFolder("Escape", m_root + "/a", FolderKind::notebook));
        QVERIFY_THROWS_EXCEPTION(VeltError, store.movePage(m_root + "/Work/Ideas/Plan.md", m_root + "/Work/b",
                                                           LibraryStore::KeepParent{}));
        QCOMPARE(outside(), before);
        QVERIFY(QFileInfo::exists(m_root + "/Work/Ideas/Plan.md"));
    }

    // A link that leads back up makes a loop: the scan ends, and the group keeps its id and its file.
    void loopInAGroupChangesNothing()
    {
        put(m_root + "/Work/Team/.group.yml", "id: g1\ntitle: Team\ncreated: 2024-01-01T00:00:00Z\n");
        put(m_root + "/Work/Team/Notes/.section.yml", "id: s2\ncreated: 2024-01-01T00:00:00Z\n");
        put(m_root + "/Work/Team/Notes/a.md", page("p3"));
        QVERIFY(link("..", m_root + "/Work/Team/up"));
        const auto before = picture(m_root);

        LibraryScanner scanner(m_root);
        for (int i = 0; i < 2; ++i) {
            const LibrarySnapshot snapshot = scanner.scan();
            QCOMPARE(snapshot.groupsByID.keys(), QList<QString>{"g1"});
            QCOMPARE(sectionTitles(snapshot), (QStringList{"Ideas", "Notes"}));
            QCOMPARE(snapshot.pagesByID.size(), 2);
        }
        QCOMPARE(picture(m_root), before);
    }

    // Only regular files are meta files or pages; a pipe is never read in a way that waits, nor replaced.
    void pipesAreLeftAlone()
    {
        const QString section = m_root + "/Work/Pipes";
        QVERIFY(QDir().mkpath(section));
        QVERIFY(::mkfifo(QFile::encodeName(section + "/.section.yml").constData(), 0644) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(section + "/Stream.md").constData(), 0644) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(m_root + "/Work/Ideas/.group.yml").constData(), 0644) == 0);

        LibraryStore store(m_root);
        const LibrarySnapshot snapshot = store.scanner().scan();
        QVERIFY(isFifo(section + "/.section.yml"));
        QVERIFY(isFifo(section + "/Stream.md"));
        QCOMPARE(sectionTitles(snapshot), (QStringList{"Ideas", "Pipes"})); // the pipe made no group of Ideas
        QCOMPARE(snapshot.pagesByID.size(), 1);

        QVERIFY_THROWS_EXCEPTION(VeltError, store.readPage(section + "/Stream.md"));
        QVERIFY_THROWS_EXCEPTION(VeltError, store.updateFolderMeta(section, FolderKind::section, true,
                                                                   [](YAMLMap &map) { map.setRaw("color", "red"); }));
        QVERIFY(isFifo(section + "/.section.yml"));
    }

    // A page too large to edit is refused at once, before it is read, and stays as it is; the scanner reads
    // only its header and lists it.
    void hugePageIsRefusedUntouched()
    {
        const QString url = m_root + "/Work/Ideas/Huge.md";
        put(url, page("huge"));
        QVERIFY(::truncate(QFile::encodeName(url).constData(), 30 * 1024 * 1024) == 0);
        const FileStamp before = *FileStamp::of(url);

        LibraryStore store(m_root);
        try {
            store.readPage(url);
            QFAIL("a huge page was read");
        } catch (const VeltError &error) {
            QCOMPARE(error.sentence(), QString::fromUtf8("“Huge.md” is too large to open in Velt (30 MB)."));
        }
        QCOMPARE(*FileStamp::of(url), before);
        QVERIFY(store.scanner().scan().pagesByID.contains("huge"));
        QCOMPARE(*FileStamp::of(url), before);
    }
};

QTEST_GUILESS_MAIN(TestHostileFolders)
#include "tst_hostilefolders.moc"
