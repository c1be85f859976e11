/*
 * Builds one fixed catalog value by hand, so tests of the model choice need no catalog file and
 * can compare against model names written here. Five local providers are filled in and then copied
 * into the returned catalog in that order. A call makes a fresh value, so a test may change its
 * copy without touching another's.
 */
#pragma once

#include "AI/Backends/ConnectHelpCatalog.h"

// A small catalog whose entries show each shape the model choice reads: listed models with a
// recommendation, a recommendation alone, one without a fallback, and an Ollama entry with memory tiers.
inline ConnectHelp::Catalog fixtureCatalog()
{
    using namespace ConnectHelp;
    Provider chatgpt{.id = "chatgpt",
                     .name = "ChatGPT",
                     .recommendedModel = RecommendedModel{"gpt-sol", "gpt-luna"},
                     .quality = "best",
                     .planNote = "Paid plans do better."};
    // Neither recommended name is among the listed models, so a test can tell a choice by
    // recommendation from one by list.
    Provider openrouter{.id = "openrouter",
                        .name = "OpenRouter",
                        .models = Models{"or-fast", "or-deep"},
                        .recommendedModel = RecommendedModel{"or-best", "or-cheap"},
                        .quality = "good"};
    // The list opens with the fallback, gem-lite, so taking the first listed model differs from
    // taking the recommended gem-main.
    Provider gemini{.id = "gemini",
                    .name = "Google Gemini",
                    .models = Models{"gem-lite", "gem-main"},
                    .recommendedModel = RecommendedModel{"gem-main", "gem-lite"},
                    .quality = "good"};
    Provider xai{.id = "xai", .name = "xAI Grok", .recommendedModel = RecommendedModel{"grok-big", ""}};
    // The 32 tier names big:26b, which the list above it lacks.
    Provider ollama{.id = "ollama",
                    .name = "Ollama",
                    .models = Models{"small:4b", "mid:12b"},
                    .recommendedModel = RecommendedModel{"mid:12b", "small:4b"},
                    .quality = "good",
                    .planNote = "Runs on this device.",
                    .memoryTiers = QList<MemoryTier>{{8, "small:4b", "Small.", "3.4 GB"},
                                                     {16, "mid:12b", "Middle.", "7.6 GB"},
                                                     {32, "big:26b", "Big.", "16 GB"}},
                    .tooWeak = QList<TooWeak>{{8, {"old:1b", "tiny"}, "small:4b"}, {32, {"mid:8b"}, "big:26b"}}};
    return Catalog{.schema = 3, .updated = "2026-01-01", .providers = {chatgpt, openrouter, gemini, xai, ollama}};
}
