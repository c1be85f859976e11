#pragma once

#include "AI/Backends/AIProvider.h"
#include "Platform/Error.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>

// The provider APIs that search the web themselves, called with the user's key.
enum class NativeSearchAPI { anthropic, openAIResponses, gemini, xai, openRouter };

QString toRaw(NativeSearchAPI api);
std::optional<NativeSearchAPI> nativeSearchAPIFromRaw(const QString &raw);

// How research and the links' searches reach the web: the provider's own web-search API, the command-line
// tool's own session with its web tools, or the web search service whose results the model writes from.
// The choice depends only on the back end and the preset; it reads no setting, key or network state.
// Thread: any (values). Failure: `fromJson` throws `ResearchMethod::DecodeError` for a form it cannot read.
struct ResearchMethod {
    struct Native {
        NativeSearchAPI api = NativeSearchAPI::openRouter;
        bool operator==(const Native &) const = default;
    };
    struct Session {
        bool operator==(const Session &) const = default;
    };
    struct VeltSearch {
        bool operator==(const VeltSearch &) const = default;
    };
    class DecodeError : public VeltError {
    public:
        using VeltError::VeltError;
    };

    using Route = std::variant<Native, Session, VeltSearch>;
    Route route;
    bool operator==(const ResearchMethod &) const = default;

    // The route of a back end; for the OpenAI-compatible endpoint by the preset's id, compared exactly.
    static ResearchMethod choose(AIProviderKind kind, const OpenAIPreset &preset);
    // Research's and the settings' route: as `choose`, except that Gemini's own search gives way to the
    // user's search key, since free Gemini keys are held to a few searches.
    static ResearchMethod forResearch(AIProviderKind kind, const OpenAIPreset &preset, bool searchKeyStored);

    // {"native":{"_0":"xai"}}, {"session":{}}, {"veltSearch":{}}.
    QJsonObject toJson() const;
    static ResearchMethod fromJson(const QJsonValue &value);
    // An API that is no longer known reads as OpenRouter's; only a value that is no string fails.
    static NativeSearchAPI apiFromJson(const QJsonValue &value);
};
