#include "Import/AppleNotesReader.h"
#include "Import/GuidedImport.h"
#include "Platform/Clock.h"
#include "Support/LibraryFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace LibraryFiles;

namespace {

const QString kPictureData = QStringLiteral(
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

// The Notes app as a test sees it: its folders come as the JSON a source would hand over, or it fails.
class FakeNotes : public AppleNotesSource {
public:
    explicit FakeNotes(QList<AppleNotesFolder> folders) : m_json(AppleNotesFolder::listToJson(folders)) {}
    QList<AppleNotesFolder> folders() override
    {
        ++calls;
        if (failure)
            throw *failure;
        return AppleNotesFolder::listFromJson(m_json);
    }
    int calls = 0;
    std::optional<NoteImporter::ImportError> failure;

private:
    QByteArray m_json;
};

AppleNote note(const QString &name, const QString &html, const QStringList &attachments = {})
{
    return AppleNote{name, html, std::nullopt, std::nullopt, attachments};
}

struct Read {
    QList<StagedNote> notes;
    QStringList issues;
};

Read readNotes(const QList<AppleNotesFolder> &folders)
{
    FakeNotes source(folders);
    Read read;
    read.notes = AppleNotesReader::read(source, read.issues);
    return read;
}

} // namespace

class TestAppleNotesReader : public QObject {
    Q_OBJECT
private slots:
    void aFirstLineThatRepeatsTheNameIsDropped_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("body");
        QTest::newRow("heading") << "# Groceries\n\nMilk\n" << "Groceries" << "Milk";
        QTest::newRow("bold") << "**Groceries**\n\n\nMilk\n\n" << "Groceries" << "Milk";
        QTest::newRow("plain, blanks around the name") << " Groceries \nMilk" << "\tGroceries " << "Milk";
        QTest::newRow("closing hashes") << "## Groceries ##\nMilk" << "Groceries" << "Milk";
        QTest::newRow("nothing but the name") << "# Groceries\n" << "Groceries" << "";
        QTest::newRow("another first line stays, untrimmed") << "# Shopping\n\nMilk\n" << "Groceries"
                                                             << "# Shopping\n\nMilk\n";
        QTest::newRow("letter case counts") << "# groceries\nMilk\n" << "Groceries" << "# groceries\nMilk\n";
        QTest::newRow("the name further down") << "\n# Groceries\nMilk" << "Groceries" << "\n# Groceries\nMilk";
    }
    void aFirstLineThatRepeatsTheNameIsDropped()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, name);
        QFETCH(QString, body);
        QCOMPARE(AppleNotesReader::withoutNameLine(markdown, name), body);
    }

    void theNameHeadingOfTheHTMLIsNotRepeated()
    {
        const Read read = readNotes({{"Notes", {note("Groceries", "<div><h1>Groceries</h1></div><div>Milk</div>")}}});
        QCOMPARE(read.notes.size(), 1);
        QCOMPARE(read.notes[0].title, QStringLiteral("Groceries"));
        QCOMPARE(read.notes[0].body, QStringLiteral("Milk"));
    }

    void attachmentsOnlyTheAppCanSaveAreCounted_data()
    {
        QTest::addColumn<int>("named");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QStringList>("issues");
        QTest::newRow("two lost") << 3 << 1
                                  << QStringList{"Trip: 2 attachments (like PDFs or scans) can only be saved from the Notes app"};
        QTest::newRow("one lost") << 2 << 1
                                  << QStringList{"Trip: 1 attachment (like PDFs or scans) can only be saved from the Notes app"};
        QTest::newRow("all held in the page") << 2 << 2 << QStringList{};
        QTest::newRow("none") << 0 << 0 << QStringList{};
    }
    void attachmentsOnlyTheAppCanSaveAreCounted()
    {
        QFETCH(int, named);
        QFETCH(int, pictures);
        QFETCH(QStringList, issues);
        QString html = "<div>Day one</div>";
        for (int i = 0; i < pictures; ++i)
            html += "<div><img src=\"" + kPictureData + "\"></div>";
        QStringList names;
        for (int i = 0; i < named; ++i)
            names << QStringLiteral("scan %1.pdf").arg(i);
        const Read read = readNotes({{"Travel", {note("Trip", html, names)}}});
        QCOMPARE(read.notes.size(), 1);
        QCOMPARE(read.notes[0].attachments.size(), pictures);
        for (const StagedNote::Attachment &attachment : read.notes[0].attachments)
            QVERIFY2(read.notes[0].body.contains("velt-attach://" + attachment.name), qPrintable(read.notes[0].body));
        QCOMPARE(read.issues, issues);
    }

    void recentlyDeletedNotesAreLeftOut_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("notes");
        QTest::addColumn<int>("staged");
        QTest::addColumn<QStringList>("issues");
        QTest::newRow("one") << "Recently Deleted" << 1 << 0 << QStringList{"1 recently deleted note weren't imported"};
        QTest::newRow("two") << "Recently Deleted" << 2 << 0 << QStringList{"2 recently deleted notes weren't imported"};
        QTest::newRow("empty") << "Recently Deleted" << 0 << 0 << QStringList{};
        QTest::newRow("another letter case is a folder") << "Recently deleted" << 2 << 2 << QStringList{};
    }
    void recentlyDeletedNotesAreLeftOut()
    {
        QFETCH(QString, folder);
        QFETCH(int, notes);
        QFETCH(int, staged);
        QFETCH(QStringList, issues);
        AppleNotesFolder bin{folder, {}};
        for (int i = 0; i < notes; ++i)
            bin.notes << note(QStringLiteral("Old %1").arg(i), "<div>gone</div>");
        const Read read = readNotes({bin});
        QCOMPARE(read.notes.size(), staged);
        QCOMPARE(read.issues, issues);
    }

    void notesKeepTheirFolderDatesAndOrder()
    {
        const QDateTime created(QDate(2023, 3, 1), QTime(9, 30), Qt::UTC);
        const QDateTime modified(QDate(2024, 1, 2), QTime(18, 5), Qt::UTC);
        AppleNote dated = note("Dated", "<div>one</div>");
        dated.created = created;
        dated.modified = modified;
        const Read read = readNotes({{"Work", {dated, note("Undated", "<div>two</div>")}},
                                     {"Home", {note("Third", "<div>three</div>")}}});
        QCOMPARE(read.notes.size(), 3);
        QCOMPARE(read.notes[0].title, QStringLiteral("Dated"));
        QCOMPARE(read.notes[0].folder, QStringLiteral("Work"));
        QCOMPARE(read.notes[0].created.value_or(QDateTime()), created);
        QCOMPARE(read.notes[0].modified.value_or(QDateTime()), modified);
        QCOMPARE(read.notes[1].title, QStringLiteral("Undated"));
        QVERIFY(!read.notes[1].created && !read.notes[1].modified);
        QCOMPARE(read.notes[2].folder, QStringLiteral("Home"));
        for (const StagedNote &staged : read.notes)
            QVERIFY(staged.tags.isEmpty() && staged.key.isEmpty() && !staged.parentKey);
        QVERIFY(read.issues.isEmpty());
    }

    void onlyTickedFoldersAreReadEvenWhenNamesRepeat()
    {
        auto source = std::make_shared<FakeNotes>(QList<AppleNotesFolder>{
            {"Ideas", {note("A", "<div>a</div>")}}, {"Other", {note("B", "<div>b</div>")}}, {"Ideas", {note("C", "<div>c</div>")}}});
        ChosenAppleNotes chosen(source, {"Ideas"});
        QStringList issues;
        const QList<StagedNote> notes = AppleNotesReader::read(chosen, issues);
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes[0].title + notes[1].title, QStringLiteral("AC"));
        QCOMPARE(notes[0].folder, notes[1].folder);
        QCOMPARE(source->calls, 1);
    }

    void aFailingSourcePassesItsErrorAndAddsNothing()
    {
        FakeNotes source({{"Notes", {note("A", "<div>a</div>")}}});
        source.failure = NoteImporter::ImportError::unreadable("Apple Notes couldn't be read: unknown error.");
        QStringList issues{"from before"};
        try {
            AppleNotesReader::read(source, issues);
            QFAIL("the failure was swallowed");
        } catch (const NoteImporter::ImportError &error) {
            QCOMPARE(error.sentence(), QStringLiteral("Apple Notes couldn't be read: unknown error."));
        }
        QCOMPARE(issues, QStringList{"from before"});
    }

    void foldersTravelAsJSON()
    {
        AppleNote full = note("Full", "<b>x</b>", {"a.pdf", "b.jpg"});
        full.created = QDateTime(QDate(2022, 5, 6), QTime(7, 8, 9), Qt::UTC);
        const QList<AppleNotesFolder> folders{{"One", {full, note("Bare", "")}}, {"Empty", {}}};
        const QByteArray json = AppleNotesFolder::listToJson(folders);
        QVERIFY2(!json.contains("\"modified\""), json.constData()); // an absent date is left out
        QCOMPARE(AppleNotesFolder::listFromJson(json), folders);
    }

    void damagedJSONIsOneSentence_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not JSON") << QByteArray("[{\"name\":");
        QTest::newRow("no list") << QByteArray("{\"name\":\"x\",\"notes\":[]}");
        QTest::newRow("a note without html") << QByteArray(R"([{"name":"x","notes":[{"name":"n","attachments":[]}]}])");
        QTest::newRow("a folder without notes") << QByteArray(R"([{"name":"x"}])");
        QTest::newRow("a date that isn't one") << QByteArray(
            R"([{"name":"x","notes":[{"name":"n","html":"","attachments":[],"created":"May 6"}]}])");
    }
    void damagedJSONIsOneSentence()
    {
        QFETCH(QByteArray, json);
        try {
            AppleNotesFolder::listFromJson(json);
            QFAIL("damaged JSON was read");
        } catch (const NoteImporter::ImportError &error) {
            QCOMPARE(error.kind(), NoteImporter::ImportError::Kind::unreadable);
            QCOMPARE(error.sentence(), QStringLiteral("Apple Notes couldn't be read: the list of notes was damaged."));
        }
    }

    // What this platform's tile takes: the folder of Markdown files that Notes on a Mac exports, each note a
    // file with its pictures in a folder beside it.
    void theMarkdownExportOfNotesImportsAsANotebook()
    {
        QTemporaryDir dir;
        const QString exported = dir.filePath("Notes export");
        put(exported + "/Groceries.md", "# Groceries\n\n- [ ] Milk\n- [x] Bread\n");
        put(exported + "/Trip to Lisbon.md", "# Trip to Lisbon\n\nThe map:\n\n![](Attachments/map.png)\n");
        put(exported + "/Attachments/map.png", QByteArray::fromBase64(kPictureData.section(',', 1).toLatin1()));
        put(exported + "/Recipes/Soup.md", "Carrots #kitchen/soups");
        const QString root = QDir::cleanPath(dir.filePath("Library"));
        QDir().mkpath(root + "/.velt");
        QDir().mkpath(dir.filePath("tmp"));
        ManualClock clock(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        GuidedImport job(ImportSource::appleNotes, {exported}, GuidedImport::builtInReaders(), std::nullopt,
                         dir.filePath("tmp"));
        const ImportOutcome outcome = job.run({root, &clock, dir.filePath("Trash")}, std::nullopt, {});
        QCOMPARE(outcome.notebookTitle, QStringLiteral("From Apple Notes"));
        QCOMPARE(outcome.pages, 3);
        QCOMPARE(outcome.attachments, 1);
        QCOMPARE(outcome.notConverted, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestAppleNotesReader)
#include "tst_applenotesreader.moc"
