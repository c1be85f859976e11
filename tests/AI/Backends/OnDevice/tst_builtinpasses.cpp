/*
 * Checks how a long page is worked through by a model with a small window: cut into parts, asked
 * part by part, joined into one reply. The runs go through a rig that supplies the three
 * operations a run needs (count tokens, report progress, ask) and records what was asked, so tests
 * compare part sizes, reply limits and the order of requests. Scripted replies can throw or
 * request a stop, which drives the retry and cancel paths. The remaining tests call the helpers
 * directly: cutting, token counts, the retry rule, schema caps and pass names.
 */
#include "AI/Backends/BuiltInAI.h"
#include "AI/Backends/ClaudeTiming.h"
#include "AI/Backends/OnDevice/BuiltInPasses.h"
#include "AI/Backends/OnDevice/OnDeviceModel.h"
#include "Platform/Clock.h"
#include "Platform/Graphemes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using Kind = BuiltInPasses::Kind;

// Needed for the table column that holds a kind; it must stay at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Kind)

namespace {

// The frame put around a page. The line feeds next to the page tags are part of the markers:
// without them split() finds no page and the prompt is asked whole.
const QString before = QStringLiteral("<proactive-pass kind=\"advice\">\n<page>\n");
const QString after = QStringLiteral("\n</page>\n<mode>meeting</mode>");

QString repeated(const QString &unit, int times) { return unit.repeated(times); }

// Wraps a sentence as the error a failing request throws. The retry rule tells such failures apart
// by their sentence, so callers must pass the exact text.
ClaudeFailureError failureOf(const QString &sentence) { return ClaudeFailureError(ClaudeFailure::Other{sentence}, {}); }

const QString refusal = QStringLiteral("The built-in AI declined to work on this note. Connect your own AI to use AI here.");

// One recorded request. part() dereferences the result of split() unchecked, so call it only when
// the prompt holds a page.
struct Asked {
    QString system;
    QString prompt;
    int maxTokens = 0;
    // The page text that was asked.
    QString part() const { return BuiltInPasses::split(prompt)->page; }
};

// A run against scripted token counts: the frame counts `frameTokens`, the page four characters a token.
struct Rig {
    // The folder and the clock must stay above the timing, which is built from both; members are
    // initialized in the order they are declared.
    QTemporaryDir dir;
    ManualClock clock;
    ClaudeTiming timing{true, dir.path(), clock};
    int frameTokens = 100;
    QList<Asked> asked;
    QList<std::pair<int, int>> progress;
    std::function<QString(const Asked &)> reply = [](const Asked &) { return QStringLiteral("{}"); };
    std::stop_source stop;

