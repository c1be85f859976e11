/*
 * Tells the user in plain rows where their notes go under the present settings. current() gathers
 * what depends on the system and the recap server; lines() combines those facts with the
 * preferences into the full list, and oneLine() gives the short form. Because the facts are passed
 * in, neither of the two looks them up itself, and a caller must take them afresh to show a
 * change. The preferences are read on each call.
 */
#include "AI/Service/PrivacySummary.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIConnection.h"
#include "AI/Backends/BuiltInAI.h"
#include "AI/FollowThrough/RecapSharer.h"
#include "AI/Service/AIConsent.h"
#include "Platform/Prefs.h"
#include "Platform/Setting.h"

namespace PrivacySummary {

namespace {

// Reads as false until something is stored, so the summary says “once you allow it” by default.
const Setting<bool> kPrivateCloudAllowed{"ai.consent.privateCloud", false};
const Setting<QString> kPreset{"ai.openai.preset", QStringLiteral("openrouter")};

// The name of a connected AI as the summary says it: the vendor beside the product where the product's
// name alone would not say who receives the notes.
QString connectionName(AIProviderKind provider, Prefs &prefs)
{
    // Kinds without a case of their own get their name from the saved preset below.
    switch (provider) {
    case AIProviderKind::codex:
        return QStringLiteral("ChatGPT (OpenAI)");
    case AIProviderKind::gemini:
        return QStringLiteral("Gemini (Google)");
    default:
        break;
    }
    const QString preset = OpenAIPreset::named(kPreset.read(prefs)).id;
    if (preset == QLatin1String("claude"))
        return QStringLiteral("Claude (Anthropic)");
    return AIConnection::key(preset).shortName(prefs);
}

} // namespace

Facts current()
{
    // The host is asked for only when the recap server is live; otherwise it stays empty and
    // lines() leaves out the Share Recap row.
    const std::optional<QString> recapHost =
        RecapSharer::serverLive() ? std::optional(RecapSharer::endpoint().host()) : std::nullopt;
    return {BuiltInAI::cloudReady(), recapHost, BuiltInAI::isAvailable(BuiltInAI::availability())};
}

// Builds the rows in display order: this device, the AI in use, web search, Share Recap when there
// is a host, and Velt. The built-in AI takes two rows and the other cases one, so the list has
// four to six: built-in AI with a recap host gives 1 + 2 + 1 + 1 + 1 = 6.
QList<Line> lines(Prefs &prefs, const Facts &facts)
{
    QList<Line> out;
    out.append({QStringLiteral("drive-harddisk"), QStringLiteral("On this device"),
                QStringLiteral("Your notes are plain Markdown files in your Notes Library folder. Recordings and "
                               "their transcripts are made and kept on this device.")});
    const AIProviderKind provider = AIConfig(prefs).provider();
    if (provider == AIProviderKind::builtIn) {
        // Whether the private cloud is possible picks the pair of rows; whether the user allowed
        // it changes only the wording inside the second one.
        if (facts.privateCloudPossible) {
            out.append({QStringLiteral("computer"), QStringLiteral("Built-in AI"),
                        QStringLiteral("Runs on this device. What's too long for it can use Apple's Private Cloud "
                                       "Compute (below), only if you allow it.")});
            out.append({QStringLiteral("network-server"), QStringLiteral("Apple's Private Cloud Compute"),
                        QStringLiteral("Only what's too long for this device (long recordings, Ask Notes or chats "
                                       "across many notes, and a part of a note this device can't do) goes there, "
                                       "and only ") +
                            (kPrivateCloudAllowed.read(prefs)
                                 ? QStringLiteral("because you allowed it. Apple says it stores nothing. Stop it "
                                                  "under “Allowed to receive your notes”.")
                                 : QStringLiteral("once you allow it. Apple says it stores nothing."))});
        } else {
            out.append({QStringLiteral("computer"), QStringLiteral("Built-in AI"),
                        QStringLiteral("Runs on this device. The notes it cleans up and reads don't leave it.")});
            out.append({QStringLiteral("network-offline"), QStringLiteral("No cloud AI"),
                        QStringLiteral("Nothing goes to an AI service. For notes too long for this device, you can "
                                       "connect your own AI.")});
        }
    } else if (AIConfig(prefs).nothingChosen()) {
        // This check has to come before the last branch, which names a receiver: the preset
        // setting has a default, so with nothing chosen the row could name an AI the user never
        // connected.
        out.append({QStringLiteral("network-offline"), QStringLiteral("No AI connected"),
                    QStringLiteral("Nothing goes to an AI until you connect one.")});
    } else if (provider == AIProviderKind::ollama) {
        out.append({QStringLiteral("computer"), QStringLiteral("Ollama"),
                    QStringLiteral("Runs on this device, or on your own computer. The notes it reads go nowhere "
                                   "else.")});
    } else {
        // The name stands in both the title and the text, so the two can't disagree about who
        // receives the notes.
        const QString name = connectionName(provider, prefs);
        out.append({QStringLiteral("dialog-password"), QStringLiteral("Your own AI: ") + name,
                    QStringLiteral("The text of the notes you work on (and transcripts, when you use them) goes "
                                   "from this device to ") +
                        name + QStringLiteral(", under your own account or key, once you allow it.")});
    }
    // Web search has a consent of its own, asked for whichever AI is in use. Either answer adds
    // exactly one row, so the user also sees that it is off.
    if (AIConsent::isAllowed(ConsentParty::webSearch(), prefs))
        out.append({QStringLiteral("web-browser"), QStringLiteral("Web search"),
                    QStringLiteral("Names, companies and topics you research go to Tavily with your key. Never "
                                   "your notes.")});
    else
        out.append({QStringLiteral("web-browser"), QStringLiteral("Web search"),
                    QStringLiteral("Off until you connect it. Then only names, companies and topics you research "
                                   "go, never your notes.")});
    if (facts.recapHost)
        out.append({QStringLiteral("document-send"), QStringLiteral("Share Recap"),
                    QStringLiteral("Only when you click Share Recap, and only what its preview shows, goes to ") +
                        *facts.recapHost +
                        QStringLiteral(", as a page anyone with the link can read until it expires or you delete "
                                       "it.")});
    out.append({QStringLiteral("security-high"), QStringLiteral("Velt itself"),
                QStringLiteral("Keeps no copy of your notes and has no analytics. Feedback and crash reports go "
                               "only when you send them.")});
    return out;
}

QString oneLine(Prefs &prefs, const Facts &facts)
{
    // Built-in AI that is merely available is enough for the first sentence; it need not be the
    // chosen provider. The second is left for devices where it is neither chosen nor available.
    if (AIConfig(prefs).provider() == AIProviderKind::builtIn || facts.builtInAvailable)
        return QStringLiteral("Your notes stay on this device as plain files. The built-in AI runs here too.");
    return QStringLiteral("Your notes stay on this device as plain files. They go to an AI only when you connect "
                          "one and allow it.");
}

} // namespace PrivacySummary
