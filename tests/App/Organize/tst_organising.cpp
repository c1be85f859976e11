#include "App/Commands/PaletteModel.h"
#include "App/Organize/SmartFolderList.h"
#include "App/Operations/TagOperations.h"
#include "App/Operations/TemplateActions.h"
#include "App/Organize/TodoList.h"
#include "Index/SearchIndex.h"
#include "Support/ModelFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The id doubles as the title, so page "p1" is also titled "p1". The old fixed dates let a test
// see whether a rewrite touched them. All arguments go in with one arg call, so a percent sign and
// digit inside the tags or body is not taken for another placeholder.
QString pageFile(const QString &id, const QString &tags, const QString &body)
{
    return QStringLiteral("---\nid: %1\ntitle: %1\ncreated: 2020-01-01T00:00:00Z\ntags: [%2]\nmodified: 2020-01-01T00:00:00Z\n---\n\n%3").arg(id, tags, body);
}

// The base fixture is constructed first, so its library and model exist by the time the members
// below are built from them.
struct Organising : ModelFixture<> {
    TagOperations tags{model.library(), model.editor(), model.selection(), model.writer()};
    TodoList todos{model.library(), model.editor(), model.writer(), model.messages(), *lib.prefs};

    // Writes and rescans, so the snapshot matches the disk. A test that wants a stale snapshot
    // calls LibraryFixture::write alone.
    void setPage(const QString &path, const QByteArray &content)
    {
        LibraryFixture::write(path, content);
        model.library().reload();
    }
    // Goes through a new LibraryStore, so the answer comes from the file and not from the model's
    // snapshot.
    QStringList tagsOf(const QString &path) const { return LibraryStore(lib.root).readPage(path).tags(); }
    // Monday's page written with `body` and the library indexed as it now is.
    SearchIndex &indexWith(const QString &body)
    {
        setPage(lib.p1, pageFile("p1", "", body).toUtf8());
        // The index is created on the first call and reused afterwards; each call brings it up to
        // date with the snapshot that setPage has just refreshed.
        if (!index)
            index = std::make_unique<SearchIndex>(lib.dir.filePath(QStringLiteral("index.sqlite")), lib.root);
        index->reconcile(model.library().snapshot());
        return *index;
    }
    // Null until indexWith is first called.
    std::unique_ptr<SearchIndex> index;
};

// Makes the item that a view would hand to setTodo. The index is only a hint, as
// tickingWritesOnlyTheBoxOfACRLFPage shows, and the "page" source marks a box that stands in the
// page's own text.
TodoItem todo(const QString &pageID, int index, const QString &text)
{
    TodoItem item;
    item.pageID = pageID;
    item.index = index;
    item.text = text;
    item.source = QStringLiteral("page");
    return item;
}

} // namespace

