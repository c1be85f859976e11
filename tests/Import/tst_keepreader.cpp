#include "Import/KeepReader.h"
#include "Support/GuidedRun.h"
#include "Support/LibraryFiles.h"
#include "Support/ZipFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace LibraryFiles;

namespace {

// JSON written with single quotes, which read more easily in a test than escaped double ones.
QByteArray j(const char *text) { return QByteArray(text).replace('\'', '"'); }

// A Takeout folder with its "Keep" folder of notes and attached files.
struct Takeout {
    QTemporaryDir dir;
    QString root = QDir::cleanPath(dir.filePath("Takeout"));
    QString keep = root + "/Keep";
    QString work = QDir::cleanPath(dir.filePath("work"));
    QStringList issues;

    Takeout() { QDir().mkpath(keep); }
    void note(const QString &name, const QByteArray &json) { put(keep + u'/' + name, json); }
    void file(const QString &name, const QByteArray &bytes = "bytes") { put(keep + u'/' + name, bytes); }
    QList<StagedNote> read() { return KeepReader::read({root}, work, issues); }
    StagedNote only(const QByteArray &json)
    {
        note("Note.json", json);
        const QList<StagedNote> notes = read();
        if (notes.size() != 1)
            qWarning() << "notes read:" << notes.size();
        return notes.value(0);
    }
};

} // namespace

