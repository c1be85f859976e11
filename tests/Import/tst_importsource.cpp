#include "Import/ImportSource.h"
#include "Import/NoteImporter.h"

#include <QtTest>

class TestImportSource : public QObject {
    Q_OBJECT
private slots:
    void sourcesByRawValue()
    {
        for (ImportSource source : ImportSources::all())
            QCOMPARE(ImportSources::fromRaw(ImportSources::rawValue(source)), source);
        QVERIFY(!ImportSources::fromRaw(u"applenotes"));
        QCOMPARE(ImportSources::displayName(ImportSource::keep), QStringLiteral("Google Keep"));
        QVERIFY(ImportSources::allowsMultiple(ImportSource::evernote) && ImportSources::allowsMultiple(ImportSource::files));
        QVERIFY(!ImportSources::allowsMultiple(ImportSource::notion));
        // No Notes app here: Apple Notes arrive as a Markdown export in a folder.
        QVERIFY(ImportSources::picksFolders(ImportSource::appleNotes));
        QVERIFY(ImportSources::how(ImportSource::appleNotes).startsWith("In Notes, select the notes"));
    }

    void summaryCountsAndListsWhatDidNotComeAcross_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("attachments");
        QTest::addColumn<QStringList>("notConverted");
        QTest::addColumn<QString>("summary");
        QTest::newRow("one page") << 1 << 0 << QStringList{}
                                  << "Imported 1 page and 0 attachments from Google Keep into \u201CKeep\u201D.";
        QTest::newRow("four listed") << 2 << 1 << QStringList{"a", "b", "c", "d"}
                                     << "Imported 2 pages and 1 attachment from Google Keep into \u201CKeep\u201D. 4 things "
                                        "couldn't be converted: a; b; c; d";
        QTest::newRow("five, four listed") << 2 << 2 << QStringList{"a", "b", "c", "d", "e"}
                                           << "Imported 2 pages and 2 attachments from Google Keep into \u201CKeep\u201D. 5 "
                                              "things couldn't be converted: a; b; c; d\u2026";
        QTest::newRow("one thing") << 0 << 0 << QStringList{"a"}
                                   << "Imported 0 pages and 0 attachments from Google Keep into \u201CKeep\u201D. 1 thing "
                                      "couldn't be converted: a";
    }
    void summaryCountsAndListsWhatDidNotComeAcross()
    {
        QFETCH(int, pages);
        QFETCH(int, attachments);
        QFETCH(QStringList, notConverted);
        QFETCH(QString, summary);
        const ImportOutcome outcome{ImportSource::keep, "id", "Keep", pages, attachments, notConverted};
        QCOMPARE(outcome.summary(), summary);
    }

    void reportHasItsHeadingAndList()
    {
        const QDateTime now(QDate(2024, 5, 1), QTime(10, 22, 33), Qt::UTC);
        ImportOutcome outcome{ImportSource::bear, "id", "From Bear", 1, 0, {}};
        QCOMPARE(outcome.reportMarkdown(now),
                 QStringLiteral("# Bear import \u2014 2024-05-01T10:22\n\nImported 1 page and 0 attachments from Bear into "
                                "\u201CFrom Bear\u201D.\n"));
        outcome.notConverted = {"x", "y"};
        QVERIFY(outcome.reportMarkdown(now).endsWith("\n\n## Not converted\n\n- x\n- y\n"));
    }

    void errorsSayWhatHappened()
    {
        QCOMPARE(NoteImporter::ImportError::empty("Notion", {}).sentence(),
                 QStringLiteral("No notes were found to import from Notion."));
        QCOMPARE(NoteImporter::ImportError::empty("Notion", {"a.", "b.", "c.", "d.", "e."}).sentence(),
                 QStringLiteral("No notes were found to import from Notion. a. b. c."));
        QCOMPARE(NoteImporter::ImportError::nothingChosen().sentence(), QStringLiteral("Nothing was chosen to import."));
    }
};

QTEST_GUILESS_MAIN(TestImportSource)
#include "tst_importsource.moc"
