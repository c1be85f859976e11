#include "Import/NoteImporter.h"
#include "Storage/PageDocument.h"
#include "Support/LibraryFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace LibraryFiles;

namespace {
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

class TestNoteImporter : public QObject {
    Q_OBJECT
private slots:
    void textOfUnknownEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note");
        QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9") << "café" << "";
        QTest::newRow("Windows Latin 1") << QByteArray("caf\xE9 \x80") << "café €"
                                         << "\u201Ca.txt\u201D wasn't UTF-8 text, so it was read as Windows Latin 1. "
                                            "Check its accented letters.";
        QTest::newRow("UTF-16 with a mark") << QByteArray("\xFF\xFEh\0i\0", 6) << "hi"
                                            << "\u201Ca.txt\u201D was UTF-16 text; it was read as that.";
        QTest::newRow("UTF-16 without a mark is not UTF-16") << QByteArray("h\0\xE9\0", 4) << QString::fromLatin1("h\0\xE9\0", 4)
                                                             << "\u201Ca.txt\u201D wasn't UTF-8 text, so it was read as "
                                                                "Windows Latin 1. Check its accented letters.";
    }
    void textOfUnknownEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, note);
        QTemporaryDir dir;
        put(dir.filePath("a.txt"), bytes);
        const auto read = NoteImporter::readText(dir.filePath("a.txt"), 1000);
        QVERIFY(read);
        QCOMPARE(read->text, text);
        QCOMPARE(read->note.value_or(QString()), note);
    }

    void pipesAndLargeFilesAreNeverRead()
    {
        QTemporaryDir dir;
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0644) == 0);
        QVERIFY(!NoteImporter::readText(dir.filePath("pipe"), 1000)); // would wait forever if opened for reading
        put(dir.filePath("big"), QByteArray(11, 'x'));
        QVERIFY(!NoteImporter::readText(dir.filePath("big"), 10));
        QVERIFY(!NoteImporter::readText(dir.filePath("missing"), 10));
    }

    void aFileBornAfterItsLastChangeWasCreatedThen()
    {
        // As a file unpacked from a zip: changed long ago, born just now.
        QTemporaryDir dir;
        put(dir.filePath("old.md"), "x");
        const QDateTime then(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
        QFile file(dir.filePath("old.md"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(then, QFileDevice::FileModificationTime));
        file.close();
        const NoteImporter::Dates dates = NoteImporter::fileDates(dir.filePath("old.md"));
        QCOMPARE(dates.modified, std::optional(then));
        QCOMPARE(dates.created, std::optional(then));
    }

    void filesAreListedInTitleOrderWithoutHiddenOnes()
    {
        QTemporaryDir dir;
        for (const char *name : {"work 10.md", "work 9.md", "Alpha.MD", ".hidden.md", ".folder/in.md", "sub/x.md", "no.txt"})
            put(dir.filePath(name), "x");
        const QString root = QDir::cleanPath(dir.path());
        QCOMPARE(NoteImporter::files(root, {"md"}),
                 (QStringList{root + "/Alpha.MD", root + "/sub/x.md", root + "/work 9.md", root + "/work 10.md"}));
        QVERIFY(NoteImporter::files(root + "/missing", {"md"}).isEmpty());
    }

    void percentDecodingFailsOnBadInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::addColumn<bool>("fails");
        QTest::newRow("space") << "a%20b" << "a b" << false;
        QTest::newRow("UTF-8") << "caf%C3%A9" << "café" << false;
        QTest::newRow("bad escape") << "100%" << "" << true;
        QTest::newRow("not hex") << "%zz" << "" << true;
        QTest::newRow("not UTF-8") << "%E9" << "" << true;
    }
    void percentDecodingFailsOnBadInput()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QFETCH(bool, fails);
        const auto result = NoteImporter::percentDecoded(text);
        QCOMPARE(!result, fails);
        if (result)
            QCOMPARE(*result, decoded);
    }

    void attachmentNamesAreFreeAndSafe_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("name");
        QTest::newRow("free") << "image.png" << QStringList{} << "image.png";
        QTest::newRow("taken in another case") << "image.png" << QStringList{"Image.PNG"} << "image 2.png";
        QTest::newRow("no extension") << "README" << QStringList{"readme", "README 2"} << "README 3";
        QTest::newRow("folders and dots") << "../../etc/passwd" << QStringList{} << "-..-etc-passwd";
        QTest::newRow("nothing left") << " .. " << QStringList{} << "attachment";
        QTest::newRow("colon") << "a:b.txt" << QStringList{} << "a-b.txt";
    }
    void attachmentNamesAreFreeAndSafe()
    {
        QFETCH(QString, wanted);
        QFETCH(QStringList, taken);
        QFETCH(QString, name);
        QList<StagedNote::Attachment> attachments;
        for (const QString &t : taken)
            attachments << StagedNote::Attachment{t, {}, {}};
        QCOMPARE(NoteImporter::attachmentName(wanted, attachments), name);
    }

    void textHelpers()
    {
        using Split = NoteImporter::TitleSplit;
        QCOMPARE(NoteImporter::splitTitle("\n  \n# Title \n\nBody\n"), (Split{QStringLiteral("Title"), "Body"}));
        QCOMPARE(NoteImporter::splitTitle("Intro\n# Title"), (Split{std::nullopt, "Intro\n# Title"}));
        QCOMPARE(NoteImporter::splitTitle("#Tag"), (Split{std::nullopt, "#Tag"}));
        QCOMPARE(NoteImporter::markdownFromText("\r\na\r\nb\n\n\nc *d*"), QStringLiteral("a\\\nb\n\nc \\*d\\*"));
        QCOMPARE(NoteImporter::decodeDataURI("data:text/plain,a%20b"), QByteArray("a b"));
        QCOMPARE(NoteImporter::decodeDataURI("data:image/png;base64,aGk=\n"), QByteArray("hi"));
        QVERIFY(!NoteImporter::decodeDataURI("text:a,b"));
        QVERIFY(!NoteImporter::decodeDataURI("data:nocomma"));
        QVERIFY(!NoteImporter::decodeDataURI("data:text/plain,%E9"));
    }

    void plainTextThatReadsAsAListStaysThatList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("markdown");
        QTest::newRow("bullets") << "- milk\n- eggs" << "- milk\n- eggs";
        QTest::newRow("stars, pluses and numbers")
            << "* milk\n+ eggs\n\n1. flour\n2) sugar *fine*" << "* milk\n+ eggs\n\n1. flour\n2) sugar \\*fine\\*";
        QTest::newRow("after a line of text") << "Shopping:\n- milk\n  - skimmed" << "Shopping:\n\n- milk\n  - skimmed";
        QTest::newRow("a line after an item keeps its break") << "- milk\nfrom the farm\nnext" << "- milk\\\nfrom the farm\\\nnext";
        QTest::newRow("to-dos") << "- [ ] milk\n- [x] eggs [big]" << "- [ ] milk\n- [x] eggs \\[big\\]";
        QTest::newRow("not items") << "-5 degrees\n1.5 litres\n* * *" << "-5 degrees\\\n1.5 litres\\\n\\* \\* \\*";
    }
    void plainTextThatReadsAsAListStaysThatList()
    {
        QFETCH(QString, text);
        QFETCH(QString, markdown);
        QCOMPARE(NoteImporter::markdownFromText(text), markdown);
    }

    void htmlPicturesAndFilesBecomeTheNotesAttachments_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("issues");
        QTest::newRow("a data URI") << "<p><img src=\"data:image/jpeg;base64,aGk=\" alt=\"A\"/></p>"
                                    << "![A](velt-attach://image-1.jpg)\n" << QStringList{"image-1.jpg"} << QStringList{};
        QTest::newRow("a file the resolver holds")
            << "<p><object data=\"https://x.invalid/known\" data-attachment=\"plan.pdf\" type=\"application/pdf\"></object></p>"
            << "[plan 2.pdf](velt-attach://plan%202.pdf)\n" << QStringList{"plan 2.pdf"} << QStringList{};
        QTest::newRow("nothing found keeps the reference")
            << "<p><img src=\"https://x.invalid/gone.png\"/><object data=\"https://x.invalid/lost\"></object></p>"
            << "![](https://x.invalid/gone.png)[attachment](https://x.invalid/lost)\n" << QStringList{}
            << QStringList{"Trip: an image couldn't be brought over", "Trip: an attachment couldn't be brought over"};
        // The one found after a lost one still gets its own bytes and the first free name.
        QTest::newRow("a lost picture before a found one")
            << "<p><img src=\"https://x.invalid/gone%20now.png\" alt=\"G\"/><img src=\"data:image/jpeg;base64,aGk=\"/></p>"
            << "![G](https://x.invalid/gone%20now.png)![](velt-attach://image-1.jpg)\n" << QStringList{"image-1.jpg"}
            << QStringList{"Trip: an image couldn't be brought over"};
    }
    void htmlPicturesAndFilesBecomeTheNotesAttachments()
    {
        QFETCH(QString, html);
        QFETCH(QString, markdown);
        QFETCH(QStringList, names);
        QFETCH(QStringList, issues);
        QTemporaryDir dir;
        put(dir.filePath("spilled"), "PDF");
        // An attachment the reader added before the page: a picture or file of the page never takes its name.
        QList<StagedNote::Attachment> attachments{{"Plan.PDF", {}, "old"}};
        QStringList found;
        const NoteImporter::HTMLMarkdown out = NoteImporter::markdownFromHTML(
            html.toUtf8(), "Trip", attachments, found, [&](const QString &reference) -> std::optional<NoteImporter::Resolved> {
                if (reference == u"https://x.invalid/known")
                    return NoteImporter::Resolved{{}, dir.filePath("spilled")};
                return std::nullopt;
            });
        QCOMPARE(out.markdown, markdown);
        QCOMPARE(found, issues);
        QCOMPARE(attachments.takeFirst().data, QByteArray("old"));
        QStringList added;
        for (const StagedNote::Attachment &a : attachments) {
            added << a.name;
            QCOMPARE(a.dataFile.isEmpty() ? a.data : contentOf(a.dataFile), a.dataFile.isEmpty() ? QByteArray("hi") : "PDF");
        }
        QCOMPARE(added, names);
    }

    void relativeLinksBecomeAttachmentsOrPageLinks()
    {
        QTemporaryDir dir;
        const QString root = QDir::cleanPath(dir.filePath("export"));
        put(root + "/note/a/img.png", "A");
        put(root + "/note/b/img.png", "B");
        put(root + "/note/.hidden/key", "K");
        put(dir.filePath("secret.txt"), "S");
        QList<StagedNote::Attachment> attachments;
        QStringList issues;
        const QString out = NoteImporter::collectRelativeLinks(
            "![x](a/img.png) ![y](<b/img.png> \"T\") [s](../../secret.txt) [k](.hidden/key) [p](Other%20Page.md \"t\") "
            "[w](https://e.com) `[c](a/img.png)`",
            root + "/note", root, attachments, issues, "Note", {"md"});
        QCOMPARE(out, QStringLiteral("![x](velt-attach://img.png) ![y](velt-attach://img-2.png \"T\") [s](../../secret.txt) "
                                     "[k](.hidden/key) [p](Other%20Page.md) [w](https://e.com) `[c](a/img.png)`"));
        QCOMPARE(attachments.size(), 2);
        QCOMPARE(attachments[1].name, QStringLiteral("img-2.png"));
        QCOMPARE(contentOf(attachments[1].dataFile), QByteArray("B"));
        QCOMPARE(issues, (QStringList{"Note: \u201C../../secret.txt\u201D wasn't in the export",
                                      "Note: \u201C.hidden/key\u201D wasn't in the export"}));
    }

    void stagingWritesOnePagePerNote()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("staged");
        const QDateTime when(QDate(2024, 5, 1), QTime(10, 22, 33), Qt::UTC);
        QList<StagedNote> notes(6);
        notes[0].title = "Plan";
        notes[0].created = when;
        notes[0].tags = {"#Work", " ##Ideas ", "#", ""};
        notes[0].key = "";
        notes[1].title = "plan";
        notes[1].folder = "Other";
        notes[1].tags = {"#"};
        notes[2].title = "PLAN";
        notes[2].parentKey = "p-42";
        notes[3].title = "";
        notes[4].title = "Trip notes";
        notes[4].key = "p-42";
        notes[4].body = "![map](velt-attach://map.png) [x](velt-attach://../x.txt)";
        notes[4].attachments = {{"map.png", {}, "PNG"}, {"../x.txt", {}, "X"}};
        notes[5].title = "Loose";
        notes[5].body = "velt-attach://x.png\n";
        notes[5].parentKey = "nobody";
        NoteImporter::write(notes, root);

        const auto tree = picture(root);
        QCOMPARE(tree.keys(), (QStringList{"Notes/", "Notes/Loose.md", "Notes/PLAN 3.md", "Notes/Plan.md", "Notes/Untitled.md",
                                           "Notes/_files/", "Notes/_files/p-42/", "Notes/_files/p-42/-x.txt",
                                           "Notes/_files/p-42/map.png", "Notes/p-42.md", "Other/", "Other/plan 2.md"}));
        auto pageAt = [&](const QString &relative) { return PageDocument::parse(QString::fromUtf8(contentOf(root + u'/' + relative))); };
        const PageDocument plan = pageAt("Notes/Plan.md");
        QCOMPARE(plan.meta.raw(u"created"), QStringLiteral("2024-05-01T10:22:33Z"));
        QCOMPARE(plan.meta.raw(u"modified"), QStringLiteral("2024-05-01T10:22:33Z"));
        QCOMPARE(plan.meta.raw(u"tags"), QStringLiteral("[work, ideas]"));
        QCOMPARE(pageAt("Other/plan 2.md").meta.raw(u"tags"), QStringLiteral("[]"));
        QCOMPARE(pageAt("Notes/PLAN 3.md").meta.raw(u"parent_file"), QStringLiteral("p-42"));
        const PageDocument untitled = pageAt("Notes/Untitled.md");
        QCOMPARE(untitled.meta.raw(u"title"), QStringLiteral("Untitled"));
        QVERIFY(!untitled.meta.contains(u"created") && !untitled.meta.contains(u"modified"));
        QCOMPARE(pageAt("Notes/p-42.md").body,
                 QStringLiteral("![map](_files/p-42/map.png) [x](_files/p-42/-x.txt)\n"));
        const PageDocument loose = pageAt("Notes/Loose.md");
        QCOMPARE(loose.body, QStringLiteral("velt-attach://x.png\n"));
        QVERIFY(!loose.meta.contains(u"parent_file"));

        NoteImporter::write({}, dir.filePath("none"));
        QVERIFY(!QFileInfo::exists(dir.filePath("none")));
    }

    void insideTheFolder()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("Library");
        touch(root + "/Work/a.md");
        touch(dir.filePath("LibraryOld/b.md"));
        QVERIFY(QFile::link(root + "/Work", dir.filePath("link-to-work")));
        QVERIFY(QFile::link(dir.filePath("LibraryOld"), root + "/escape"));

        QCOMPARE(NoteImporter::inside(root + "/Work/a.md", root + "/"), QDir::cleanPath(root + "/Work/a.md"));
        QCOMPARE(NoteImporter::inside(dir.filePath("link-to-work/a.md"), root), QDir::cleanPath(root + "/Work/a.md"));
        QVERIFY(!NoteImporter::inside(dir.filePath("LibraryOld/b.md"), root)); // a sibling sharing the prefix
        QVERIFY(!NoteImporter::inside(root + "/escape/b.md", root));           // a link leading out
        QVERIFY(!NoteImporter::inside(root + "/Work/../../LibraryOld/b.md", root));
        QVERIFY(!NoteImporter::inside(root, root));
    }
};

QTEST_GUILESS_MAIN(TestNoteImporter)
#include "tst_noteimporter.moc"
