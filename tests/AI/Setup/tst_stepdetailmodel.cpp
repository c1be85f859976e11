/*
 * Checks the functions that derive what a setup step displays from a single State value: which
 * elements show, the secondary button, the input fields, the host and the help links. Small
 * helpers build a step, a provider and a state with little more than an id, and each test then
 * sets the fields its rule depends on. The rules take their input as arguments, so no controller,
 * window or call order is involved. Several rows exist to show which of two competing conditions
 * wins.
 */
#include "AI/Setup/StepDetailModel.h"
#include "Platform/ProductSite.h"

#include <QtTest>

using namespace StepDetailModel;
using Action = Secondary::Action;

namespace {
// Sets just the id and the link; the other fields keep their defaults, so a test that depends on
// one of them must set it itself.
ConnectHelp::Step stepWith(const QString &id, std::optional<QString> link = std::nullopt)
{
    ConnectHelp::Step step;
    step.id = id;
    step.link = std::move(link);
    return step;
}

// The provider has two steps, which is where the "of 2" in the counter test comes from. The link
// goes on the first step only, so a rule that reads it must look into the provider and not at the
// current step.
ConnectHelp::Provider providerWith(std::optional<QString> keyPage, std::optional<QString> firstLink = std::nullopt)
{
    ConnectHelp::Provider provider;
    provider.id = QStringLiteral("p");
    provider.name = QStringLiteral("P");
    provider.keyPage = std::move(keyPage);
    provider.steps = {stepWith("first", std::move(firstLink)), stepWith("second")};
    return provider;
}

// The current step is built apart from the provider's steps, so its id need not occur among them,
// and stepIndex stays at its default of 0 whatever stepID is. A test about position has to set
// stepIndex too.
State stateAt(std::optional<SetupOptionID> option, const QString &stepID,
              std::optional<ConnectHelp::Provider> provider = std::nullopt)
{
    State state;
    state.option = option;
    state.step = stepWith(stepID);
    state.provider = std::move(provider);
    return state;
}

// Initialised before main, so ProductSite::host() has to work without an application object.
// Taking the host from there keeps the rows valid if it changes.
const QString kHelp = QStringLiteral("https://") + ProductSite::host() + QStringLiteral("/help/connect-ai");
} // namespace

class TestStepDetailModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theIllustrationGivesWayToStatusBoxesAndInputSteps_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("a plain step") << stateAt(SetupOptionID::claude, "create") << true;
        // This row and the next two each set a single status field, so a rule that waited for two
        // of them together would fail.
        State transfer = stateAt(SetupOptionID::ollama, "download");
        transfer.hasTransfer = true;
        QTest::newRow("a transfer") << transfer << false;
        State problem = stateAt(SetupOptionID::claude, "paste");
        problem.hasProblem = true;
        QTest::newRow("a problem") << problem << false;
        State warning = stateAt(SetupOptionID::claude, "paste");
        warning.keyWarning = QStringLiteral("That's not a key");
        QTest::newRow("a key warning") << warning << false;
        // With no status field set, the step id decides. The "model" row uses Ollama, whose model
        // step has no input field, so this rule cannot simply be derived from inputs().
        QTest::newRow("address step") << stateAt(SetupOptionID::custom, "address") << false;
        QTest::newRow("model step") << stateAt(SetupOptionID::ollama, "model") << false;
    }
    void theIllustrationGivesWayToStatusBoxesAndInputSteps()
    {
        QFETCH(State, state);
        QFETCH(bool, drawn);
        QCOMPARE(shows(Element::illustration, state), drawn);
    }

    void theIntroShowsOnlyOnTheFirstStepOfAProviderThatHasOne()
    {
        ConnectHelp::Provider withIntro = providerWith(std::nullopt);
        withIntro.intro = QStringLiteral("Three steps.");
        State first = stateAt(SetupOptionID::claude, "create", withIntro);
        QVERIFY(shows(Element::intro, first));
        // A copy with only the index changed, so the differing result can come from nothing else.
        State second = first;
        second.stepIndex = 1;
        QVERIFY(!shows(Element::intro, second));
        // Being on the first step is not enough: this provider has no intro text.
        QVERIFY(!shows(Element::intro, stateAt(SetupOptionID::claude, "create", providerWith(std::nullopt))));
        // The counter adds one to the zero-based index and takes the total from the provider's
        // steps: index 1 with two steps gives "Step 2 of 2".
        QCOMPARE(counter(second), "Step 2 of 2");
        // Without a provider the total is 0, and the counter must still return text instead of
        // reading an absent value.
        QCOMPARE(counter(stateAt(SetupOptionID::claude, "create")), "Step 1 of 0");
    }

    void theAccountNoteIsChatGPTsAndNeverOnItsTest_data()
    {
        QTest::addColumn<SetupOptionID>("option");
        QTest::addColumn<QString>("stepID");
        QTest::addColumn<bool>("noted");
        QTest::newRow("chatgpt sign-in") << SetupOptionID::chatgpt << "signin" << true;
        QTest::newRow("chatgpt test") << SetupOptionID::chatgpt << "test" << false;
        QTest::newRow("another option") << SetupOptionID::gemini << "signin" << false;
    }
    void theAccountNoteIsChatGPTsAndNeverOnItsTest()
    {
        QFETCH(SetupOptionID, option);
        QFETCH(QString, stepID);
        QFETCH(bool, noted);
        ConnectHelp::Provider provider = providerWith(std::nullopt);
        // The note is present in every row, so a false result comes from the option or the step
        // and not from a missing note.
        provider.note = QStringLiteral("Any ChatGPT account works.");
        QCOMPARE(shows(Element::accountNote, stateAt(option, stepID, provider)), noted);
    }

    void theRecommendationShowsOnItsStepsOrEverywhereWhenNoModelFits_data()
    {
        QTest::addColumn<QString>("stepID");
        QTest::addColumn<bool>("namesModel");
        QTest::addColumn<bool>("shown");
        QTest::newRow("model step") << "model" << true << true;
        QTest::newRow("download step") << "download" << true << true;
        QTest::newRow("detect step") << "detect" << true << false;
        // When the recommendation names no model it also appears on steps that otherwise hide it;
        // compare the row above, which differs only in that flag.
        QTest::newRow("detect step, nothing fits") << "detect" << false << true;
    }
    void theRecommendationShowsOnItsStepsOrEverywhereWhenNoModelFits()
    {
        QFETCH(QString, stepID);
        QFETCH(bool, namesModel);
        QFETCH(bool, shown);
        State state = stateAt(SetupOptionID::ollama, stepID);
        state.hasRecommendation = true;
        state.recommendationNamesModel = namesModel;
        QCOMPARE(shows(Element::recommendation, state), shown);
        // Only the option changes here, so even the rows that were just shown must now be hidden.
        state.option = SetupOptionID::custom;
        QVERIFY(!shows(Element::recommendation, state));
    }

    void theKeyWarningPrefersTheControllersSentence()
    {
        State state = stateAt(SetupOptionID::custom, "address");
        QVERIFY(!shows(Element::keyWarning, state));
        // A suggested switch is enough to show the warning, with no sentence set. The text around
        // KeyFormats::names() has no article, so that function has to supply it.
        state.keySwitch = {SetupOptionID::openai};
        QVERIFY(shows(Element::keyWarning, state));
        QCOMPARE(keyWarningText(state), "This looks like " + KeyFormats::names({SetupOptionID::openai}) +
                                            " key. Use it there?");
        // keySwitch is still set, so this checks that the given sentence takes precedence, not
        // merely that it is used when nothing else is there.
        state.keyWarning = QStringLiteral("Check the key.");
        QCOMPARE(keyWarningText(state), "Check the key.");
    }

    void theHostComesFromTheLinkThenTheKeyPage_data()
    {
        QTest::addColumn<SetupOptionID>("option");
        QTest::addColumn<std::optional<QString>>("link");
        QTest::addColumn<std::optional<QString>>("keyPage");
        QTest::addColumn<QString>("host");
        // A table cell must have exactly the column's type, so the empty case needs a typed
        // optional; a bare std::nullopt would not match.
        const std::optional<QString> none;
        QTest::newRow("link") << SetupOptionID::claude << std::optional<QString>("https://console.example/keys")
                              << std::optional<QString>("https://keys.example") << "console.example";
        QTest::newRow("key page") << SetupOptionID::claude << none << std::optional<QString>("https://keys.example/x")
                                  << "keys.example";
        // The choice between link and key page depends on whether a link is present, not on
        // whether it yields a host. "not a link" has no host, and the result is empty although the
        // key page has one.
        QTest::newRow("a link without a host keeps the key page out")
            << SetupOptionID::claude << std::optional<QString>("not a link") << std::optional<QString>("https://keys.example")
            << "";
        QTest::newRow("chatgpt without either") << SetupOptionID::chatgpt << none << none << chatGPTSignInHost();
        // ChatGPT is the exception to the row above: an empty host is replaced by its sign-in
        // host, even when a link is present. "mailto:" has a scheme but no host.
        QTest::newRow("chatgpt with a hostless link")
            << SetupOptionID::chatgpt << std::optional<QString>("mailto:") << none << chatGPTSignInHost();
        QTest::newRow("another option without either") << SetupOptionID::gemini << none << none << "";
    }
    void theHostComesFromTheLinkThenTheKeyPage()
    {
        QFETCH(SetupOptionID, option);
        QFETCH(std::optional<QString>, link);
        QFETCH(std::optional<QString>, keyPage);
        QFETCH(QString, host);
        // Qualified because the fetched variable named host hides the function of the same name.
        QCOMPARE(StepDetailModel::host(option, stepWith("s", link), providerWith(keyPage)), host);
    }

    void theFirstMatchingRowGivesTheSecondaryButton_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<std::optional<Secondary>>("button");
        const std::optional<Secondary> none;
        const QString keys = QStringLiteral("https://keys.example/new");

        // The current step has no link in this state, so the address can only come from the
        // provider's first step.
        QTest::newRow("detect opens the first step's link")
            << stateAt(SetupOptionID::ollama, "detect", providerWith(std::nullopt, "https://ollama.example/dl"))
            << std::optional<Secondary>(
                   Secondary{Action::openLink, "Download Ollama again", true, QUrl("https://ollama.example/dl")});
        // The button stays enabled without an address, so whoever handles the press must cope with
        // an absent URL.
        QTest::newRow("detect with no link opens nothing")
            << stateAt(SetupOptionID::ollama, "detect", providerWith(std::nullopt))
            << std::optional<Secondary>(Secondary{Action::openLink, "Download Ollama again", true, std::nullopt});
        // Until the sign-in address arrives the button is present but disabled, which differs from
        // the cases below that return no button at all.
        QTest::newRow("sign-in page not yet known")
            << stateAt(SetupOptionID::chatgpt, "signin")
            << std::optional<Secondary>(Secondary{Action::openSignIn, "Open sign-in page", false, std::nullopt});
        State signIn = stateAt(SetupOptionID::chatgpt, "signin");
        signIn.signInURL = QUrl("https://auth.example/device");
        QTest::newRow("sign-in page known")
            << signIn
            << std::optional<Secondary>(
                   Secondary{Action::openSignIn, "Open sign-in page", true, QUrl("https://auth.example/device")});
        QTest::newRow("gemini's sign-in step has no sign-in button") << stateAt(SetupOptionID::gemini, "signin") << none;
        // The name is still empty, so the quoted text begins with the space that precedes "API
        // key".
        QTest::newRow("key page search waits for a name")
            << stateAt(SetupOptionID::custom, "keypage")
            << std::optional<Secondary>(Secondary{Action::searchKeyPage, "Search for “ API key”", false, std::nullopt});
        // The name is used untrimmed: its two spaces plus the one in the label make three before
        // "API key", and a name that is not empty is enough to enable the button.
        State spaces = stateAt(SetupOptionID::custom, "keypage");
        spaces.customName = QStringLiteral("  ");
        QTest::newRow("a name of spaces enables the search")
            << spaces
            << std::optional<Secondary>(Secondary{Action::searchKeyPage, "Search for “   API key”", true, std::nullopt});
        QTest::newRow("key page again")
            << stateAt(SetupOptionID::claude, "paste", providerWith(keys))
            << std::optional<Secondary>(Secondary{Action::openKeyPage, "Open the key page again", true, QUrl(keys)});
        QTest::newRow("no key page") << stateAt(SetupOptionID::claude, "create", providerWith(std::nullopt)) << none;
        // The provider does have a key page here; it is withheld because the option takes no key.
        QTest::newRow("ollama is not key-based") << stateAt(SetupOptionID::ollama, "copy", providerWith(keys)) << none;
        QTest::newRow("reload the list")
            << stateAt(SetupOptionID::custom, "model")
            << std::optional<Secondary>(Secondary{Action::reloadModels, "Reload the list", true, std::nullopt});
        // Same step id as the row above with a different option: the id "model" alone does not
        // earn a reload button.
        QTest::newRow("ollama's download reloads no list") << stateAt(SetupOptionID::ollama, "model") << none;
        // While a list is loading the button disappears instead of being disabled, unlike the one
        // for sign-in.
        State loading = stateAt(SetupOptionID::custom, "model");
        loading.loadingModels = true;
        QTest::newRow("no reload while loading") << loading << none;
        // Claude takes a key and this provider has a key page, so the step id alone is what
        // suppresses the button.
        QTest::newRow("the test step has none") << stateAt(SetupOptionID::claude, "test", providerWith(keys)) << none;
    }
    void theFirstMatchingRowGivesTheSecondaryButton()
    {
        QFETCH(State, state);
        QFETCH(std::optional<Secondary>, button);
        QCOMPARE(secondary(state), button);
    }

    void aKeyPageThatDoesNotParseOffersNoButtonAndLeavesReloadToTheModelStep()
    {
        // A key page that cannot be parsed must not claim the button, so the search goes on to the
        // reload rule. On "copy" no later rule applies, and the same state gives nothing.
        State state = stateAt(SetupOptionID::custom, "model", providerWith(QStringLiteral("::not a url")));
        QCOMPARE(secondary(state)->action, Action::reloadModels);
        state.step.id = QStringLiteral("copy");
        QCOMPARE(secondary(state), std::nullopt);
    }

    void eachStepGetsItsInputs_data()
    {
        QTest::addColumn<SetupOptionID>("option");
        QTest::addColumn<QString>("stepID");
        QTest::addColumn<bool>("wantsCode");
        QTest::addColumn<Inputs>("inputs");
        QTest::newRow("paste") << SetupOptionID::claude << "paste" << false << Inputs::key;
        QTest::newRow("name") << SetupOptionID::custom << "name" << false << Inputs::name;
        QTest::newRow("address") << SetupOptionID::custom << "address" << false << Inputs::address;
        QTest::newRow("model") << SetupOptionID::custom << "model" << false << Inputs::model;
        // Differs from the row above only in the option: the same step id has a model field for
        // the custom option and none here.
        QTest::newRow("ollama's download has no model field") << SetupOptionID::ollama << "model" << false << Inputs::none;
        QTest::newRow("sign-in asking a code") << SetupOptionID::chatgpt << "signin" << true << Inputs::signInCode;
        QTest::newRow("sign-in without a code") << SetupOptionID::chatgpt << "signin" << false << Inputs::none;
        // A code is wanted in this row, yet no field appears, so the option has to be checked
        // along with wantsCode.
        QTest::newRow("gemini's sign-in") << SetupOptionID::gemini << "signin" << true << Inputs::none;
        QTest::newRow("test") << SetupOptionID::claude << "test" << false << Inputs::none;
    }
    void eachStepGetsItsInputs()
    {
        QFETCH(SetupOptionID, option);
        QFETCH(QString, stepID);
        QFETCH(bool, wantsCode);
        QFETCH(Inputs, inputs);
        State state = stateAt(option, stepID);
        state.wantsCode = wantsCode;
        QCOMPARE(StepDetailModel::inputs(state), inputs);
        // Ties the element's visibility to inputs(), so an empty input area cannot be shown and a
        // needed field cannot be hidden.
        QCOMPARE(shows(Element::inputs, state), inputs != Inputs::none);
    }

    void onlyTheConnectHelpPagesOpenFromAHelpLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");
        QTest::newRow("the page itself") << kHelp << true;
        QTest::newRow("an option's page") << kHelp + "/gemini" << true;
        QTest::newRow("a step's anchor") << kHelp + "/gemini#paste" << true;
        QTest::newRow("a fragment") << kHelp + "#top" << true;
        QTest::newRow("a query") << kHelp + "?from=app" << true;
        // This row and the next two begin with the complete help address, so a plain prefix test
        // would accept them. Here the added text lengthens the last path segment, and the host
        // stays the same. Only the end of the address, "/", "#" or "?" may follow the page name,
        // as the accepted rows show.
        QTest::newRow("a longer host name") << kHelp + ".evil.example/x" << false;
        QTest::newRow("a longer page name") << kHelp + "X" << false;
        QTest::newRow("a page beside it") << kHelp + "-other" << false;
        QTest::newRow("plain http") << "http://" + ProductSite::host() + "/help/connect-ai" << false;
        QTest::newRow("another host") << "https://example.com/help/connect-ai" << false;
        // Everything before "@" is user information in a URL, so the real host is the part after
        // it, although the product's host comes first in the text.
        QTest::newRow("the host as a user name") << "https://" + ProductSite::host() + "@evil.example/help/connect-ai"
                                                 << false;
        QTest::newRow("empty") << "" << false;
    }
    void onlyTheConnectHelpPagesOpenFromAHelpLink()
    {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        const std::optional<QUrl> url = helpURL(link);
        QCOMPARE(url.has_value(), opens);
        // The URL exists only for accepted links, hence the guard. Comparing the text shows that
        // the query and the fragment survive parsing unchanged.
        if (opens)
            QCOMPARE(url->toString(), link);
    }
};

QTEST_GUILESS_MAIN(TestStepDetailModel)
#include "tst_stepdetailmodel.moc"
