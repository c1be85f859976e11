// A recap as it is built from a page and sent, the service's answers read into a record, and the record file.
#include "AI/FollowThrough/RecapPayload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// A fixed moment in UTC, so the expected dates do not depend on the day or the time zone the tests
// run in.
const QDateTime kNow = QDateTime(QDate(2026, 1, 2), QTime(10, 0), Qt::UTC);

// Fills in headings and texts only and leaves the layer's other fields at their defaults. Whether
// the version is stale is given separately in `Sources`.
PolishedLayer cleanVersion(const QList<std::pair<QString, QString>> &sections)
{
    PolishedLayer layer;
    for (const auto &[heading, markdown] : sections) {
        PolishedSection section;
        section.heading = heading;
        section.markdown = markdown;
        layer.sections.append(section);
    }
    return layer;
}

// Comparing parsed objects ignores spacing and key order. Text that is not a JSON object comes
// back as an empty one.
QJsonObject parsed(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

} // namespace

Q_DECLARE_METATYPE(RecapPayload::Sources)

class TestRecapPayload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theAttendeesAreTheFirstAttendeesLinesNamesOutsideParentheses_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("names");
        // Commas and semicolons both separate names, except inside parentheses: "Ann Lee (PM,
        // Acme)" stays whole while Bob and Carol are split off.
        QTest::newRow("bold label, parentheses")
            << "**Attendees**: Ann Lee (PM, Acme), Bob; Carol" << QStringList{"Ann Lee (PM, Acme)", "Bob", "Carol"};
        // The label may also be "With", stand in a bullet and come after other text; the semicolon
        // within the parentheses does not split Eli's entry.
        QTest::newRow("bulleted with, nested semicolon")
            << "Intro\n- **With**: Deza; Eli (Ops; Berlin)" << QStringList{"Deza", "Eli (Ops; Berlin)"};
        QTest::newRow("colon inside the bold") << "**Attendees:** Ann, Bob" << QStringList{"Ann", "Bob"};
        // A dash after the label does not make an attendees line; the colon is required.
        QTest::newRow("no colon is no attendees line") << "Attendees \u2013 Ann" << QStringList{};
        QTest::newRow("only the first line counts") << "With: Ann\nAttendees: Bob" << QStringList{"Ann"};
        // The label is matched in lower case too. Splitting leaves blanks, "Ann" and a stray bold
        // marker; after trimming, just the name remains.
        QTest::newRow("empty names dropped, tabs trimmed") << "attendees:\t, ,Ann ,\t**" << QStringList{"Ann"};
        QTest::newRow("none") << "Just notes" << QStringList{};
    }
    void theAttendeesAreTheFirstAttendeesLinesNamesOutsideParentheses()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, names);
        QCOMPARE(RecapPayload::attendeesIn(body), names);
    }

    void theRecapIsBuiltFromTheCurrentCleanVersionElseTheBody_data()
    {
        QTest::addColumn<RecapPayload::Sources>("sources");
        QTest::addColumn<QByteArray>("json");
        // No zone is given, so this is local time. The rows expect its calendar date, 2026-01-09,
        // as `meeting_date`.
        const QDateTime created(QDate(2026, 1, 9), QTime(12, 0));
        // The middle heading is padded with a space and a tab, so it is recognised as an attendees
        // section only once trimmed. It must then be missing from the sections sent.
        const PolishedLayer three = cleanVersion({{"Goals", "Ship *v2*"}, {" With\t", "Ann"}, {"Risks", "- late"}});
        // The values are, in order: title, creation time, template, body, clean version, whether
        // that version is stale, and advice. As the version is current, the body's "Raw text" must
        // not appear in the recap.
        QTest::newRow("current clean version, one section headed With")
            << RecapPayload::Sources{"Sync", created, {}, "Attendees: Ann\nRaw text", three, false, {}}
            << QByteArray("{\"version\":1,\"title\":\"Sync\",\"meeting_date\":\"2026-01-09\",\"attendees\":[\"Ann\"],"
                          "\"sections\":[{\"heading\":\"Goals\",\"markdown\":\"Ship *v2*\"},{\"heading\":\"Risks\",\"markdown\":\"- late\"}],"
                          "\"next_steps\":[],\"expires_in_days\":30}");
        // The same clean version marked stale gives way to the body, sent as one section headed
        // Notes. The attendees line moves to `attendees`, and the blank lines around the text go.
        QTest::newRow("stale clean version: the body as Notes, without its attendees line")
            << RecapPayload::Sources{"Sync", created, {}, "\nAttendees: Ann\n\nRaw text\n\n", three, true, {}}
            << QByteArray("{\"version\":1,\"title\":\"Sync\",\"meeting_date\":\"2026-01-09\",\"attendees\":[\"Ann\"],"
                          "\"sections\":[{\"heading\":\"Notes\",\"markdown\":\"Raw text\"}],\"next_steps\":[],\"expires_in_days\":30}");
        // Once the attendees line is taken out the body is empty, so `sections` is an empty array:
        // the key stays, and no empty Notes section is made.
        QTest::newRow("only an attendees line: no sections")
            << RecapPayload::Sources{"Sync", created, {}, "Attendees: Ann\n\n", {}, false, {}}
            << QByteArray("{\"version\":1,\"title\":\"Sync\",\"meeting_date\":\"2026-01-09\",\"attendees\":[\"Ann\"],"
                          "\"sections\":[],\"next_steps\":[],\"expires_in_days\":30}");
        PageAdvice advice;
        advice.read = QStringLiteral("Pricing for the pilot.");
        // Each item is text, owner, due and done. "Book room" is the one marked done, so it is
        // left out of the next steps; the others show an owner alone, a due alone and neither.
        advice.actionItems = {ActionItem{"Send pricing", "Ann", {}, false}, ActionItem{"Book room", {}, {}, true},
                              ActionItem{"Call back", {}, "Friday", false}, ActionItem{"Plain", {}, {}, false}};
        // The raw template `demo` goes out under its display name, "Demo". A step without an owner
        // or due date leaves that key out altogether.
        QTest::newRow("demo template, summary, open steps only")
            << RecapPayload::Sources{"Demo", created, "demo", "Notes", {}, false, advice}
            << QByteArray("{\"version\":1,\"title\":\"Demo\",\"meeting_date\":\"2026-01-09\",\"template\":\"Demo\",\"attendees\":[],"
                          "\"summary\":\"Pricing for the pilot.\",\"sections\":[{\"heading\":\"Notes\",\"markdown\":\"Notes\"}],"
                          "\"next_steps\":[{\"text\":\"Send pricing\",\"owner\":\"Ann\"},{\"text\":\"Call back\",\"due\":\"Friday\"},"
                          "{\"text\":\"Plain\"}],\"expires_in_days\":30}");
        // The type `meeting` is the plain case, so the `template` key is absent and not sent as
        // "Meeting".
        QTest::newRow("plain meeting type sends no template")
            << RecapPayload::Sources{"M", created, "meeting", "x", {}, false, {}}
            << QByteArray("{\"version\":1,\"title\":\"M\",\"meeting_date\":\"2026-01-09\",\"attendees\":[],"
                          "\"sections\":[{\"heading\":\"Notes\",\"markdown\":\"x\"}],\"next_steps\":[],\"expires_in_days\":30}");
    }
    void theRecapIsBuiltFromTheCurrentCleanVersionElseTheBody()
    {
        QFETCH(RecapPayload::Sources, sources);
        QFETCH(QByteArray, json);
        // The 30 comes back as `expires_in_days` in the expected JSON.
        const RecapPayload payload = RecapPayload::build(sources, 30);
        QCOMPARE(parsed(payload.toJson()), parsed(json));
        // A missing value has to be left out, not written as null. This searches the raw text, so
        // no row may use the word "null" in its own content.
        QVERIFY(!payload.toJson().contains("null"));
    }

    void aServiceAnswerIsARecordOnlyWhenEveryKeyIsUsable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QDateTime>("expires");
        // What a reply without a readable expiry gets: seven days after the time of sharing,
        // 2026-01-09 at 10:00 UTC. The number has to match the 7 passed to `fromReply` below.
        const QDateTime fallback = kNow.addDays(7);
        const QDateTime given(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC);
        // Carries an extra key, which must not make the answer unusable, and an expiry that
        // differs from the fallback, so the two can't be confused.
        QTest::newRow("complete") << 201
                                  << QByteArray("{\"id\":\"r1\",\"url\":\"https://x.test/r/r1\",\"delete_token\":\"d\",\"expires_at\":\"2026-03-01T08:30:00Z\",\"more\":1}")
                                  << true << given;
        QTest::newRow("no expiry") << 201 << QByteArray("{\"id\":\"r1\",\"url\":\"https://x.test/r\",\"delete_token\":\"d\"}")
                                   << true << fallback;
        // Fractional seconds are not read as a date. The expiry is optional, so the record is
        // still made with the fallback; the row also shows that a plain http address is accepted.
        QTest::newRow("fractional expiry") << 201
                                           << QByteArray("{\"id\":\"r1\",\"url\":\"http://x.test/r\",\"delete_token\":\"d\",\"expires_at\":\"2026-03-01T08:30:00.5Z\"}")
                                           << true << fallback;
        // The body is complete, so the status alone decides: sharing must be answered with 201.
        QTest::newRow("a 200") << 200 << QByteArray("{\"id\":\"r1\",\"url\":\"https://x.test/r\",\"delete_token\":\"d\"}") << false
                               << QDateTime();
        QTest::newRow("no delete token") << 201 << QByteArray("{\"id\":\"r1\",\"url\":\"https://x.test/r\"}") << false << QDateTime();
        QTest::newRow("not JSON") << 201 << QByteArray("<html>created</html>") << false << QDateTime();
        QTest::newRow("not an object") << 201 << QByteArray("[\"r1\"]") << false << QDateTime();
        // The address must use http or https; this row and the next hold well-formed strings with
        // other schemes.
        QTest::newRow("script url") << 201 << QByteArray("{\"id\":\"r1\",\"url\":\"javascript:alert(1)\",\"delete_token\":\"d\"}")
                                    << false << QDateTime();
        QTest::newRow("file url") << 201 << QByteArray("{\"id\":\"r1\",\"url\":\"file:///etc/passwd\",\"delete_token\":\"d\"}")
                                  << false << QDateTime();
        // The id has to be a JSON string; a number is refused, not converted.
        QTest::newRow("numeric id") << 201 << QByteArray("{\"id\":7,\"url\":\"https://x.test/r\",\"delete_token\":\"d\"}") << false
                                    << QDateTime();
        // An id must be able to stand as a single path segment, so an empty one, the dot names and
        // those with a slash are refused even though the rest of the answer is complete.
        for (const char *id : {"", ".", "..", "a/b", "../admin"})
            QTest::addRow("id \"%s\"", id)
                << 201 << ("{\"id\":\"" + QByteArray(id) + "\",\"url\":\"https://x.test/r\",\"delete_token\":\"d\"}") << false
                << QDateTime();
    }
    void aServiceAnswerIsARecordOnlyWhenEveryKeyIsUsable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, usable);
        QFETCH(QDateTime, expires);
        // The time is passed in, so both `sharedAt` and the fallback expiry can be compared
        // exactly.
        const std::optional<SharedRecap> record = SharedRecap::fromReply(status, body, kNow, 7);
        QCOMPARE(record.has_value(), usable);
        // An unusable answer gives no record at all, so there is nothing more to compare in those
        // rows.
        if (record) {
            QCOMPARE(record->expiresAt, expires);
            QCOMPARE(record->sharedAt, kNow);
            QCOMPARE(record->id, u"r1"_qs);
            QCOMPARE(record->deleteToken, u"d"_qs);
        }
    }

    void theRecordFileHoldsFiveSortedKeysAndReadsBackOnlyWhole_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("readable");
        // The id holds a space, which is allowed, unlike a slash or a dot name. The broken rows
        // below are made from copies of this text, because `replace` changes the array it is
        // called on.
        const QByteArray whole = "{\"deleteToken\":\"d\",\"expiresAt\":\"2026-02-01T10:00:00Z\",\"id\":\"r 1\","
                                 "\"sharedAt\":\"2026-01-02T10:00:00Z\",\"url\":\"https://x.test/r\"}";
        QTest::newRow("whole") << whole << true;
        QTest::newRow("missing key") << QByteArray(whole).replace("\"deleteToken\":\"d\",", "") << false;
        // The pattern runs on into the id key, so only `expiresAt` is changed. Unlike a service
        // answer, a record file has no fallback: a date that can't be read makes it unreadable.
        QTest::newRow("fractional date") << QByteArray(whole).replace("10:00:00Z\",\"id", "10:00:00.25Z\",\"id") << false;
        // The quotes in the pattern make it match the token's value and not the key that begins
        // with the same letter.
        QTest::newRow("number for a string") << QByteArray(whole).replace("\"d\"", "5") << false;
        QTest::newRow("id climbing out") << QByteArray(whole).replace("r 1", "..") << false;
        QTest::newRow("not JSON") << QByteArray("{\"id\":") << false;
    }
    void theRecordFileHoldsFiveSortedKeysAndReadsBackOnlyWhole()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, readable);
        const std::optional<SharedRecap> record = SharedRecap::fromFile(file);
        QCOMPARE(record.has_value(), readable);
        if (!record)
            return;
        // The fields in order are id, address, delete token, expiry and time of sharing.
        QCOMPARE(*record, (SharedRecap{"r 1", QUrl("https://x.test/r"), "d", QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC),
                                       kNow}));
        const QByteArray written = JsonEncoder::encode(record->toJson());
        // Shows that writing keeps the values; since this comparison ignores key order, the order
        // is checked separately below.
        QCOMPARE(parsed(written), parsed(file));
        QStringList keys;
        // Takes the order from the written text, because a parsed QJsonObject sorts its keys and
        // would hide a wrong one. It relies on the encoder putting each key on its own line;
        // there, the piece between the first two quotes is the key.
        for (const QByteArray &line : written.split('\n'))
            if (line.trimmed().startsWith('"'))
                keys.append(QString::fromUtf8(line.trimmed().split('"').value(1)));
        QCOMPARE(keys, (QStringList{"deleteToken", "expiresAt", "id", "sharedAt", "url"}));
        // Reading back what was written must give an equal record, so saving and loading loses
        // nothing.
        QCOMPARE(SharedRecap::fromFile(written), record);
    }

    void eachFailedShareStatusHasItsSentence_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sentence");
        // The sentence for a status without one of its own; it names the host that is passed in.
        const QString noAnswer = "x.test didn't answer just now, so the recap wasn't shared. Try again in a minute.";
        QTest::newRow("429") << 429 << "You've shared a lot of recaps today. Try again tomorrow.";
        QTest::newRow("413") << 413 << "This recap is too long to share. Shorten the note, then try again.";
        QTest::newRow("401") << 401 << "Your Velt sign-in has expired. Sign in again, then share.";
        QTest::newRow("500") << 500 << noAnswer;
        // A 200 and a 201 reach this function only as failures, when no usable record came of the
        // answer, so they read like a server error.
        QTest::newRow("200") << 200 << noAnswer;
        QTest::newRow("201 unusable") << 201 << noAnswer;
    }
    void eachFailedShareStatusHasItsSentence()
    {
        QFETCH(int, status);
        QFETCH(QString, sentence);
        QCOMPARE(RecapSentences::shareStatus(status, "x.test"), sentence);
    }
};

// Needs a core application but no window system, so the tests run without a display.
QTEST_GUILESS_MAIN(TestRecapPayload)
#include "tst_recappayload.moc"
