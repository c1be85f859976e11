/*
 * Checks how the saved fast and deep models of an AI connection follow the catalog, and which
 * sentences the user sees about them. Most tests are tables: a row gives a connection id, the
 * saved state and the expected result, and the test body writes that state to fresh preferences,
 * calls the choice object once and compares the return value and, where models may move, the
 * stored models. The preferences are the state shared between the helpers and the code under test,
 * so saving has to come before the call. A fixture catalog supplies the model names, except in the
 * test that reads the process-wide current catalog, which is put back after each test.
 */
#include "AI/Backends/AICatalog.h"
#include "AI/Backends/ModelChoice.h"
#include "Platform/Prefs.h"

#include "AI/Backends/CatalogFixture.h"

#include <QTemporaryDir>
#include <QtTest>

using Notice = std::optional<QString>;

// A saved model as a table cell: an invalid QVariant is a key that was never written.
static void store(Prefs &prefs, const QString &key, const QVariant &value)
{
    // An empty string is a valid QVariant, so it is written as an empty value. Only a default-made
    // QVariant leaves the key out, and the table rows rely on that difference.
    if (value.isValid())
        prefs.set(key, value.toString());
}

// Mirrors the writing helper: an absent key comes back as an invalid QVariant, not as an empty
// string. A comparison with an expected "none" therefore fails if the code under test stored an
// empty model name.
static QVariant read(const Prefs &prefs, const QString &key)
{
    const auto value = prefs.string(key);
    return value ? QVariant(*value) : QVariant();
}

class TestModelChoice : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<Prefs> m_prefs;
    // Counts up in init, which Qt Test runs before each table row as well as before each plain
    // test. Every run gets its own file name, so nothing saved by one row can leak into the next.
    int m_n = 0;

    // Builds a new object on each call. What carries over from one call to the next is what stands
    // in the preferences, not anything remembered in an earlier object.
    ModelChoice choice() { return ModelChoice(*m_prefs, fixtureCatalog()); }

    // Puts a connection into its starting state. A connection without model keys, such as the
    // built-in one, skips both models, and the chosen mark is written only when true, so "not
    // chosen" is tested as a missing key.
    void save(const AIConnection &connection, const QVariant &fast, const QVariant &deep, bool chosen)
    {
        const auto keys = ModelChoice::keys(connection);
        if (keys) {
            store(*m_prefs, keys->first, fast);
            store(*m_prefs, keys->second, deep);
        }
        if (chosen)
            m_prefs->set(ModelChoice::chosenKey(connection), true);
    }

    // The check macros return from this helper only, not from the test that called it. Both
    // callers make it their last step; code placed after it would still run when a comparison has
    // failed.
    void compareSaved(const AIConnection &connection, const QVariant &fast, const QVariant &deep)
    {
        const auto keys = ModelChoice::keys(connection);
        // Has to stay ahead of the comparisons, which dereference the optional pair. A table row
        // for a connection without model keys would stop here.
        QVERIFY(keys);
        QCOMPARE(read(*m_prefs, keys->first), fast);
        QCOMPARE(read(*m_prefs, keys->second), deep);
    }

