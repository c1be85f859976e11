/*
 * Checks the JSON form of a recording's manifest: what is written, what is read back and what is
 * refused. Most reading tests start from one valid text and change a single piece of it through
 * edited(), so a result can be traced to that piece. Damage in a required or wrongly typed field
 * makes fromJson() throw, while a null optional key or a foreign chunk file name only reads as
 * absent. The last test checks by its numbers when the live transcript counts as covering a chunk.
 */
#include "Media/RecordingManifest.h"
#include "Platform/JsonFields.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

namespace {

const QString kID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

// Text that isn't an ISO date gives an invalid QDateTime rather than an error, so a typo shows
// only in the comparison that uses it.
QDateTime utc(const char *text) { return QDateTime::fromString(QLatin1String(text), Qt::ISODate).toUTC(); }

// Sets the required fields only. The chunks stay empty and the optional fields unset, which the
// key list in the first test depends on.
RecordingManifest bare()
{
    RecordingManifest manifest;
    manifest.id = kID;
    manifest.pageID = QStringLiteral("PAGE-1");
    manifest.started = utc("2025-03-04T09:15:00Z");
    return manifest;
}

// Text that doesn't parse, or isn't an object, gives an empty object, so a key lookup on it finds
// nothing.
QJsonObject objectOf(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

// A valid manifest's text with `replace` swapped for `with`.
QByteArray edited(const char *replace, const char *with)
{
    // The one chunk has index 2 and runs from 60 to 120 seconds, with its line at 61. Its file
    // name has to match its side and index, or it would read as absent.
    QByteArray json = QByteArrayLiteral(
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","pageID":"P","started":"2025-03-04T09:15:00Z",)"
        R"("chunks":[{"index":2,"offset":60,"duration":60,"mic":"mic-2.m4a",)"
        R"("lines":[{"at":61,"speaker":"you","text":"Hello"}]}]})");
    // Swaps each occurrence, so a search text must be specific enough: the quotes in "id" keep it
    // from matching inside a longer key. A search text that isn't found leaves the manifest valid.
    return json.replace(replace, with);
}

} // namespace

class TestRecordingManifest : public QObject {
    Q_OBJECT
private slots:
    void aManifestWithOnlyItsRequiredFieldsHoldsExactlyTheirKeys()
    {
        const QJsonObject object = objectOf(bare().toJson());
        // QJsonObject gives its keys in sorted order, so this list is alphabetical and not in the
        // order of writing.
        QCOMPARE(object.keys(), (QStringList{"chunks", "id", "pageID", "started"}));
        QVERIFY(object.value("chunks").toArray().isEmpty());
        // The text is compact JSON on a single line.
        QVERIFY(!bare().toJson().contains('\n'));
    }

    // Fills each optional field, so one that toJson() or fromJson() forgets makes the two
    // manifests differ. The file names come from fileName(), since another name would be dropped
    // on reading and break the comparison.
    void everyFieldComesBackAsItWasWritten()
    {
        RecordingManifest manifest = bare();
        RecordedChunk chunk;
        chunk.index = 10;
        chunk.offset = 600.5;
        chunk.duration = 59.75;
        chunk.mic = RecordedChunk::fileName(RecordedChunk::Side::mic, 10);
        chunk.call = RecordedChunk::fileName(RecordedChunk::Side::call, 10);
        chunk.mixed = RecordedChunk::fileName(RecordedChunk::Side::mixed, 10);
        chunk.text = QStringLiteral("You: hi");
        chunk.lines = QVector<SpokenLine>{{601.25, 603.5, SpokenLine::Speaker::you, QStringLiteral("hi")}};
        manifest.chunks = {chunk};
        manifest.stopped = utc("2025-03-04T10:15:07Z");
        // False rather than true, because a writer that treated false as unset would lose it.
        manifest.written = false;
        // A line without an end has to come back without one. The accented letter here and the
        // curly quotes in the title check that text beyond ASCII survives.
        manifest.live = QVector<SpokenLine>{{12.5, std::nullopt, SpokenLine::Speaker::them, QStringLiteral("Ça va ?")}};
        manifest.liveFrom = 2.5;
        manifest.liveThrough = 3000;
        manifest.liveSaved = 600.5;
        manifest.pageTitle = QStringLiteral("Weekly “sync”");
        QCOMPARE(RecordingManifest::fromJson(manifest.toJson()), manifest);
    }

    void aChunkFileNameIsItsSideAndIndexWithoutLeadingZeros()
    {
        QCOMPARE(RecordedChunk::fileName(RecordedChunk::Side::mic, 10), QStringLiteral("mic-10.m4a"));
        QCOMPARE(RecordedChunk::fileName(RecordedChunk::Side::call, 10), QStringLiteral("call-10.m4a"));
        QCOMPARE(RecordedChunk::fileName(RecordedChunk::Side::mixed, 0), QStringLiteral("mixed-0.m4a"));
    }

