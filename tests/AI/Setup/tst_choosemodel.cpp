/*
 * Checks the rules behind the setup's model tiles: which options each build puts in front or under
 * more, what a tile says on screen and aloud, and which saved connection counts as active. The
 * helpers build a made-up catalog whose texts carry the option's raw name, so an expected string
 * shows whether it came from the catalog or from ChooseModel itself. Tests pass option lists and
 * that catalog through ChooseModel's functions and compare the results. Only the active-connection
 * test needs stored settings, and it writes them to a temporary folder.
 */
#include "AI/Backends/AIConfig.h"
#include "AI/Setup/ChooseModel.h"
#include "Platform/Prefs.h"

#include <QTemporaryDir>
#include <QtTest>

using ChooseModel::Size;
using ChooseModel::Tile;

namespace {
// The name is the raw value in upper case. An expected title of "CLAUDE" therefore came from the
// catalog, while "Google Gemini" can only be ChooseModel's own wording.
ConnectHelp::Provider providerFor(SetupOptionID option)
{
    ConnectHelp::Provider provider;
    provider.id = toRaw(option);
    provider.name = toRaw(option).toUpper();
    provider.tagline = QStringLiteral("Tag of ") + toRaw(option);
    provider.cost = QStringLiteral("Cost of ") + toRaw(option);
    return provider;
}

// An empty list gives the full catalog. websearch is in it too, although neither option list of
// ChooseModel may offer it.
ConnectHelp::Catalog catalogWithout(const QList<SetupOptionID> &missing)
{
    ConnectHelp::Catalog catalog;
    for (SetupOptionID option : {SetupOptionID::chatgpt, SetupOptionID::gemini, SetupOptionID::ollama,
                                 SetupOptionID::claude, SetupOptionID::openai, SetupOptionID::xai,
                                 SetupOptionID::openrouter, SetupOptionID::custom, SetupOptionID::websearch})
        if (!missing.contains(option))
            catalog.providers.append(providerFor(option));
    return catalog;
}

// Reduces tiles to their options, so one compare covers both which tiles exist and their order.
QList<SetupOptionID> optionsOf(const QList<Tile> &tiles)
{
    QList<SetupOptionID> options;
    for (const Tile &tile : tiles)
        options.append(tile.option);
    return options;
}
} // namespace

class TestChooseModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachBuildPutsItsOwnOptionsInFront_data()
    {
        QTest::addColumn<bool>("appStore");
        QTest::addColumn<QList<SetupOptionID>>("front");
        QTest::addColumn<QList<SetupOptionID>>("more");
        using enum SetupOptionID;
        // QList{...} deduces QList<SetupOptionID>, which has to be the column's exact type,
        // because QtTest checks the type of each value streamed into a row.
        QTest::newRow("direct") << false << QList{chatgpt, gemini, claude, ollama} << QList{openai, xai, openrouter, custom};
        QTest::newRow("store") << true << QList{openai, gemini, claude, ollama} << QList{xai, openrouter, custom};
    }
    void eachBuildPutsItsOwnOptionsInFront()
    {
        QFETCH(bool, appStore);
        QFETCH(QList<SetupOptionID>, front);
        QFETCH(QList<SetupOptionID>, more);
        QCOMPARE(ChooseModel::frontOptions(appStore), front);
        QCOMPARE(ChooseModel::moreOptions(appStore), more);
        // Guards the rows themselves: if a row and ChooseModel both gained websearch, the two
        // compares above would still pass.
        QVERIFY(!front.contains(SetupOptionID::websearch) && !more.contains(SetupOptionID::websearch));
    }

    void anOptionMissingFromTheCatalogHasNoTile()
    {
        using enum SetupOptionID;
        // gemini is a front option of the direct build and xai one of its further options, so each
        // list loses one tile and must keep the order of the rest.
        const ConnectHelp::Catalog catalog = catalogWithout({gemini, xai});
        QCOMPARE(optionsOf(ChooseModel::tiles(ChooseModel::frontOptions(false), catalog)),
                 (QList{chatgpt, claude, ollama}));
        QCOMPARE(optionsOf(ChooseModel::tiles(ChooseModel::moreOptions(false), catalog)),
                 (QList{openai, openrouter, custom}));
    }

    void tilesAreTitledAndSpokenAsTheyConnect_data()
    {
        QTest::addColumn<SetupOptionID>("option");
        QTest::addColumn<Size>("size");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("chatgpt big") << SetupOptionID::chatgpt << Size::big << false << "Sign in with ChatGPT"
                                     << "Sign in with ChatGPT: Tag of chatgpt";
        // A big tile has its own title here, while the small gemini tile below shows the catalog's
        // name. When spoken, "connected" comes right after the title and before the note on cost.
        QTest::newRow("gemini big, connected")
            << SetupOptionID::gemini << Size::big << true << "Google Gemini"
            << "Google Gemini, connected, Free API key: Tag of gemini";
        QTest::newRow("ollama big") << SetupOptionID::ollama << Size::big << false << "Free AI on this device"
                                    << "Free AI on this device: Tag of ollama";
        QTest::newRow("claude big") << SetupOptionID::claude << Size::big << false << "CLAUDE"
                                    << "CLAUDE, API key needed: Tag of claude";
        QTest::newRow("gemini small") << SetupOptionID::gemini << Size::small << false << "GEMINI"
                                      << "GEMINI, Free API key: Tag of gemini";
        // Being connected doesn't drop the key note: both are spoken, in this order.
        QTest::newRow("custom small") << SetupOptionID::custom << Size::small << true << "CUSTOM"
                                      << "CUSTOM, connected, API key needed: Tag of custom";
    }
    void tilesAreTitledAndSpokenAsTheyConnect()
    {
        QFETCH(SetupOptionID, option);
        QFETCH(Size, size);
        QFETCH(bool, connected);
        QFETCH(QString, title);
        QFETCH(QString, spoken);
        const Tile tile{option, providerFor(option)};
        QCOMPARE(ChooseModel::title(tile, size), title);
        QCOMPARE(ChooseModel::spokenLabel(tile, size, connected), spoken);
    }

    void ollamasTileTakesTheFrontCardAndTheControllersCost()
    {
        ConnectHelp::Catalog catalog = catalogWithout({});
        const Tile ollama{SetupOptionID::ollama, providerFor(SetupOptionID::ollama)};
        // The catalog has no front card yet, so the subtitle falls back to the provider's tagline.
        QCOMPARE(ChooseModel::subtitle(ollama, catalog), "Tag of ollama");
        // The card is matched by its first field, the option's raw value. Its fourth field is the
        // sentence the next compare expects.
        catalog.front.append({QStringLiteral("ollama"), {}, {}, QStringLiteral("Runs here, free."), {}});
        QCOMPARE(ChooseModel::subtitle(ollama, catalog), "Runs here, free.");
        // The hover help keeps the tagline even with a front card present, and takes its cost from
        // the argument, not from "Cost of ollama".
        QCOMPARE(ChooseModel::hoverHelp(ollama, QStringLiteral("Free; 4.7 GB download")),
                 "Tag of ollama — Free; 4.7 GB download");
        const Tile claude{SetupOptionID::claude, providerFor(SetupOptionID::claude)};
        QCOMPARE(ChooseModel::subtitle(claude, catalog), "Tag of claude");
        // For another option the argument is left out and the provider's own cost is shown.
        QCOMPARE(ChooseModel::hoverHelp(claude, QStringLiteral("ignored")), "Tag of claude — Cost of claude");
    }

    void anEndpointWithoutASavedPresetMarksOpenRouterActive()
    {
        QTemporaryDir dir;
        Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
        prefs.set(QStringLiteral("ai.provider"), QStringLiteral("openAICompatible"));
        // AIConfig is built anew for each compare, so the result doesn't depend on whether an
        // existing one notices a later set().
        QCOMPARE(ChooseModel::activeConnection(AIConfig(prefs)), AIConnection::key(QStringLiteral("openrouter")));
        prefs.set(QStringLiteral("ai.openai.preset"), QStringLiteral("xai"));
        QCOMPARE(ChooseModel::activeConnection(AIConfig(prefs)), AIConnection::key(QStringLiteral("xai")));
        // The xai preset is still stored at this point and must no longer count once the provider
        // is ollama.
        prefs.set(QStringLiteral("ai.provider"), QStringLiteral("ollama"));
        QCOMPARE(ChooseModel::activeConnection(AIConfig(prefs)), AIConnection::ollama());
    }

    void tilesShowTheirOwnSymbol()
    {
        QCOMPARE(ChooseModel::icon(SetupOptionID::gemini), "sparkles");
        QCOMPARE(ChooseModel::icon(SetupOptionID::openrouter), "key.fill");
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestChooseModel)
#include "tst_choosemodel.moc"
