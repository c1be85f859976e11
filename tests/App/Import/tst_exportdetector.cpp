#include "App/Import/ExportDetector.h"
#include "Support/LibraryFiles.h"
#include "Support/ZipFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace LibraryFiles;
using ZipFiles::makeZip;

namespace {

using Files = QMap<QString, QByteArray>; // relative path → content; a path ending in "/" is a folder

void lay(const QString &root, const Files &files)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it.key().endsWith('/'))
            QVERIFY(QDir().mkpath(root + '/' + it.key()));
        else
            put(root + '/' + it.key(), it.value());
    }
}

QStringList under(const QString &root, const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << root + '/' + p;
    return out;
}

} // namespace

class TestExportDetector : public QObject {
    Q_OBJECT
private slots:
    void anExportIsRecognisedByItsNamesAndContents_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("tile"); // empty: not recognised
        QTest::addColumn<QStringList>("inputs");

        const QByteArray keepZip = makeZip({{"Takeout/Keep/a.json", "{}"}, {"Takeout/Keep/a.html", "<p>"}});
        const QByteArray notionZip = makeZip({{"Export/Page 0123456789abcdef0123456789abcdef.md", "# P"}});
        const QByteArray blockZip = makeZip({{"ExportBlock-1/Page.md", "# P"}});
        const QByteArray partsZip = makeZip({{"Export-4dccaf41-b1e3-4ddd-9924-0447a1573730-Part-1.zip", blockZip}});
        const QByteArray plainZip = makeZip({{"notes/a.md", "a"}, {"notes/0123456789ABCDEF0123456789ABCDEF.md", "b"}});

