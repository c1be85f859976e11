#include "Advice/JSONObjectStream.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

namespace {

// The splitters of the two streamed exchanges.
std::unique_ptr<JSONObjectStream> adviceSplitter()
{
    return std::make_unique<JSONObjectStream>(
        JSONObjectStream::Unwrap{{"points", QString("point")}, {"elements", QString("element")},
                                 {"checklist", QString("checklist")}, {"entities", QString("entity")}},
        QSet<QString>{"read"});
}

std::unique_ptr<JSONObjectStream> cleanUpSplitter()
{
    return std::make_unique<JSONObjectStream>(JSONObjectStream::Unwrap{{"polished", std::nullopt}});
}

QStringList oneShot(const QString &text, std::unique_ptr<JSONObjectStream> splitter = std::make_unique<JSONObjectStream>())
{
    return splitter->takeObjects(text);
}

// Feeds the pieces one by one, taking the objects after each, then ends with the whole text as final text.
QStringList streamed(JSONObjectStream &splitter, const QStringList &pieces)
{
    QStringList out;
    for (const QString &piece : pieces) {
        splitter.append(piece);
        out += splitter.takeObjects();
    }
    out += splitter.takeObjects(pieces.join(QString()));
    return out;
}

QJsonObject object(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// A whole advice answer as one object, with prose around it, an early value and three kinds of list.
const QString wholeAnswer = QStringLiteral(
    "Here is the advice:\n```json\n{\"read\":\"Acme \\\"renewal\\\" {call}\",\"points\":[{\"kind\":\"gap\",\"text\":"
    "\"No [budget]\"},{\"kind\":\"action\",\"text\":\"Send, then: call\",\"nested\":[{\"a\":1}]}],\"mode\":\"sales\","
    "\"questions\":[\"Who?\",\"When?\"],\"checklist\":[{\"item\":\"Metrics\",\"present\":true}],\"read\":\"again\"}\n```\n"
    "That's all.");

} // namespace

class TestJSONObjectStream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void jsonLinesAreTakenFromAmongProseAndFences()
    {
        const QString answer = "Sure!\n```json\n{\"gap\":{\"text\":\"a\"}}\n\n{\"question\":\"b?\"}\n```\nand {\"link\":\"c\"} done";
        QCOMPARE(oneShot(answer), (QStringList{"{\"gap\":{\"text\":\"a\"}}", "{\"question\":\"b?\"}", "{\"link\":\"c\"}"}));
        // A brace in prose starts an object too; the decoder refuses what it hands out.
        QCOMPARE(oneShot("use {braces} wisely {\"a\":1}"), (QStringList{"{braces}", "{\"a\":1}"}));
        QCOMPARE(oneShot(""), QStringList());
        JSONObjectStream idle;
        QCOMPARE(idle.takeObjects(), QStringList());
    }

