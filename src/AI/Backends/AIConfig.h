#pragma once

#include "AI/Backends/AIProvider.h"
#include "Platform/BuildFlavor.h"

#include <QString>

#include <optional>

class Prefs;

// The stored AI choices: back end, OpenAI-compatible preset and its base URL, the Ollama server, the
// models per kind and tier and the paths of the command-line tools. Nothing is cached: every read asks the
// store and every write goes straight to it, so a value written anywhere is what the next read sees.
// Thread: any (the store serialises). Failure: nothing throws; a missing or unreadable setting reads as its
// default.
class AIConfig {
public:
    // `appStore`: whether this is the store build, which offers no command-line tools.
    explicit AIConfig(Prefs &prefs, bool appStore = BuildFlavor::appStore());

    // The chosen back end. A saved Claude Code choice (and, in the store build, Codex or Gemini) reads as
    // the OpenAI-compatible endpoint; with no valid choice saved, the built-in AI when it is available now,
    // else the OpenAI-compatible endpoint. Only the AI service writes it.
    AIProviderKind provider() const;

    // Nothing was ever chosen: no back end and no preset stored, and no built-in AI to fall back on. The
    // endpoint's default preset then only stands in, and naming it would suggest a choice nobody made.
    bool nothingChosen() const;

    OpenAIPreset openAIPreset() const;
    // Choosing another preset than the stored one forgets the AI setup's kept AI.
    void setOpenAIPreset(const OpenAIPreset &preset);
    // The custom preset's stored base URL, else the chosen preset's own.
    QString openAIBaseURL() const;
    // Stores the custom preset's base URL trimmed of white space, unchecked: the probe says what is wrong.
    void setCustomBaseURL(const QString &url);
    // The stored address when not empty, else the Ollama server on this machine.
    QString ollamaHost() const;
    // Stores the address trimmed of white space, unchecked; an empty one reads as the default.
    void setOllamaHost(const QString &host);

    // The stored model (an empty one too); only a missing key gives the default.
    QString model(AIProviderKind kind, AITier tier) const;
    // A model is stored for the tier: someone chose it, where without one the default stands in.
    bool modelStored(AIProviderKind kind, AITier tier) const;
    // Stores the name trimmed of white space; an empty result is stored as empty, not removed.
    void setModel(AIProviderKind kind, AITier tier, const QString &name);

    // The user's own path of a command-line tool, empty when none is stored; stored unchanged.
    QString cliPath(AIProviderKind kind) const;
    void setCLIPath(AIProviderKind kind, const QString &path);

    // The chosen back end's name in status lines and failure sentences; none for the custom endpoint.
    std::optional<QString> statusName() const;

    static QString defaultOllamaHost();

private:
    QString modelKey(AIProviderKind kind, AITier tier) const;

    Prefs &m_prefs;
    bool m_appStore;
};
