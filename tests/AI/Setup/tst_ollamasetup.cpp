/*
 * Checks which Ollama model is picked for a device, how sizes are worded and how a model
 * download's progress is added up. The recommendation rows pass memory, free disk, an installed
 * flag, an optional preference and a catalog to OllamaSetup::recommend, then compare the model,
 * the bytes needed and the exact reason. Pull rows feed raw lines to one PullProgress and read its
 * share. Qt Test runs a _data slot first, then its test slot once per row.
 */
#include "AI/Backends/PullProgress.h"
#include "AI/Setup/OllamaSetup.h"

#include <QtTest>

namespace {

// Binary unit, used for memory only. Disk and download sizes here are decimal, so 16 GB of memory
// is 17179869184 bytes while a 16 GB download is 16000000000.
constexpr quint64 GiB = 1073741824;

// The catalog in use after a published copy whose Ollama tiers were all refused by the cleaning.
ConnectHelp::Catalog tiersCleanedAway()
{
    ConnectHelp::Catalog published = ConnectHelp::bundled();
    // Taken by reference, so the tiers are replaced in the published catalog itself. One new tier
    // has a capital in its name, the other asks for 0 memory.
    for (ConnectHelp::Provider &entry : published.providers)
        if (entry.id == "ollama")
            entry.memoryTiers = QList<ConnectHelp::MemoryTier>{{16, "Gemma4:12b", "Upper case.", "7.6 GB"},
                                                               {0, "tiny:1b", "No memory.", "1 GB"}};
    // Cleaning runs last, on the merged result, so the bundled tiers do not come back once the bad
    // ones are dropped.
    return published.merged(ConnectHelp::bundled()).sanitized();
}

// Empty for a name the bundled catalog does not list, so callers that dereference the result at
// once must pass a listed name.
std::optional<OllamaModelChoice> named(const QString &name)
{
    for (const OllamaModelChoice &model : OllamaSetup::all(ConnectHelp::bundled()))
        if (model.name == name)
            return model;
    return std::nullopt;
}

} // namespace

