/*
 * Builds the built-in setup catalog: the options a user can connect, each with ordered steps,
 * troubleshooting notes, links and model names. `bundled` is the entry point; on its first call
 * `bundledBase` gathers the options and `withRecommendations` lays model advice over them by
 * option id. The key-based services go through `keyedOption`, which expands a short `KeyService`
 * record with data from its preset and key formats, while the other options are written out by
 * hand. Each builder starts from `builtInOption` and makes its steps with `builtInStep`, so the
 * ids tie steps, help links and advice together.
 */
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIProvider.h"
#include "AI/Backends/ConnectHelpCatalog.h"
#include "Platform/LinuxWordings.h"

using namespace Qt::StringLiterals;

// The catalog the application carries, so that setup works offline and whenever the published copy cannot be
// fetched or fails its checks. Texts that point at places on the desktop come from `LinuxWordings`.

namespace ConnectHelp {

namespace {

// Makes one step and derives its help link from the two ids: option `gemini` and step `copy` give
// `helpBase()` followed by `gemini#copy`. Renaming either id therefore moves the link, and the
// help page needs an anchor to match. `link` and `highlight` come last so that a step without them
// can stop after `trouble`.
Step builtInStep(const QString &optionID, const QString &id, const QString &title, const QString &instruction,
                 const QString &button, const QString &illustration, QList<Trouble> trouble,
                 std::optional<QString> link = std::nullopt, std::optional<QString> highlight = std::nullopt)
{
    // The braces fill `Step` by position, in an order that differs from the parameters: link and
    // highlight go in before the illustration. Several neighbours are plain strings, so swapping
    // two would still compile and put a text in the wrong place.
    return {id,   title, instruction, button, std::move(link), std::move(highlight), illustration,
            helpBase() + optionID + u'#' + id, std::move(trouble)};
}

// The fields every built-in option fills alike.
Provider builtInOption(const QString &id, const QString &name, const QString &method, const QString &tagline,
                       const QString &cost, const QString &lastChecked = u"2026-09-25"_s)
{
    // Whatever isn't set here, such as `keyPage`, `models` or `messages`, keeps its default until
    // the caller fills it in, which has to happen before a step that quotes it is built.
    Provider p;
    p.id = id;
    p.name = name;
    p.method = method;
    p.tagline = tagline;
    p.cost = cost;
    // An option checked on another day than the default passes its own date, as `chatGPTOption`
    // does.
    p.lastChecked = lastChecked;
    p.helpPage = helpBase() + id;
    return p;
}

// The notes for a `paste` step, shared by the key-based services, the unlisted service and the web
// search option, so a change here reaches them all. The ones written out below name no service,
// which is what lets them be shared.
QList<Trouble> commonPasteTrouble()
{
    return {{u"Velt says it looks like a different kind of key"_s,
             u"You may have copied a key from another service. Go back to the key page and copy the key again with "
             "its Copy button."_s},
            {u"Velt says the key looks incomplete"_s,
             u"Part of it was missed. Use the Copy button next to the key rather than selecting it by hand."_s},
            LinuxWordings::clipboardInFront(),
            {u"Paste key does nothing"_s,
             u"Copy the key again, then click Paste key. Or click into the box under the button and press Ctrl+V."_s}};
}

// Returns a reference to a single note built on first use, which C++ does once even when several
// threads call. Callers put it into a `QList`, which stores its own copy.
const Trouble &copyWholeKeyHint()
{
    static const Trouble note{u"I can't find a copy button"_s, u"Select the whole key and press Ctrl+C."_s};
    return note;
}

// Used in the `copy` steps of the keyed services and the unlisted one. The web search option
// leaves it out and has a note about a hidden key in its place.
const Trouble &closedBeforeCopying()
{
    static const Trouble note{u"I closed it before copying"_s,
                              u"Most services show a key only once. Create another key and copy that one."_s};
    return note;
}

// One key-based option as a short record; `keyedOption` writes it out in full.
struct KeyService {
    // `keyedOption` turns this into the option id and uses it to find the preset and the key
    // formats, so the name, key page, address and models aren't repeated in the record.
    SetupOptionID option;
    QString tagline;
    QString cost;
    // The website's name, which can differ from the service's. The sign-in step and the billing
    // sentence use it to say where to go, while the limit sentence uses the preset's name.
    QString site;
    QString signInTitle;
    // Added after two general notes about a page that doesn't open or load, so it needs only what
    // is peculiar to this service.
    QList<Trouble> signInTrouble;
    // The label as the website shows it. The `create` step uses it twice, in quotes in its title
    // and bare as its highlight.
    QString createButton;
    QString createInstruction;
    QList<Trouble> createTrouble;
    // Should be a complete sentence, since a sentence describing the key's format is added after
    // it.
    QString copyInstruction;
    std::optional<QString> intro;
    QStringList aliases;
    // Empty means a general sentence, chosen by `free`.
    std::optional<QString> limit;
    // Empty means a general sentence built from the service's name and `site`.
    std::optional<QString> billing;
    // Only picks the general limit sentence, so it has no effect when `limit` is set: `gemini` has
    // both and keeps its own text, while `openrouter` relies on the flag.
    bool free = false;
};

// The title of the credit note shared by `claude`, `openai` and `xai`, each of which pairs it with
// its own advice. `openrouter` has a separate note, as its advice is that no credit is needed.
const QString &creditFirst()
{
    static const QString text = u"It asks me to add credit"_s;
    return text;
}

// One record per key-based service, in the order in which `bundledBase` adds them to the catalog.
// Values are matched to `KeyService` by position, so a field added in the middle of the type
// shifts every record. After the aliases come `limit`, `billing` and `free`; `std::nullopt` there
// asks `keyedOption` for its general sentence, which for billing is what all five records do.
QList<KeyService> keyServices()
{
    return {
        {SetupOptionID::gemini,
         u"Free with a Google account"_s,
         u"Free, with daily limits"_s,
         u"Google AI Studio"_s,
         u"Sign in with your Google account"_s,
         {{u"The page says it isn't available in my country"_s,
           u"Google's free keys aren't offered everywhere. Choose a different option: Sign in with ChatGPT, or Ollama "
           "(free, on this device)."_s},
          {u"My work account is blocked"_s,
           u"Your organization may have switched AI Studio off. Sign in with a personal Google account, or choose "
           "another AI."_s},
          {u"It asks me to agree before continuing"_s, u"Tick the box to agree, then continue."_s}},
         u"Create API key"_s,
         u"It's at the top right of the API keys page. If Google asks about a project, accept the one it suggests."_s,
         {{u"I don't see “Create API key”"_s,
           u"Google moves it now and then. Look for “Get API key” in the menu on the left, or a “+ Create API key” "
           "button above the list of keys."_s},
          {u"It asks me to choose or create a project"_s,
           u"Choose “Create API key in new project”, or accept the project it suggests. It's free."_s},
          {u"I already have a key"_s, u"That's fine. Copy your existing key from the list instead."_s}},
         u"The copy button is next to your new key."_s,
         std::nullopt,
         {u"google"_s, u"gemini"_s, u"ai studio"_s, u"bard"_s},
         u"You've reached Google's free limit for now. Wait a minute and try again (daily limits reset overnight), or "
         "choose another AI."_s,
         std::nullopt,
         true},
        {SetupOptionID::claude,
         u"Anthropic's Claude, with an API key"_s,
         u"Pay-as-you-go; add credit before the first request"_s,
         u"Claude Console"_s,
         u"Sign in to the Claude Console"_s,
         {{u"I have a claude.ai subscription; isn't that enough?"_s,
           u"The Claude app subscription and the Claude API are separate. The API key comes from the Claude Console "
           "and is paid as you go."_s}},
         u"Create Key"_s,
         u"On the API keys page, click Create Key and give it a name, such as Velt."_s,
         {{u"It asks for a workspace"_s, u"Choose the default workspace."_s},
          {creditFirst(), u"The API needs credit before it answers. Add a small amount under Billing, then come back."_s}},
         u"Copy the key now — it's shown only once."_s,
         u"Claude connects with an API key. We'll walk you through it."_s,
         {u"anthropic"_s, u"claude"_s, u"claude api"_s},
         std::nullopt,
         std::nullopt,
         false},
        {SetupOptionID::openai,
         u"GPT models with an API key"_s,
         u"Pay-as-you-go; add credit before the first request"_s,
         u"OpenAI Platform"_s,
         u"Sign in to the OpenAI Platform"_s,
         {{u"I have ChatGPT Plus; isn't that enough?"_s,
           u"ChatGPT plans and the OpenAI API are separate. To use your ChatGPT account instead, go back and choose "
           "Sign in with ChatGPT."_s}},
         u"Create new secret key"_s,
         u"On the API keys page, click Create new secret key, name it Velt, and click Create."_s,
         {{u"It asks me to verify my phone"_s, u"OpenAI may ask for a phone number before the first key."_s},
          {creditFirst(), u"The API needs credit before it answers. Add some under Billing, then come back."_s}},
         u"Copy the key now — OpenAI shows it only once."_s,
         std::nullopt,
         {u"openai"_s, u"gpt"_s, u"chatgpt api"_s, u"open ai"_s},
         std::nullopt,
         std::nullopt,
         false},
        {SetupOptionID::xai,
         u"Grok models from xAI"_s,
         u"Pay-as-you-go; add credit first"_s,
         u"xAI Console"_s,
         u"Sign in to the xAI Console"_s,
         {{u"I use Grok on X; isn't that enough?"_s,
           u"Grok on X doesn't include API access. The key comes from the xAI Console."_s}},
         u"Create API key"_s,
         u"Open API Keys, click Create API key, name it Velt and click Save."_s,
         {{creditFirst(), u"The API needs credit before it answers. Add some, then come back."_s},
          {u"It asks which models the key may use"_s, u"Leave all models allowed."_s}},
         u"Copy the key now — it's shown only once."_s,
         std::nullopt,
         {u"xai"_s, u"grok"_s, u"x.ai"_s},
         std::nullopt,
         std::nullopt,
         false},
        {SetupOptionID::openrouter,
         u"One key, many models"_s,
         u"Free models available; others pay-as-you-go"_s,
         u"OpenRouter"_s,
         u"Sign in or create a free OpenRouter account"_s,
         {{u"It asks me to verify my email"_s, u"Open the email from OpenRouter and click the link, then come back."_s}},
         u"Create Key"_s,
         u"Give it any name, such as Velt. You can leave the credit limit empty."_s,
         {{u"It asks me to add credits"_s, u"You don't need credits: Velt starts with OpenRouter's free models."_s},
          {u"I don't see “Create Key”"_s, u"Open the menu at the top right and choose Keys."_s}},
         u"Copy it now — it's shown only once."_s,
         std::nullopt,
         {u"openrouter"_s, u"open router"_s},
         std::nullopt,
         std::nullopt,
         true},
    };
}

// Expands a record into an option with five steps: sign in, create, copy, paste and test. The
// fields are filled first and the steps last, because the `test` step quotes the limit and billing
// sentences already stored in `p.messages`. What is specific to a service comes from the record,
// its preset or its key formats, so the steps below hold only wording that fits them all.
Provider keyedOption(const KeyService &record)
{
    // The same text serves as option id, as the name the preset is looked up by and as the end of
    // the help page's address, and later as the key into `recommendations`. It must be spelled
    // alike in all of them.
    const QString id = toRaw(record.option);
    const OpenAIPreset preset = OpenAIPreset::named(id);
    const QString name = preset.name;
    const QList<KeyFormat> formats = KeyFormats::formats(record.option);
    Provider p = builtInOption(id, name, u"key"_s, record.tagline, record.cost);
    p.intro = record.intro;
    p.keyPage = preset.keyPage;
    p.baseURL = preset.baseURL;
    // The fast model goes first and the deep one second, an order the positional braces in
    // `ollamaOption` depend on too.
    p.models = Models{preset.fast, preset.deep};
    p.keyFormats = formats;
    p.aliases = record.aliases;
    // Given to each keyed service alike, so a service that can't search the web itself would need
    // a different text.
    p.research = u"built-in web search"_s;
    // `value_or` takes its argument ready made, so the general sentence is composed even when the
    // record has its own. `openrouter`, with no text and `free` set, gets the sentence about a
    // free limit with the preset's name put in; `claude`, with neither, gets the one about
    // limiting requests.
    p.messages.limit = record.limit.value_or(
        record.free ? u"You've reached %1's free limit for now. Wait a minute and try again (daily limits reset "
                      "overnight), or choose another AI."_s.arg(name)
                    : u"%1 is limiting requests for now. Wait a minute and try again, or choose another AI."_s.arg(name));
    // Holds a value after this in either case, which is what allows the `test` step to dereference
    // it without a check. The two-argument `arg` fills both places in one pass, so a percent sign
    // in the name can't be taken for the second placeholder.
    p.messages.billing = record.billing.value_or(
        u"%1 says your account has no credit yet. Add credit or a payment method on the %2 website, then click Test "
        "again, or choose a free option."_s.arg(name, record.site));

    // `remove` edits the string it's called on, so it works on a copy and the step's link keeps
    // its scheme. The user reads the host and path alone, followed by a full stop.
    QList<Trouble> signIn{
        {u"The page didn't open"_s, u"Open your web browser yourself and go to "_s +
                                        QString(preset.keyPage).remove(u"https://"_s) + u'.'},
        {u"The page won't load"_s,
         u"Check that you're online. A VPN or work network may block it; try another network."_s}};
    // The general notes come first, then those of the service.
    signIn += record.signInTrouble;
    QString hint;
    // Only the first format is described. Its description has to read on from the chosen opening:
    // after "It" when there's a prefix, so it must begin with a verb, and after "It's" when
    // there's none. With no known format the hint stays empty.
    if (!formats.isEmpty())
        hint = (formats.first().prefix.isEmpty() ? u"It's "_s : u"It "_s) + formats.first().description + u'.';
    // Puts the option's id in front, so it can't differ from step to step. A bare braced list
    // can't be deduced through `auto &&`, which is why the calls spell out `QList<Trouble>`.
    // Leaving off the last arguments still works, as the inner call then uses the defaults of
    // `builtInStep`.
    const auto s = [&id](auto &&...args) { return builtInStep(id, args...); };
    // In the `create` and `copy` steps `std::nullopt` holds the link's place so that a highlight
    // can follow. The `copy` text joins instruction and hint with a space, and `trimmed` drops
    // that space when the hint is empty. In the `test` step `arg` acts on the literal before the
    // keyring text is joined on, so only the literal's own placeholder is filled.
    p.steps = {
        s(u"signin"_s, record.signInTitle,
          u"Velt opens the %1 key page in your web browser. Sign in, or create a free account."_s.arg(record.site),
          u"Open "_s + record.site, u"signin"_s, signIn, preset.keyPage, u"Sign in"_s),
        s(u"create"_s, u"Click “"_s + record.createButton + u'”', record.createInstruction, u"I've created a key"_s,
          u"browser"_s, record.createTrouble, std::nullopt, record.createButton),
        s(u"copy"_s, u"Click “Copy”"_s, QString(record.copyInstruction + u' ' + hint).trimmed(), u"I've copied it"_s,
          u"copy"_s, QList<Trouble>{closedBeforeCopying(), copyWholeKeyHint()}, std::nullopt, u"Copy"_s),
        s(u"paste"_s, u"Velt finds your key"_s,
          u"Come back to Velt: it offers the key it finds on your clipboard. Or click Paste key."_s, u"Paste key"_s,
          u"paste"_s, commonPasteTrouble()),
        s(u"test"_s, u"Checking your key…"_s,
          u"Velt sends one tiny test message to %1, then keeps the key in "_s.arg(name) + LinuxWordings::keptInKeyring(),
          u"Test again"_s, u"check"_s,
          QList<Trouble>{{name + u" didn't accept the key"_s,
                          u"Copy the whole key again with its Copy button and paste it. If you deleted the key on the "
                          "website, create a new one."_s},
                         {u"It says the limit was reached"_s, p.messages.limit},
                         {u"It says there's no credit"_s, *p.messages.billing},
                         {u"It says Velt couldn't reach %1"_s.arg(name),
                          u"Check that you're online. A VPN, a work firewall or a content filter can block it; try "
                          "switching the VPN off."_s}}),
    };
    return p;
}

// The option that connects through an account instead of a key, so it sets no key page, key
// formats, address or models and has no copy or paste step. It installs the connector, signs in
// and tests. Model advice still reaches it through its id, `chatgpt`.
Provider chatGPTOption()
{
    const QString id = u"chatgpt"_s;
    // Needed twice, as a message in `p.messages` and as a note in the `signin` step, which must
    // say the same.
    const QString workAccount =
        u"ChatGPT work and school accounts can't connect yet. Use a personal ChatGPT account or an API key."_s;
    Provider p = builtInOption(id, u"ChatGPT"_s, u"signin"_s, u"Free or paid account"_s,
                               u"Free or paid ChatGPT account"_s, u"2026-09-29"_s);
    // The tagline, this line and the note below all speak of free and paid accounts, so a change
    // in what those accounts offer touches each of them.
    p.freeAccount = u"Small limits. Plus or Pro gives much more."_s;
    p.note = u"Works with free and paid ChatGPT accounts. Free accounts have small limits; Plus or Pro gives much more."_s;
    p.aliases = {u"chatgpt"_s, u"chat gpt"_s, u"codex"_s};
    p.research = u"built-in web search"_s;
    // Filled by position: the limit sentence, the billing sentence, which this option lacks, and
    // the one for work and school accounts.
    p.messages = {u"You've reached your ChatGPT plan's limit for now. It resets soon — or upgrade your ChatGPT plan "
                  "for more."_s,
                  std::nullopt, workAccount};
    // `id` is captured by reference, so the lambda must not outlive this function; it's used only
    // for the list below.
    const auto s = [&id](auto &&...args) { return builtInStep(id, args...); };
    // The `signin` step has a highlight but passes `std::nullopt` as its link, so the catalog
    // carries no address for the sign-in page.
    p.steps = {
        s(u"install"_s, u"Install ChatGPT's connector"_s,
          u"Velt downloads OpenAI's official "_s + LinuxWordings::connectorProgram() +
              u" (about 95 MB), checks it's genuine, and installs it for you."_s,
          u"Install"_s, u"install"_s,
          QList<Trouble>{{u"The download failed"_s, u"Check that you're online and click Install again."_s},
                         {u"Velt says the download didn't pass its safety check"_s,
                          u"Nothing was installed. Try again later. If it keeps happening, click Get help."_s},
                         {u"My work computer doesn't allow installing apps"_s,
                          u"Ask your IT team, or choose Google Gemini instead."_s}}),
        s(u"signin"_s, u"Sign in with ChatGPT"_s,
          u"Velt opens ChatGPT's sign-in page. Sign in with your ChatGPT email and password, click Approve, then come "
          "back to Velt."_s,
          u"Sign in"_s, u"signin"_s,
          QList<Trouble>{{u"The sign-in page didn't open"_s, u"Click Open sign-in page."_s},
                         {u"I signed in but Velt hasn't noticed"_s,
                          u"Click Check again. If it still says you're not signed in, click Sign in and try once more."_s},
                         {u"It says ChatGPT is taking longer than usual"_s,
                          u"ChatGPT is taking longer than usual to answer. Make sure you finished signing in, then "
                          "click Check again."_s},
                         {u"It says my account can't be used"_s, workAccount}},
          std::nullopt, u"Approve"_s),
        s(u"test"_s, u"Testing ChatGPT…"_s, u"Velt asks ChatGPT one short question to make sure everything works."_s,
          u"Test again"_s, u"check"_s,
          QList<Trouble>{{u"It says I've reached my plan's limit"_s,
                          u"Your ChatGPT plan's limit resets soon. Upgrading your ChatGPT plan gives more."_s},
                         {u"It says I'm not signed in"_s, u"Click Back, then Sign in again."_s}}),
    };
    return p;
}

// The option for models that run on the user's own device. No key is involved, so the steps get
// the program, install it, find it running and download a model. The memory tiers, the weak models
// and the thinking switch aren't set here but in `withRecommendations`, which recognizes the id
// `ollama`.
Provider ollamaOption()
{
    const QString id = u"ollama"_s;
    // `{size}` here, and `{model}` in the `model` step, stay in the text as written. They aren't
    // `arg` placeholders, so code that shows these texts has to replace them by name.
    Provider p = builtInOption(id, u"Ollama"_s, u"local"_s, u"Free & private, runs on this device"_s,
                               u"Free, needs about {size} of space"_s);
    p.baseURL = AIConfig::defaultOllamaHost();
    // The same two models return in `recommendations` the other way round: the deep one,
    // `gemma4:12b`, is the advised model and the fast one, `qwen3.5:9b`, its fallback.
    p.models = Models{u"qwen3.5:9b"_s, u"gemma4:12b"_s};
    p.aliases = {u"ollama"_s, u"llama"_s, u"local"_s, u"offline"_s};
    p.research = u"uses Velt web search (free key), if you choose"_s;
    p.messages.limit = u"Ollama has no limits: it runs on this device."_s;
    // Starts from the desktop's own notes on the service and adds a general one at the end. The
    // `detect` step copies the list as it stands when the step is built, so additions have to come
    // before that.
    QList<Trouble> detect = LinuxWordings::ollamaServiceTrouble();
    detect.append({u"I use a firewall or security app"_s,
                   u"Ollama runs only on this device, but some security apps block it. Allow Ollama in that app's "
                   "settings."_s});
    const auto s = [&id](auto &&...args) { return builtInStep(id, args...); };
    // The first text of a step is its id, which has to be unique within the option for the help
    // link to point at one place. The fifth is only the illustration and may repeat: `download`
    // and `model` both use the illustration `download`.
    p.steps = {
        s(u"download"_s, u"Download Ollama"_s, LinuxWordings::ollamaDownloadInstruction(), u"Download Ollama"_s,
          u"download"_s,
          QList<Trouble>{{u"The page didn't open"_s,
                          u"Open your web browser yourself and go to "_s +
                              QString(LinuxWordings::ollamaDownloadPage()).remove(u"https://"_s) + u'.'},
                         {u"The download is slow"_s,
                          u"Ollama itself is about 0.5 GB. On a slow connection it can take a few minutes."_s},
                         {u"This device is too old"_s, LinuxWordings::ollamaTooOld()}},
          LinuxWordings::ollamaDownloadPage(), LinuxWordings::ollamaDownloadHighlight()),
        s(u"install"_s, LinuxWordings::ollamaInstallTitle(), LinuxWordings::ollamaInstallInstruction(),
          LinuxWordings::ollamaInstallButton(), u"folder"_s, LinuxWordings::ollamaInstallTrouble()),
        s(u"detect"_s, u"Velt is looking for Ollama…"_s, LinuxWordings::ollamaDetectInstruction(), u"Check again"_s,
          u"menubar"_s, detect),
        s(u"model"_s, u"Download the AI model"_s,
          u"Velt downloads {model} ({size}) through Ollama. You can keep working meanwhile."_s, u"Download {model}"_s,
          u"download"_s,
          QList<Trouble>{{u"The download is slow or stuck"_s,
                          u"Click Resume download: it carries on where it stopped. On a slow connection this can take "
                          "a while."_s},
                         {u"There isn't enough space"_s,
                          u"Choose the smaller model, or free up some space and try again."_s},
                         {u"This device has 8 GB of memory"_s,
                          u"Use the smaller model Velt recommends. Bigger models would be slow on this device."_s}}),
        s(u"test"_s, u"Testing Ollama…"_s, u"Velt asks the model one short question, on this device."_s,
          u"Test again"_s, u"check"_s,
          QList<Trouble>{{u"The test takes a long time"_s,
                          u"The first answer loads the model into memory, which can take up to a minute. Later "
                          "answers are quicker."_s},
                         {u"It says the model isn't there"_s, u"Go back one step and download it again."_s},
                         {u"It says Ollama isn't running"_s, LinuxWordings::ollamaNotRunningFix()}}),
    };
    return p;
}

// The option for a service the catalog has no record of, under the id `custom`. Nothing is known
// about the service beforehand, so key page, address, models and key formats stay unset, and the
// `name`, `keypage`, `address` and `model` steps have the user supply or find them.
Provider notListedOption()
{
    const QString id = u"custom"_s;
    Provider p = builtInOption(id, u"Not listed"_s, u"key"_s, u"Any AI with an OpenAI-compatible API"_s,
                               u"Depends on the service"_s);
    p.intro = u"Velt can connect most AI services with an API key. We'll find out what yours needs."_s;
    p.research = u"uses Velt web search (free key)"_s;
    // These say "the service" where `keyedOption` would put a name, as none is known here. The
    // third place, which `chatGPTOption` uses for work accounts, stays empty.
    p.messages = {u"The service is limiting requests for now. Wait a minute and try again, or choose another AI."_s,
                  u"The service says your account has no credit yet. Add credit on its website, then click Test "
                  "again."_s,
                  std::nullopt};
    const auto s = [&id](auto &&...args) { return builtInStep(id, args...); };
    // The texts depend on this order. The key is pasted before the address is asked for, because
    // the `paste` step says that many services are recognized from the key alone. Listing the
    // models a key can use takes both the key and the address, so `model` follows them, and the
    // test comes last because it needs all three.
    p.steps = {
        s(u"name"_s, u"Which AI do you use?"_s,
          u"Type its name. If Velt knows it, it takes you straight to the right steps."_s, u"Continue"_s, u"name"_s,
          QList<Trouble>{{u"I don't know what it's called"_s,
                          u"Look at the website where you use it; the name is at the top."_s},
                         {u"Velt didn't recognise the name"_s,
                          u"That's fine. Carry on: Velt will work out the rest from the key."_s}}),
        s(u"keypage"_s, u"Find the API keys page"_s,
          u"On the AI's website, look for a link called API, Developers, Platform or Console, then API keys. Or let "
          "Velt search for it."_s,
          u"I found it"_s, u"search"_s,
          QList<Trouble>{{u"There's no API anywhere"_s,
                          u"Some chat apps have no API. If so, choose another AI from the list."_s},
                         {u"It asks me to pay first"_s,
                          u"Many APIs are pay-as-you-go and need a little credit before the first request."_s}}),
        s(u"copy"_s, u"Create a key and copy it"_s,
          u"Click the button that creates a key (often “Create key” or “New API key”), then copy it."_s,
          u"I've copied it"_s, u"copy"_s,
          QList<Trouble>{closedBeforeCopying(),
                         {u"There are several kinds of key"_s,
                          u"Choose the API key (sometimes called a secret key), not a publishable or client key."_s}},
          std::nullopt, u"Create key"_s),
        s(u"paste"_s, u"Velt finds your key"_s,
          u"Come back to Velt: it offers the key it finds on your clipboard. Or click Paste key. Velt recognizes many "
          "services from the key alone."_s,
          u"Paste key"_s, u"paste"_s, commonPasteTrouble()),
        s(u"address"_s, u"Enter the API address"_s,
          u"The service's help pages list an “API base URL” or “OpenAI-compatible endpoint”. It looks like "
          "https://api.example.com/v1. Velt fixes small mistakes."_s,
          u"Continue"_s, u"address"_s,
          QList<Trouble>{{u"I don't know the address"_s,
                          u"Search the service's documentation for “OpenAI compatible” or “base URL”."_s},
                         {u"I pasted a long address"_s,
                          u"That's fine: Velt trims endings like /chat/completions for you."_s}}),
        s(u"model"_s, u"Choose a model"_s,
          u"Velt asks the service which models your key can use. Pick one from the list."_s, u"Use this model"_s,
          u"list"_s,
          QList<Trouble>{{u"The list didn't load"_s, u"Type a model name from the service's documentation instead."_s},
                         {u"Which model should I pick?"_s,
                          u"Pick one whose name includes “chat”, “instruct” or a size like “70b”; avoid ones for "
                          "images, audio or embeddings."_s}}),
        s(u"test"_s, u"Checking the connection…"_s,
          u"Velt sends one tiny test message, then keeps the key in "_s + LinuxWordings::keptInKeyring(),
          u"Test again"_s, u"check"_s,
          QList<Trouble>{{u"The service didn't accept the key"_s, u"Copy the whole key again and paste it."_s},
                         {u"It says the address or model wasn't found"_s,
                          u"Go back and check the address ends in /v1 (or as the documentation says), and pick "
                          "another model."_s},
                         {u"It says Velt couldn't reach the address"_s,
                          u"Check the address is spelled right and that you're online."_s}}),
    };
    return p;
}

// The option for a search service rather than an AI: its method is `search`, it sets no models,
// and `recommendations` has no row for it. It goes through the same five stages as a keyed service
// but is written out by hand, since the sign-up creates the key by itself and the test is a search
// instead of a message.
Provider webSearchOption()
{
    const QString id = u"websearch"_s;
    // Kept without a scheme because it's used both ways: bare in the note about a page that didn't
    // open, and with scheme and path in the key page.
    const QString appHost = u"app.tavily.com"_s;
    const QList<KeyFormat> formats = KeyFormats::formats(SetupOptionID::websearch);
    Provider p = builtInOption(id, u"Tavily web search"_s, u"search"_s, u"Free web search for Research"_s,
                               u"Free: 1,000 searches a month, no card needed"_s);
    p.intro = u"Some AIs can't search the web themselves. A free Tavily key lets Velt search for them: only what you "
              "research, and names and companies from your notes for the Advice panel's Links, are sent, never the "
              "rest of your notes."_s;
    p.keyPage = u"https://"_s + appHost + u"/home"_s;
    p.baseURL = u"https://api.tavily.com"_s;
    p.keyFormats = formats;
    p.aliases = {u"tavily"_s, u"web search"_s};
    p.research = u"powers Research for AIs without their own web search"_s;
    p.messages.limit = u"This month's free Tavily searches are used up. They reset next month."_s;
    // Taken from the key format so that the `copy` step tells the user the prefix that format
    // describes. The literal serves only when there's no format, since `first` must not be called
    // on an empty list.
    const QString prefix = formats.isEmpty() ? u"tvly-"_s : formats.first().prefix;
    const auto s = [&id](auto &&...args) { return builtInStep(id, args...); };
    // The first step takes its link from `p.keyPage`, which is why that field is filled before
    // this list is built.
    p.steps = {
        s(u"signin"_s, u"Open Tavily and sign up"_s,
          u"Velt opens Tavily in your web browser. Sign up with Google, GitHub or your email. No card needed."_s,
          u"Open Tavily"_s, u"signin"_s,
          QList<Trouble>{{u"It asks me to verify my email"_s,
                          u"Open the email from Tavily and click the link, then come back."_s},
                         {u"The page didn't open"_s, u"Open your web browser yourself and go to "_s + appHost + u'.'}},
          p.keyPage, u"Sign up"_s),
        s(u"create"_s, u"Find your API key"_s,
          u"Tavily creates a key for you: it's on the Overview page under API Keys. Click “+” to make another if you "
          "like."_s,
          u"I see my key"_s, u"browser"_s,
          QList<Trouble>{{u"I don't see a key"_s,
                          u"Click Overview in the menu on the left; the key is in the API Keys box."_s},
                         {u"It asks me to pick a plan"_s, u"Choose the free Researcher plan."_s}},
          std::nullopt, u"API Keys"_s),
        s(u"copy"_s, u"Click “Copy”"_s,
          u"Click the copy icon next to the key. It starts with “"_s + prefix + u"”."_s, u"I've copied it"_s,
          u"copy"_s,
          QList<Trouble>{{u"The key is hidden"_s, u"Click the eye icon to show it, then copy it."_s}, copyWholeKeyHint()},
          std::nullopt, u"Copy"_s),
        s(u"paste"_s, u"Velt finds your key"_s,
          u"Come back to Velt: it offers the key it finds on your clipboard. Or click Paste key."_s, u"Paste key"_s,
          u"paste"_s, commonPasteTrouble()),
        s(u"test"_s, u"Checking your key…"_s,
          u"Velt runs one tiny test search (the words “Velt connection test”), then keeps the key in "_s +
              LinuxWordings::keptInKeyring(),
          u"Test again"_s, u"check"_s,
          QList<Trouble>{{u"Tavily didn't accept the key"_s, u"Copy the whole key again and paste it."_s},
                         {u"It says the free searches are used up"_s, u"Tavily's free searches reset each month."_s}}),
    };
    return p;
}

// Puts the catalog together without model advice. The providers stand in the order they're
// appended: `chatgpt`, the five keyed services, then `ollama`, `custom` and `websearch`.
Catalog bundledBase()
{
    Catalog c;
    c.schema = 3;
    c.updated = u"2026-09-29"_s;
    c.apiKeyExplainer = {u"What's an API key?"_s,
                         u"It's like a password that lets Velt talk to your AI for you. You create it once on your AI's "
                         "website, copy it, and paste it into Velt."_s,
                         u"Chat-app subscriptions (like the Claude or Gemini apps) don't include API access. Keys are "
                         "usually free to start or pay-as-you-go."_s};
    // The cards run in the same order as the columns of `compare` below. The first three stand for
    // one option each, while `other` groups several that its own texts list, so adding or dropping
    // a service there means changing these texts too.
    c.front = {
        {u"chatgpt"_s, u"Sign in with ChatGPT"_s, u"ChatGPT"_s, u"Use your ChatGPT account, free or paid. No key to copy."_s,
         u"Free or paid ChatGPT account"_s},
        {u"gemini"_s, u"Google Gemini — free"_s, u"Google Gemini"_s,
         u"Make a free key with your Google account, copy it, and Velt does the rest."_s, u"Free"_s},
        {u"ollama"_s, u"Free & private on this device"_s, u"Ollama"_s,
         u"AI that runs entirely on this device. Nothing leaves it. Lighter results than cloud AIs."_s,
         u"Free, needs about {size} of space"_s},
        {u"other"_s, u"Other AI"_s, u"Claude, OpenAI, Grok and more"_s,
         u"Claude, OpenAI, xAI Grok, OpenRouter, or one that isn't listed."_s, u"Free or pay-as-you-go"_s},
    };
    c.providers.append(chatGPTOption());
    // The list is a temporary, which C++ keeps alive until the loop ends, so the reference to each
    // record stays valid throughout.
    for (const KeyService &record : keyServices())
        c.providers.append(keyedOption(record));
    c.providers += {ollamaOption(), notListedOption(), webSearchOption()};
    c.general = {
        {u"I'm offline"_s,
         u"Setting up needs the internet (except a model that's already on this device). Connect, then try the step "
         "again."_s},
        {u"I use a VPN or a work network"_s,
         u"VPNs and work firewalls sometimes block AI services. Try with the VPN off, or on another network."_s},
        LinuxWordings::desktopAsks(),
        {u"Nothing seems to happen"_s,
         u"Click Check again, or go Back one step and try again. If you're stuck, click Get help — it tells us which "
         "step you're on."_s},
    };
    // The column headings come first, then the rows, each a label followed by its cells. A row
    // needs as many cells as there are headings, four here, in the same order: in the `Cost` row
    // "Free, with daily limits" stands second and so belongs to Google Gemini.
    c.compare = {
        {u"ChatGPT"_s, u"Google Gemini"_s, u"Ollama"_s, u"Other AI"_s},
        {{u"Cost"_s,
          {u"Free or paid ChatGPT account"_s, u"Free, with daily limits"_s, u"Free"_s, u"Free or pay-as-you-go"_s}},
         {u"Runs on"_s, {u"OpenAI's servers"_s, u"Google's servers"_s, u"This device"_s, u"That AI's servers"_s}},
         {u"Research"_s,
          {u"Built-in web search"_s, u"Built-in web search"_s, u"With a free Velt web search key"_s,
           u"Built-in web search for Claude, OpenAI, Grok and OpenRouter; a free Velt web search key for Not listed"_s}},
         {u"Setup time"_s,
          {u"About 5 minutes"_s, u"About 2 minutes"_s, u"10–20 minutes (large download)"_s, u"About 3 minutes"_s}}},
    };
    return c;
}

// The advice for one option as the table below holds it. `withRecommendations` splits it up,
// joining model and fallback in a `RecommendedModel` and copying the quality and the note beside
// it.
struct Recommendation {
    QString model;
    QString fallback;
    QString quality;
    // Empty for an option with nothing to say about paid plans.
    std::optional<QString> planNote;
};

// The model advice laid over the options: kept apart from the options themselves so that a published
// catalog, which carries its own advice, is never mixed with these tables.
const QHash<QString, Recommendation> &recommendations()
{
    // Static so that repeated calls return the same table: `withRecommendations` calls this once
    // to search and once for the end marker, and iterators can only be compared within one
    // container. The keys are option ids. An option without a row, such as `custom` or
    // `websearch`, gets no advice, and `{}` at the end of a row means no plan note.
    static const QHash<QString, Recommendation> table{
        {u"chatgpt"_s,
         {u"gpt-6-sol"_s, u"gpt-6-luna"_s, u"best"_s, u"A paid ChatGPT plan gives better results than free."_s}},
        {u"gemini"_s, {u"gemini-3.8-flash"_s, u"gemini-3.5-flash-lite"_s, u"good"_s, {}}},
        {u"claude"_s, {u"claude-sonnet-5"_s, u"claude-haiku-4-5"_s, u"best"_s, {}}},
        {u"openai"_s, {u"gpt-6-sol"_s, u"gpt-6-luna"_s, u"best"_s, {}}},
        {u"xai"_s, {u"grok-4.3"_s, u"grok-4.20-0309-non-reasoning"_s, u"good"_s, {}}},
        {u"openrouter"_s,
         {u"google/gemma-4-31b-it:free"_s, u"google/gemma-4-26b-a4b-it:free"_s, u"good"_s,
          u"Paid models on OpenRouter give better results than the free ones."_s}},
        {u"ollama"_s, {u"gemma4:12b"_s, u"qwen3.5:9b"_s, u"good"_s, {}}},
    };
    return table;
}

// One row per memory size, rising from 8 to 64, each with a model, the reason shown for it and the
// model's size. `ollamaTooWeak` repeats these memory sizes and models, so a model changed here has
// to change there as well.
QList<MemoryTier> ollamaTiers()
{
    return {
        {8, u"qwen3.5:4b"_s,
         u"The newest small model that follows instructions well, with room left for this device to keep working."_s,
         u"3.4 GB"_s},
        {16, u"gemma4:12b"_s,
         u"Clear, well-organized notes, and it answers straight away without a slow thinking step."_s, u"7.6 GB"_s},
        {24, u"ministral-3:14b"_s,
         u"A larger model that answers straight away and keeps plenty of memory free on this device."_s, u"9.1 GB"_s},
        {32, u"gemma4:26b-a4b-it-qat"_s,
         u"Big-model quality at small-model speed, because it only uses part of itself for each answer."_s, u"16 GB"_s},
        {64, u"gemma4:31b-it-q8_0"_s,
         u"The strongest model in this list; this device has the memory to run it at full quality."_s, u"34 GB"_s},
    };
}

// For each memory size in `ollamaTiers`, the models held to be too weak and the one to use
// instead, which is that tier's own model: under 16, `mistral:7b` leads to `gemma4:12b`. A family
// can be spread over rows by size, with `qwen3:4b` under 8, `qwen3:8b` under 16 and `qwen3:14b`
// under 24, but a full name stands in one row only.
QList<TooWeak> ollamaTooWeak()
{
    // Turns plain literals into a `QStringList`, which keeps the rows below short. `fromLatin1`
    // makes one character of each byte, which is enough because the model names are plain ASCII.
    const auto list = [](std::initializer_list<const char *> names) {
        QStringList out;
        for (const char *name : names)
            out << QString::fromLatin1(name);
        return out;
    };
    // A name without a tag is listed apart from its tagged form and sits in the same row as its
    // usual size: `gemma3` with `gemma3:4b` under 8, `qwen3` with `qwen3:8b` under 16. Ollama
    // reads an untagged name as the tag `latest`, so both spellings can turn up for one model.
    return {
        {8,
         list({"llama3.2", "llama3.2:3b", "llama3.2:1b", "phi3", "phi3:mini", "phi3.5", "phi4-mini", "qwen2.5:3b",
               "qwen3:4b", "gemma2:2b", "gemma3", "gemma3:4b", "granite4", "granite4:micro"}),
         u"qwen3.5:4b"_s},
        {16,
         list({"llama3.1", "llama3.1:8b", "llama3", "llama3:8b", "mistral", "mistral:7b", "qwen2", "qwen2:7b", "qwen2.5",
               "qwen2.5:7b", "qwen3", "qwen3:8b", "gemma:7b", "gemma2", "gemma2:9b", "gemma3n", "gemma3n:e4b",
               "gemma3:12b", "granite3.3:8b", "deepseek-r1:8b", "mistral-nemo"}),
         u"gemma4:12b"_s},
        {24, list({"phi4", "phi4:14b", "qwen2.5:14b", "qwen3:14b", "mistral-small", "mistral-small3.2"}),
         u"ministral-3:14b"_s},
        {32, list({"gemma2:27b", "gemma3:27b", "qwen3:30b", "qwen3:32b", "qwen2.5:32b"}), u"gemma4:26b-a4b-it-qat"_s},
        {64, list({"llama3.1:70b", "llama3.3", "llama3.3:70b", "qwen2.5:72b", "llama4", "llama4:scout"}),
         u"gemma4:31b-it-q8_0"_s},
    };
}

// Works on its own copy of the catalog and returns that, so the caller's object doesn't change.
// Options are matched by id alone, and their order is kept.
Catalog withRecommendations(Catalog catalog)
{
    for (Provider &entry : catalog.providers) {
        // Without a row the three fields are left as they were, not cleared. With one they're all
        // replaced, even by an empty plan note.
        if (const auto it = recommendations().constFind(entry.id); it != recommendations().constEnd()) {
            entry.recommendedModel = RecommendedModel{it->model, it->fallback};
            entry.quality = it->quality;
            entry.planNote = it->planNote;
        }
        // Cleared for each option first, so that afterwards only `ollama` has a value, whatever
        // the incoming catalog held.
        entry.noThinking.reset();
        if (entry.id == u"ollama"_s) {
            // In Ollama's API, `think` set to false turns off a model's thinking step. The names
            // are the tier models apart from `ministral-3:14b`, plus `qwen3.5:9b`, the fallback in
            // `recommendations`. They're spelled with their full tags, so changing a tier's model
            // means looking at this list too.
            entry.noThinking = NoThinking{QStringList{u"qwen3.5:4b"_s, u"qwen3.5:9b"_s, u"gemma4:12b"_s,
                                                      u"gemma4:26b-a4b-it-qat"_s, u"gemma4:31b-it-q8_0"_s},
                                          QJsonObject{{u"think"_s, false}}};
            entry.memoryTiers = ollamaTiers();
            entry.tooWeak = ollamaTooWeak();
        }
    }
    return catalog;
}

} // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference. If several threads call at once, C++ lets one do the building while the others wait.
// The texts from `LinuxWordings` and the links from `helpBase` are taken at that moment and don't
// follow later changes.
const Catalog &bundled()
{
    static const Catalog catalog = withRecommendations(bundledBase());
    return catalog;
}

} // namespace ConnectHelp
