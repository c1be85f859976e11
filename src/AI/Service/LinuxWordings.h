#pragma once

#include <QString>

// Where a sentence sends the user to a place on their desktop, the words for it live here, in one table, so
// that every such sentence speaks of what a Linux desktop has.
// Thread: any (constants). Failure: none.
namespace LinuxWordings {
// How the user gets a local Ollama server going.
inline QString startOllama() { return QStringLiteral("Start Ollama (ollama serve, or its system service)"); }
// Where API keys are kept.
inline QString keyring() { return QStringLiteral("your desktop's keyring"); }
} // namespace LinuxWordings