    void stringsHideTheirDelimiters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("objects");
        QTest::newRow("delimiters inside a string") << "{\"a\":\"}{][:,\"}x" << QStringList{"{\"a\":\"}{][:,\"}"};
        // (Written without raw strings: moc's reader stumbles over a backslash before a quote in one.)
        QTest::newRow("escaped quote") << "{\"a\":\"say \\\"}\\\" now\"}{\"b\":1}"
                                       << QStringList{"{\"a\":\"say \\\"}\\\" now\"}", "{\"b\":1}"};
        QTest::newRow("escaped backslash before a quote") << "{\"a\":\"c:\\\\\"}{\"b\":\"}\"}"
                                                          << QStringList{"{\"a\":\"c:\\\\\"}", "{\"b\":\"}\"}"};
        QTest::newRow("a stray closing bracket") << "{\"a\":]}{\"b\":1}" << QStringList{"{\"a\":]}", "{\"b\":1}"};
        QTest::newRow("cut off inside an object") << "{\"a\":1}{\"b\":{\"c\":2}" << QStringList{"{\"a\":1}"};
        QTest::newRow("a quote before a combining mark is a quote")
            << u"{\"a\":\"\u0301x\"}"_qs << QStringList{u"{\"a\":\"\u0301x\"}"_qs};
    }

    void stringsHideTheirDelimiters()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, objects);
        QCOMPARE(oneShot(text), objects);
    }

    void aWholeAnswerStreamsItsItemsAndEarlyValues()
    {
        const QStringList objects = oneShot(wholeAnswer, adviceSplitter());
        QCOMPARE(objects.size(), 6);
        QCOMPARE(objects[0], QString(R"({"read":"Acme \"renewal\" {call}"})"));
        QCOMPARE(objects[1], QString(R"({"point":{"kind":"gap","text":"No [budget]"}})"));
        QCOMPARE(objects[2], QString(R"({"point":{"kind":"action","text":"Send, then: call","nested":[{"a":1}]}})"));
        QCOMPARE(objects[3], QString(R"({"checklist":{"item":"Metrics","present":true}})"));
        // An early key that comes twice is handed out twice.
        QCOMPARE(objects[4], QString(R"({"read":"again"})"));
        // The rest: without the lists handed out, with the list of strings and the early value kept.
        const QJsonObject rest = object(objects[5]);
        QCOMPARE(rest.keys(), (QStringList{"_streamed", "mode", "questions", "read"}));
        QCOMPARE(rest.value("_streamed"), QJsonValue(true));
        QCOMPARE(rest.value("read").toString(), QString("again"));
        QCOMPARE(rest.value("questions").toArray().size(), 2);

        // The clean-up exchange's sections come out as they are, without a wrapper.
        const QStringList cleanUp = oneShot(R"({"polished":[{"heading":"A","markdown":"x"}],"order":["A"]})", cleanUpSplitter());
        QCOMPARE(cleanUp, (QStringList{R"({"heading":"A","markdown":"x"})", R"({"_streamed":true,"order":["A"]})"}));
    }

    void onlyObjectItemsOfUnwrapListsComeOutEarly()
    {
        // Strings under an unwrap key, an early key whose value is no string, and a list inside an item.
        const QStringList objects =
            oneShot(R"({"points":["a","b"],"read":{"x":1},"checklist":[{"item":"A","sub":[{"deep":1}]}]})", adviceSplitter());
        QCOMPARE(objects.size(), 2);
        QCOMPARE(objects[0], QString(R"({"checklist":{"item":"A","sub":[{"deep":1}]}})"));
        const QJsonObject rest = object(objects[1]);
        QCOMPARE(rest.keys(), (QStringList{"_streamed", "points", "read"}));
        // Nothing handed out from a list: the object comes as it was received.
        QCOMPARE(oneShot(R"({"points":["a"], "n" : 1})", adviceSplitter()), QStringList{R"({"points":["a"], "n" : 1})"});
        // A remainder that does not parse still says that its items went out.
        QCOMPARE(oneShot(R"({"points":[{"text":"a"}],"bad":tru})", adviceSplitter()),
                 (QStringList{R"({"point":{"text":"a"}})", R"({"_streamed":true})"}));
    }

    // The same objects in the same order, wherever the answer is cut.
    void anySplitGivesTheSameObjects()
    {
        const QStringList whole = oneShot(wholeAnswer, adviceSplitter());
        for (qsizetype at = 0; at <= wholeAnswer.size(); ++at) {
            const auto splitter = adviceSplitter();
            QCOMPARE(streamed(*splitter, {wholeAnswer.left(at), wholeAnswer.mid(at)}), whole);
        }
        QRandomGenerator random(20250314);
        for (int round = 0; round < 200; ++round) {
            QStringList pieces;
            for (qsizetype at = 0; at < wholeAnswer.size();) {
                const qsizetype n = random.bounded(1, 12);
                pieces << wholeAnswer.mid(at, n);
                at += n;
            }
            const auto splitter = adviceSplitter();
            QCOMPARE(streamed(*splitter, pieces), whole);
        }
    }

    // Each item is handed out by the very piece that closes it.
    void itemsComeOutAsSoonAsTheyClose()
    {
        const auto splitter = adviceSplitter();
        QStringList seen;
        for (qsizetype at = 0; at < wholeAnswer.size(); ++at) {
            splitter->append(wholeAnswer.mid(at, 1));
            const QStringList now = splitter->takeObjects();
            for (const QString &o : now) {
                if (o.contains("_streamed"))
                    continue;
                // The value or item inside its one-key wrapper ends with the unit just fed.
                const QString inner = o.mid(o.indexOf(u':') + 1).chopped(1);
                QCOMPARE(wholeAnswer.mid(at - inner.size() + 1, inner.size()), inner);
            }
            seen += now;
        }
        QCOMPARE(seen.size(), 6);
    }

    void theFinalTextSuppliesOnlyWhatIsMissing()
    {
        JSONObjectStream splitter;
        splitter.append(u"{\"a\":1}{\"b\":");
        QCOMPARE(splitter.takeObjects(), QStringList{"{\"a\":1}"});
        QCOMPARE(splitter.takeObjects(QString("{\"a\":1}{\"b\":2}{\"c\":3}")), (QStringList{"{\"b\":2}", "{\"c\":3}"}));
        QCOMPARE(splitter.takeObjects(QString("{\"a\":1}")), QStringList());
        QCOMPARE(splitter.takeObjects(QString("{\"a\":1}{\"b\":2}{\"c\":3}")), QStringList());

        // A piece that ended between a letter and its combining mark: the final text's tail starts with the
        // mark, which is not lost.
        JSONObjectStream accented;
        accented.append(u"{\"a\":\"e");
        QCOMPARE(accented.takeObjects(), QStringList());
        QCOMPARE(accented.takeObjects(u"{\"a\":\"e\u0301\"}"_qs), QStringList{u"{\"a\":\"e\u0301\"}"_qs});
        QCOMPARE(accented.scanned(), 10);
    }

    void aResetForgetsAHalfReadObject()
    {
        const auto splitter = adviceSplitter();
        splitter->append(u"{\"points\":[{\"text\":\"a\"},{\"text\":");
        QCOMPARE(splitter->takeObjects().size(), 1);
        splitter->reset();
        QCOMPARE(splitter->scanned(), 0);
        splitter->append(u"{\"read\":\"b\"}");
        QCOMPARE(splitter->takeObjects(), (QStringList{"{\"read\":\"b\"}", "{\"read\":\"b\"}"}));
    }
};

QTEST_GUILESS_MAIN(TestJSONObjectStream)
#include "tst_jsonobjectstream.moc"
