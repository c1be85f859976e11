/*
 * Checks how a JSON Schema is turned into the tree of DynamicSchema nodes that guides the built-in
 * model. Small builders make the expected nodes, and the tests compare them with what
 * BuiltInSchema::dynamic returns for a schema and a root name. They cover the order of properties,
 * the names of nested nodes and the fallback to plain text or to an unbounded list.
 */
#include "AI/Backends/OnDevice/BuiltInSchema.h"

#include <QJsonDocument>
#include <QtTest>

using Kind = DynamicSchema::Kind;

// Needed to hold a DynamicSchema in a test data column; the macro must stand outside any
// namespace.
Q_DECLARE_METATYPE(DynamicSchema)

namespace {

QJsonObject schemaOf(const char *json) { return QJsonDocument::fromJson(json).object(); }

// A default node is plain text without a name, which is also what integer, number and a missing
// type turn into.
DynamicSchema text() { return DynamicSchema{}; }

DynamicSchema boolean()
{
    DynamicSchema schema;
    schema.kind = Kind::boolean;
    return schema;
}

DynamicSchema asProperty(DynamicSchema schema, const QString &name, bool optional)
{
    schema.property = name;
    schema.optional = optional;
    return schema;
}

} // namespace

class TestBuiltInSchema : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anObjectListsItsRequiredPropertiesFirstAndTheRestByName()
    {
        // x is required but not among the properties, so it is dropped. c comes first as the one
        // required property, then a and b by name.
        const DynamicSchema tree = BuiltInSchema::dynamic(
            schemaOf(R"({"type":"object","properties":{"b":{"type":"string"},"a":{"type":"integer"},
                       "c":{"type":"boolean"}},"required":["c","x"]})"),
            "reply");
        DynamicSchema expected;
        expected.kind = Kind::object;
        expected.name = "reply";
        expected.children = {asProperty(boolean(), "c", false), asProperty(text(), "a", true),
                             asProperty(text(), "b", true)};
        QCOMPARE(tree, expected);
    }

    void nestedSchemasAreNamedAfterTheirParents()
    {
        const DynamicSchema tree = BuiltInSchema::dynamic(
            schemaOf(R"({"type":"object","required":["points"],"properties":{"points":{"type":"array","maxItems":5,
                       "items":{"type":"object","properties":{"kind":{"type":"string","enum":["gap","action"]}}}}}})"),
            "reply");
        QCOMPARE(tree.children.size(), size_t(1));
        const DynamicSchema &points = tree.children[0];
        QCOMPARE(points.kind, Kind::array);
        QCOMPARE(points.maxItems, std::optional(5));
        const DynamicSchema &item = points.children.at(0);
        QCOMPARE(item.kind, Kind::object);
        // Names grow from the root: reply, then _points for the property, _item for the list's
        // element and _kind for the property inside it.
        QCOMPARE(item.name, QString("reply_points_item"));
        const DynamicSchema &kind = item.children.at(0);
        QCOMPARE(kind.kind, Kind::choice);
        QCOMPARE(kind.name, QString("reply_points_item_kind"));
        QCOMPARE(kind.choices, (QStringList{"gap", "action"}));
        QVERIFY(kind.optional);
    }

    void valuesTheModelCanNotBeHeldToBecomeText_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<DynamicSchema>("expected");
        DynamicSchema unbounded;
        unbounded.kind = Kind::array;
        unbounded.children = {text()};
        QTest::newRow("a list without maxItems is unbounded") << R"({"type":"array","items":{"type":"string"}})" << unbounded;
        // 2.5 is ignored rather than rounded, so the list has no bound.
        QTest::newRow("a fractional maxItems is no bound")
            << R"({"type":"array","items":{"type":"string"},"maxItems":2.5})" << unbounded;
        DynamicSchema choice;
        choice.kind = Kind::choice;
        choice.name = "reply";
        choice.choices = {"yes", "no"};
        QTest::newRow("an enum without a type") << R"({"enum":["yes","no"]})" << choice;
        QTest::newRow("an enum of strings") << R"({"type":"string","enum":["yes","no"]})" << choice;
        QTest::newRow("integer") << R"({"type":"integer"})" << text();
        QTest::newRow("number") << R"({"type":"number"})" << text();
        QTest::newRow("no type") << "{}" << text();
        DynamicSchema empty;
        empty.kind = Kind::object;
        empty.name = "reply";
        // Malformed properties and required are ignored, and the node stays an object without
        // children.
        QTest::newRow("an object whose properties are not an object")
            << R"({"type":"object","properties":[1],"required":"a"})" << empty;
    }
    void valuesTheModelCanNotBeHeldToBecomeText()
    {
        QFETCH(QString, json);
        QFETCH(DynamicSchema, expected);
        QCOMPARE(BuiltInSchema::dynamic(schemaOf(json.toUtf8().constData()), "reply"), expected);
    }
};

QTEST_GUILESS_MAIN(TestBuiltInSchema)
#include "tst_builtinschema.moc"
