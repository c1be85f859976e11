#include "AI/Backends/OllamaAdvice.h"
#include "AI/Backends/OllamaWindow.h"

#include "AI/Backends/CatalogFixture.h"

#include <QtTest>

#include <limits>

Q_DECLARE_METATYPE(OllamaWindow::Sizes)

static constexpr quint64 GiB = quint64(1) << 30;

class TestOllamaWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theCapFollowsMemoryForKnownFamiliesOnly_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<quint64>("memory");
        QTest::addColumn<qint64>("cap");
        QTest::newRow("16 GiB, any case") << "Qwen3:14b" << 16 * GiB << qint64(16384);
        QTest::newRow("11.5 GiB rounds to 12") << "gemma4:12b" << (23 * GiB / 2) << qint64(16384);
        QTest::newRow("just under 11.5 GiB") << "gemma4:12b" << (23 * GiB / 2 - 1) << qint64(8192);
        QTest::newRow("24 GiB") << "ministral-3:14b" << 24 * GiB << qint64(32768);
        QTest::newRow("40 GiB") << "llama3.3:70b" << 40 * GiB << qint64(65536);
        QTest::newRow("unknown family, much memory") << "mixtral:8x7b" << 128 * GiB << qint64(8192);
        QTest::newRow("family name inside, not at the start") << "my-qwen3" << 64 * GiB << qint64(8192);
    }

    void theCapFollowsMemoryForKnownFamiliesOnly()
    {
        QFETCH(QString, model);
        QFETCH(quint64, memory);
        QTEST(OllamaWindow::cap(model, memory), "cap");
    }

    void theWindowFitsTheInputUnderTheCap_data()
    {
        QTest::addColumn<qint64>("chars");
        QTest::addColumn<bool>("pass");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<OllamaWindow::Sizes>("sizes");
        QTest::newRow("short pass") << qint64(3000) << true << qint64(8192) << OllamaWindow::Sizes{4096, 1024, false};
        QTest::newRow("long pass cut off") << qint64(30000) << true << qint64(16384)
                                           << OllamaWindow::Sizes{16384, 6383, true};
        QTest::newRow("long pass with room") << qint64(30000) << true << qint64(65536)
                                             << OllamaWindow::Sizes{18432, 8192, false};
        QTest::newRow("first pass length over the short limit") << qint64(3069) << true << qint64(8192)
                                                                << OllamaWindow::Sizes{4096, 1024, false};
        QTest::newRow("chat always wants 2048") << qint64(30) << false << qint64(8192)
                                                << OllamaWindow::Sizes{4096, 2048, false};
        QTest::newRow("chat with a long input") << qint64(12000) << false << qint64(32768)
                                                << OllamaWindow::Sizes{6144, 2048, false};
        QTest::newRow("no room left still asks for 256") << qint64(60000) << false << qint64(8192)
                                                         << OllamaWindow::Sizes{8192, 256, true};
        QTest::newRow("empty input") << qint64(0) << true << qint64(8192) << OllamaWindow::Sizes{4096, 1024, false};
    }

    void theWindowFitsTheInputUnderTheCap()
    {
        QFETCH(qint64, chars);
        QFETCH(bool, pass);
        QFETCH(qint64, cap);
        QTEST(OllamaWindow::sizes(chars, pass, cap), "sizes");
    }

    void theTierIsTheLargestThisMemoryReaches_data()
    {
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<QString>("model");
        QTest::newRow("exactly a tier") << qint64(8) << "small:4b";
        QTest::newRow("between tiers") << qint64(24) << "mid:12b";
        QTest::newRow("above all") << qint64(128) << "big:26b";
        QTest::newRow("below all takes the smallest") << qint64(4) << "small:4b";
    }

    void theTierIsTheLargestThisMemoryReaches()
    {
        QFETCH(qint64, memory);
        const auto tier = OllamaAdvice::tier(memory, fixtureCatalog().provider("ollama"));
        QVERIFY(tier);
        QTEST(tier->model, "model");
    }

    void tiersTakeTheFirstOfEqualsAndNeedAnEntry()
    {
        ConnectHelp::Provider entry{.id = "ollama", .name = "Ollama"};
        QCOMPARE(OllamaAdvice::tier(16, entry), std::nullopt);
        entry.memoryTiers = QList<ConnectHelp::MemoryTier>{};
        QCOMPARE(OllamaAdvice::tier(16, entry), std::nullopt);
        entry.memoryTiers = QList<ConnectHelp::MemoryTier>{
            {16, "first:16", "", ""}, {8, "first:8", "", ""}, {16, "second:16", "", ""}, {8, "second:8", "", ""}};
        QCOMPARE(OllamaAdvice::tier(20, entry)->model, "first:16");
        QCOMPARE(OllamaAdvice::tier(2, entry)->model, "first:8");
        QCOMPARE(OllamaAdvice::tier(16, std::nullopt), std::nullopt);
    }

    void aBetterModelIsOfferedOnlyForATooWeakOne_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<QString>("offer");
        QTest::newRow("too weak here") << "old:1b" << qint64(16) << "mid:12b";
        QTest::newRow(":latest on the installed tag") << "tiny:latest" << qint64(8) << "small:4b";
        QTest::newRow("listed for more memory than this") << "mid:8b" << qint64(16) << "";
        QTest::newRow("listed for this memory") << "mid:8b" << qint64(32) << "big:26b";
        QTest::newRow("not listed") << "llama3.1" << qint64(64) << "";
        QTest::newRow("the offer is what is installed") << "old:1b" << qint64(4) << "";
        QTest::newRow("nothing installed") << "" << qint64(16) << "";
    }

    void aBetterModelIsOfferedOnlyForATooWeakOne()
    {
        QFETCH(QString, installed);
        QFETCH(qint64, memory);
        QFETCH(QString, offer);
        auto entry = fixtureCatalog().provider("ollama");
        // The tier for 4 GB is the smallest one; make it the installed model to show no offer of itself.
        if (memory == 4)
            (*entry->memoryTiers)[0].model = installed;
        const auto better = OllamaAdvice::betterModel(installed, memory, entry);
        QCOMPARE(better ? better->model : QString(), offer);
        QCOMPARE(OllamaAdvice::betterModel(installed, memory, std::nullopt), std::nullopt);
    }

    void aSizeTextReadsAsDecimalBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("GB") << "7.6 GB" << qint64(7'600'000'000);
        QTest::newRow("MB") << "950 MB" << qint64(950'000'000);
        QTest::newRow("mb in any case") << "1.5mb" << qint64(1'500'000);
        QTest::newRow("no unit is GB") << "34" << qint64(34'000'000'000);
        QTest::newRow("no digits") << "large" << qint64(0);
        QTest::newRow("a point alone") << ". GB" << qint64(0);
        QTest::newRow("two points") << "1.2.3 GB" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("past 64 bits") << "20000000000 GB" << std::numeric_limits<qint64>::max();
        QTest::newRow("past any double") << QString(400, u'9') << std::numeric_limits<qint64>::max();
    }

    void aSizeTextReadsAsDecimalBytes()
    {
        QFETCH(QString, text);
        QTEST(OllamaAdvice::bytes(text), "bytes");
    }
};

QTEST_GUILESS_MAIN(TestOllamaWindow)
#include "tst_ollamawindow.moc"
