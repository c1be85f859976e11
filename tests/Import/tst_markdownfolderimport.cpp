/*
 * Builds small vaults on disk, imports them into a scratch library and compares the resulting
 * notebook, its report and the untouched remainder with what is expected. Most tests take the same
 * path: write source files through Fixture, call run, then read pages back through the library
 * store or raw bytes from disk. The progress callback doubles as a probe, since it is called in
 * the middle of a run and can stop the import, change a source file or make system calls fail.
 * Tests about refusals and failures take a picture of the library before and after, and expect
 * both to be equal.
 */
#include "Import/MarkdownFolderImporter.h"
#include "Import/NoteImporter.h"
#include "Platform/Clock.h"
#include "Storage/DateCoding.h"
#include "Storage/FolderMeta.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"
#include "Storage/PageDocument.h"
#include "Support/FailingCalls.h"
#include "Support/LibraryFiles.h"
#include "Support/LibraryFixture.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

using Report = MarkdownFolderImporter::Report;
using Step = MarkdownFolderImporter::Step;

using namespace LibraryFiles;

namespace {

// A library with a notebook of its own, a vault beside it, and a Trash of the test's own.
struct Fixture : LibraryFixture {
    // Members are initialised in order after the base class, so dir is ready for use here. The
    // vault lies beside the library, not in it, because a folder of the library is refused.
    QString vault = QDir::cleanPath(dir.filePath(QStringLiteral("Vault")));
    // The tests of stopped and failed runs count what ends up here, so it has to start out empty
    // and belong to one fixture.
    QString trash = QDir::cleanPath(dir.filePath(QStringLiteral("Trash")));
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)};

    // The override is set before any import can run, so what a failed run throws away lands in the
    // test's own folder. The vault is made here so that it exists even before the first file is
    // added.
    Fixture()
    {
        store->trashOverride = trash;
        QDir().mkpath(vault);
    }
    // Takes a path below the vault, such as "Pages/doc.pdf". Tests pass nested paths without
    // making the folders first, so they rely on put to do that.
    void file(const QString &relative, const QByteArray &bytes) { put(vault + u'/' + relative, bytes); }
    // Each call uses a new importer, so nothing carries over between runs but the library and the
    // clock. Exceptions pass through to the test, which is how stops and failures are observed.
    Report run(MarkdownFolderImporter::Options options = MarkdownFolderImporter::Options())
    {
        MarkdownFolderImporter importer(*store, clock);
        return importer.run(vault, options);
    }
    // Every page of the imported notebook by its path below the notebook.
    QMap<QString, PageDocument> pages(const Report &report) const
    {
        QMap<QString, PageDocument> found;
        // Without QDir::Hidden the walk leaves out hidden entries, so a page that landed in a dot
        // folder would be absent from the map.
        QDirIterator it(report.notebookPath, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The key is the path below the notebook, section folder first, as in "Notes/a.md".
            // QMap sorts keys as plain strings, which is not the order of the pages in the
            // notebook.
            found.insert(QDir(report.notebookPath).relativeFilePath(path), store->readPage(path));
        }
        return found;
    }
    // The path names the imported file, not the source: a page from the top of the vault is found
    // under "Notes/", and its file name follows its title.
    PageDocument imported(const Report &report, const QString &relative) const
    {
        return store->readPage(report.notebookPath + u'/' + relative);
    }
    // Names that start with a dot are left out, as QDir::Hidden isn't asked for. That makes this
    // the view in which a half-built notebook must not appear.
    QStringList visibleRoot() const { return QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
};