    // The operations capture this rig, so it must outlive the run that uses them.
    BuiltInPasses::Operations operations()
    {
        BuiltInPasses::Operations ops;
        // The system prompt is ignored and the division rounds down: with a frame of 100, a page
        // of 10 characters counts 102. A text without a page counts as the frame alone.
        ops.count = [this](const QString &, const QString &text) {
            const auto parted = BuiltInPasses::split(text);
            return parted ? frameTokens + int(Graphemes::count(parted->page) / 4) : frameTokens;
        };
        ops.progress = [this](int done, int total) { progress.append({done, total}); };
        ops.ask = [this](const QString &system, const QString &prompt, int maxTokens) {
            // Recorded before the reply is made, so a request whose reply throws is still counted.
            asked.append({system, prompt, maxTokens});
            return reply(asked.last());
        };
        return ops;
    }
    // Nothing is cleared between runs: requests and progress from a second run on the same rig add
    // to the first's.
    QString run(Kind kind, const QString &page)
    {
        return BuiltInPasses::run(kind, before + page + after, operations(), stop.get_token(), timing);
    }
    QString log() const
    {
        QFile f(timing.logPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

} // namespace

class TestBuiltInPasses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Limits bound a part from above, and cuts prefer a block's edge, then a space, then the limit
    // itself. In the first row two paragraphs and their blank lines make 603 characters, and a
    // third would pass 700, so it starts a new part. The line feed at the cut belongs to neither
    // part, though the one before it stays.
    void pagesAreCutAtHeadingsBlankLinesAndSpaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("parts");
        const QString a = repeated("a", 300), b = repeated("b", 300), c = repeated("c", 300);
        QTest::newRow("paragraphs fill a part") << a + "\n\n" + b + "\n\n" + c << 700
                                                << QStringList{a + "\n\n" + b + "\n", c};
        QTest::newRow("a heading starts a block without a blank line")
            << a + "\n# Next\n" + b << 400 << QStringList{a, "# Next\n" + b};
        QTest::newRow("a line without spaces is cut at the limit")
            << repeated("x", 1000) << 400 << QStringList{repeated("x", 400), repeated("x", 400), repeated("x", 200)};
        // The line has 499 characters. Twenty words make 99, and the space after them is dropped
        // at the cut: five parts of 99 and four spaces give 499 again.
        QTest::newRow("a long line is cut at its last space before the limit")
            << repeated("word ", 100).trimmed() << 100
            << QStringList(5, repeated("word ", 20).trimmed()); // each head ends before a space
        QTest::newRow("only blank lines give the text itself") << repeated("  \n", 300) << 400
                                                               << QStringList{repeated("  \n", 300)};
        QTest::newRow("a short text is its own part") << "short" << 400 << QStringList{"short"};
        // Limits count characters, and a cut never falls inside one.
        const QString accented = repeated(QString::fromUtf8("e\u0301"), 500);
        QTest::newRow("accents are not split")
            << accented << 400 << QStringList{accented.left(800), accented.mid(800)};
        const QString family = QString::fromUtf8("👩‍👩‍👧");
        QTest::newRow("joined emoji are not split") << repeated(family, 450) << 400
                                                    << QStringList{repeated(family, 400), repeated(family, 50)};
    }
    void pagesAreCutAtHeadingsBlankLinesAndSpaces()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QStringList, parts);
        QCOMPARE(BuiltInPasses::parts(text, limit), parts);
    }

    // The rows give a frame size and expect the first part's length and the reply limit sent with
    // it.
    void thePartSizeIsTheLargestThatLeavesRoomForTheReply_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("frameTokens");
        QTest::addColumn<int>("partCharacters");
        QTest::addColumn<int>("maxTokens");
        // Advice needs 1100 tokens of reply: parts of 1632 tokens, 5875 characters at 4 a token.
        QTest::newRow("advice") << Kind::advice << 1200 << 5875 << 1411;
        // A clean version grows with its page: 1000 tokens, 3600 characters; room 4096 - 1200 - 901 - 16.
        QTest::newRow("clean-up") << Kind::cleanUp << 1200 << 3600 << 1979;
        // Not even two tokens of page fit: one token a part, and never under 400 characters.
        QTest::newRow("a frame that fills the window") << Kind::advice << 4000 << 400 << 64;
    }
    void thePartSizeIsTheLargestThatLeavesRoomForTheReply()
    {
        QFETCH(Kind, kind);
        QFETCH(int, frameTokens);
        QFETCH(int, partCharacters);
        QFETCH(int, maxTokens);
        Rig rig;
        rig.frameTokens = frameTokens;
        // A page without spaces or line feeds is cut exactly at the limit, so the first part's
        // length shows the limit itself. It is also long enough to need several parts in all three
        // rows.
        rig.run(kind, repeated("x", 20000));
        QVERIFY(rig.asked.size() > 1);
        QCOMPARE(rig.asked.first().part().size(), partCharacters);
        // What the window has left after frame, part and a margin of 16. For advice, 5875
        // characters count 1468 tokens and one more is taken: 4096 - 1200 - 1469 - 16 = 1411. With
        // a frame of 4000 the same sum is negative, so 64 is a floor and not a remainder.
        QCOMPARE(rig.asked.first().maxTokens, maxTokens);
        QCOMPARE(rig.asked.first().system, BuiltInPasses::systemPrompt(kind));
        QVERIFY(rig.asked.first().prompt.startsWith(before) && rig.asked.first().prompt.endsWith(after));
    }

    // Even for a clean-up the reply is handed back untouched, since without a page there is
    // nothing to join it to. The reply limit isn't the window's remainder here: 4096 - 100 - 16
    // would be 3980.
    void aPromptWithoutAPageIsAskedOnceAsItIs()
    {
        Rig rig;
        rig.reply = [](const Asked &) { return QStringLiteral("not even JSON"); };
        const QString prompt = "<page>no line feed</page>";
        QCOMPARE(BuiltInPasses::run(Kind::cleanUp, prompt, rig.operations(), rig.stop.get_token(), rig.timing),
                 QString("not even JSON"));
        QCOMPARE(rig.asked.size(), 1);
        QCOMPARE(rig.asked.first().prompt, prompt);
        QCOMPARE(rig.asked.first().maxTokens, 1365);
        QVERIFY(rig.progress.isEmpty());
    }

    void aPageThatFitsIsOneRequestWithoutProgress()
    {
        Rig rig;
        rig.reply = [](const Asked &) { return QStringLiteral("{\"read\":\"one\"}"); };
        QCOMPARE(rig.run(Kind::advice, "Short page"), QString("{\"read\":\"one\"}"));
        QCOMPARE(rig.asked.size(), 1);
        QVERIFY(rig.progress.isEmpty());
        // A clean-up reply always comes back in the joined shape.
        rig.reply = [](const Asked &) {
            return QStringLiteral("{\"polished\":[{\"heading\":\"Plan\",\"markdown\":\"Short page\"}]}");
        };
        // The model's reply had only the polished section. The run adds the order from its
        // heading, the page text as its source and an empty removal list, so callers read one
        // shape whether or not the page was cut.
        QCOMPARE(rig.run(Kind::cleanUp, "Short page"),
                 QString(R"({"order":["Plan"],"polished":[{"heading":"Plan","markdown":"Short page","source":["Short page"]}],"remove":[]})"));
    }

    // Progress is reported before a request, so its list is also the trace: a as 1 of 3, b as 2 of
    // 3, b fails, its halves as 2 and 3 of 4, then c as 4 of 4. That makes five requests for four
    // parts in the end.
    void aPartTooLongIsAskedAgainInHalvesAndTheCountGrows()
    {
        Rig rig;
        rig.frameTokens = 4000; // parts of 400 characters
        bool failed = false;
        rig.reply = [&](const Asked &asked) -> QString {
            // Fails once, on the first part that starts with b. The test on the letter comes
            // first, so asking for a doesn't use up the failure.
            if (asked.part().startsWith(u'b') && !std::exchange(failed, true))
                throw failureOf(BuiltInAI::tooLong);
            return QStringLiteral("{\"points\":[{\"kind\":\"gap\",\"text\":\"%1\"}]}").arg(asked.part().left(1));
        };
        const QString reply = rig.run(Kind::advice, repeated("a", 300) + "\n\n" + repeated("b", 300) + "\n\n" +
                                                        repeated("c", 300));
        QCOMPARE(rig.progress, (QList<std::pair<int, int>>{{1, 3}, {2, 3}, {2, 4}, {3, 4}, {4, 4}}));
        QCOMPARE(rig.asked.size(), 5);
        // The b part is 301 characters with its line feed. The new limit is half of that, rounded
        // down, plus one: 150 + 1 = 151, which leaves 149 and the line feed.
        QCOMPARE(rig.asked[2].part(), repeated("b", 151));
        QCOMPARE(rig.asked[3].part(), repeated("b", 149) + "\n");
        // The halves' replies stand in the failed part's place; the same point from both is kept once.
        const QJsonArray points = QJsonDocument::fromJson(reply.toUtf8()).object().value("points").toArray();
        QCOMPARE(points.size(), 3);
        QCOMPARE(points[1].toObject().value("text").toString(), QString("b"));
        QVERIFY(rig.log().contains("built-in AI: a part of 301 characters didn't fit or read; again in 2 parts"));
    }

    // Both runs start with the page in one part, as the frame is small. A refusal isn't retried
    // because a smaller part would be refused as well, while an unfinished reply leads to cutting.
    void aRefusalEndsTheRunAndAPartIsCutAtMostThreeTimes()
    {
        Rig rig;
        // A body that only throws would be taken to return nothing, so the return type has to be
        // written out.
        rig.reply = [](const Asked &) -> QString { throw failureOf(refusal); };
        try {
            rig.run(Kind::advice, repeated("x", 1600));
            QFAIL("the run went on");
        } catch (const ClaudeFailureError &e) {
            QCOMPARE(e.failure(), ClaudeFailure(ClaudeFailure::Other{refusal}));
        }
        QCOMPARE(rig.asked.size(), 1);

        Rig again;
        again.reply = [](const Asked &) -> QString { throw failureOf(BuiltInAI::notFinished); };
        QVERIFY_THROWS_EXCEPTION(ClaudeFailureError, again.run(Kind::advice, repeated("x", 1600)));
        // The whole page, its first half, quarter and eighth: the eighth's failure ends the run.
        QCOMPARE(again.asked.size(), 4);
        // The limits run 1600, 801, 401, 201, each half the last, rounded down, plus one. Retried
        // parts may thus be shorter than the 400 characters a first cut never goes below.
        QCOMPARE(again.asked.last().part().size(), 201);
    }

    // The stop arrives while the first of two parts is being answered. Its reply still comes back,
    // but the run throws instead of returning half a result, and the second part isn't asked.
    void aStoppedRunAsksNothingMore()
    {
        Rig rig;
        rig.frameTokens = 4000;
        rig.reply = [&](const Asked &) {
            rig.stop.request_stop();
            return QStringLiteral("{}");
        };
        QVERIFY_THROWS_EXCEPTION(OnDeviceModel::Cancelled, rig.run(Kind::advice, repeated("a", 300) + "\n\n" + repeated("b", 300)));
        QCOMPARE(rig.asked.size(), 1);
    }

    void onlyFailuresASmallerPartMightMendAreRetried()
    {
        std::stop_source running;
        // A generic lambda, so the exception keeps its own type; passing a base reference would
        // slice it and change the answer.
        const auto retryable = [&](auto error) {
            return BuiltInPasses::retryable(std::make_exception_ptr(error), running.get_token());
        };
        QVERIFY(retryable(failureOf(BuiltInAI::tooLong)));
        QVERIFY(retryable(failureOf(BuiltInAI::notFinished)));
        QVERIFY(retryable(ClaudeFailureError(ClaudeFailure::Stalled{}, {})));
        QVERIFY(retryable(std::runtime_error("anything")));
        QVERIFY(!retryable(failureOf(refusal)));
        QVERIFY(!retryable(failureOf("Velt sends nothing to Private Cloud Compute until you allow it.")));
        QVERIFY(!retryable(OnDeviceModel::Cancelled()));
        // Comes last because a stop can't be taken back. Once it is requested, even a part that
        // was too long isn't tried again.
        running.request_stop();
        QVERIFY(!retryable(failureOf(BuiltInAI::tooLong)));
    }

    // The two texts are estimated at 3 tokens apiece, with 2 added for the pair. Counts from the
    // platform are summed without that extra: 9 + 10 = 19. If it can count only one of the texts,
    // its 50 is dropped and the whole estimate is used, so the two measures are never mixed.
    void tokensAreThePlatformsCountOrAnEstimate()
    {
        const QString nine = "123456789", ten = "0123456789";
        QCOMPARE(BuiltInPasses::countTokens(nine, ten, {}), 3 + 3 + 2);
        QCOMPARE(BuiltInPasses::countTokens(nine, ten, [](const QString &t, bool) { return std::optional(int(t.size())); }),
                 19);
        QCOMPARE(BuiltInPasses::countTokens(nine, ten,
                                            [](const QString &, bool asInstructions) {
                                                return asInstructions ? std::optional(50) : std::nullopt;
                                            }),
                 8);
    }

    // The source has to leave both the properties and the required list, or the schema would
    // demand a field it doesn't describe. Caps go by the list's name at any depth tried here:
    // points gets 6 with no limit of its own, or in place of 40, while other stays uncapped.
    void theSchemaLosesTheSourceAndItsListsAreCapped()
    {
        const QJsonObject schema = QJsonDocument::fromJson(R"({"type":"object","properties":{
            "polished":{"type":"array","items":{"type":"object","required":["heading","source","markdown"],
                "properties":{"heading":{"type":"string"},"markdown":{"type":"string"},
                              "source":{"type":"array","items":{"type":"string"}}}}},
            "points":{"type":"array","maxItems":40,"items":{"type":"string"}},
            "detail":{"type":"object","properties":{"points":{"type":"array"},"other":{"type":"array"}}},
            "read":{"type":"string"}}})")
                                       .object();
        const QJsonObject capped = BuiltInPasses::capped(schema);
        const QJsonObject items = capped["properties"]["polished"]["items"].toObject();
        QVERIFY(!items["properties"].toObject().contains("source"));
        QCOMPARE(items["required"].toArray(), (QJsonArray{"heading", "markdown"}));
        // A missing key along this chain yields an undefined value and then 0, so a list lost by
        // the capping fails the comparison.
        QCOMPARE(capped["properties"]["polished"]["maxItems"].toInt(), 8);
        QCOMPARE(capped["properties"]["points"]["maxItems"].toInt(), 6);
        QCOMPARE(capped["properties"]["detail"]["properties"]["points"]["maxItems"].toInt(), 6);
        QVERIFY(!capped["properties"]["detail"]["properties"]["other"].toObject().contains("maxItems"));
        QCOMPARE(capped["properties"]["read"], schema["properties"]["read"]);
    }

    // Pass names are matched with their capitals, and an unknown or absent name gives no kind
    // rather than a default. The kind also picks the verb of the progress line.
    void passNamesAndProgressLines()
    {
        QCOMPARE(BuiltInPasses::kind(QString("clean_up")), std::optional(Kind::cleanUp));
        QCOMPARE(BuiltInPasses::kind(QString("advice")), std::optional(Kind::advice));
        QCOMPARE(BuiltInPasses::kind(QString("Advice")), std::nullopt);
        QCOMPARE(BuiltInPasses::kind(std::nullopt), std::nullopt);
        QCOMPARE(BuiltInPasses::progressText(Kind::advice, 2, 3), QString("Reading part 2 of 3…"));
        QCOMPARE(BuiltInPasses::progressText(Kind::cleanUp, 1, 4), QString("Cleaning part 1 of 4…"));
    }
};

// No display is needed. The moc output is included below because the Q_OBJECT class lives in this
// source file.
QTEST_GUILESS_MAIN(TestBuiltInPasses)
#include "tst_builtinpasses.moc"