private Q_SLOTS:
    void init() { m_prefs = std::make_unique<Prefs>(m_dir.filePath(QStringLiteral("settings-%1.json").arg(++m_n))); }
    // Runs after a failed test too, so a catalog set as current by one test cannot change the
    // results of those that follow.
    void cleanup() { AICatalog::setCurrent(ConnectHelp::bundled()); }

    // Pins the stored key names, since a renamed key would orphan models that users have already
    // saved. A key connection puts its preset id in the middle, so "xai" gives
    // "ai.openai.xai.fast", while the chosen mark ends in the whole connection id, as in
    // "key:openrouter".
    void theKeysFollowTheConnection()
    {
        QCOMPARE(ModelChoice::keys(AIConnection::chatGPT()), std::pair(QString("ai.codex.fast"), QString("ai.codex.deep")));
        QCOMPARE(ModelChoice::keys(AIConnection::key("xai")),
                 std::pair(QString("ai.openai.xai.fast"), QString("ai.openai.xai.deep")));
        QCOMPARE(ModelChoice::keys(AIConnection::geminiCLI()), std::nullopt);
        QCOMPARE(ModelChoice::keys(AIConnection::builtIn()), std::nullopt);
        QCOMPARE(ModelChoice::chosenKey(AIConnection::key("openrouter")), "ai.model.chosen.key:openrouter");
        QCOMPARE(ModelChoice::chosenKey(AIConnection::chatGPT()), "ai.model.chosen.codex");
    }

    // Qt Test calls this first to fill the table for the test of the same name without "_data".
    // The first four columns are the state before the call, the last three the state and notice
    // expected after it.
    void applyMovesTheSavedModelsToTheCatalogsRecommendation_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QVariant>("fast");
        QTest::addColumn<QVariant>("deep");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QVariant>("newFast");
        QTest::addColumn<QVariant>("newDeep");
        QTest::addColumn<Notice>("notice");
        const QVariant none;
        QTest::newRow("nothing saved takes the listed fast and the recommended model")
            << "key:openrouter" << none << none << false << QVariant("or-fast") << QVariant("or-best") << Notice();
        QTest::newRow("a retired deep model is replaced, with a notice naming it")
            << "key:openrouter" << QVariant("or-fast") << QVariant("old-model") << false << QVariant("or-fast")
            << QVariant("or-best") << Notice("old-model is no longer offered by OpenRouter, so Velt now uses or-best.");
        // Both models are replaced, yet there is one notice, and it names the deep model. The next
        // column pair shows that the fast one moved as well, from gone-fast to or-fast.
        QTest::newRow("the retired deep model is named before a retired fast one")
            << "key:openrouter" << QVariant("gone-fast") << QVariant("gone-deep") << false << QVariant("or-fast")
            << QVariant("or-best") << Notice("gone-deep is no longer offered by OpenRouter, so Velt now uses or-best.");
        // The chosen mark outranks retirement: old-model, which an earlier row replaces, stays
        // here and gives no notice.
        QTest::newRow("a chosen connection is left alone")
            << "key:openrouter" << QVariant("mine") << QVariant("old-model") << true << QVariant("mine")
            << QVariant("old-model") << Notice();
        // The deep model moves from or-deep to or-best without a notice, because or-deep is still
        // known to the catalog. The fast model is not dragged along, although it started out equal
        // to the deep one.
        QTest::newRow("fast and deep on the same known model keep the fast one")
            << "key:openrouter" << QVariant("or-deep") << QVariant("or-deep") << false << QVariant("or-deep")
            << QVariant("or-best") << Notice();
        // The fallback is treated differently by role. With or-cheap saved for both, fast returns
        // to or-fast while deep keeps or-cheap, so a deep model that had to fall back is not
        // pushed up again at the next call.
        QTest::newRow("a fast model on the fallback goes back to the listed fast model")
            << "key:openrouter" << QVariant("or-cheap") << QVariant("or-cheap") << false << QVariant("or-fast")
            << QVariant("or-cheap") << Notice();
        QTest::newRow("a deep model on the fallback stays there")
            << "key:openrouter" << QVariant("or-fast") << QVariant("or-cheap") << false << QVariant("or-fast")
            << QVariant("or-cheap") << Notice();
        QTest::newRow("without listed models the fast model is the fallback")
            << "codex" << none << none << false << QVariant("gpt-luna") << QVariant("gpt-sol") << Notice();
        // The missing deep model is filled in with gpt-sol. The fast model already has that name
        // and keeps it, rather than moving to the fallback gpt-luna that the row before gets from
        // an empty start.
        QTest::newRow("a fast model set to the recommended one stays while no main model is saved")
            << "codex" << QVariant("gpt-sol") << none << false << QVariant("gpt-sol") << QVariant("gpt-sol") << Notice();
        QTest::newRow("without listed models or a fallback the saved fast model stays")
            << "key:xai" << QVariant("grok-mini") << QVariant("grok-big") << false << QVariant("grok-mini")
            << QVariant("grok-big") << Notice("grok-mini is no longer offered by xAI Grok, so Velt now uses grok-big.");
        // The expected "none" means the fast key must stay absent. Only the deep key is written,
        // because the entry offers no name for the fast one.
        QTest::newRow("without listed models or a fallback no empty fast model is written")
            << "key:xai" << none << none << false << none << QVariant("grok-big") << Notice();
        QTest::newRow("Ollama follows its own download, not the catalog")
            << "ollama" << QVariant("retired:1b") << QVariant("retired:1b") << false << QVariant("retired:1b")
            << QVariant("retired:1b") << Notice();
        QTest::newRow("a preset the catalog does not list is left alone")
            << "key:claude" << QVariant("x") << QVariant("y") << false << QVariant("x") << QVariant("y") << Notice();
    }

    void applyMovesTheSavedModelsToTheCatalogsRecommendation()
    {
        QFETCH(QString, connection);
        QFETCH(QVariant, fast);
        QFETCH(QVariant, deep);
        QFETCH(bool, chosen);
        // The result is dereferenced unchecked, so each connection cell in the table has to be an
        // id that fromID accepts. A mistyped id would break the run here instead of failing a
        // comparison.
        const AIConnection c = *AIConnection::fromID(connection);
        save(c, fast, deep, chosen);
        ModelChoice models = choice();
        // One call does both jobs checked here: it returns the notice, or nullopt when there is
        // nothing to tell, and it rewrites the preferences that are compared below.
        QTEST(models.apply(c), "notice");
        QFETCH(QVariant, newFast);
        QFETCH(QVariant, newDeep);
        compareSaved(c, newFast, newDeep);
    }

    void applyWritesNothingForConnectionsWithoutModels()
    {
        ModelChoice models = choice();
        for (const AIConnection &c : {AIConnection::builtIn(), AIConnection::geminiCLI(), AIConnection::claudeCode()})
            QCOMPARE(models.apply(c), std::nullopt);
        // The file is new for this test, so an empty key list proves that none of the three calls
        // left anything behind, not even an unrelated mark.
        QVERIFY(m_prefs->keys().isEmpty());
    }

    // The "missing" column is the model name that the provider refused. What happens depends on
    // which role used it: a lost fast model takes over the deep one, and a lost deep model goes to
    // the catalog's fallback.
    void aMissingModelIsReplacedByTheCatalogsFallback_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QVariant>("fast");
        QTest::addColumn<QVariant>("deep");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QVariant>("newFast");
        QTest::addColumn<QVariant>("newDeep");
        QTest::addColumn<Notice>("notice");
        const QVariant none;
        QTest::newRow("the notes model missing moves notes to the main model")
            << "key:openrouter" << QVariant("or-fast") << QVariant("or-best") << false << "or-fast" << QVariant("or-best")
            << QVariant("or-best")
            << Notice("or-fast isn't available on your OpenRouter account, so Velt uses or-best for notes.");
        // Notes move to gpt-sol, the recommended model, but the deep key stays absent. Filling it
        // in here would turn a default into a saved value.
        QTest::newRow("without a saved main model notes move to the recommended one")
            << "codex" << QVariant("gpt-luna") << none << false << "gpt-luna" << QVariant("gpt-sol") << none
            << Notice("gpt-luna isn't available on your ChatGPT account, so Velt uses gpt-sol for notes.");
        // The deep model cannot stand in for the fast one when both are or-fast, so both become
        // or-cheap. The notice then drops "for notes", since the change covers more than notes.
        QTest::newRow("when the main model is the missing one too, both take the fallback")
            << "key:openrouter" << QVariant("or-fast") << QVariant("or-fast") << false << "or-fast"
            << QVariant("or-cheap") << QVariant("or-cheap")
            << Notice("or-fast isn't available on your OpenRouter account, so Velt uses or-cheap.");
        // Only the deep model moves, from or-best to or-cheap. The fast model has another name,
        // or-fast, and is left as it was.
        QTest::newRow("the recommended model missing moves the main model to the fallback")
            << "key:openrouter" << QVariant("or-fast") << QVariant("or-best") << false << "or-best" << QVariant("or-fast")
            << QVariant("or-cheap") << Notice("or-best isn't available on your OpenRouter account, so Velt uses or-cheap.");
        QTest::newRow("a saved fast model that is the missing one follows")
            << "codex" << QVariant("gpt-sol") << QVariant("gpt-sol") << false << "gpt-sol" << QVariant("gpt-luna")
            << QVariant("gpt-luna") << Notice("gpt-sol isn't available on your ChatGPT account, so Velt uses gpt-luna.");
        QTest::newRow("a missing fallback the user does not use changes nothing")
            << "key:openrouter" << QVariant("or-fast") << QVariant("or-best") << false << "or-cheap" << QVariant("or-fast")
            << QVariant("or-best") << Notice();
        // Being in use is not enough: x is the saved fast model, but the catalog's entry does not
        // name it, so nothing is replaced.
        QTest::newRow("a model the catalog does not name changes nothing")
            << "key:openrouter" << QVariant("x") << QVariant("y") << false << "x" << QVariant("x") << QVariant("y")
            << Notice();
        QTest::newRow("a chosen connection keeps the user's models")
            << "key:openrouter" << QVariant("or-fast") << QVariant("or-best") << true << "or-best" << QVariant("or-fast")
            << QVariant("or-best") << Notice();
        QTest::newRow("an entry without a fallback has nothing to move to")
            << "key:xai" << QVariant("grok-big") << QVariant("grok-big") << false << "grok-big" << QVariant("grok-big")
            << QVariant("grok-big") << Notice();
    }

    void aMissingModelIsReplacedByTheCatalogsFallback()
    {
        QFETCH(QString, connection);
        QFETCH(QVariant, fast);
        QFETCH(QVariant, deep);
        QFETCH(bool, chosen);
        QFETCH(QString, missing);
        const AIConnection c = *AIConnection::fromID(connection);
        save(c, fast, deep, chosen);
        ModelChoice models = choice();
        QTEST(models.fallBack(c, missing), "notice");
        QFETCH(QVariant, newFast);
        QFETCH(QVariant, newDeep);
        compareSaved(c, newFast, newDeep);
    }

    // Two things must meet in the error text: the word "model" and a phrase saying that it is
    // missing. Case must not matter, as the first row has "Model" and "NOT FOUND". The last two
    // rows each hold just one half and must give false, or a plain 404 or an overloaded server
    // would cost the user a model.
    void anErrorNamesAMissingModelOnlyWithTheWordModel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("missing");
        QTest::newRow("not found") << "Error 404: Model 'x' NOT FOUND" << true;
        QTest::newRow("does not exist") << "The model `gpt-9` does not exist or you do not have access to it." << true;
        QTest::newRow("unknown") << "unknown model: foo" << true;
        QTest::newRow("no such") << "no such model" << true;
        QTest::newRow("invalid") << "Invalid model id" << true;
        QTest::newRow("not available") << "This model is not available in your region" << true;
        QTest::newRow("the tool's own words") << "Codex doesn't know that model." << true;
        QTest::newRow("not found without the word") << "404 page not found" << false;
        QTest::newRow("the word alone") << "model overloaded, try later" << false;
    }

    void anErrorNamesAMissingModelOnlyWithTheWordModel()
    {
        QFETCH(QString, text);
        QTEST(ModelChoice::isModelMissing(text), "missing");
    }

    void theLineNamesTheModelsInUse_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QVariant>("fast");
        QTest::addColumn<QVariant>("deep");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<Notice>("line");
        const QVariant none;
        // The deep model mine-deep does not appear in the line, because a chosen connection uses
        // its fast model for the notes and the passes alike.
        QTest::newRow("chosen models are the user's, and passes use the saved fast one")
            << "key:openrouter" << QVariant("mine-fast") << QVariant("mine-deep") << true
            << Notice("Using mine-fast, chosen by you.");
        QTest::newRow("unchosen models are recommended")
            << "key:openrouter" << none << none << false << Notice("Using or-fast, recommended for notes.");
        QTest::newRow("without listed models the fallback writes notes")
            << "codex" << none << none << false << Notice("Using gpt-luna, recommended for notes.");
        // Here the line names two models, as Advice runs on the deep one while clean-up keeps the
        // fast one. The next row has the same saved pair with the chosen mark, which brings the
        // line back to one model.
        QTest::newRow("Gemini gives advice with its main model")
            << "key:gemini" << QVariant("gem-lite") << QVariant("gem-main") << false
            << Notice("Using gem-lite for clean-up and gem-main for Advice, recommended for notes.");
        QTest::newRow("chosen Gemini keeps one model for both")
            << "key:gemini" << QVariant("gem-lite") << QVariant("gem-main") << true
            << Notice("Using gem-lite, chosen by you.");
        QTest::newRow("Ollama names its fast model") << "ollama" << QVariant("qwen3.5:9b") << none << false
                                                     << Notice("Using qwen3.5:9b.");
        QTest::newRow("a preset the catalog does not list has no line")
            << "key:claude" << QVariant("c-fast") << none << false << Notice();
        // Shows the difference between empty and absent: with no fast key the same connection
        // reads "Using or-fast", but a key holding an empty string gives no line at all.
        QTest::newRow("an empty saved fast model has no line") << "key:openrouter" << QVariant("") << none << false
                                                               << Notice();
        QTest::newRow("the built-in model has no line") << "builtIn" << none << none << false << Notice();
    }

    void theLineNamesTheModelsInUse()
    {
        QFETCH(QString, connection);
        QFETCH(QVariant, fast);
        QFETCH(QVariant, deep);
        QFETCH(bool, chosen);
        const AIConnection c = *AIConnection::fromID(connection);
        save(c, fast, deep, chosen);
        // The models are not moved by apply first, so for rows with nothing saved the line has to
        // find the names in the catalog itself.
        QTEST(choice().line(c), "line");
    }

    void passesUseTheCatalogsModelUntilTheUserChooses()
    {
        const AIConnection openrouter = AIConnection::key("openrouter");
        QCOMPARE(choice().passModel(openrouter), "or-fast");
        QCOMPARE(choice().current(openrouter), "or-best");
        save(openrouter, "mine-fast", "mine-deep", true);
        // No separate pass model is given once the user has chosen, so the saved fast model serves
        // for passes too. Before the save the same call answered or-fast.
        QCOMPARE(choice().passModel(openrouter), std::nullopt);
        QCOMPARE(choice().current(openrouter), "mine-deep");
        // The outer parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(choice().notesModels(openrouter), (ModelChoice::NotesModels{"mine-fast", "mine-fast"}));
        QCOMPARE(choice().passModel(AIConnection::ollama()), std::nullopt);
        QCOMPARE(choice().current(AIConnection::geminiCLI()), std::nullopt);
    }

    void planNotesComeFromTheCatalogExceptTheBuiltInModels()
    {
        // With an empty catalog the built-in connection still has its note, so that text lives in
        // the code, whereas the ChatGPT note is gone until a catalog supplies it.
        const ModelChoice empty(*m_prefs, ConnectHelp::Catalog{});
        QCOMPARE(empty.planNote(AIConnection::builtIn()),
                 "Slower than a connected AI. Connect your own for the fastest experience.");
        QCOMPARE(empty.planNote(AIConnection::chatGPT()), std::nullopt);
        QCOMPARE(choice().planNote(AIConnection::chatGPT()), "Paid plans do better.");
        QCOMPARE(choice().planNote(AIConnection::ollama()), "Runs on this device.");
        QCOMPARE(choice().planNote(AIConnection::key("openrouter")), std::nullopt);
        QCOMPARE(choice().planNote(AIConnection::claudeCode()), std::nullopt);
    }

    void theCatalogInUseIsReadWhenTheChoiceIsMade()
    {
        const AIConnection chatGPT = AIConnection::chatGPT();
        // Without a catalog argument the current one is used, here the bundled one. The expected
        // name therefore has to change whenever the bundled recommendation for ChatGPT does.
        QCOMPARE(ModelChoice(*m_prefs).current(chatGPT), "gpt-6-sol");
        AICatalog::setCurrent(fixtureCatalog());
        QCOMPARE(ModelChoice(*m_prefs).current(chatGPT), "gpt-sol");
        QCOMPARE(ModelChoice(*m_prefs).planNote(chatGPT), "Paid plans do better.");
    }
};

QTEST_GUILESS_MAIN(TestModelChoice)
#include "tst_modelchoice.moc"
