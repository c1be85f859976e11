/*
 * Works out what the step pane draws from a snapshot of the setup controller. `State::of` copies
 * the values once, and the functions after it decide from that copy or from the arguments they
 * get, without going back to the controller. Steps are told apart by their string ids, often
 * together with the option, because an id such as "model" occurs under both Ollama and custom.
 * `shown` asks `shows` about each element, and `shows` asks `inputs` whether there is a field to
 * draw.
 */
#include "AI/Setup/StepDetailModel.h"

#include "AI/Setup/AISetupController.h"
#include "AI/Setup/SetupWords.h"
#include "Platform/ProductSite.h"

namespace StepDetailModel {

namespace {
bool isOption(const State &state, SetupOptionID option) { return state.option == option; }
bool stepIs(const State &state, const char *id) { return state.step.id == QLatin1String(id); }

// A URL only when the text parses as one with a scheme; a bare word is no address.
std::optional<QUrl> parsed(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Strict parsing refuses malformed text, such as an address with a stray space, where the
    // tolerant mode would repair it.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

const QString kHelpPath = QStringLiteral("/help/connect-ai");
} // namespace

State State::of(const AISetupController &controller)
{
    State state;
    state.option = controller.optionID();
    state.stepIndex = controller.stepIndex();
    // Without a current step a default one stands in, so the functions below can read the step
    // without testing for it.
    state.step = controller.step().value_or(ConnectHelp::Step{});
    state.provider = controller.provider();
    state.busy = controller.busy();
    state.hasTransfer = controller.transfer().has_value();
    state.hasProblem = controller.problem().has_value();
    state.hasNotice = controller.notice().has_value();
    state.hasClipboardOffer = controller.clipboardOffer().has_value();
    state.keyWarning = controller.keyWarning();
    state.keySwitch = controller.keySwitch();
    // Two flags, because a recommendation can exist without naming a model, and `shows` treats the
    // two cases differently.
    if (const auto rec = controller.recommendation()) {
        state.hasRecommendation = true;
        state.recommendationNamesModel = rec->model.has_value();
    }
    state.wantsCode = controller.wantsCode();
    state.signInURL = controller.signInURL();
    state.customName = controller.customName();
    state.loadingModels = controller.loadingModels();
    // Has to come after the option and the step are set, since the test reads both. On other steps
    // the offer stays empty, which is what keeps the "instead" button in `secondary` away.
    if (state.option == SetupOptionID::ollama && stepIs(state, "model")) {
        state.installedOffer = controller.installedOffer();
        state.downloadLabel = controller.fill(state.step.button);
    }
    return state;
}

bool shows(Element element, const State &state)
{
    switch (element) {
    case Element::intro:
        // The provider's introduction belongs to the first step alone, and only when the provider
        // has one.
        return state.stepIndex == 0 && state.provider && state.provider->intro;
    case Element::header:
    case Element::title:
    case Element::instruction:
    case Element::buttons:
    case Element::trouble:
        return true;
    case Element::accountNote:
        return isOption(state, SetupOptionID::chatgpt) && !stepIs(state, "test") && state.provider &&
            state.provider->note;
    case Element::recommendation:
        // A recommendation that names a model shows only on the steps that pick or download it;
        // one that names none shows on each Ollama step.
        return isOption(state, SetupOptionID::ollama) && state.hasRecommendation &&
            (stepIs(state, "model") || stepIs(state, "download") || !state.recommendationNamesModel);
    case Element::clipboardOffer:
        return state.hasClipboardOffer;
    case Element::transfer:
        return state.hasTransfer;
    case Element::notice:
        return state.hasNotice;
    case Element::keyWarning:
        return state.keyWarning || !state.keySwitch.isEmpty();
    case Element::problem:
        return state.hasProblem;
    case Element::illustration:
        // The picture gives way to a running transfer, a problem or a warning. An offer to switch
        // the key to another service does not hide it, although that draws the `keyWarning` box as
        // well.
        return !state.hasTransfer && !state.hasProblem && !state.keyWarning && !stepIs(state, "address") &&
            !stepIs(state, "model");
    case Element::inputs:
        return inputs(state) != Inputs::none;
    }
    return false;
}

QList<Element> shown(const State &state)
{
    QList<Element> elements;
    // Walks the enum by number, so the result follows the declaration order. `intro` has to stay
    // first and `trouble` last: an element declared outside that range would not be drawn.
    for (int e = int(Element::intro); e <= int(Element::trouble); ++e)
        if (shows(Element(e), state))
            elements.append(Element(e));
    return elements;
}

QString counter(const State &state)
{
    const qsizetype steps = state.provider ? state.provider->steps.size() : 0;
    // The index counts from zero, so index 1 with five steps reads "Step 2 of 5".
    return QStringLiteral("Step %1 of %2").arg(state.stepIndex + 1).arg(steps);
}

QString keyWarningText(const State &state)
{
    if (state.keyWarning)
        return *state.keyWarning;
    // Reached only without a warning text. It expects `keySwitch` to hold an option, which is the
    // other case in which `shows` lets the box appear.
    return QStringLiteral("This looks like ") + KeyFormats::names(state.keySwitch) + QStringLiteral(" key. Use it there?");
}

QString chatGPTSignInHost() { return QStringLiteral("auth.openai.com"); }

QString host(std::optional<SetupOptionID> option, const ConnectHelp::Step &step,
             const std::optional<ConnectHelp::Provider> &provider)
{
    QString found;
    // A link that yields no host does not fall back to the key page: the picture would name the wrong site.
    const std::optional<QString> source = step.link ? step.link : (provider ? provider->keyPage : std::nullopt);
    if (const auto url = parsed(source))
        found = url->host();
    // Also covers a ChatGPT step whose link is present but yields no host. An empty option
    // compares unequal to `chatgpt` and keeps "".
    if (found.isEmpty() && option == SetupOptionID::chatgpt)
        return chatGPTSignInHost();
    return found;
}

Inputs inputs(const State &state)
{
    // "paste", "name" and "address" settle the input by the step id alone, whatever the option;
    // the tests after them need the option too.
    if (stepIs(state, "paste"))
        return Inputs::key;
    if (stepIs(state, "name"))
        return Inputs::name;
    if (stepIs(state, "address"))
        return Inputs::address;
    // Ollama's "model" step downloads the recommended model: a typed name or a service's model list means
    // nothing to it, and an empty field there would take the focus and Return from its Download button.
    if (stepIs(state, "model") && isOption(state, SetupOptionID::custom))
        return Inputs::model;
    // The code field appears only while the controller asks for a code; until then the sign-in
    // step has no input.
    if (stepIs(state, "signin") && isOption(state, SetupOptionID::chatgpt) && state.wantsCode)
        return Inputs::signInCode;
    return Inputs::none;
}

std::optional<Secondary> secondary(const State &state)
{
    using Action = Secondary::Action;
    if (stepIs(state, "detect")) {
        // The link is taken from the provider's first step, not from the "detect" step being
        // shown.
        std::optional<QUrl> first;
        if (state.provider && !state.provider->steps.isEmpty())
            first = parsed(state.provider->steps.first().link);
        return Secondary{Action::openLink, QStringLiteral("Download Ollama again"), true, first};
    }
    // The button is there from the start of the step but stays disabled until the controller has a
    // sign-in address.
    if (stepIs(state, "signin") && isOption(state, SetupOptionID::chatgpt))
        return Secondary{Action::openSignIn, QStringLiteral("Open sign-in page"), state.signInURL.has_value(),
                         state.signInURL};
    if (stepIs(state, "keypage"))
        return Secondary{Action::searchKeyPage,
                         QStringLiteral("Search for “") + state.customName + QStringLiteral(" API key”"),
                         !state.customName.isEmpty(), std::nullopt};
    if (state.option && SetupWords::isKeyBased(*state.option) &&
        (stepIs(state, "create") || stepIs(state, "copy") || stepIs(state, "paste"))) {
        // A key page that is missing or does not parse gives no button at all, rather than one
        // that opens nothing.
        if (const auto page = parsed(state.provider ? state.provider->keyPage : std::nullopt))
            return Secondary{Action::openKeyPage, QStringLiteral("Open the key page again"), true, page};
    }
    // With a model already on the server the download becomes the second choice, its label
    // followed by " instead". Without such an offer this step has no secondary button.
    if (stepIs(state, "model") && isOption(state, SetupOptionID::ollama) && state.installedOffer)
        return Secondary{Action::download, state.downloadLabel + QStringLiteral(" instead"), true, std::nullopt};
    // The button is left out while a list is loading, so it can't be pressed again until that load
    // ends.
    if (stepIs(state, "model") && isOption(state, SetupOptionID::custom) && !state.loadingModels)
        return Secondary{Action::reloadModels, QStringLiteral("Reload the list"), true, std::nullopt};
    return std::nullopt;
}

std::optional<QUrl> helpURL(const QString &text)
{
    const QString prefix = QStringLiteral("https://") + ProductSite::host() + kHelpPath;
    // Compared as plain text and case-sensitively, so the same address with "HTTPS" in capitals is
    // refused.
    if (!text.startsWith(prefix))
        return std::nullopt;
    // A prefix alone would let "/help/connect-ai.evil.example" or "/help/connect-aiX" through: the page must
    // end there or go on as a path, a fragment or a query.
    const QStringView rest = QStringView(text).mid(prefix.size());
    if (!rest.isEmpty() && rest.front() != u'/' && rest.front() != u'#' && rest.front() != u'?')
        return std::nullopt;
    // The matching text is not enough by itself: the parsed URL must be valid and name the same
    // host before it is handed out.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host() != ProductSite::host())
        return std::nullopt;
    return url;
}

} // namespace StepDetailModel
