#pragma once

#include "Platform/Setting.h"

// The search's settings. Thread: any, as Prefs. Failure: a value of another type reads as the fallback.
namespace SearchSettings {
// Meaning-based neighbours blended in after the keyword results.
inline const Setting<bool> semanticSearch{"semanticSearch", true};
// Text read from the pictures among a page's attachments.
inline const Setting<bool> ocr{"ocrEnabled", true};
} // namespace SearchSettings