        QTest::newRow("nothing chosen") << Files{} << QStringList{} << "" << QStringList{};
        QTest::newRow("one enex, any case") << Files{{"notes.ENEX", "<en-export/>"}} << QStringList{"notes.ENEX"}
                                            << "evernote" << QStringList{"notes.ENEX"};
        QTest::newRow("enex files among others") << Files{{"a.enex", ""}, {"b.pdf", ""}, {"c.enex", ""}}
                                                 << QStringList{"c.enex", "b.pdf", "a.enex"} << "evernote"
                                                 << QStringList{"c.enex", "a.enex"};
        QTest::newRow("Keep takeout") << Files{{"takeout.zip", keepZip}} << QStringList{"takeout.zip"} << "keep"
                                      << QStringList{"takeout.zip"};
        QTest::newRow("Notion's hex ids") << Files{{"x.zip", notionZip}} << QStringList{"x.zip"} << "notion"
                                          << QStringList{"x.zip"};
        QTest::newRow("Notion's export blocks") << Files{{"x.zip", blockZip}} << QStringList{"x.zip"} << "notion"
                                                << QStringList{"x.zip"};
        QTest::newRow("Notion's inner parts") << Files{{"x.zip", partsZip}} << QStringList{"x.zip"} << "notion"
                                              << QStringList{"x.zip"};
        QTest::newRow("a zip of Markdown, capital hex is no id") << Files{{"x.zip", plainZip}} << QStringList{"x.zip"}
                                                                 << "" << QStringList{};
        QTest::newRow("a .zip that is no archive") << Files{{"x.zip", "not a zip"}} << QStringList{"x.zip"} << ""
                                                   << QStringList{};
        QTest::newRow("a vault holding a Keep folder") << Files{{"vault/.obsidian/", ""}, {"vault/Keep/", ""}}
                                                       << QStringList{"vault"} << "obsidian" << QStringList{"vault"};
        QTest::newRow("a takeout folder") << Files{{"Takeout/Keep/a.json", "{}"}} << QStringList{"Takeout"} << "keep"
                                          << QStringList{"Takeout"};
        QTest::newRow("the Keep folder itself") << Files{{"Keep/a.json", "{}"}} << QStringList{"Keep"} << "keep"
                                                << QStringList{"Keep"};
        QTest::newRow("a folder of enex files") << Files{{"ex/b/2.enex", ""}, {"ex/a.enex", ""}, {"ex/n.md", ""}}
                                                << QStringList{"ex"} << "evernote"
                                                << QStringList{"ex/a.enex", "ex/b/2.enex"};
        QTest::newRow("a Bear export") << Files{{"bear/Note.textbundle/text.md", ""}} << QStringList{"bear"} << "bear"
                                       << QStringList{"bear"};
        QTest::newRow("a Bear backup") << Files{{"Notes.BEAR2BK", "zip"}} << QStringList{"Notes.BEAR2BK"} << "bear"
                                       << QStringList{"Notes.BEAR2BK"};
        QTest::newRow("a zipped bundle") << Files{{"Note.textpack", "zip"}} << QStringList{"Note.textpack"} << "bear"
                                         << QStringList{"Note.textpack"};
        QTest::newRow("a folder named like a backup") << Files{{"Old.bear2bk/a.png", ""}} << QStringList{"Old.bear2bk"}
                                                      << "" << QStringList{};
        QTest::newRow("an unzipped Notion export")
            << Files{{"n/Page 0123456789abcdef0123456789abcdef/Sub.md", ""}} << QStringList{"n"} << "notion"
            << QStringList{"n"};
        QTest::newRow("a folder of documents in natural order")
            << Files{{"f/Work.md", ""}, {"f/Notes/work 10.md", ""}, {"f/Notes/work 9.md", ""}, {"f/.hidden/x.md", ""},
                     {"f/.y.md", ""}, {"f/pic.png", ""}, {"f/old.markdown/", ""}}
            << QStringList{"f"} << "files" << QStringList{"f/Notes/work 9.md", "f/Notes/work 10.md", "f/Work.md"};
        QTest::newRow("a folder of pictures") << Files{{"p/a.png", ""}, {"p/b.png", ""}} << QStringList{"p"} << ""
                                              << QStringList{};
        QTest::newRow("a folder inside a hidden folder") << Files{{".stash/f/a.md", ""}} << QStringList{".stash/f"}
                                                         << "" << QStringList{};
        QTest::newRow("documents in the order chosen") << Files{{"b.docx", ""}, {"a.docx", ""}}
                                                       << QStringList{"b.docx", "a.docx"} << "files"
                                                       << QStringList{"b.docx", "a.docx"};
        QTest::newRow("one document") << Files{{"a.PDF", ""}} << QStringList{"a.PDF"} << "files" << QStringList{"a.PDF"};
        QTest::newRow("a document beside an unknown kind") << Files{{"a.docx", ""}, {"b.pages", ""}}
                                                           << QStringList{"a.docx", "b.pages"} << "" << QStringList{};
        QTest::newRow("a folder among several items") << Files{{"a.md", ""}, {"d.md/x.md", ""}}
                                                      << QStringList{"a.md", "d.md"} << "" << QStringList{};
    }
    void anExportIsRecognisedByItsNamesAndContents()
    {
        QFETCH(Files, files);
        QFETCH(QStringList, chosen);
        QFETCH(QString, tile);
        QFETCH(QStringList, inputs);
        QTemporaryDir dir;
        lay(dir.path(), files);
        const auto found = ExportDetector::detectLater(under(dir.path(), chosen)).result();
        if (tile.isEmpty())
            QCOMPARE(found, std::nullopt);
        else
            QCOMPARE(found, (ExportDetector::Found{tile, under(dir.path(), inputs)}));
    }

    void realExportsAreRecognised_data()
    {
        QTest::addColumn<QString>("chosen"); // below the corpora
        QTest::addColumn<QString>("tile");
        QTest::newRow("an Obsidian vault") << "kepano-obsidian" << "obsidian";
        QTest::newRow("a Keep takeout folder") << "obsidian-importer/formats/keep/testing-data" << "keep";
        QTest::newRow("Evernote exports") << "obsidian-importer/tests/evernote" << "evernote";
        QTest::newRow("TextBundles") << "obsidian-importer/tests/textbundle" << "bear";
        QTest::newRow("a Bear backup") << "obsidian-importer/tests/bear/tags.bear2bk" << "bear";
        // Notion's zips hold only inner zips named by a UUID, no page names.
        QTest::newRow("Notion, Markdown & CSV") << "obsidian-importer/tests/notion/Notion.Test.Export.zip" << "notion";
        QTest::newRow("Notion, HTML") << "obsidian-importer/tests/notion/notion-testspace.zip" << "notion";
    }
    void realExportsAreRecognised()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, tile);
        const QString path = QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/import/") + chosen;
        if (!QFileInfo::exists(path))
            QSKIP("the import corpora are not here");
        const auto found = ExportDetector::detect({path});
        QVERIFY(found);
        QCOMPARE(found->tile, tile);
    }

    void aPipeNamedLikeAnArchiveIsNeverOpened()
    {
        QTemporaryDir dir;
        const QString pipe = dir.filePath("export.zip");
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0644) == 0);
        QCOMPARE(ExportDetector::zipNames(pipe), std::nullopt);
        QCOMPARE(ExportDetector::detect({pipe}), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestExportDetector)
#include "tst_exportdetector.moc"
