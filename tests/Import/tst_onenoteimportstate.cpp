#include "Import/OneNoteImportState.h"

#include <QtTest>

namespace {

QDateTime at(int hour, int minute = 0, int second = 0, int ms = 0)
{
    return QDateTime(QDate(2025, 3, 1), QTime(hour, minute, second, ms), QTimeZone::utc());
}

const QByteArray kFile = "{\n"
                         "  \"groups\" : {\"g\" : \"G1\"},\n"
                         "  \"lastRunStarted\" : \"2025-03-01T09:15:07Z\",\n"
                         "  \"notebooks\" : {\"n\" : \"N1\"},\n"
                         "  \"pages\" : {\"p\" : {\"localID\" : \"L\", \"localModifiedAtImport\" : \"2025-03-01T08:00:00Z\", "
                         "\"remoteModified\" : \"2025-03-01T08:00:00Z\"}},\n"
                         "  \"runInProgress\" : true,\n"
                         "  \"sections\" : {\"s\" : \"S1\"}\n"
                         "}";

} // namespace

class TestOneNoteImportState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aStateFileIsReadWithEveryRequiredKey()
    {
        const std::optional<OneNoteImportState> state = OneNoteImportState::decode(kFile);
        QVERIFY(state);
        QCOMPARE(state->notebooks.value("n"), QString("N1"));
        QCOMPARE(state->pages.value("p"), (OneNoteImportState::PageRecord{"L", at(8), at(8)}));
        QCOMPARE(state->lastRunStarted, at(9, 15, 7));
        QVERIFY(!state->lastRunFinished);
        QVERIFY(state->runInProgress);
    }

    void oneBadValueDiscardsTheWholeFile_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("record without its import time") << QByteArray("\"localModifiedAtImport\" : \"2025-03-01T08:00:00Z\", ") << QByteArray();
        QTest::newRow("a fraction of a second") << QByteArray("09:15:07Z") << QByteArray("09:15:07.5Z");
        QTest::newRow("a number for a string") << QByteArray("\"N1\"") << QByteArray("7");
        QTest::newRow("no sections") << QByteArray(",\n  \"sections\" : {\"s\" : \"S1\"}") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{\n") << QByteArray("[");
    }
    void oneBadValueDiscardsTheWholeFile()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QByteArray file = kFile;
        QVERIFY(file.contains(from));
        file.replace(from, to);
        QVERIFY(!OneNoteImportState::decode(file));
    }

    void theFileIsWrittenSortedInWholeSecondsAndUnknownKeysGo()
    {
        QByteArray withExtra = kFile;
        withExtra.replace("\"groups\"", "\"future\" : 1, \"groups\"");
        OneNoteImportState state = *OneNoteImportState::decode(withExtra);
        state.pages["q"] = {"M", at(10, 0, 0, 700), at(10, 0, 0, 700)};
        const QByteArray written = JsonEncoder::encode(state.toJson());
        QVERIFY(!written.contains("future"));
        QVERIFY(written.contains("\"2025-03-01T10:00:00Z\""));
        const QList<QByteArray> order = {"\"groups\"", "\"lastRunStarted\"", "\"notebooks\"", "\"pages\"", "\"runInProgress\"", "\"sections\""};
        qsizetype last = -1;
        for (const QByteArray &key : order) {
            QVERIFY(written.indexOf(key) > last);
            last = written.indexOf(key);
        }
        const OneNoteImportState back = *OneNoteImportState::decode(written);
        QCOMPARE(back.pages.value("q").remoteModified, at(10));
        QCOMPARE(back.notebooks, state.notebooks);
    }

    void aReportListsItsCountsAndThenItsIssuesEscaped()
    {
        OneNoteImportReport report;
        report.startedAt = at(9, 15, 7);
        report.cancelled = true;
        report.pagesImported = 3;
        report.issues = {{"Work › Q3 *plan*", "Page could not be downloaded: x"}, {"Work › Q3 *plan*", "Page could not be downloaded: x"}};
        QCOMPARE(report.markdown(), QStringLiteral("# OneNote import report\n\n"
                                                   "Run: 2025-03-01T09:15:07Z (stopped early — run again to resume)\n\n"
                                                   "- Notebooks: 0\n- Sections: 0\n- Pages imported: 3\n- Pages updated: 0\n"
                                                   "- Pages unchanged since last run: 0\n"
                                                   "- Pages edited in both places (kept both): 0\n- Images and files: 0\n\n"
                                                   "## Not converted cleanly\n\n"
                                                   "- **Work › Q3 \\*plan\\*** — Page could not be downloaded: x\n"
                                                   "- **Work › Q3 \\*plan\\*** — Page could not be downloaded: x\n"));
    }

    void aCleanReportSaysSo()
    {
        OneNoteImportReport report;
        report.startedAt = at(9);
        QVERIFY(report.markdown().endsWith(QStringLiteral("- Images and files: 0\n\nEverything converted cleanly.\n")));
        QVERIFY(!report.markdown().contains(QStringLiteral("##")));
    }
};

QTEST_GUILESS_MAIN(TestOneNoteImportState)
#include "tst_onenoteimportstate.moc"
