/*
 * Supplies the wording of the AI pane in two forms. Fixed labels and notes are constants;
 * sentences that depend on a value (a shortcut, a provider or tool name, a pause, the keyring's
 * name) are functions that build a new string at each call. Several texts quote others: the
 * proactivity note names the three levels, and the refused-key message names the Save Key button,
 * so a changed label has to be carried into the sentences that repeat it. Nothing here reads
 * settings or holds state, so the caller passes in what a sentence needs.
 */
#pragma once

#include "Platform/LinuxWordings.h"

#include <QString>

#include <algorithm>

// Every sentence and label of the Settings window's AI pane, in one table, so that the wording is read and
// changed in one place and the tests compare against the same words.
// Thread: any (constants). Failure: none.
namespace AISettingsTexts {

inline const QString title = QStringLiteral("AI");

// Proactive passes
inline const QString proactivePasses = QStringLiteral("Proactive passes");
inline const QString defaultProactivity = QStringLiteral("Default proactivity");
// The three levels are quoted word for word at the start of the sentences in proactivityNote, so a
// renamed level needs the same change there.
inline const QString off = QStringLiteral("Off");
inline const QString quiet = QStringLiteral("Quiet");
inline const QString active = QStringLiteral("Active");
// `chord`: the pass command's shortcut as this desktop writes it; empty when it has none.
inline QString proactivityNote(const QString &chord)
{
    // %1 stands directly after "Run Now" without a space because the inserted text brings its own.
    // A chord of Ctrl+R gives "Run Now (Ctrl+R) any time", and an empty chord gives "Run Now any
    // time" without empty brackets. "Half the pause" is the rule that pauseLabel puts into
    // numbers.
    return QStringLiteral("Off: no passes on their own; only Run Now. Quiet: a pass after a pause in typing, when "
                          "you finish a paragraph, and when you leave a page. Active: the same after half the "
                          "pause. Run Now%1 any time. Never per keystroke. Each notebook can override this, or opt "
                          "out of AI entirely.")
        .arg(chord.isEmpty() ? QString() : QStringLiteral(" (") + chord + u')');
}

// Research
inline const QString research = QStringLiteral("Research");
inline const QString webSearch = QStringLiteral("Web search");
inline const QString veltWebSearch = QStringLiteral("Velt web search (free Tavily key)");
// The possessive is joined straight to the name: "Gemini" gives "Gemini's built-in web search".
inline QString builtInWebSearch(const QString &providerName) { return providerName + QStringLiteral("'s built-in web search"); }
inline const QString geminiNote = QStringLiteral(
    "Google limits web search on free Gemini keys. With a web search key, Research and the Advice panel's Links use "
    "it instead.");
inline const QString linksNote = QStringLiteral("The Advice panel's Links (LinkedIn and press) use a free web search key.");
inline const QString searchKeyConnected = QStringLiteral("Web search key: connected");
inline const QString searchKeyNotConnected = QStringLiteral("Web search key: not connected");
inline const QString change = QStringLiteral("Change…");
inline const QString changeSearchKey = QStringLiteral("Change Web Search Key…");
inline const QString connectWebSearch = QStringLiteral("Connect Web Search…");
inline const QString remove = QStringLiteral("Remove");
inline const QString removeSearchKey = QStringLiteral("Remove Web Search Key");
inline const QString ollamaSearch = QStringLiteral("Let Velt search the web for Research and Links");
inline const QString ollamaSearchNote = QStringLiteral(
    "Your notes stay on this device. Only what you research, and names and companies from your notes, go to the "
    "search service.");

// Advanced: the back end and its connection
inline const QString advanced = QStringLiteral("Advanced");
inline const QString provider = QStringLiteral("Provider");
inline const QString status = QStringLiteral("Status");
// A tool named codex gives "Path to codex (optional)".
inline QString toolPath(const QString &tool) { return QStringLiteral("Path to ") + tool + QStringLiteral(" (optional)"); }
inline const QString foundAutomatically = QStringLiteral("Found automatically");
inline const QString ollamaAddress = QStringLiteral("Ollama address");
inline const QString endpoint = QStringLiteral("Endpoint");
inline const QString customPreset = QStringLiteral("Custom…");
inline const QString baseURL = QStringLiteral("Base URL");
inline const QString baseURLPlaceholder = QStringLiteral("https://…/v1");
inline const QString apiKey = QStringLiteral("API key");
inline const QString keySaved = QStringLiteral("Saved in your keyring");
inline const QString pasteKey = QStringLiteral("Paste your key");
// keyRefused tells the user to choose this button by name, so both must carry the same words.
inline const QString saveKey = QStringLiteral("Save Key");
inline const QString removeKey = QStringLiteral("Remove Key");
inline QString getKey(const QString &presetName) { return QStringLiteral("Get a ") + presetName + QStringLiteral(" key"); }
// A function rather than a constant, so the keyring's name is asked for when the message is shown
// and not while the program's constants are being initialized. endpointDescription does the same
// for the same name.
inline QString keyRefused()
{
    return QStringLiteral("The key wasn't saved: %1 refused it. Unlock the keyring, then choose Save Key again.")
        .arg(LinuxWordings::keyring());
}
inline const QString testConnection = QStringLiteral("Test Connection");
inline const QString testing = QStringLiteral("Testing…");
inline const QString checkAgain = QStringLiteral("Check Again");
// Ends in a dash and a space because it is a prefix: the caller appends the detail directly after
// it.
inline const QString readyPrefix = QStringLiteral("Ready — ");
inline const QString checking = QStringLiteral("Checking…");

// Models
inline const QString models = QStringLiteral("Models");
inline const QString useRecommended = QStringLiteral("Use Recommended");
inline const QString quickPasses = QStringLiteral("Quick passes (clean-up, advice)");
inline const QString longerWork = QStringLiteral("Summaries, Ask Notes, research");
inline const QString modelPlaceholder = QStringLiteral("Default");
inline const QString suggestedModels = QStringLiteral("Suggested models");
inline const QString codexDefault = QStringLiteral("Leave empty to use Codex's own default model.");
inline const QString pauseBeforePass = QStringLiteral("Pause before a pass");
// Shows the pause twice, for Quiet and for Active. The first number is rounded to whole seconds,
// while the second is half the unrounded value, at least 1, printed without trailing zeros. A
// pause of 5 gives "5 s (Active: 2.5 s)", 15 gives 7.5 for Active, and 2 gives 1, the point where
// the floor begins to hold.
inline QString pauseLabel(double seconds)
{
    return QStringLiteral("Pause before a pass: %1 s (Active: %2 s)")
        .arg(qRound(seconds))
        .arg(QString::asprintf("%g", std::max(seconds / 2, 1.0)));
}

// Descriptions of the back ends
inline const QString codexDescription = QStringLiteral(
    "Runs OpenAI's Codex with your ChatGPT sign-in, read-only, in an empty folder. Research turns on its web search.");
inline const QString geminiDescription = QStringLiteral(
    "Runs the Gemini CLI with its own sign-in. Research may use its Google Search and web fetch tools.");
inline const QString ollamaDescription = QStringLiteral(
    "Runs models on this device with Ollama — nothing leaves it. Local models have no web access, so research isn't "
    "available.");
// The sentence names the keyring as the one place where the key is kept, so it has to change
// together with the way keys are stored.
inline QString endpointDescription()
{
    return QStringLiteral("Any OpenAI-compatible chat endpoint. Your key is kept only in %1. These endpoints have no "
                          "web access, so research isn't available.")
        .arg(LinuxWordings::keyring());
}
inline const QString builtInDescription = QStringLiteral(
    "The model on this device, included with Velt: your notes never leave this device. It reads a few pages at "
    "once, so connect another AI for long notes and recordings. It has no web access of its own.");

} // namespace AISettingsTexts