    void datesAreWrittenInUtcToTheWholeSecond()
    {
        RecordingManifest manifest = bare();
        // 11:15:00.750 at two hours ahead of UTC is 09:15:00.750 in UTC. The milliseconds are cut,
        // giving 09:15:00Z.
        manifest.started = QDateTime(QDate(2025, 3, 4), QTime(11, 15, 0, 750), QTimeZone(2 * 3600));
        QCOMPARE(objectOf(manifest.toJson()).value("started").toString(), QStringLiteral("2025-03-04T09:15:00Z"));
        QCOMPARE(RecordingManifest::fromJson(manifest.toJson()).started, utc("2025-03-04T09:15:00Z"));
    }

    void anOptionalKeyMissingOrNullReadsAsAbsentAndIsLeftOutWhenWritten_data()
    {
        QTest::addColumn<QByteArray>("key");
        for (const char *key : {"stopped", "written", "live", "liveFrom", "liveThrough", "liveSaved", "pageTitle"})
            QTest::newRow(key) << QByteArray(key);
    }
    void anOptionalKeyMissingOrNullReadsAsAbsentAndIsLeftOutWhenWritten()
    {
        QFETCH(QByteArray, key);
        // Swapping the key for itself changes nothing: this is the plain valid manifest, with none
        // of the optional keys.
        const RecordingManifest missing = RecordingManifest::fromJson(edited("\"pageID\"", "\"pageID\""));
        // Puts the key with a null value just before pageID. The joined QByteArray is a temporary,
        // but it lives until the whole expression ends, so its constData() pointer holds for the
        // call.
        const RecordingManifest null = RecordingManifest::fromJson(edited("\"pageID\"", QByteArray("\"" + key + "\":null,\"pageID\"").constData()));
        QCOMPARE(null, missing);
        QVERIFY(!objectOf(null.toJson()).contains(QString::fromLatin1(key)));
    }

    void writtenFalseReadsBackFalseNotAbsent()
    {
        // An explicit false and a missing key are different states, which a plain bool could not
        // hold apart.
        QCOMPARE(RecordingManifest::fromJson(edited("\"pageID\"", "\"written\":false,\"pageID\"")).written,
                 std::optional<bool>(false));
        QCOMPARE(RecordingManifest::fromJson(edited("\"pageID\"", "\"pageID\"")).written, std::nullopt);
    }

