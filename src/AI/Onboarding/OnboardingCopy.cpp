/*
 * Turns plain values into the sentences the screens show: the AI service's state, the build's
 * flags, a tile id, or the raw text of a setup failure. Service::of reads the live service and the
 * preferences once; name, answers and found then work on that copy, with found built on the other
 * two. The two problem functions sort raw messages by the words they contain, in a fixed order, so
 * a message holding several keywords gets the sentence of the first test that matches. Nothing is
 * remembered between calls.
 */
#include "AI/Onboarding/OnboardingCopy.h"

#include "AI/Service/ClaudeService.h"
#include "Platform/Prefs.h"

namespace OnboardingCopy {

namespace {

// Plain substring search, so a word also matches inside a longer one: "limit" is found in
// "limited". The caller must lower-case the text first and the words must be written in lower
// case, because the comparison is case-sensitive.
bool mentionsAny(const QString &lowered, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (lowered.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

} // namespace

// The result is a snapshot: a later change of provider, preset or test result shows only after
// another call.
Service Service::of(const ClaudeService &claude, Prefs &prefs)
{
    Service service;
    service.provider = claude.provider();
    service.statusName = claude.statusName();
    // A preset stored as another type reads as absent, as any wrongly typed setting does.
    service.preset = prefs.string(QStringLiteral("ai.openai.preset")).value_or(QStringLiteral("openrouter"));
    // With no test on record the field stays empty, which keeps "never run" apart from "failed"
    // for readers of the struct.
    if (const auto test = claude.connectionTest())
        service.connectionTestPassed = test->ok;
    return service;
}

// The user knows these AIs by product name, so the provider and preset are tried before the
// service's own status name. An OpenAI-compatible endpoint with another preset, such as the
// default "openrouter", falls through to statusName, and the result is empty when that is empty
// too.
std::optional<QString> name(const Service &service)
{
    if (service.provider == AIProviderKind::codex)
        return QStringLiteral("ChatGPT");
    if (service.provider == AIProviderKind::openAICompatible) {
        const QString preset = OpenAIPreset::named(service.preset).id;
        if (preset == QLatin1String("gemini"))
            return QStringLiteral("Gemini");
        if (preset == QLatin1String("claude"))
            return QStringLiteral("Claude");
    }
    return service.statusName;
}

QString claudeEasier(const Build &build)
{
    QString text = build.appStore ? QStringLiteral("Gemini (free) is easier to set up.")
                                  : QStringLiteral("Gemini (free) or ChatGPT are easier to set up.");
    // The added sentence starts with its own space because it is appended straight after the full
    // stop.
    if (build.builtInAvailable)
        text += QStringLiteral(" The built-in AI works right away with no account, but it's slower.");
    return text;
}

// Just the OpenAI-compatible provider has to prove itself with a passed connection test. A test
// that failed and one that never ran both give false here, so found leaves out "and it works" in
// either case.
bool answers(const Service &service)
{
    if (service.provider != AIProviderKind::openAICompatible)
        return true;
    return service.connectionTestPassed.value_or(false);
}

QString found(const Service &service, const Build &build)
{
    if (service.provider == AIProviderKind::builtIn) {
        // All three flags must hold before the cloud is mentioned. A store build that is entitled
        // but runs on a system without the private cloud still gets the sentence saying that notes
        // stay on the device.
        const bool privateCloud = build.appStore && build.cloudEntitled && build.privateCloudSystem;
        return QStringLiteral("Velt's built-in AI is ready. ") +
            (privateCloud ? QStringLiteral("It runs on this device. Very long notes can use Apple's Private Cloud "
                                           "Compute, only if you allow it.")
                          : QStringLiteral("It runs on this device, so your notes stay here."));
    }
    // For example, codex gives "ChatGPT is already set up on this device, and it works.", while
    // the gemini preset without a passed test gives "Gemini is already set up on this device."
    // Both endings start with a space, as they follow the name directly.
    return name(service).value_or(QStringLiteral("An AI")) +
        (answers(service) ? QStringLiteral(" is already set up on this device, and it works.")
                          : QStringLiteral(" is already set up on this device."));
}

// Ids are compared exactly, including case: "notion" gets its own tile, but "Notion" would end at
// the "Start fresh" row.
Tile noteTile(const QString &id, const Build &build)
{
    const QString fromExport = QStringLiteral("From an export, with short steps");
    if (id == QLatin1String("onenote"))
        return {QStringLiteral("OneNote"), QStringLiteral("Sign in with Microsoft. No export needed.")};
    if (id == QLatin1String("appleNotes")) {
        // No reader of that app's own store exists here, so the direct build takes the export road too.
        return {QStringLiteral("Apple Notes"), build.appStore || !build.readsAppleNotesDirectly
                                                   ? QStringLiteral("From Notes' Markdown export, with short steps")
                                                   : QStringLiteral("Straight from this device. No export needed.")};
    }
    if (id == QLatin1String("evernote"))
        return {QStringLiteral("Evernote"), fromExport};
    if (id == QLatin1String("notion"))
        return {QStringLiteral("Notion"), fromExport};
    if (id == QLatin1String("keep"))
        return {QStringLiteral("Google Keep"), fromExport};
    return {QStringLiteral("Start fresh"), QStringLiteral("A blank note, ready to type in")};
}

// A warning wins over a problem: when both are given, the problem is not looked at. The result is
// empty only when both are absent, so even an unrecognised message yields a sentence to show.
std::optional<QString> geminiProblem(const std::optional<QString> &warning, const std::optional<QString> &problem)
{
    if (warning) {
        const QString text = warning->toLower();
        // Tested before "incomplete", so a warning containing both words is reported as nothing
        // copied.
        if (mentionsAny(text, {"empty", "first"}))
            return QStringLiteral("Nothing's copied yet. On Google's page, click Copy next to your code, then click Paste.");
        if (mentionsAny(text, {"incomplete"}))
            return QStringLiteral("Part of the code is missing. On Google's page, click Copy next to it again.");
        return QStringLiteral("That isn't the code from Google. On Google's page, click Copy next to your code, then "
                              "click Paste.");
    }
    if (!problem)
        return std::nullopt;
    const QString text = problem->toLower();
    if (mentionsAny(text, {"offline"}))
        return QStringLiteral("You seem to be offline. Connect to the internet and try again.");
    // The apostrophe is part of the match: a message spelled with a curly one would miss this test
    // and go on to the later ones.
    if (mentionsAny(text, {"didn't accept"}))
        return QStringLiteral("Google didn't accept that code. On Google's page, click Copy next to it again, then "
                              "click Paste.");
    if (mentionsAny(text, {"limit"}))
        return QStringLiteral("Google's free limit is reached for now. Wait a minute and try again.");
    if (mentionsAny(text, {"location", "country"}))
        return QStringLiteral("Google's free AI isn't available where you are. Choose ChatGPT instead.");
    return QStringLiteral("Velt couldn't check the code with Google just now. Try again in a minute, or choose ChatGPT.");
}

// The message decides first, then the step, then the message again. Account type and being offline
// are named at whatever step they occur; otherwise "install" and "signin" each have one sentence
// for all their failures.
std::optional<QString> chatGPTProblem(const std::optional<QString> &problem, const QString &stepID)
{
    if (!problem)
        return std::nullopt;
    const QString text = problem->toLower();
    if (mentionsAny(text, {"work and school"}))
        return QStringLiteral("ChatGPT work and school accounts can't connect yet. Sign in with a personal ChatGPT "
                              "account, or choose Gemini.");
    if (mentionsAny(text, {"offline"}))
        return QStringLiteral("You seem to be offline. Connect to the internet and try again.");
    if (stepID == QLatin1String("install"))
        return QStringLiteral("Velt couldn't get ChatGPT ready on this device just now. Check that you're online, then "
                              "click Sign in with ChatGPT again.");
    if (stepID == QLatin1String("signin"))
        return QStringLiteral("The sign-in didn't finish. Click Sign in with ChatGPT to try again.");
    // Reached only outside the install and signin steps. A message about a limit that arrives
    // during "signin" has already been answered with the unfinished sign-in sentence.
    if (mentionsAny(text, {"limit"}))
        return QStringLiteral("You've reached your ChatGPT plan's limit for now. Try again later, or choose Gemini.");
    return QStringLiteral("ChatGPT didn't answer just now. Click Sign in with ChatGPT to try again, or choose Gemini.");
}

QString notificationsOff()
{
    return QStringLiteral("Notifications are off for Velt, so the nudge shows only in its window. To get it in your "
                          "call app, turn them on in your desktop's notification settings.");
}

QString calendarRefused()
{
    return QStringLiteral("Velt can't see your calendar. Check that Evolution Data Server, your desktop's calendar "
                          "service, is running, then use Settings ▸ General.");
}

} // namespace OnboardingCopy