class TestOrganising : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // "#B" is normalised to "b" before the pages are searched. On p1, [a, b, c] becomes [a, c],
    // because the target tag is already there and must not appear twice; on p2, [b] becomes [a].
    void renamingIntoAnExistingTagMergesThemInPlace()
    {
        Organising f;
        f.setPage(f.lib.p1, pageFile("p1", "a, b, c", "x\n").toUtf8());
        LibraryFixture::write(f.lib.p2, pageFile("p2", "b", "y\n").toUtf8());
        f.model.library().reload();
        QSignalSpy changed(&f.tags, &TagOperations::tagsChanged);
        f.tags.renameTag(QStringLiteral("#B"), QStringLiteral("a"));
        QCOMPARE(f.tagsOf(f.lib.p1), (QStringList{"a", "c"}));
        QCOMPARE(f.tagsOf(f.lib.p2), (QStringList{"a"}));
        // One signal covers the whole operation, although two pages were rewritten.
        QCOMPARE(changed.size(), 1);
        // A tag change does not count as an edit of the page, so the modified date stays.
        QVERIFY(LibraryFixture::read(f.lib.p1).contains("modified: 2020-01-01T00:00:00Z"));
    }

    void namesThatNormaliseAlikeChangeNoPage_data()
    {
        QTest::addColumn<QString>("to");
        // An empty new name leaves the tag alone; it does not act as a removal.
        QTest::newRow("empty") << "";
        QTest::newRow("same") << "b";
        QTest::newRow("other case") << "B";
        QTest::newRow("spaces and hash") << "  #b ";
    }
    void namesThatNormaliseAlikeChangeNoPage()
    {
        QFETCH(QString, to);
        Organising f;
        f.setPage(f.lib.p1, pageFile("p1", "b", "x\n").toUtf8());
        // Read after the reload, so anything the scan itself writes is not mistaken for the
        // rename's work.
        const QByteArray before = LibraryFixture::read(f.lib.p1);
        f.tags.renameTag(QStringLiteral("b"), to);
        QCOMPARE(LibraryFixture::read(f.lib.p1), before);
    }

    void aTagAddedByAnotherProgramSinceTheScanIsKept()
    {
        Organising f;
        f.setPage(f.lib.p1, pageFile("p1", "old", "x\n").toUtf8());
        // Written behind the snapshot's back: the scan still knows only "old".
        LibraryFixture::write(f.lib.p1, pageFile("p1", "old, fresh", "x\n").toUtf8());
        f.tags.renameTag(QStringLiteral("old"), QStringLiteral("new"));
        // The rename works on the tags now in the file. Had it used the snapshot's list, which
        // holds only "old", the tag "fresh" would have been lost.
        QCOMPARE(f.tagsOf(f.lib.p1), (QStringList{"new", "fresh"}));

        // Again written without a reload, this time to check that removal also keeps a tag the
        // snapshot does not know.
        LibraryFixture::write(f.lib.p1, pageFile("p1", "new, fresh, later", "x\n").toUtf8());
        f.tags.removeTagEverywhere(QStringLiteral("new"));
        QCOMPARE(f.tagsOf(f.lib.p1), (QStringList{"fresh", "later"}));
    }

    void theSidebarFollowsARenamedTagButStaysOnARemovedOne()
    {
        Organising f;
        f.setPage(f.lib.p1, pageFile("p1", "a", "x\n").toUtf8());
        f.model.selection().setSidebarSelection(SidebarItem::tag("a"));
        f.tags.renameTag(QStringLiteral("a"), QStringLiteral("z"));
        QCOMPARE(f.model.selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::tag("z")));
        // Removal leaves the sidebar on "z" even though no page has that tag any more, as the
        // empty tag list below confirms.
        f.tags.removeTagEverywhere(QStringLiteral("z"));
        QCOMPARE(f.model.selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::tag("z")));
        QVERIFY(f.tagsOf(f.lib.p1).isEmpty());
    }

    // Every rewrite for a metadata change, and a one-word save from the editor, changes the lines it
    // means to: the others keep their bytes and endings, new lines take the file's usual ending, the
    // byte-order mark stays. The page has no id, so the scan that reads it first gives it one.
    void rewritesKeepEveryOtherLineAsItWas_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("changedLine");
        // The parts that vary: mark is a byte-order mark or nothing, usual ends most lines, other
        // ends the line "One", and last follows "Three", where it may be empty.
        struct Fixture {
            const char *name;
            QByteArray mark, usual, other, last;
        };
        // In the mixed file eight lines end in CRLF, while "One" and "Three" end in LF. CRLF is
        // therefore the usual ending that new lines must take, and the two odd ones must keep
        // theirs.
        const QList<Fixture> fixtures = {
            {"LF", "", "\n", "\n", "\n"},
            {"CRLF", "", "\r\n", "\r\n", "\r\n"},
            {"BOM and CRLF", "\xEF\xBB\xBF", "\r\n", "\r\n", "\r\n"},
            {"mixed", "", "\r\n", "\n", "\n"},
            {"no final line end", "", "\r\n", "\r\n", ""},
        };
        // Each pair holds the name of an action, matched by the chain of conditions in the test,
        // and the start of a line the result must contain. From [a, b], renaming a to z gives [z,
        // b], while renaming a to b merges them into [b].
        const QList<std::pair<const char *, QByteArray>> paths = {
            {"new id", "id: "},          {"rename tag", "tags: [z, b]"}, {"merge tags", "tags: [b]"},
            {"remove tag", "tags: [b]"}, {"set tags", "tags: [c]"},      {"note mode", "mode: meeting"},
            {"pin", "pinned: true"},     {"colour", "color: red"},       {"editor save", "2"},
        };
        for (const Fixture &fx : fixtures) {
            const QByteArray e = fx.usual;
            const QByteArray file = fx.mark + "---" + e + "title: Monday" + e + "created: 2020-01-01T00:00:00Z" + e +
                                    "modified: 2020-01-01T00:00:00Z" + e + "tags: [a, b]" + e + "---" + e + e +
                                    "One" + fx.other + "Two" + e + "Three" + fx.last;
            // Every file is combined with every action, which makes 45 rows named like "CRLF,
            // pin".
            for (const auto &[path, line] : paths)
                QTest::addRow("%s, %s", fx.name, path) << file << e << QString::fromLatin1(path) << line;
        }
    }
    void rewritesKeepEveryOtherLineAsItWas()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, lineEnd);
        QFETCH(QString, path);
        QFETCH(QByteArray, changedLine);
        Organising f;
        f.setPage(f.lib.p1, file);
        // The id is generated during the scan in setPage, so it has to be read back before the
        // page can be addressed. An empty one means the scan did not write it.
        const QString id = LibraryStore(f.lib.root).readPage(f.lib.p1).id().value_or(QString());
        QVERIFY(!id.isEmpty());
        // "new id" matches no branch, because the scan has already made the change that row is
        // about.
        if (path == u"rename tag")
            f.tags.renameTag(QStringLiteral("a"), QStringLiteral("z"));
        else if (path == u"merge tags")
            f.tags.renameTag(QStringLiteral("a"), QStringLiteral("b"));
        else if (path == u"remove tag")
            f.tags.removeTagEverywhere(QStringLiteral("a"));
        else if (path == u"set tags")
            f.model.pageActions().setTags({QStringLiteral("c")}, id);
        else if (path == u"note mode")
            f.model.pageActions().setMode(QStringLiteral("meeting"), id);
        else if (path == u"pin")
            f.model.operations().setPinnedPage(id, true);
        else if (path == u"colour")
            f.model.operations().setColorPage(id, QStringLiteral("red"));
        else if (path == u"editor save") {
            // The page has to be open before the editor can save it. One word of the body is
            // changed, the clock moves on a second, and the flush makes sure the save is done
            // before the file is read below.
            f.model.editor().openPageByID(id);
            QString body = LibraryStore(f.lib.root).readPage(f.lib.p1).body;
            f.page.postChange(body.replace(QStringLiteral("Two"), QStringLiteral("2")));
            f.clock.advance(std::chrono::seconds(1));
            f.model.editor().flushPendingSave();
            // The expected file gets the same change, since the body line "Two" is not among the
            // lines set aside for comparison.
            file.replace("Two", "2");
        }
        const QByteArray after = LibraryFixture::read(f.lib.p1);
        // The lines the change may touch are set aside; all others are the file's own, byte for byte.
        const auto split = [](const QByteArray &text) {
            // Each piece keeps its line end, including a carriage return before it, so endings are
            // compared along with the text. What follows the last line feed is kept as well:
            // "a\r\nb" gives "a\r\n" and "b", and a file that ends in a line feed gives a last
            // empty piece.
            QList<QByteArray> lines;
            qsizetype from = 0;
            for (qsizetype at = text.indexOf('\n'); at >= 0; from = at + 1, at = text.indexOf('\n', from))
                lines << text.mid(from, at + 1 - from);
            lines << text.mid(from);
            return lines;
        };
        // Recognises the front matter lines that the actions may add or alter. A byte-order mark
        // sits on the opening dashes, which are not on this list, so its survival is checked with
        // the kept lines.
        const auto touchable = [](const QByteArray &line) {
            for (const char *key : {"id:", "tags:", "modified:", "mode:", "pinned:", "color:"})
                if (line.startsWith(key))
                    return true;
            return false;
        };
        const QList<QByteArray> lines = split(after);
        // The expected line is matched by its start, because the generated id cannot be known in
        // advance, and by its ending, which must be the file's usual one.
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&](const QByteArray &line) { return line.startsWith(changedLine) && line.endsWith(lineEnd); }),
                 after.constData());
        QList<QByteArray> kept;
        for (const QByteArray &line : lines) {
            // Even lines the action did not mean to change must have the usual ending if they are
            // of the touchable kind. The others are collected in order for the final comparison.
            if (touchable(line))
                QVERIFY2(line.endsWith(lineEnd), line.constData());
            else
                kept << line;
        }
        QList<QByteArray> was = split(file);
        // The original also has touchable lines, its modified date and tags, which must be dropped
        // here so that both sides are filtered alike.
        was.removeIf(touchable);
        QCOMPARE(kept, was);
    }

    void tickingWritesOnlyTheBoxOfACRLFPage()
    {
        Organising f;
        const QByteArray crlf = "---\r\nid: p1\r\ntitle: Monday\r\ncreated: 2020-01-01T00:00:00Z\r\n"
                                "modified: 2020-01-01T00:00:00Z\r\n---\r\n\r\n- [ ] inserted\r\n- [ ] call Ann\r\n";
        f.setPage(f.lib.p1, crlf);
        // Shows that the scan left the file alone, as it already has an id. Any difference found
        // later is then due to the tick.
        QCOMPARE(LibraryFixture::read(f.lib.p1), crlf);
        QSignalSpy changed(&f.todos, &TodoList::todosChanged);
        // The item says box 0, but that is now "inserted", as if a line had been added since the
        // list was read. The box is found by its text instead, ignoring case, so "Call Ann" ticks
        // "call Ann".
        QVERIFY(f.todos.setTodo(todo("p1", 0, "Call Ann"), true));
        QByteArray expected = crlf;
        expected.replace("- [ ] call", "- [x] call");
        // Only the box's own character differs: the CRLF endings and the modified date stay as
        // they were.
        QCOMPARE(LibraryFixture::read(f.lib.p1), expected);
        QCOMPARE(changed.size(), 1);
    }

    // Typing on another page is written first, which puts a new snapshot in place; a page that then
    // cannot be read is still named by its own title.
    void aPageThatCannotBeReadAfterTheFlushIsNamedInTheError()
    {
        Organising f;
        f.setPage(f.lib.p1, pageFile("p1", "", "- [ ] call Ann\n").toUtf8());
        f.model.editor().openPageByID(QStringLiteral("p2"));
        // This edit is still unsaved when the box is ticked, so setTodo has a pending save to
        // write first.
        f.page.postChange(QStringLiteral("Typed on Tuesday\n"));
        // A directory in the page's place leaves something at the path that cannot be read as a
        // file. No reload follows, so the library still lists the page.
        QVERIFY(QFile::remove(f.lib.p1));
        QVERIFY(QDir().mkdir(f.lib.p1));
        QVERIFY(!f.todos.setTodo(todo("p1", 0, "call Ann"), true));
        // The typed text was saved even though the tick itself failed.
        QCOMPARE(bodyOf(f.lib.p2), QStringLiteral("Typed on Tuesday\n"));
        QCOMPARE(f.model.messages().errorMessage(), std::optional<QString>(QStringLiteral("“p1” could not be read.")));
    }

    void aBoxThatIsGoneWritesNothingAndTellsNoChange()
    {
        Organising f;
        f.setPage(f.lib.p1, pageFile("p1", "", "- [ ] one\n- [ ] two\n").toUtf8());
        const QByteArray file = LibraryFixture::read(f.lib.p1);
        QSignalSpy changed(&f.todos, &TodoList::todosChanged);
        // Box 1 exists, but its text is "two", so the position alone is not enough for a match.
        QVERIFY(!f.todos.setTodo(todo("p1", 1, "three"), true));
        // Position and text both match here, yet the item is refused because its source is not the
        // page itself.
        TodoItem ai = todo("p1", 0, "one");
        ai.source = QStringLiteral("claude");
        QVERIFY(!f.todos.setTodo(ai, true));
        QCOMPARE(LibraryFixture::read(f.lib.p1), file);
        QCOMPARE(changed.size(), 0);
    }

    void theListComesFromTheIndexGroupedByPage()
    {
        Organising f;
        SearchIndex &index = f.indexWith("- [ ] one\n- [x] done\n");
        // The spy stands before setIndex, so the first read cannot be missed. Reads finish later,
        // through the event loop, which is why each step below waits.
        QSignalSpy read(&f.todos, &TodoList::itemsChanged);
        f.todos.setIndex(&index);
        f.todos.setItemsShown(true);
        QTRY_VERIFY(!read.isEmpty());
        // Cleared after each wait; otherwise the next wait would pass at once on the old signal
        // and the checks would look at the previous items.
        read.clear();
        // Completed items are left out until setShowDone turns them on, so only "one" is listed.
        QCOMPARE(f.todos.items().size(), 1);
        QCOMPARE(f.todos.items()[0].text, QStringLiteral("one"));
        QCOMPARE(f.todos.libraryOpenCount(), 1);

        f.todos.setShowDone(true);
        QTRY_VERIFY(!read.isEmpty());
        read.clear();
        QCOMPARE(f.todos.items().size(), 2);
        // Counts the open items in the list it is given, so the completed one shown beside it does
        // not add to the total.
        QCOMPARE(TodoList::openCount(f.todos.items()), 1);

        // A filter naming a notebook that does not exist gives an empty list; it does not fall
        // back to the whole library.
        f.todos.setNotebookFilter(QStringLiteral("no such notebook"));
        QTRY_VERIFY(!read.isEmpty());
        read.clear();
        QVERIFY(f.todos.items().isEmpty());

        f.todos.setIndex(nullptr);
        QVERIFY(f.todos.items().isEmpty());

        // The filter and "Show completed" are the user's settings, kept for the next launch.
        TodoList again(f.model.library(), f.model.editor(), f.model.writer(), f.model.messages(), *f.lib.prefs);
        // The second list reads both settings from the same preferences object without being told
        // either of them.
        QCOMPARE(again.notebookFilter(), QStringLiteral("no such notebook"));
        QVERIFY(again.showDone());
    }

    // Nobody looks at the items: each change of the index reads only the open count, and the items are read
    // once a view shows them, and again on the next showing only if the index changed meanwhile.
    void theItemsAreReadOnlyWhileShownAndTheOpenCountAlways()
    {
        Organising f;
        SearchIndex &index = f.indexWith("- [ ] one\n- [x] done\n");
        QSignalSpy read(&f.todos, &TodoList::itemsChanged);
        QSignalSpy counted(&f.todos, &TodoList::libraryOpenCountChanged);
        f.todos.setIndex(&index);
        QTRY_COMPARE(f.todos.libraryOpenCount(), 1);
        QVERIFY(f.todos.items().isEmpty());
        // itemsRead() tells a list that has not been read yet from one that was read and found
        // empty.
        QVERIFY(!f.todos.itemsRead());

        f.setPage(f.lib.p2, pageFile("p2", "", "- [ ] two\n").toUtf8());
        index.reconcile(f.model.library().snapshot());
        // Reconciling brings the new box into the index, and the new revision number tells the
        // list that there is something to read again.
        f.todos.setIndexRevision(2);
        QTRY_COMPARE(f.todos.libraryOpenCount(), 2);
        // The count went from 0 to 1 and then from 1 to 2, one signal for each change.
        QCOMPARE(counted.size(), 2);
        QCOMPARE(read.size(), 0);

        f.todos.setItemsShown(true);
        QTRY_COMPARE(read.size(), 1);
        QVERIFY(f.todos.itemsRead());
        QCOMPARE(f.todos.items().size(), 2);
        f.todos.setItemsShown(false);
        f.todos.setItemsShown(true);
        // Gives queued events a chance to run, so that an unwanted second read would show in the
        // count below.
        QTest::qWait(0);
        QCOMPARE(read.size(), 1);
        // Hidden, a change leaves the last read in place; it is read again when shown.
        f.todos.setItemsShown(false);
        f.setPage(f.lib.p2, pageFile("p2", "", "- [x] two\n").toUtf8());
        index.reconcile(f.model.library().snapshot());
        f.todos.setIndexRevision(3);
        QTRY_COMPARE(f.todos.libraryOpenCount(), 1);
        // While hidden, the open count has already dropped to 1, but the items are still the two
        // from the last read.
        QCOMPARE(f.todos.items().size(), 2);
        f.todos.setItemsShown(true);
        QTRY_COMPARE(read.size(), 2);
        // The completed box of the second page is now left out, which leaves the one open item.
        QCOMPARE(f.todos.items().size(), 1);
    }

    void smartFoldersAreKeptInTheLibrarysFile()
    {
        ModelFixture<> f;
        SmartFolderList &folders = f.model.smartFolders();
        SearchQuery query;
        query.tags = {"q3"};
        // No name is given, so one is made from the query: the tag q3 gives "#q3". The new folder
        // is also selected in the sidebar.
        const QString id = folders.addFromSearch(query);
        QCOMPARE(folders.folders().size(), 1);
        QCOMPARE(folders.folders()[0].name, QStringLiteral("#q3"));
        QCOMPARE(f.model.selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::smartFolder(id)));

        // A name of nothing but white space is refused and the old one stays. The next rename is
        // accepted with its outer spaces kept, as the stored name shows.
        folders.rename(id, QStringLiteral(" \t"));
        QCOMPARE(folders.folders()[0].name, QStringLiteral("#q3"));
        folders.rename(id, QStringLiteral(" Quarter "));
        // An empty name is allowed when adding, and the folder is then called "Smart Folder".
        folders.add(QStringLiteral(""), SearchQuery{});

        const QString file = QDir(f.model.library().store().dataDirectory()).filePath("saved-searches.json");
        // Loads the file through a separate store, so the check is on what was written and not on
        // the list in memory.
        const auto stored = SmartFolderStore(file).load().folders;
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].name, QStringLiteral(" Quarter "));
        QCOMPARE(stored[1].name, QStringLiteral("Smart Folder"));

        folders.remove(id);
        // Removing the folder that is selected clears the selection, so the sidebar does not point
        // at something that is gone.
        QCOMPARE(f.model.selection().sidebarSelection(), std::optional<SidebarItem>());
        QCOMPARE(SmartFolderStore(file).load().folders.size(), 1);
    }

    void anUnreadableSmartFoldersFileIsKeptAndTheUserIsTold()
    {
        Organising f;
        const QString file = QDir(f.model.library().store().dataDirectory()).filePath("saved-searches.json");
        // Well-formed JSON, but the id is a number and the other fields are absent, so it cannot
        // be read as a list of folders.
        LibraryFixture::write(file, "[{\"id\": 1}]");
        f.model.smartFolders().load();
        QVERIFY(f.model.smartFolders().folders().isEmpty());
        // Adding a folder writes the list again. The file that could not be read must by then have
        // been set aside under another name, or its contents would be overwritten.
        f.model.smartFolders().add(QStringLiteral("New"), SearchQuery{});
        QVERIFY(f.model.messages().statusMessage().value_or(QString()).contains("saved-searches (unreadable).json"));
        QCOMPARE(LibraryFixture::read(QDir(f.model.library().store().dataDirectory()).filePath("saved-searches (unreadable).json")),
                 QByteArray("[{\"id\": 1}]"));
    }

    void aSmartFolderShowsWhatItsQueryFinds()
    {
        Organising f;
        f.setPage(f.lib.p1, pageFile("p1", "q3", "budget talk\n").toUtf8());
        SearchIndex index(f.lib.dir.filePath(QStringLiteral("index.sqlite")), f.lib.root);
        index.reconcile(f.model.library().snapshot());
        SmartFolderList &folders = f.model.smartFolders();
        // The list needs an index that already holds the page, which is why the reconcile comes
        // first.
        folders.setIndex(&index);
        SearchQuery query;
        query.tags = {"q3"};
        const QString id = folders.add(QStringLiteral("Q3"), query).id;
        QSignalSpy results(&folders, &SmartFolderList::resultsChanged);
        // Selecting the folder in the sidebar shows its results. They arrive later through the
        // event loop, hence the wait that follows.
        f.model.selection().setSidebarSelection(SidebarItem::smartFolder(id));
        QTRY_VERIFY(!results.isEmpty());
        results.clear();
        QCOMPARE(folders.results().size(), 1);
        QCOMPARE(folders.results()[0].id, QStringLiteral("p1"));
    }

    void aTemplateMakesAnOpenPageInTheSelectedSection()
    {
        Organising f;
        // The template's date is taken from this clock, so the page is titled “Meeting —
        // 2026-03-05” whatever the real day is.
        f.clock.setNow(QDateTime(QDate(2026, 3, 5), QTime(9, 7), Qt::LocalTime));
        TemplateActions &templates = f.model.templates();
        // The six built-ins are there without the test seeding them.
        QCOMPARE(templates.templates().size(), 6);
        const auto meeting = TemplateStore(templates.folder()).ensure(QStringLiteral("Meeting Notes"));
        QVERIFY(meeting);
        templates.createPage(*meeting);
        const auto &open = f.model.editor().openPage();
        // createPage must leave the new page open in the editor; the checks below dereference it.
        QVERIFY(open);
        QCOMPARE(open->doc.meta.value(u"title"), std::optional<QString>(QStringLiteral("Meeting \u2014 2026-03-05")));
        QCOMPARE(open->doc.tags(), QStringList{"meeting"});
        QCOMPARE(open->doc.mode(), std::optional<QString>("meeting"));
        QVERIFY(open->doc.body.startsWith(QStringLiteral("**Date:** ")));
    }

    void theOpenPageBecomesATemplateUnderTheTypedName()
    {
        Organising f;
        TemplateActions &templates = f.model.templates();
        // Nothing is open yet, so there is no page to save.
        QVERIFY(!templates.canSaveCurrentPage());
        f.model.editor().openPageByID(QStringLiteral("p1"));
        QVERIFY(templates.canSaveCurrentPage());
        // The suggestion is the open page's title. The user may type another name, as the next
        // call does.
        QCOMPARE(templates.suggestedName(), QStringLiteral("Monday"));
        templates.saveCurrentPage(QStringLiteral("Week start"));
        QCOMPARE(f.model.messages().statusMessage(), std::optional<QString>(QStringLiteral("Saved \u201CWeek start\u201D as a template.")));
        // The typed name decides the file's name, while the title inside remains the page's own
        // "Monday". Neither the id nor any date is carried over.
        QVERIFY(LibraryFixture::read(templates.folder() + QStringLiteral("/Week start.md")).startsWith("---\ntitle: Monday\n---\n\n"));
    }

    void thePalettesTemplateRowsFollowNewNotebook()
    {
        Organising f;
        QStringList titles;
        for (const PaletteItem &item : f.model.palette().paletteCommands())
            titles << item.title;
        const qsizetype at = titles.indexOf(QStringLiteral("New Notebook"));
        // Only the first two template rows are compared, which is enough to show where they start
        // and that they come in name order.
        QCOMPARE(titles.mid(at + 1, 2), (QStringList{"New Page from Template: Daily Journal", "New Page from Template: Meeting Notes"}));
    }

    // The pages come in the order b, a, b. Group b is opened first and later takes in the third
    // item, so the groups are b with "1" and "3", then a with "2".
    void groupsKeepEachPagesItemsTogetherInFirstSeenOrder()
    {
        const QList<TodoItem> items{todo("b", 0, "1"), todo("a", 0, "2"), todo("b", 1, "3")};
        const QList<TodoList::Group> groups = TodoList::grouped(items);
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].pageID, QStringLiteral("b"));
        QCOMPARE(groups[0].items.size(), 2);
        QCOMPARE(groups[1].items[0].text, QStringLiteral("2"));
    }
};

QTEST_GUILESS_MAIN(TestOrganising)
#include "tst_organising.moc"