    // Reading is all or nothing. Each row breaks one thing, even deep inside a chunk's line, and
    // the whole manifest must be refused rather than returned with a gap.
    void aManifestThatDoesNotReadWholeIsNotReadAtAll_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("unknown speaker") << edited("\"you\"", "\"me\"");
        // Dates are read as strictly as they are written: whole seconds, ending in Z. An offset is
        // refused and not converted.
        QTest::newRow("fractional date") << edited("09:15:00Z", "09:15:00.500Z");
        QTest::newRow("date with an offset") << edited("09:15:00Z", "09:15:00+01:00");
        QTest::newRow("date without seconds") << edited("09:15:00Z", "09:15Z");
        QTest::newRow("date that is no day") << edited("2025-03-04", "2025-02-30");
        QTest::newRow("missing id") << edited("\"id\"", "\"name\"");
        QTest::newRow("missing started") << edited("\"started\"", "\"begun\"");
        QTest::newRow("missing chunks") << edited("\"chunks\"", "\"parts\"");
        QTest::newRow("missing index") << edited("\"index\"", "\"number\"");
        // 2.5 must not be cut down to 2, since the index also decides which file names the chunk
        // may have.
        QTest::newRow("fractional index") << edited("\"index\":2", "\"index\":2.5");
        QTest::newRow("offset as text") << edited("\"offset\":60", "\"offset\":\"60\"");
        QTest::newRow("written as text") << edited("\"pageID\"", "\"written\":\"yes\",\"pageID\"");
        QTest::newRow("line without text") << edited("\"text\"", "\"words\"");
        // The id names the recording's folder, so one that could lead elsewhere is refused on
        // reading. The lower-case row shows that the same digits in another case don't count as
        // the same id.
        QTest::newRow("id that is a path") << edited("0F8FAD5B-D9CB-469F-A165-70867728950E", "../..");
        QTest::newRow("id in lower case") << edited("0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5b-d9cb-469f-a165-70867728950e");
        // These two can't be made by editing the valid text: one is cut off, the other is valid
        // JSON but not an object.
        QTest::newRow("not json") << QByteArray("{\"id\":");
        QTest::newRow("a list") << QByteArray("[]");
    }
    void aManifestThatDoesNotReadWholeIsNotReadAtAll()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(JsonFields::Error, RecordingManifest::fromJson(json));
    }

    // A wrong file name costs less than a wrong field type: only that name is dropped, and the
    // chunk stays. The only name kept for this chunk's mic is mic-2.m4a, compared as a whole, so
    // mic-02.m4a fails too.
    void aChunkFileNamedOtherwiseThanItsOwnReadsAsAbsent_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("kept");
        QTest::newRow("its own") << QByteArray("mic-2.m4a") << true;
        QTest::newRow("a path up") << QByteArray("../../secret.m4a") << false;
        QTest::newRow("an absolute path") << QByteArray("/etc/passwd") << false;
        QTest::newRow("in a subfolder") << QByteArray("x/mic-2.m4a") << false;
        QTest::newRow("another chunk's") << QByteArray("mic-3.m4a") << false;
        QTest::newRow("the other side's") << QByteArray("call-2.m4a") << false;
        QTest::newRow("leading zero") << QByteArray("mic-02.m4a") << false;
        QTest::newRow("the kept audio") << QByteArray("keep.m4a") << false;
    }
    void aChunkFileNamedOtherwiseThanItsOwnReadsAsAbsent()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, kept);
        const RecordingManifest manifest = RecordingManifest::fromJson(edited("mic-2.m4a", name.constData()));
        QCOMPARE(manifest.chunks.size(), 1);
        QCOMPARE(manifest.chunks[0].mic, kept ? std::optional(QString::fromLatin1(name)) : std::nullopt);
        // The chunk's words survive even when its audio name is dropped.
        QCOMPARE(manifest.chunks[0].lines->size(), 1);
    }

    // The rows sit on both sides of each limit. Coverage needs a live start, a line near the
    // chunk, and no more than a second uncovered at either end.
    void theLiveTranscriptCoversAChunk_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("duration");
        QTest::addColumn<std::optional<double>>("liveFrom");
        QTest::addColumn<std::optional<double>>("liveThrough");
        QTest::addColumn<QList<double>>("lineTimes");
        QTest::addColumn<bool>("covers");
        using O = std::optional<double>;
        QTest::newRow("no live start") << 60.0 << 60.0 << O() << O() << QList<double>{61} << false;
        QTest::newRow("no live lines") << 60.0 << 60.0 << O(0) << O() << QList<double>{} << false;
        // The chunk begins at 58.5 and the live lines at 60, a gap of 1.5 seconds. In the next row
        // the gap is 0.5, which is let pass. Neither has a liveThrough, and its absence sets no
        // end limit.
        QTest::newRow("starts over a second before") << 58.5 << 60.0 << O(60) << O() << QList<double>{61} << false;
        QTest::newRow("starts within the second") << 59.5 << 60.0 << O(60) << O() << QList<double>{61} << true;
        // The chunk ends at 61 and the live transcript at 60: exactly one second over still
        // counts. Ending at 61.5 doesn't.
        QTest::newRow("ends within a second after") << 0.0 << 61.0 << O(0) << O(60) << QList<double>{5} << true;
        QTest::newRow("ends over a second after") << 0.0 << 61.5 << O(0) << O(60) << QList<double>{5} << false;
        // Lines count from one second before the chunk up to, but not including, its end. For a
        // chunk from 60 to 120 that takes in 59 and leaves out 58.9 and 120.
        QTest::newRow("line a second before it") << 60.0 << 60.0 << O(0) << O() << QList<double>{59} << true;
        QTest::newRow("line just before that") << 60.0 << 60.0 << O(0) << O() << QList<double>{58.9} << false;
        QTest::newRow("line at its end") << 60.0 << 60.0 << O(0) << O() << QList<double>{120} << false;
    }
    void theLiveTranscriptCoversAChunk()
    {
        QFETCH(double, offset);
        QFETCH(double, duration);
        QFETCH(std::optional<double>, liveFrom);
        QFETCH(std::optional<double>, liveThrough);
        QFETCH(QList<double>, lineTimes);
        QFETCH(bool, covers);
        RecordingManifest manifest = bare();
        manifest.liveFrom = liveFrom;
        manifest.liveThrough = liveThrough;
        // The optional must hold a list before the loop can append through it. A row without times
        // therefore tests an empty list, not an absent one.
        manifest.live = QVector<SpokenLine>{};
        for (double at : lineTimes)
            manifest.live->append({at, std::nullopt, SpokenLine::Speaker::them, QStringLiteral("words")});
        RecordedChunk chunk;
        chunk.offset = offset;
        chunk.duration = duration;
        QCOMPARE(manifest.liveCovers(chunk), covers);
    }
};

QTEST_GUILESS_MAIN(TestRecordingManifest)
#include "tst_recordingmanifest.moc"