class TestKeepReader : public QObject {
    Q_OBJECT
private slots:
    void titlesFallBackToTheFirstLineThenUntitled_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("title");
        const QString eighty = QString(20, 'a') + QString(20, 'b') + QString(20, 'c') + QString(20, 'd');
        QTest::newRow("title trimmed") << j("{'title':' \\n Groceries \\n','textContent':'x'}") << "Groceries";
        QTest::newRow("first 60 of an 80-character first line")
            << ("{\"title\":\"\",\"textContent\":\"" + eighty.toUtf8() + "\\nsecond\"}") << eighty.left(60);
        QTest::newRow("only the first line") << j("{'textContent':'Short\\nLonger second line'}") << "Short";
        QTest::newRow("neither title nor text") << j("{'title':'','listContent':[]}") << "Untitled";
        QTest::newRow("a title of another type is absent") << j("{'title':5,'textContent':'Text'}") << "Text";
        QTest::newRow("an emoji at the cut stays whole")
            << ("{\"textContent\":\"" + QString(59, 'a').toUtf8() + "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD tail\"}")
            << QString(59, 'a') + QString::fromUtf8("\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD");
    }
    void titlesFallBackToTheFirstLineThenUntitled()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, title);
        Takeout t;
        QCOMPARE(t.only(json).title, title);
    }

    void bodiesHoldTextChecklistLinksInOrder_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("body");
        QTest::newRow("a check list alone starts the body")
            << j("{'title':'T','listContent':[{'text':'Milk','isChecked':false},{'text':'*Eggs*','isChecked':true}]}")
            << "- [ ] Milk\n- [x] \\*Eggs\\*";
        QTest::newRow("after text, a blank line")
            << j("{'title':'T','textContent':'Buy:','listContent':[{'text':'Milk'},{'isChecked':'yes'}]}")
            << "Buy:\n\n- [ ] Milk\n- [ ] ";
        QTest::newRow("text keeps its lines")
            << j("{'title':'T','textContent':'One\\nTwo\\n\\n\\nThree'}") << "One\\\nTwo\n\nThree";
        QTest::newRow("links with and without titles")
            << j("{'title':'T','textContent':'See','annotations':[{'url':'https://a.example/x_y','title':'A [site]'},"
                          "{'url':'https://b.example/','title':''},{'url':'https://c.example/'},{'title':'no url'}]}")
            << "See\n\n[A \\[site\\]](https://a.example/x_y)\n\n[](https://b.example/)\n\n[https://c.example/](https://c.example/)";
        QTest::newRow("a list that isn't one is left out")
            << j("{'title':'T','textContent':'x','listContent':'nope','annotations':{'url':'u'}}") << "x";
    }
    void bodiesHoldTextChecklistLinksInOrder()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, body);
        Takeout t;
        QCOMPARE(t.only(json).body, body);
        QVERIFY(t.issues.isEmpty());
    }

    void timestampsAreMicrosecondsSinceTheEpoch_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<QDateTime>>("created");
        QTest::addColumn<std::optional<QDateTime>>("modified");
        const std::optional<QDateTime> none;
        QTest::newRow("both") << j("{'title':'T','createdTimestampUsec':1700000000000000,'userEditedTimestampUsec':1690866269884000}")
                              << std::optional(QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC))
                              << std::optional(QDateTime(QDate(2023, 8, 1), QTime(5, 4, 29, 884), Qt::UTC));
        QTest::newRow("as text or absent: no date") << j("{'title':'T','createdTimestampUsec':'1700000000000000'}")
                                                    << none << none;
        QTest::newRow("far out of range: no date") << j("{'title':'T','createdTimestampUsec':1e300}") << none << none;
    }
    void timestampsAreMicrosecondsSinceTheEpoch()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<QDateTime>, created);
        QFETCH(std::optional<QDateTime>, modified);
        Takeout t;
        const StagedNote note = t.only(json);
        QCOMPARE(note.created, created);
        QCOMPARE(note.modified, modified);
    }

    void labelsAndArchivedBecomeTags()
    {
        Takeout t;
        const StagedNote note = t.only(j("{'title':'T','isArchived':true,'labels':[{'name':'Work'},{'name':3},{'name':'Ideas'}]}"));
        QCOMPARE(note.tags, (QStringList{"Work", "Ideas", "archived"}));
        QCOMPARE(note.folder, QString());
        QCOMPARE(note.key, QString());
        QCOMPARE(note.parentKey, std::nullopt);
    }

    void attachedFilesAreFoundOrReported_data()
    {
        QTest::addColumn<QString>("filePath");
        QTest::addColumn<QString>("mimetype");
        QTest::addColumn<QString>("held");  // the file the export holds, below Takeout/
        QTest::addColumn<QString>("body");  // empty: reported instead
        QTest::newRow("image embedded") << "1.png" << "image/png" << "Keep/1.png" << "![1.png](velt-attach://1.png)";
        QTest::newRow("other files linked") << "rec 1.3gp" << "audio/3gp" << "Keep/rec 1.3gp" << "[rec 1.3gp](velt-attach://rec%201.3gp)";
        QTest::newRow("listed jpg, held jpeg") << "p.jpg" << "image/jpeg" << "Keep/p.jpeg" << "![p.jpg](velt-attach://p.jpg)";
        QTest::newRow("listed JPEG, held jpg") << "p.JPEG" << "image/jpeg" << "Keep/p.jpg" << "![p.JPEG](velt-attach://p.JPEG)";
        QTest::newRow("png isn't swapped") << "p.png" << "image/png" << "Keep/p.PNG" << "";
        QTest::newRow("missing") << "gone.png" << "image/png" << "" << "";
        QTest::newRow("climbing out of the export") << "../../secret.png" << "image/png" << "../secret.png" << "";
        QTest::newRow("a folder is no file") << "dir.png" << "image/png" << "Keep/dir.png/inner" << "";
    }
    void attachedFilesAreFoundOrReported()
    {
        QFETCH(QString, filePath);
        QFETCH(QString, mimetype);
        QFETCH(QString, held);
        QFETCH(QString, body);
        Takeout t;
        if (!held.isEmpty())
            put(t.root + u'/' + held, "bytes");
        QJsonObject attachment{{"filePath", filePath}, {"mimetype", mimetype}};
        const QJsonObject json{{"title", "Pic"}, {"attachments", QJsonArray{attachment, QJsonObject{{"mimetype", "x"}}}}};
        const StagedNote note = t.only(QJsonDocument(json).toJson());
        if (body.isEmpty()) {
            QCOMPARE(note.body, QString());
            QVERIFY(note.attachments.isEmpty());
            QCOMPARE(t.issues, QStringList{"Pic: \u201C" + filePath + "\u201D wasn't in the export"});
            return;
        }
        QCOMPARE(note.body, body);
        QCOMPARE(note.attachments.size(), 1);
        QCOMPARE(note.attachments[0].name, filePath);
        QCOMPARE(contentOf(note.attachments[0].dataFile), QByteArray("bytes"));
        QVERIFY(t.issues.isEmpty());
    }

    void twoAttachmentsOfOneNameStayApart()
    {
        Takeout t;
        t.file("a/x.png", "one");
        t.file("b/x.png", "two");
        const StagedNote note = t.only(j("{'title':'T','attachments':[{'filePath':'a/x.png','mimetype':'image/png'},"
                                       "{'filePath':'b/x.png','mimetype':'image/png'}]}"));
        QCOMPARE(note.attachments.size(), 2);
        QCOMPARE(note.attachments[0].name, QStringLiteral("a-x.png"));
        QCOMPARE(note.attachments[1].name, QStringLiteral("b-x.png"));
        QCOMPARE(contentOf(note.attachments[1].dataFile), QByteArray("two"));
    }

    void trashedNotesAreCountedOnce_data()
    {
        QTest::addColumn<int>("trashed");
        QTest::addColumn<QStringList>("issues");
        QTest::newRow("none") << 0 << QStringList{};
        QTest::newRow("one") << 1 << QStringList{"1 note in Keep's trash weren't imported"};
        QTest::newRow("two") << 2 << QStringList{"2 notes in Keep's trash weren't imported"};
    }
    void trashedNotesAreCountedOnce()
    {
        QFETCH(int, trashed);
        QFETCH(QStringList, issues);
        Takeout t;
        t.note("Kept.json", j("{'title':'Kept','isTrashed':false}"));
        for (int i = 0; i < trashed; ++i)
            t.note(QString("Gone %1.json").arg(i), j("{'title':'Gone','isTrashed':true}"));
        const QList<StagedNote> notes = t.read();
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].title, QStringLiteral("Kept"));
        QCOMPARE(t.issues, issues);
    }

    void filesThatArentNotesArePassedOverSilently()
    {
        Takeout t;
        t.note("Labels.json", j("[{'name':'Work'}]"));
        t.note("Broken.json", j("{'title':'Half"));
        t.note("Settings.json", j("{'color':'RED','isTrashed':true}"));
        t.note("Binary.json", QByteArray("\xFF\xFE\x00\x01", 4));
        t.file("Labels.txt", "Work\n");
        t.note("Real.json", j("{'textContent':5}"));
        const QList<StagedNote> notes = t.read();
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].title, QStringLiteral("Untitled"));
        QCOMPARE(notes[0].body, QString());
        QVERIFY(t.issues.isEmpty());
    }

    void onlyTheFirstInputIsReadAndNoneIsAnError()
    {
        Takeout t;
        t.note("A.json", j("{'title':'A'}"));
        QTemporaryDir other;
        put(other.filePath("B.json"), j("{'title':'B'}"));
        const QList<StagedNote> notes = KeepReader::read({t.root, other.path()}, t.work, t.issues);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].title, QStringLiteral("A"));
        try {
            KeepReader::read({}, t.work, t.issues);
            QFAIL("read nothing");
        } catch (const NoteImporter::ImportError &error) {
            QCOMPARE(error.kind(), NoteImporter::ImportError::Kind::nothingChosen);
        }
    }

    void aZippedTakeoutIsReadAndAZipBombStopsAtTheBounds()
    {
        Takeout t;
        const QByteArray json = j("{'title':'Zipped','attachments':[{'filePath':'p.jpg','mimetype':'image/jpeg'}]}");
        put(t.dir.filePath("takeout.zip"), ZipFiles::makeZip({{"Takeout/Keep/Zipped.json", json}, {"Takeout/Keep/p.jpeg", "JPEG"}}));
        const QList<StagedNote> notes = KeepReader::read({t.dir.filePath("takeout.zip")}, t.work, t.issues);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(contentOf(notes[0].attachments.value(0).dataFile), QByteArray("JPEG"));
        QVERIFY(notes[0].attachments[0].dataFile.startsWith(t.work + "/"));

        // Zeros pack a thousandfold: far past the bounds of the reader.
        put(t.dir.filePath("bomb.zip"), ZipFiles::makeZip({{"Takeout/Keep/A.json", j("{'title':'A'}")},
                                                           {"Takeout/Keep/zeros.bin", QByteArray(2 << 20, '\0')}}));
        const QString work = t.dir.filePath("bombwork");
        NoteImporter::ZipLimits limits;
        limits.bytes = 1 << 20;
        try {
            KeepReader::readWithin({t.dir.filePath("bomb.zip")}, work, t.issues, limits);
            QFAIL("unpacked the bomb");
        } catch (const NoteImporter::ImportError &error) {
            QCOMPARE(error.sentence(),
                     QStringLiteral("\u201Cbomb.zip\u201D unpacks to far more than it holds, so Velt stopped reading it."));
        }
        QCOMPARE(entries(work), QStringList{});
    }

    // A Takeout of 19 notes: one in the trash, the rest with PNG drawings (one note has two), a photo and a
    // voice recording, six attached files in all, every one held by the export; "Labels.txt" and the HTML
    // copies aren't read. The one line: the trashed note.
    void aRealTakeoutImportsWhole()
    {
        const QString takeout =
            QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/import/obsidian-importer/formats/keep/testing-data/Takeout");
        if (!QFileInfo::exists(takeout + "/Keep/Labels.txt"))
            QSKIP("the shared corpora are absent");
        GuidedRun run;
        const ImportOutcome outcome = run.run(ImportSource::keep, {takeout});
        QCOMPARE(outcome.pages, 18);
        QCOMPARE(outcome.attachments, 6);
        QCOMPARE(outcome.notConverted, QStringList{"1 note in Keep's trash weren't imported"});
    }
};

QTEST_GUILESS_MAIN(TestKeepReader)
#include "tst_keepreader.moc"