class TestOllamaSetup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With Ollama installed, the bytes needed are the download plus 1 GB: 7.6 becomes 8.6, 3.4
    // becomes 4.4 and 16 becomes 17. An empty prefer means no preference; an empty model means
    // none is expected.
    void theModelIsTheLargestTheMemoryRunsAndTheDiskHolds_data()
    {
        QTest::addColumn<quint64>("memory");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("prefer");
        QTest::addColumn<bool>("cleanedAway");
        QTest::addColumn<QString>("model");
        QTest::addColumn<qint64>("needed");
        QTest::addColumn<QString>("reason");
        const QString recommends16 = "This device has 16 GB of memory, so Velt recommends gemma4:12b (7.6 GB). Clear, "
                                     "well-organized notes, and it answers straight away without a slow thinking step.";
        const QString smallerFits = "This device has 8.0 GB free, so Velt picked the smaller qwen3.5:4b (3.4 GB). It "
                                    "fits with room to spare.";
        QTest::newRow("16 GB, room") << 16 * GiB << qint64(100'000'000'000) << true << "" << false << "gemma4:12b"
                                     << qint64(8'600'000'000) << recommends16;
        // The memory would allow gemma4:12b, but its 8.6 GB exceeds the 8.0 GB free, so the choice
        // steps down to the model that needs 4.4 GB.
        QTest::newRow("16 GB, 8 GB free") << 16 * GiB << qint64(8'000'000'000) << true << "" << false << "qwen3.5:4b"
                                          << qint64(4'400'000'000) << smallerFits;
        // Without Ollama the smallest model needs 5.0 GB, 0.6 GB more than in the installed rows.
        // Nothing fits in 3.0 GB, so no model is returned, yet neededBytes still carries the
        // smallest model's figure.
        QTest::newRow("no room, Ollama not installed")
            << 16 * GiB << qint64(3'000'000'000) << false << "" << false << "" << qint64(5'000'000'000)
            << "This device has 3.0 GB free, and even the smallest model needs about 5.0 GB. Free up some space, or "
               "choose Google Gemini instead.";
        QTest::newRow("smaller by choice") << 64 * GiB << qint64(1'000'000'000'000) << true << "qwen3.5:4b" << false
                                           << "qwen3.5:4b" << qint64(4'400'000'000)
                                           << "qwen3.5:4b (3.4 GB): lighter on memory and space.";
        QTest::newRow("36 GB") << 36 * GiB << qint64(100'000'000'000) << true << "" << false << "gemma4:26b-a4b-it-qat"
                               << qint64(17'000'000'000)
                               << "This device has 36 GB of memory, so Velt recommends gemma4:26b-a4b-it-qat (16 GB). "
                                  "Big-model quality at small-model speed, because it only uses part of itself for "
                                  "each answer.";
        QTest::newRow("4 GB gets the smallest") << 4 * GiB << qint64(100'000'000'000) << true << "" << false
                                                << "qwen3.5:4b" << qint64(4'400'000'000)
                                                << "This device has 4 GB of memory, so Velt recommends qwen3.5:4b (3.4 "
                                                   "GB). The newest small model that follows instructions well, with "
                                                   "room left for this device to keep working.";
        // This catalog has no tiers of its own, yet this row and the next expect the same model,
        // bytes and wording as the bundled catalog gives.
        QTest::newRow("tiers cleaned away, 500 GB free") << 16 * GiB << qint64(500'000'000'000) << true << "" << true
                                                         << "gemma4:12b" << qint64(8'600'000'000) << recommends16;
        QTest::newRow("tiers cleaned away, little room") << 16 * GiB << qint64(8'000'000'000) << true << "" << true
                                                         << "qwen3.5:4b" << qint64(4'400'000'000) << smallerFits;
    }

    void theModelIsTheLargestTheMemoryRunsAndTheDiskHolds()
    {
        QFETCH(quint64, memory);
        QFETCH(qint64, free);
        QFETCH(bool, installed);
        QFETCH(QString, prefer);
        QFETCH(bool, cleanedAway);
        QFETCH(QString, model);
        const ConnectHelp::Catalog catalog = cleanedAway ? tiersCleanedAway() : ConnectHelp::bundled();
        // Without this check, a tier that slipped through the cleaning could let these rows pass
        // without reaching the fallback.
        if (cleanedAway)
            QCOMPARE(catalog.provider("ollama")->memoryTiers, QList<ConnectHelp::MemoryTier>{});
        const std::optional<OllamaModelChoice> preferred = prefer.isEmpty() ? std::nullopt : named(prefer);
        const OllamaRecommendation chosen = OllamaSetup::recommend(memory, free, installed, preferred, catalog);
        QCOMPARE(chosen.model ? chosen.model->name : QString(), model);
        QTEST(chosen.neededBytes, "needed");
        QTEST(chosen.reason, "reason");
        QCOMPARE(chosen.freeBytes, free);
        QCOMPARE(chosen.memoryGB, qint64(memory / GiB));
    }

    void theModelsAreListedLargestFirstAndStepDownOneAtATime()
    {
        QStringList names;
        for (const OllamaModelChoice &model : OllamaSetup::all(ConnectHelp::bundled()))
            names << model.name;
        QCOMPARE(names, QStringList({"gemma4:31b-it-q8_0", "gemma4:26b-a4b-it-qat", "ministral-3:14b", "gemma4:12b",
                                     "qwen3.5:4b"}));
        QCOMPARE(named("gemma4:12b")->downloadBytes, 7'600'000'000);
        QCOMPARE(OllamaSetup::smaller(*named("gemma4:12b"), ConnectHelp::bundled()), named("qwen3.5:4b"));
        QCOMPARE(OllamaSetup::smaller(*named("qwen3.5:4b"), ConnectHelp::bundled()), std::nullopt);
        // smallest() returns a model, not an optional, so it needs an answer even when the catalog
        // has no tiers.
        QCOMPARE(OllamaSetup::smallest(tiersCleanedAway()).name, "qwen3.5:4b");
    }

    // One decimal below 10 GB, none from there up. The form is chosen before rounding, so 9.96
    // keeps its decimal and reads 10.0. A tie goes up: 10.5 reads 11, where rounding to even would
    // give 10.
    void aSizeReadsInGigabytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("3.4") << qint64(3'400'000'000) << "3.4 GB";
        QTest::newRow("5") << qint64(5'000'000'000) << "5.0 GB";
        QTest::newRow("just below 10") << qint64(9'960'000'000) << "10.0 GB";
        QTest::newRow("16") << qint64(16'000'000'000) << "16 GB";
        QTest::newRow("a half rounds up") << qint64(10'500'000'000) << "11 GB";
        QTest::newRow("nothing") << qint64(0) << "0.0 GB";
    }

    void aSizeReadsInGigabytes()
    {
        QFETCH(qint64, bytes);
        QTEST(OllamaSetup::gb(bytes), "text");
    }

    void aPullStreamOfBadLinesKeepsItsShareBetweenNoneAndAll_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<double>("fraction");
        // null and [] parse as JSON but are not objects. With nothing counted and 0 expected, the
        // share must be 0.0, not zero divided by zero.
        QTest::newRow("not JSON") << QList<QByteArray>{"pulling…", "{", "null", "[]"} << qint64(0) << 0.0;
        QTest::newRow("negative totals") << QList<QByteArray>{R"({"digest":"a","total":-5000,"completed":-100})",
                                                              R"({"digest":"b","total":-1,"completed":50})"}
                                         << qint64(0) << 0.0;
        QTest::newRow("negative completed") << QList<QByteArray>{R"({"digest":"a","total":1000,"completed":-900})"}
                                            << qint64(0) << 0.0;
        QTest::newRow("10^15 total") << QList<QByteArray>{R"({"digest":"a","total":1e15,"completed":5e14})"}
                                     << qint64(0) << 0.5;
        QTest::newRow("10^15 completed") << QList<QByteArray>{R"({"digest":"a","total":100,"completed":1e15})"}
                                         << qint64(8'000'000'000) << 1.0;
        // 99 of 100 bytes and no success line: the share stays at 0.99 and succeeded stays false,
        // so a stream that just stops is not a finished download.
        QTest::newRow("ends without success") << QList<QByteArray>{R"({"status":"pulling","digest":"a","total":100,"completed":99})"}
                                              << qint64(0) << 0.99;
    }

    void aPullStreamOfBadLinesKeepsItsShareBetweenNoneAndAll()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(qint64, expected);
        PullProgress progress;
        for (const QByteArray &line : lines)
            progress.feed(line);
        const double share = progress.fraction(expected);
        // This also fails for NaN, since both comparisons are then false.
        QVERIFY(share >= 0.0 && share <= 1.0);
        QTEST(share, "fraction");
        QVERIFY(!progress.succeeded);
    }
};

QTEST_GUILESS_MAIN(TestOllamaSetup)
#include "tst_ollamasetup.moc"
