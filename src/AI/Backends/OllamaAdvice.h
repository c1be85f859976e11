#pragma once

#include "AI/Backends/ConnectHelpCatalog.h"

#include <optional>

// What the catalog's Ollama entry advises for this machine: the model its memory suits, whether the
// installed model is too weak for it, and the byte count of a download size text.
// Thread: any (pure). Failure: none; no entry, no tiers or an unreadable size read as none or 0.
namespace OllamaAdvice {

// The tier with the largest minimum not above `memoryGB`; the smallest tier when none fits.
std::optional<ConnectHelp::MemoryTier> tier(qint64 memoryGB, const std::optional<ConnectHelp::Provider> &entry);

// The tier to offer in place of `installed` when the entry counts it too weak for this memory.
std::optional<ConnectHelp::MemoryTier> betterModel(const QString &installed, qint64 memoryGB,
                                                   const std::optional<ConnectHelp::Provider> &entry);

// "7.6 GB" → 7,600,000,000; "900 MB" → 900,000,000; decimal units. A text without a readable number is 0,
// and a value past the 64-bit range is held at its largest count.
qint64 bytes(const QString &sizeText);

} // namespace OllamaAdvice
