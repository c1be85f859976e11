#pragma once

#include "AI/Backends/AIProvider.h"
#include "Platform/KeychainStore.h"

#include <optional>

// The API keys of the OpenAI-compatible presets, in the secret store of the purpose "ai": one item per
// preset, account "openai-compatible:" and the preset's id, the key's UTF-8 bytes as data.
// Thread: any (the secret store serialises). Failure: nothing throws; an item that is missing, unreadable,
// not UTF-8 or empty reads as no key, and a failed change answers false.
class AIKeys {
public:
    explicit AIKeys(KeychainStore store) : m_store(std::move(store)) {}

    // The service name of the purpose "ai" for this build, worked out once.
    static const QString &serviceName();
    static QString account(const OpenAIPreset &preset);

    std::optional<QString> key(const OpenAIPreset &preset) const;
    // The UTF-8 text of any item of the store; none when it is missing, unreadable, not UTF-8 or empty.
    static std::optional<QString> text(const KeychainStore &store, const QString &account);
    // Stores the key trimmed of white space; an empty one deletes the item. True when the store did it.
    bool setKey(const QString &key, const OpenAIPreset &preset) const;

private:
    KeychainStore m_store;
};
