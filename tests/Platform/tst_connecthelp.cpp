/*
 * Tests how ConnectHelp::Step is read from JSON. stepJson() gives a step that reads well, and each
 * test changes it in one or two places. Optional texts may be missing or null, while other faults
 * throw a JsonFields::Error whose sentence names the place, built from the path passed to
 * fromJson().
 */
#include "Platform/ConnectHelp.h"
#include "Platform/JsonFields.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// Leaves out "link" and "highlight", the two texts a step can do without.
QJsonObject stepJson()
{
    return {{"id", "open"},          {"title", "Open it"},        {"instruction", "Open the app."},
            {"button", "Open"},        {"illustration", "app"},     {"helpLink", "https://example.org/help#open"},
            {"trouble", QJsonArray{QJsonObject{{"problem", "It won't open"}, {"fix", "Install it first."}}}}};
}

} // namespace

class TestConnectHelp : public QObject {
    Q_OBJECT
private slots:
    void aStepReadsItsOptionalTextsAsNoneWhenAbsentOrNull()
    {
        QJsonObject json = stepJson();
        const ConnectHelp::Step plain = ConnectHelp::Step::fromJson(json, "steps[0]");
        QCOMPARE(plain.link, std::nullopt);
        QCOMPARE(plain.highlight, std::nullopt);
        QCOMPARE(plain.trouble, (QList<ConnectHelp::Trouble>{{"It won't open", "Install it first."}}));

        // An explicit null must read the same as a key that isn't there.
        json["link"] = QJsonValue::Null;
        json["highlight"] = "File ▸ Export";
        const ConnectHelp::Step marked = ConnectHelp::Step::fromJson(json, "steps[0]");
        QCOMPARE(marked.link, std::nullopt);
        QCOMPARE(marked.highlight, QString("File ▸ Export"));
        QVERIFY(!(marked == plain)); // equality sees every field
        json.remove("highlight");
        // With the highlight removed, only the null link differs from the first JSON, and the
        // steps must be equal.
        QCOMPARE(ConnectHelp::Step::fromJson(json, "steps[0]"), plain);
    }

    void aStepMissingAKeyOrOfTheWrongShapeIsRefusedByItsPlace_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: removed
        QTest::addColumn<QString>("sentence");
        QTest::newRow("missing title") << "title" << QJsonValue(QJsonValue::Undefined) << "“steps[0].title” is missing";
        // For a required text, null is refused with wording of its own, apart from a missing key.
        QTest::newRow("null button") << "button" << QJsonValue(QJsonValue::Null) << "“steps[0].button” is null";
        QTest::newRow("numeric id") << "id" << QJsonValue(3) << "“steps[0].id” isn't text";
        // Optional means that the text may be absent or null. A value of another type is still
        // refused.
        QTest::newRow("link not text") << "link" << QJsonValue(true) << "“steps[0].link” isn't text";
        QTest::newRow("trouble not a list") << "trouble" << QJsonValue("none") << "“steps[0].trouble” isn't a list";
        // The path grows on the way down: "steps[0]", then ".trouble[0]", then ".fix", so the
        // message points at the innermost fault.
        QTest::newRow("a note without its fix")
            << "trouble" << QJsonValue(QJsonArray{QJsonObject{{"problem", "x"}}}) << "“steps[0].trouble[0].fix” is missing";
        QTest::newRow("a note that isn't an object")
            << "trouble" << QJsonValue(QJsonArray{"x"}) << "“steps[0].trouble[0]” isn't an object";
    }
    void aStepMissingAKeyOrOfTheWrongShapeIsRefusedByItsPlace()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, sentence);
        QJsonObject json = stepJson();
        // An undefined value in the row stands for taking the key out, which null can't express
        // because it is a case of its own.
        if (value.isUndefined())
            json.remove(key);
        else
            json[key] = value;
        try {
            ConnectHelp::Step::fromJson(json, "steps[0]");
            QFAIL("read a step it should have refused");
        } catch (const JsonFields::Error &e) {
            // Compares the whole sentence, so both the place and the reason must be right.
            QCOMPARE(e.sentence(), sentence);
        }
    }
};

QTEST_GUILESS_MAIN(TestConnectHelp)
#include "tst_connecthelp.moc"
