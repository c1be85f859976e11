/*
 * Pins down the exact bytes JsonEncoder produces and how JsonSideFile puts them on disk. Values
 * built by hand or converted from Qt's JSON are encoded and compared as bytes, so a change in
 * spacing, key order or number form shows up here even where the JSON means the same. The save
 * tests then write into temporary folders, repeat a save to see that the file stays identical, and
 * make saves fail to see that the old file survives.
 */
#include "Storage/JsonSideFile.h"
#include "Storage/JsonEncoder.h"
#include "Storage/SafeWrite.h"
#include "Support/FailingCalls.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <limits>

namespace {
// The marker text keeps a file that can't be opened from passing as an empty one.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
} // namespace

// The tests share no state; those that save make their own temporary folder, which is deleted when
// the test returns.
class TestJsonSideFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encodesInTheSideFileForm()
    {
        // The keys are set out of order on purpose. In the output Zebra comes first because
        // capitals sort before small letters. The 999 milliseconds are cut off and not rounded up,
        // the bytes "hi" become the Base64 text aGk=, slashes are escaped, and an empty object or
        // array still takes an empty line between its brackets.
        const JsonValue value = JsonValue::Object{
            {"url", "https://example.com/a/b"},
            {"count", 3},
            {"items", JsonValue::Array{1, JsonValue::Object{{"b", true}, {"a", nullptr}}, JsonValue::Array{}}},
            {"empty", JsonValue::Object{}},
            {"Zebra", 1.5},
            {"date", utc(2025, 3, 1, 9, 30, 0, 999)},
            {"raw", JsonValue::bytes("hi")},
        };
        const QByteArray expected = "{\n"
                                    "  \"Zebra\" : 1.5,\n"
                                    "  \"count\" : 3,\n"
                                    "  \"date\" : \"2025-03-01T09:30:00Z\",\n"
                                    "  \"empty\" : {\n"
                                    "\n"
                                    "  },\n"
                                    "  \"items\" : [\n"
                                    "    1,\n"
                                    "    {\n"
                                    "      \"a\" : null,\n"
                                    "      \"b\" : true\n"
                                    "    },\n"
                                    "    [\n"
                                    "\n"
                                    "    ]\n"
                                    "  ],\n"
                                    "  \"raw\" : \"aGk=\",\n"
                                    "  \"url\" : \"https:\\/\\/example.com\\/a\\/b\"\n"
                                    "}";
        QCOMPARE(JsonEncoder::encode(value), expected);
        // What we write is plain JSON that any reader takes.
        QJsonParseError error;
        QJsonDocument::fromJson(expected, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    void encodesStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("quote and backslash") << "a\"b\\c" << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("named controls") << "\b\f\n\r\t" << QByteArray("\"\\b\\f\\n\\r\\t\"");
        // The length is passed so that exactly these three characters are taken. 0x01 and 0x1f
        // have no short form and get four hex digits, while 0x7f goes through as it is: JSON
        // demands escapes just for controls below 0x20.
        QTest::newRow("other controls") << QString::fromUtf8("\x01\x1f\x7f", 3) << QByteArray("\"\\u0001\\u001f\x7f\"");
        QTest::newRow("non-ASCII as is") << QString::fromUtf8("caf\u00e9 \u2028 \U0001F600")
                                         << QByteArray("\"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80\"");
    }

    void encodesStrings()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(JsonEncoder::encode(text), expected);
    }

    // The rows mark where the form changes: 0.0001 is written out but 0.00001 becomes 1e-05, and
    // 123456789012 is written out but 1e20 becomes 1e+20. Exponents carry a sign and at least two
    // digits. Whole numbers have no decimal point, so 1500.0 gives 1500, and a fraction gets the
    // fewest digits that read back as the same double.
    void encodesNumbers_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("whole") << 3.0 << QByteArray("3");
        QTest::newRow("fraction") << 0.1 << QByteArray("0.1");
        QTest::newRow("negative") << -2.5 << QByteArray("-2.5");
        QTest::newRow("small") << 0.0001 << QByteArray("0.0001");
        QTest::newRow("smaller") << 0.00001 << QByteArray("1e-05");
        QTest::newRow("large") << 1e20 << QByteArray("1e+20");
        QTest::newRow("big whole") << 123456789012.0 << QByteArray("123456789012");
        QTest::newRow("shortest digits") << 1.0 / 3 << QByteArray("0.3333333333333333");
        QTest::newRow("point inside the digits") << 1234.5678 << QByteArray("1234.5678");
        QTest::newRow("whole with trailing zeros") << 1500.0 << QByteArray("1500");
        QTest::newRow("large with a fraction") << 1.25e20 << QByteArray("1.25e+20");
        QTest::newRow("small with a fraction") << -3.5e-7 << QByteArray("-3.5e-07");
    }

    void encodesNumbers()
    {
        QFETCH(double, number);
        QFETCH(QByteArray, expected);
        QCOMPARE(JsonEncoder::encode(number), expected);
    }

    // JSON has no way to write NaN or infinity, so encoding throws. The second case hides the
    // number in an array, since the check has to reach nested values too.
    void refusesNonFiniteNumbers()
    {
        QVERIFY_THROWS_EXCEPTION(VeltError, JsonEncoder::encode(std::numeric_limits<double>::quiet_NaN()));
        QVERIFY_THROWS_EXCEPTION(VeltError, JsonEncoder::encode(JsonValue::Array{std::numeric_limits<double>::infinity()}));
    }

    // Keys are ordered by their UTF-8 bytes, whatever order they were set in.
    void keyOrderIsStable()
    {
        JsonValue::Object a, b;
        const QStringList keys{"b", "a", "B", "\u00e9", "a2", "a10", "_"};
        for (const QString &k : keys)
            a.set(k, k);
        // The second object gets the same keys in reverse, so equal output proves that the order
        // of insertion has no effect.
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            b.set(*it, *it);
        QCOMPARE(JsonEncoder::encode(a), JsonEncoder::encode(b));
        const QByteArray out = JsonEncoder::encode(a);
        // The order follows byte values: B is 0x42, _ is 0x5F, a is 0x61, and é starts with 0xC3.
        // Digits are compared as characters, so a10 comes before a2. A sort by locale or by number
        // would break these checks.
        QVERIFY(out.indexOf("\"B\"") < out.indexOf("\"_\""));
        QVERIFY(out.indexOf("\"_\"") < out.indexOf("\"a\""));
        QVERIFY(out.indexOf("\"a10\"") < out.indexOf("\"a2\""));
        QVERIFY(out.indexOf("\"b\"") < out.indexOf("\"\xc3\xa9\""));
    }

    void fromQtJson()
    {
        // The whole number 2 has to come out as 2 and not 2.0 after the conversion, next to a real
        // fraction. Array order is kept while the keys are sorted.
        const QJsonDocument doc = QJsonDocument::fromJson(R"({"n": 2, "f": 2.5, "s": "x/y", "l": [true, null]})");
        const JsonValue v = JsonValue::fromQt(doc.object());
        QCOMPARE(JsonEncoder::encode(v), QByteArray("{\n  \"f\" : 2.5,\n  \"l\" : [\n    true,\n    null\n  ],\n"
                                                   "  \"n\" : 2,\n  \"s\" : \"x\\/y\"\n}"));
    }

    void saveCreatesFolderAndIsByteIdentical()
    {
        QTemporaryDir dir;
        // Neither Work nor Notes.assets exists yet, so the first save has to create both.
        const QString target = dir.filePath("Work/Notes.assets/.advice.json");
        const JsonValue value = JsonValue::Object{{"page", "Notes"}, {"updated", utc(2025, 1, 2, 3, 4, 5, 600)}};
        JsonSideFile::save(value, target);
        const QByteArray first = contentOf(target);
        QCOMPARE(first, QByteArray("{\n  \"page\" : \"Notes\",\n  \"updated\" : \"2025-01-02T03:04:05Z\"\n}"));
        JsonSideFile::save(value, target);
        QCOMPARE(contentOf(target), first);
        // Hidden entries are listed because the target's own name starts with a dot. Finding just
        // that one name shows that two saves left no temporary file behind.
        QCOMPARE(QDir(dir.filePath("Work/Notes.assets")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{".advice.json"});
    }

    void failedSaveKeepsOldFile()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("calendar-events.json");
        JsonSideFile::save(JsonValue::Object{{"a", "1"}}, target);
        const QByteArray old = contentOf(target);
        {
            FailingCalls calls;
            calls.accessError = EACCES;
            FileOps::ScopedCalls guard(calls);
            try {
                JsonSideFile::save(JsonValue::Object{{"a", "2"}}, target);
                QFAIL("the save should have failed");
            } catch (const SafeWrite::Failure &failure) {
                // A refused access check has to arrive as the readOnly kind, so that callers can
                // tell it from other failures.
                QCOMPARE(failure.kind(), SafeWrite::Failure::Kind::readOnly);
            }
        }
        // This save fails on the value and not on the disk, as infinity can't be encoded. The
        // target must not be touched before encoding has succeeded, or the old content would be
        // lost.
        QVERIFY_THROWS_EXCEPTION(VeltError, JsonSideFile::save(std::numeric_limits<double>::infinity(), target));
        QCOMPARE(contentOf(target), old);
    }
};

QTEST_GUILESS_MAIN(TestJsonSideFiles)
#include "tst_jsonsidefiles.moc"