// Gives an empty string for a page without an id, so a test that depends on the id being there has
// to check for emptiness itself.
QString idOf(const PageDocument &doc) { return doc.id().value_or(QString()); }

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. Tests that import make their own Fixture, so rows
// and tests share no library and may run in any order.
class TestMarkdownFolderImport : public QObject {
    Q_OBJECT
private slots:
    void textHelpersKeepCodeAndGroups_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The transform upper-cases: what stays lower case was code.
        QTest::newRow("plain") << "a b" << "A B";
        // A code span closes only on a run of backquotes as long as the one that opened it, so the
        // single backquote inside ``d`e`` is part of the code.
        QTest::newRow("inline code") << "a `b` c ``d`e`` f" << "A `b` C ``d`e`` F";
        // A backquote without a partner opens nothing, so the text after it is still transformed.
        QTest::newRow("unclosed backquote") << "a `b" << "A `B";
        QTest::newRow("backquote fence") << "a\n```js\nb\n```\nc" << "A\n```js\nb\n```\nC";
        QTest::newRow("tilde fence") << "a\n~~~\nb\n~~~\nc\n" << "A\n~~~\nb\n~~~\nC\n";
        // A fence closes on a run at least as long as its opening: five backquotes end a block
        // opened by three, and "c" is text again.
        QTest::newRow("longer close") << "```\nb\n`````\nc" << "```\nb\n`````\nC";
        QTest::newRow("other character does not close") << "```\nb\n~~~\nc" << "```\nb\n~~~\nc";
        QTest::newRow("info string does not close") << "```\nb\n``` x\nc" << "```\nb\n``` x\nc";
        // An open fence reaches to the end of the text, so "c" stays as it is.
        QTest::newRow("never closed") << "a\n```\nb\nc" << "A\n```\nb\nc";
        // The carriage return after the second fence keeps it from closing, so even the last "c"
        // counts as code. Text with CRLF line ends therefore needs them normalised before this
        // helper sees it.
        QTest::newRow("carriage return opens but never closes") << "a\r\n```\r\nb\r\n```\r\nc" << "A\r\n```\r\nb\r\n```\r\nc";
    }
    void textHelpersKeepCodeAndGroups()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The callback receives just the stretches outside code, and the code between them is put
        // back unchanged. Upper-casing shows exactly where each border was drawn.
        QCOMPARE(MarkdownFolderImporter::transformOutsideCode(text, [](const QString &s) { return s.toUpper(); }),
                 expected);
    }

    void matchesAndReplaceGiveEveryGroup()
    {
        // The second group is optional. For the match "a" it took no part, yet the list still has
        // three entries with an empty last one, so callers can index a group without checking the
        // length.
        const QRegularExpression pattern(QStringLiteral("(a)(x)?"));
        QCOMPARE(MarkdownFolderImporter::matches(QStringLiteral("a ax"), pattern),
                 (QList<QStringList>{{"a", "a", ""}, {"ax", "a", "x"}}));
        int calls = 0;
        // An invalid pattern must act as one that matches nothing: the text comes back unchanged,
        // the callback isn't called and the list of matches is empty.
        const QRegularExpression broken(QStringLiteral("(unclosed"));
        QCOMPARE(MarkdownFolderImporter::replace(QStringLiteral("text"), broken,
                                                 [&](const QStringList &) { ++calls; return QString(); }),
                 QStringLiteral("text"));
        QCOMPARE(calls, 0);
        QVERIFY(MarkdownFolderImporter::matches(QStringLiteral("text"), broken).isEmpty());
        // Replacements are never searched again.
        QCOMPARE(MarkdownFolderImporter::replace(QStringLiteral("a-a"), pattern, [](const QStringList &) { return QStringLiteral("aa"); }),
                 QStringLiteral("aa-aa"));
    }

    void tagsStartWithAnAsciiLetter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tags");
        // The expected tag lacks its "#", because the test reads group 1 and not the whole match.
        QTest::newRow("letters, digits, slash, dash") << "#Work/sub-1_x end" << QStringList{"Work/sub-1_x"};
        QTest::newRow("digit first") << "#1st" << QStringList{};
        QTest::newRow("non-ASCII first") << "#été" << QStringList{};
        // A letter, an underscore or a digit right before "#" makes it part of a word and not the
        // start of a tag.
        QTest::newRow("after a word") << "a#b x_#c 9#d" << QStringList{};
        // Marks before "#" block a tag as well. This keeps the fragment of a path, a second
        // heading mark or a link's "(#anchor" from turning into tags.
        QTest::newRow("after marks") << "/#a ##b &#c [#d (#e" << QStringList{};
        QTest::newRow("after space and start") << "#a #b" << QStringList{"a", "b"};
    }
    void tagsStartWithAnAsciiLetter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tags);
        QStringList found;
        for (const QStringList &m : MarkdownFolderImporter::matches(text, MarkdownFolderImporter::tagPattern()))
            found << m[1];
        QCOMPARE(found, tags);
    }

    // Page ids are new in each run, so the expected text holds {T} and {O}, which the test
    // replaces with the ids given to Target and Other Page. The last two columns are the report's
    // unresolved list and its count of copied files.
    void everyLinkFormReachesItsTarget_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("unresolved");
        QTest::addColumn<int>("attachments");
        const QStringList none;
        QTest::newRow("wiki link") << "[[Target]]" << "[Target](velt://page/{T})" << none << 0;
        // The heading part is dropped, since the link leads to the page as a whole, and the alias
        // becomes the link text.
        QTest::newRow("heading and alias") << "[[Target#Part|shown]]" << "[shown](velt://page/{T})" << none << 0;
        QTest::newRow("relative path") << "[[Pages/Target]]" << "[Pages/Target](velt://page/{T})" << none << 0;
        // Names are compared without regard to case and with or without ".md", while the link text
        // stays as the user typed it.
        QTest::newRow("name with .md, other case") << "[[tArGeT.md]]" << "[tArGeT.md](velt://page/{T})" << none << 0;
        QTest::newRow("alias") << "[[Alias One]]" << "[Alias One](velt://page/{T})" << none << 0;
        // A link without a target becomes plain text, with its Markdown marks escaped so that they
        // show as typed. The report keeps the original form after the title of the page it stands
        // in.
        QTest::newRow("missing note") << "[[Missing *x*]]" << "Missing \\*x\\*" << QStringList{"Source: [[Missing *x*]]"} << 0;
        // An embedded note becomes a link behind an arrow. Its text is the target's title; the
        // alias given in the embed is not used.
        QTest::newRow("note embed") << "![[Target|alias]]" << "\u21AA [Target Note](velt://page/{T})" << none << 0;
        // The picture lies in "assets" but is found by its bare name. The size is dropped, the alt
        // text is the name without its suffix, and the copy goes into a folder named after the
        // page.
        QTest::newRow("image embed with size") << "![[pic.png|100]]" << "![pic](Source.assets/pic.png)" << none << 1;
        // Two spellings that reach the same file share one copy, so the count is 1 and both links
        // have the same destination.
        QTest::newRow("same image twice") << "![[pic.png]] ![[assets/pic.png]]"
                                          << "![pic](Source.assets/pic.png) ![pic](Source.assets/pic.png)" << none << 1;
        QTest::newRow("pdf embed") << "![[doc.pdf]]" << "[doc.pdf](Source.assets/doc.pdf)" << none << 1;
        // A missing embed is listed twice, first as the embed and then as the link inside it. The
        // text keeps the "!" that stood before the brackets.
        QTest::newRow("missing embed") << "![[gone.png]]" << "!gone.png"
                                       << QStringList{"Source: ![[gone.png]]", "Source: [[gone.png]]"} << 0;
        QTest::newRow("markdown link to a note") << "[x](Pages/Other%20Page.md)" << "[x](velt://page/{O})" << none << 0;
        // A Markdown link without a target stays byte for byte as written, but the report shows
        // its path decoded: "%20" is a space and "%C3%A9" is "é".
        QTest::newRow("missing note, its name encoded") << "[x](Pages/Gone%20Page%C3%A9.md)" << "[x](Pages/Gone%20Page%C3%A9.md)"
                                                       << QStringList{"Source: Pages/Gone Pageé.md"} << 0;
        QTest::newRow("empty text takes the title") << "[](Pages/Other%20Page.md)" << "[Other Page](velt://page/{O})" << none << 0;
        QTest::newRow("image with title") << "![alt](assets/pic.png \"T\")" << "![alt](Source.assets/pic.png \"T\")" << none << 1;
        // The test does create this file, so the link is unresolved because the path is hidden and
        // not because nothing is there.
        QTest::newRow("hidden file") << "[cfg](.git/config)" << "[cfg](.git/config)" << QStringList{"Source: .git/config"} << 0;
        QTest::newRow("skipped folder") << "[m](node_modules/m.png)" << "[m](node_modules/m.png)"
                                        << QStringList{"Source: node_modules/m.png"} << 0;
        QTest::newRow("outside the folder") << "[o](../outside.png)" << "[o](../outside.png)"
                                            << QStringList{"Source: ../outside.png"} << 0;
        // A "pic.png" exists both beside the vault and in its "assets". A path that climbs out
        // must neither copy the outer file nor fall back to the inner one by name.
        QTest::newRow("outside, though the name is inside") << "[o](../pic.png)" << "[o](../pic.png)"
                                                            << QStringList{"Source: ../pic.png"} << 0;
        QTest::newRow("web, anchor, mail") << "[w](https://e.com/a.png) [a](#top) [m](mailto:a@b.c)"
                                           << "[w](https://e.com/a.png) [a](#top) [m](mailto:a@b.c)" << none << 0;
        // Destinations with a scheme aren't files, so they are neither changed nor listed.
        // "MAILTO:" shows that the case of the scheme doesn't matter.
        QTest::newRow("phone, message and map links")
            << "[t](tel:+15551234567) [s](sms:+15551234567?body=hi) [g](geo:52.52,13.40) [M](MAILTO:a@b.c)"
            << "[t](tel:+15551234567) [s](sms:+15551234567?body=hi) [g](geo:52.52,13.40) [M](MAILTO:a@b.c)" << none << 0;
        // Nothing inside code is rewritten, and the embed in the tilde block copies no file, hence
        // 0 attachments.
        QTest::newRow("code stays") << "`[[Target]]` #no\n```\n[[Target]] #no\n```\n~~~\n![[pic.png]]\n~~~"
                                    << "`[[Target]]` #no\n```\n[[Target]] #no\n```\n~~~\n![[pic.png]]\n~~~" << none << 0;
        // Target's front matter carries the id OLD-1. The page gets a new id on import, so links
        // to the old one have to be moved along with it.
        QTest::newRow("old id") << "[old](velt://page/OLD-1)" << "[old](velt://page/{T})" << none << 0;
        QTest::newRow("earlier product's old id") << "[](brindlow://page/OLD-1)" << "[Target Note](velt://page/{T})" << none << 0;
        // An id that no page of the vault had is left in place and is not reported.
        QTest::newRow("unknown old id") << "[u](velt://page/UNKNOWN)" << "[u](velt://page/UNKNOWN)" << none << 0;
        // The character U+FFFC is removed inside code too, unlike the other changes in this table,
        // which leave code alone.
        QTest::newRow("object replacement characters go") << "a\uFFFCb`\uFFFC`" << "ab``" << none << 0;
    }
    void everyLinkFormReachesItsTarget()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QFETCH(QStringList, unresolved);
        QFETCH(int, attachments);
        Fixture f;
        f.file("Source.md", body.toUtf8());
        f.file("Pages/Target.md", "---\ntitle: Target Note\nid: OLD-1\naliases: [Alias One]\n---\nT\n");
        f.file("Pages/Other Page.md", "O\n");
        f.file("assets/pic.png", "PNG");
        f.file("Pages/doc.pdf", "PDF");
        f.file(".git/config", "secret");
        f.file("node_modules/m.png", "M");
        // These two files really exist outside the vault, so the rows that point at them test the
        // border of the folder and not a missing file.
        put(f.dir.filePath("outside.png"), "OUT");
        put(f.dir.filePath("pic.png"), "OUT");

        const Report report = f.run();
        // The page's file is named after its title, "Target Note", although the source was
        // Target.md. Links are still resolved by the source name.
        const QString targetID = idOf(f.imported(report, "Pages/Target Note.md"));
        const QString otherID = idOf(f.imported(report, "Pages/Other Page.md"));
        QString wanted = expected;
        // QString::replace changes the string in place and returns it, so both calls work on
        // wanted. Rows without a placeholder pass through unchanged.
        wanted.replace("{T}", targetID).replace("{O}", otherID);
        QCOMPARE(f.imported(report, "Notes/Source.md").body, wanted);
        QCOMPARE(report.unresolved, unresolved);
        QCOMPARE(report.attachments, attachments);
        // Reads the copy's bytes from disk, as a right link and a right count would not reveal an
        // empty or wrong file. The "OUT" content of the outer pic.png would fail here.
        if (attachments > 0)
            QCOMPARE(contentOf(report.notebookPath + "/Notes/Source.assets/" +
                                      (body.contains("pdf") ? "doc.pdf" : "pic.png")),
                     body.contains("pdf") ? QByteArray("PDF") : QByteArray("PNG"));
    }

    void inlineTagsJoinTheFrontMatterTags()
    {
        Fixture f;
        // Tags from both places are merged, lower-cased and sorted: "Zeta" becomes "zeta" and
        // "Beta/sub" becomes "beta/sub". "x#no" follows a letter and "#code" is in a code span, so
        // neither counts.
        f.file("a.md", "---\ntags: [Zeta, work]\n---\n#alpha and x#no, #Beta/sub and `#code`\n");
        const Report report = f.run();
        QCOMPARE(f.imported(report, "Notes/a.md").meta.list(u"tags"),
                 (QStringList{"alpha", "beta/sub", "work", "zeta"}));
    }

    void foldersBecomeSectionsAndGroupsInOrder()
    {
        Fixture f;
        f.file("a.md", "A");
        f.file("b 10.md", "B10");
        f.file("b 2.md", "B2");
        // A folder without Markdown files, like this one and "Empty", makes no section.
        f.file("Images/only.png", "P");
        f.file("Projects/p.md", "P");
        f.file("Projects/Sub/s.md", "S");
        f.file(".obsidian/x.md", "X");
        f.file("node_modules/y.md", "Y");
        f.file(".hidden/z.md", "Z");
        f.file("Empty/readme.txt", "T");
        // The first option is the notebook's title; with nullopt the notebook takes the name of
        // the folder.
        const Report report = f.run({std::nullopt, false, {}});
        // Five pages are a, b 2, b 10, p and s; those in dot folders and node_modules are skipped.
        // The sections are Notes, Projects/Projects and Projects/Sub. Projects holds both pages
        // and a subfolder, so it becomes the one group, and its own pages move into a section of
        // the same name inside it.
        QCOMPARE(report.pages, 5);
        QCOMPARE(report.sections, 3);
        QCOMPARE(report.groups, 1);
        QCOMPARE(report.notebookTitle, QStringLiteral("Vault"));
        QCOMPARE(QFileInfo(report.notebookPath).fileName(), QStringLiteral("Vault"));
        const QMap<QString, PageDocument> pages = f.pages(report);
        // These keys are in string order, where "b 10" comes before "b 2"; the order values below
        // are what sort the pages for the user.
        QCOMPARE(pages.keys(), (QStringList{"Notes/a.md", "Notes/b 10.md", "Notes/b 2.md", "Projects/Projects/p.md",
                                            "Projects/Sub/s.md"}));
        QCOMPARE(pages["Notes/a.md"].meta.intValue(u"order"), 0);
        // Numbers in names are compared by value, so "b 2" comes before "b 10".
        QCOMPARE(pages["Notes/b 2.md"].meta.intValue(u"order"), 1);
        QCOMPARE(pages["Notes/b 10.md"].meta.intValue(u"order"), 2);
        // The order counts on across sections: Notes uses 0 to 2 and Projects/p.md comes next,
        // which leaves 4 for this page.
        QCOMPARE(pages["Projects/Sub/s.md"].meta.intValue(u"order"), 4);
        QCOMPARE(LibraryStore::kind(report.notebookPath + "/Projects"), FolderKind::group);
        QCOMPARE(LibraryStore::kind(report.notebookPath + "/Projects/Projects"), FolderKind::section);
        QCOMPARE(f.store->scanner().folderMeta(report.notebookPath, FolderKind::notebook).id(), report.notebookID);
    }

    void emptyFolderMakesAnEmptyNotebookWithoutProgress()
    {
        Fixture f;
        f.file("picture.png", "P");
        int calls = 0;
        const Report report = f.run({QStringLiteral("Mine"), false, [&](Step step, qsizetype, qsizetype) {
                                         // Adds 1 for a reading or writing step and 0 otherwise.
                                         // The looking step may still be told, since an empty
                                         // folder has to be looked through as well.
                                         calls += step == Step::reading || step == Step::writing;
                                         return true;
                                     }});
        QCOMPARE(report.pages + report.sections + report.groups, 0);
        QCOMPARE(calls, 0);
        QCOMPARE(QFileInfo(report.notebookPath).fileName(), QStringLiteral("Mine"));
    }

    // Looking through a folder of many files and making a section for each folder of pages take long on a large
    // vault: the looking step's count goes on through both, never back and never past its total.
    void lookingThroughKeepsItsCountGoingFileByFileAndFolderByFolder()
    {
        Fixture f;
        const int sections = 12;
        // One page in each folder makes each folder a section, which gives the 12 sections checked
        // below.
        for (int n = 0; n < sections; ++n)
            f.file(QStringLiteral("Folder %1/Page %1.md").arg(n), "Text");
        // None of these 600 files is a page, so the folder adds work to the looking step but no
        // section.
        for (int n = 0; n < 600; ++n)
            f.file(QStringLiteral("Files/file %1.bin").arg(n), "B");
        QList<std::pair<qsizetype, qsizetype>> looking;
        MarkdownFolderImporter::Options options;
        options.progress = [&](Step step, qsizetype done, qsizetype total) {
            // A pair told twice in a row is recorded once, so a repeated report passes and just
            // the changes are judged.
            if (step == Step::looking && (looking.isEmpty() || looking.last() != std::pair{done, total}))
                looking.append({done, total});
            return true;
        };
        QCOMPARE(f.run(options).sections, sections);
        // Between two recorded pairs the done value has to grow. A new total with the same done
        // value would fail too, because it is recorded as a change.
        for (qsizetype i = 0; i < looking.size(); ++i) {
            QVERIFY2(looking[i].first <= looking[i].second, qPrintable(QString::number(i)));
            if (i > 0)
                QVERIFY2(looking[i].first > looking[i - 1].first, qPrintable(QString::number(i)));
        }
        // Twice or more within the folder of files, and once for each folder walked (the vault's and its own).
        QVERIFY2(looking.size() >= 2 + sections + 1, qPrintable(QString::number(looking.size())));
    }

    void frontMatterDatesAndParentsFollowTheSource()
    {
        Fixture f;
        // An empty title is kept as the user's value, while the file, which needs a name, becomes
        // "Untitled.md".
        f.file("t1.md", "---\ntitle: \"\"\ndate: 2020-01-02\nid: OLD-1\ncustom: keep me\n---\nBody\n");
        // Starts with a UTF-8 byte order mark and uses CRLF line ends. Both have to go, or the
        // opening "---" would not stand alone at the start of the file.
        f.file("t2.md", "\xEF\xBB\xBF---\r\ntitle: CRLF\r\nmodified: 2021-03-04T05:06:07Z\r\n---\r\nLine1\r\nLine2\r\n");
        f.file("child.md", "---\nparent: OLD-1\n---\n");
        // Names two different parents. The one in parent_file wins, so the page ends up below t2
        // and not t1, and the key itself is removed.
        f.file("child2.md", "---\nparent: OLD-1\nparent_file: t2\n---\n");
        // The parent is the page's own old id. It stays "SELF" and isn't translated, so the page
        // does not become its own parent.
        f.file("self.md", "---\nid: SELF\nparent: SELF\n---\n");
        // Neither parent can be found: the unknown id is kept as written, while parent_file is
        // dropped all the same.
        f.file("orphan.md", "---\nparent: X\nparent_file: nowhere\n---\n");
        f.file("plain.md", "no front matter\n");
        const Report report = f.run();
        const PageDocument t1 = f.imported(report, "Notes/Untitled.md");
        const PageDocument t2 = f.imported(report, "Notes/CRLF.md");
        QCOMPARE(t1.meta.value(u"title"), QString(""));
        // A date without a time is read as midnight UTC, whatever the time zone of the machine.
        QCOMPARE(t1.created(), QDateTime(QDate(2020, 1, 2), QTime(0, 0), Qt::UTC));
        QCOMPARE(t1.meta.value(u"custom"), QStringLiteral("keep me"));
        QVERIFY(idOf(t1) != u"OLD-1" && !idOf(t1).isEmpty());
        QCOMPARE(contentOf(report.notebookPath + "/Notes/CRLF.md").left(4), QByteArray("---\n"));
        QVERIFY(!contentOf(report.notebookPath + "/Notes/CRLF.md").contains('\r'));
        QCOMPARE(t2.body, QStringLiteral("Line1\nLine2\n"));
        // The modified date of the front matter becomes the file's own modification time, so the
        // import doesn't make old notes look freshly edited.
        QCOMPARE(QFileInfo(report.notebookPath + "/Notes/CRLF.md").lastModified().toUTC(),
                 QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC));
        QCOMPARE(f.imported(report, "Notes/child.md").parent(), idOf(t1));
        QCOMPARE(f.imported(report, "Notes/child2.md").parent(), idOf(t2));
        QVERIFY(!f.imported(report, "Notes/child2.md").meta.contains(u"parent_file"));
        QCOMPARE(f.imported(report, "Notes/self.md").parent(), QStringLiteral("SELF"));
        QCOMPARE(f.imported(report, "Notes/orphan.md").parent(), QStringLiteral("X"));
        QVERIFY(!f.imported(report, "Notes/orphan.md").meta.contains(u"parent_file"));
        QCOMPARE(f.imported(report, "Notes/plain.md").meta.value(u"title"), QStringLiteral("plain"));
        QVERIFY(report.warnings.isEmpty());
    }

    void badFilesAreListedAndLoseNothing()
    {
        Fixture f;
        f.file("a.md", "first");
        // The lone byte E9 is not valid UTF-8, but it is "é" in Latin 1, the encoding the importer
        // falls back to.
        f.file("latin.md", "caf\xE9\n");
        f.file("comments.md", "---\n# a comment\ntitle: Kept\n---\nBody\n");
        f.file("vanishing.md", "will be a pipe");
        // Opening a pipe for reading can block until a writer comes along, so the importer has to
        // pass over it. It yields neither a page nor a warning.
        QVERIFY(::mkfifo(QFile::encodeName(f.vault + "/pipe.md").constData(), 0644) == 0);
        QFile huge(f.vault + "/huge.md");
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // Growing the file by resize puts it one byte over the limit without the test having to
        // write that much data.
        QVERIFY(huge.resize(LibraryStore::largestPage + 1));
        huge.close();
        // The file turns into a pipe between the inventory and its reading.
        const Report report = f.run({std::nullopt, false, [&](Step step, qsizetype done, qsizetype) {
                                         // By now the list of files is made, but no page has been
                                         // read. The swap thus hits a file the importer already
                                         // counts on, which the pipe created earlier can't test.
                                         if (step == Step::reading && done == 0) {
                                             QFile::remove(f.vault + "/vanishing.md");
                                             ::mkfifo(QFile::encodeName(f.vault + "/vanishing.md").constData(), 0644);
                                         }
                                         return true;
                                     }});
        // The four are a, latin, comments and vanishing: a page that can't be read whole is still
        // made, while the oversized file gets none.
        QCOMPARE(report.pages, 4);
        // The order matters to the comparison: the oversized file is reported first, then the
        // others in the order of their pages.
        QCOMPARE(report.warnings,
                 (QStringList{"\u201Chuge.md\u201D is larger than 20 MB, so it wasn't imported.",
                              "\u201Ccomments.md\u201D had front matter Velt couldn't read whole; it was kept as text at "
                              "the top of its page.",
                              "\u201Clatin.md\u201D wasn't UTF-8 text, so it was read as Windows Latin 1. Check its "
                              "accented letters.",
                              "\u201Cvanishing.md\u201D couldn't be read; its page is empty."}));
        QCOMPARE(f.imported(report, "Notes/latin.md").body, QStringLiteral("café\n"));
        // Front matter that can't be read whole is kept in a code block and not applied, so the
        // file is named "comments.md" and not after the title "Kept".
        QCOMPARE(f.imported(report, "Notes/comments.md").body,
                 QStringLiteral("```yaml\n# a comment\ntitle: Kept\n```\n\nBody\n"));
        QCOMPARE(f.imported(report, "Notes/vanishing.md").body, QString());
    }

    void anImportNeverTouchesWhatIsThere()
    {
        Fixture f;
        // Takes the title the import would use, and the page below shares its title with one in
        // the vault, so both clashes are tested in one run.
        const QString nb = f.notebook("nb", "Vault");
        f.page("p1", "Old page", f.section("s1", "Section", nb), "Old text\n");
        f.file("Notes/a.md", "---\ntitle: Old page\n---\n[[Old page]]\n");
        const auto libraryBefore = picture(f.root);
        const auto vaultBefore = picture(f.vault);

        const Report report = f.run();

        const auto libraryAfter = picture(f.root);
        // Walks over the earlier entries alone, since the import is expected to add new ones. The
        // vault is compared whole further down, so there an added file would fail too.
        for (auto it = libraryBefore.cbegin(); it != libraryBefore.cend(); ++it)
            QCOMPARE(libraryAfter.value(it.key()), it.value());
        QCOMPARE(picture(f.vault), vaultBefore);
        QCOMPARE(QFileInfo(report.notebookPath).fileName(), QStringLiteral("Vault 2"));
        // A second "Vault" is told apart by its title too: the folder's name is its title.
        QCOMPARE(report.notebookTitle, QStringLiteral("Vault 2"));
        const FolderMeta meta = f.store->scanner().folderMeta(report.notebookPath, FolderKind::notebook);
        // No title is stored, because the folder's name already serves as one. The notebook takes
        // order 1, beside the one that was there before.
        QCOMPARE(meta.title(), std::nullopt);
        QCOMPARE(meta.order(), 1);
        QCOMPARE(f.imported(report, "Notes/Old page.md").body, QStringLiteral("Old page\n")); // never a link into the library
        // Looks for leftovers of the folder in which the notebook is built. QDir::Hidden is
        // needed, as its name starts with a dot.
        QVERIFY(!QDir(f.root).entryList(QDir::Hidden | QDir::Dirs).join(' ').contains(".building-"));
    }

    void theNotebookStaysHiddenUntilWhole()
    {
        Fixture f;
        f.file("a.md", "A");
        f.file("b.md", "B");
        const QStringList before = f.visibleRoot();
        QStringList seen;
        const Report report = f.run({std::nullopt, false, [&](Step, qsizetype, qsizetype) {
                                         // Lists the library from inside the run at each report of
                                         // progress. Checking happens afterwards, because a failed
                                         // QVERIFY2 returns from the function it stands in, which
                                         // here would be the callback.
                                         seen << f.visibleRoot();
                                         return true;
                                     }});
        for (const QString &entry : seen)
            QVERIFY2(before.contains(entry), qPrintable(entry));
        QVERIFY(f.visibleRoot().contains("Vault"));
        QCOMPARE(report.pages, 2);
    }

    // "how" is the kind of trouble, and it starts at the first report of "step" whose done value
    // is "at" or more.
    void aStoppedOrFailedImportLeavesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<Step>("step");
        QTest::addColumn<int>("at");
        QTest::newRow("stopped while the folder is looked through") << "stop" << Step::looking << 0;
        QTest::newRow("stopped in the first pass") << "stop" << Step::reading << 1;
        QTest::newRow("stopped as the second pass begins") << "stop" << Step::writing << 0;
        QTest::newRow("stopped while the pages reach the disk") << "stop" << Step::syncing << 1;
        QTest::newRow("disk full in the second pass") << "full" << Step::writing << 1;
        QTest::newRow("a page that can't reach the disk") << "sync" << Step::writing << 2;
    }
    void aStoppedOrFailedImportLeavesNothing()
    {
        QFETCH(QString, how);
        QFETCH(Step, step);
        QFETCH(int, at);
        Fixture f;
        f.notebook("nb", "Existing");
        f.file("a.md", "A");
        // The embed gives the second pass an attachment to write besides the pages.
        f.file("b.md", "B ![[pic.png]]");
        f.file("c.md", "C");
        f.file("pic.png", "P");
        const auto before = picture(f.root);
        // Declared before full, so it outlives the scope that refers to it, even when QFAIL leaves
        // the function early.
        FailingCalls failing;
        // Optional, so that the failing calls can be put in place in the middle of a run. The
        // earlier steps then work on the real disk.
        std::optional<FileOps::ScopedCalls> full;
        try {
            f.run({std::nullopt, false, [&](Step told, qsizetype done, qsizetype) {
                       // The syncs are told in steps of any size.
                       const bool there = told == step && done >= at;
                       // The check of full keeps the calls from being installed again at each
                       // later report.
                       if (there && how == "full" && !full) {
                           failing.writeError = ENOSPC;
                           full.emplace(failing);
                       }
                       if (there && how == "sync" && !full) {
                           failing.fsyncError = EIO;
                           full.emplace(failing);
                       }
                       // Returning false asks the importer to stop, which it answers by throwing
                       // Cancelled. For the other rows this stays true, so their exception has to
                       // come from the failing call.
                       return !(there && how == "stop");
                   }});
            QFAIL("the import went on");
        } catch (const MarkdownFolderImporter::Cancelled &) {
            QCOMPARE(how, "stop");
        } catch (const VeltError &error) {
            QVERIFY(how != "stop");
            if (how == "full")
                QVERIFY2(error.sentence().contains("the disk is full"), qPrintable(error.sentence()));
        }
        // Puts the normal calls back before the library is examined.
        full.reset();
        QCOMPARE(picture(f.root), before);
        // The unfinished notebook is moved to the trash, so exactly one folder is there in each
        // row. QDir::Hidden makes the count include a name with a leading dot.
        QCOMPARE(QDir(f.trash).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
    }

    // A staging folder is the run's own scratch, so its attachments become the library's without their bytes
    // being written again; a vault's files are the user's and are always copied, never shared.
    void stagedAttachmentsAreLinkedAndAVaultsCopied_data()
    {
        QTest::addColumn<bool>("staged");
        QTest::newRow("staging folder") << true;
        QTest::newRow("vault") << false;
    }
    void stagedAttachmentsAreLinkedAndAVaultsCopied()
    {
        QFETCH(bool, staged);
        Fixture f;
        f.file("a.md", "![](_files/a/pic.png)\n");
        f.file("_files/a/pic.png", "picture bytes");
        MarkdownFolderImporter::Options options;
        options.staged = staged;
        const Report report = f.run(options);
        QCOMPARE(report.attachments, 1);
        QDirIterator it(report.notebookPath, {QStringLiteral("pic*.png")}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(it.hasNext());
        const QString imported = it.next();
        QCOMPARE(contentOf(imported), QByteArray("picture bytes"));
        struct stat source, copy;
        QCOMPARE(::stat(QFile::encodeName(f.vault + "/_files/a/pic.png").constData(), &source), 0);
        QCOMPARE(::stat(QFile::encodeName(imported).constData(), &copy), 0);
        // Equal inode numbers mean that both names are hard links to one file. The test demands
        // this for a staging folder and forbids it for a vault, where a later edit of one would
        // change the other.
        QCOMPARE(copy.st_ino == source.st_ino, staged);
    }

    void aStopWhileTheFolderIsReadLeavesNothing()
    {
        Fixture f;
        f.file("Sub/a.md", "A");
        const auto before = picture(f.root);
        MarkdownFolderImporter::Options options;
        int calls = 0;
        // The short circuit counts looking steps alone: the first gives 1 < 2 and goes on, the
        // second gives 2 < 2 and stops the run.
        options.progress = [&](Step step, qsizetype, qsizetype) { return step != Step::looking || ++calls < 2; };
        QVERIFY_THROWS_EXCEPTION(MarkdownFolderImporter::Cancelled, f.run(options));
        QCOMPARE(picture(f.root), before);
    }

    void aFolderOfTheLibraryIsRefused_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("the library") << "Library" << "\u201CLibrary\u201D is your library's own folder";
        // The "." is cleaned away below, which leaves the folder that holds both the library and
        // the vault.
        QTest::newRow("holds it") << "." << "holds your library";
        QTest::newRow("lies in it") << "Library/nb" << "\u201Cnb\u201D lies in your library already";
    }
    void aFolderOfTheLibraryIsRefused()
    {
        QFETCH(QString, folder);
        QFETCH(QString, sentence);
        Fixture f;
        f.notebook("nb", "nb");
        const auto before = picture(f.root);
        // Uses the importer directly, since Fixture::run would import the vault and not the folder
        // under test.
        MarkdownFolderImporter importer(*f.store, f.clock);
        try {
            importer.run(QDir::cleanPath(f.dir.filePath(folder)));
            QFAIL("imported");
        } catch (const NoteImporter::ImportError &error) {
            QVERIFY2(error.sentence().contains(sentence), qPrintable(error.sentence()));
        }
        QCOMPARE(picture(f.root), before);
    }

    void theRealVaultImportsWhole()
    {
        const QString vault = QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/import/kepano-obsidian");
        // Skips the test and doesn't fail it, so the suite also runs where the corpora aren't
        // checked out.
        if (!QFileInfo::exists(vault))
            QSKIP("the shared corpora are absent");
        Fixture f;
        const auto vaultBefore = picture(vault);
        QSet<QString> names;
        int markdown = 0;
        QDirIterator it(vault, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileInfo().suffix() == u"md") {
                ++markdown;
                // Names are kept in lower case and without the suffix, to match links that ignore
                // case. completeBaseName cuts just the last suffix, so "a.b.md" gives "a.b".
                names.insert(it.fileInfo().completeBaseName().toLower());
            }
        }
        MarkdownFolderImporter importer(*f.store, f.clock);
        const Report report = importer.run(vault);
        QCOMPARE(report.pages, markdown);
        QCOMPARE(picture(vault), vaultBefore);
        QVERIFY(report.warnings.isEmpty());
        // A wiki link to a note of the vault never stays a wiki link; what is listed names no note.
        const QRegularExpression wiki(QStringLiteral(": !?\\[\\[([^\\]|#]+)"));
        for (const QString &entry : report.unresolved) {
            const QRegularExpressionMatch m = wiki.match(entry);
            if (m.hasMatch())
                QVERIFY2(!names.contains(m.captured(1).trimmed().section('/', -1).toLower()), qPrintable(entry));
        }
        // Every wiki link of a page body that names a note of the vault is a page link now (the vault's
        // properties keep theirs as written: front matter is the user's data, not Markdown).
        QStringList ids;
        const QMap<QString, PageDocument> pages = f.pages(report);
        for (const PageDocument &doc : pages)
            ids << idOf(doc);
        int pageLinks = 0;
        QStringList stayed;
        const QRegularExpression link(QStringLiteral("\\]\\(velt://page/([^)]+)\\)"));
        for (const PageDocument &doc : pages) {
            // Used here just to walk the text outside code: the callback returns each stretch as
            // it is and the result is dropped. Wiki links in code samples are thus not counted as
            // left over.
            MarkdownFolderImporter::transformOutsideCode(doc.body, [&](const QString &stretch) {
                for (const QStringList &m : MarkdownFolderImporter::matches(stretch, MarkdownFolderImporter::wikiLinkPattern()))
                    if (names.contains(m[1].trimmed().section('/', -1).toLower()))
                        stayed << m[0];
                return stretch;
            });
            auto links = link.globalMatch(doc.body);
            while (links.hasNext()) {
                // A page link must lead to a page of this import, so an id left over from the
                // source would fail.
                QVERIFY(ids.contains(links.next().captured(1)));
                ++pageLinks;
            }
        }
        QVERIFY2(stayed.isEmpty(), qPrintable(stayed.join(", ")));
        // Without this, the checks above would also pass for an import that made no links at all.
        QVERIFY(pageLinks > 0);
        // Every copied file is counted once and every link to one reaches it.
        int copiedFiles = 0;
        QDirIterator copies(report.notebookPath, QDir::Files, QDirIterator::Subdirectories);
        while (copies.hasNext())
            copiedFiles += copies.next().contains(QStringLiteral(".assets/")) ? 1 : 0;
        QCOMPARE(report.attachments, copiedFiles);
        QVERIFY(report.attachments > 0);
        const QRegularExpression assetLink(QStringLiteral("\\]\\(([^)]+\\.assets/[^)]+)\\)"));
        for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
            auto links = assetLink.globalMatch(it.value().body);
            while (links.hasNext()) {
                // The link is relative to the folder of its page and percent-encoded, so it is
                // decoded and joined to that folder before looking on disk.
                const QString target = QFileInfo(report.notebookPath + u'/' + it.key()).path() + u'/' +
                                       *NoteImporter::percentDecoded(links.next().captured(1));
                QVERIFY2(QFileInfo(target).isFile(), qPrintable(target));
            }
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT lives
// in a .cpp file, which is why the generated .moc has to be included after it.
QTEST_GUILESS_MAIN(TestMarkdownFolderImport)
#include "tst_markdownfolderimport.moc"
