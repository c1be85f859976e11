#pragma once

#include "AI/Backends/ConnectHelpCatalog.h"

// A small catalog whose entries show each shape the model choice reads: listed models with a
// recommendation, a recommendation alone, one without a fallback, and an Ollama entry with memory tiers.
inline ConnectHelp::Catalog fixtureCatalog()
{
    using namespace ConnectHelp;
    Provider chatgpt{"chatgpt", "ChatGPT", {}, RecommendedModel{"gpt-sol", "gpt-luna"}, "best", "Paid plans do better.",
                     {}, {}, {}};
    Provider openrouter{"openrouter", "OpenRouter", Models{"or-fast", "or-deep"}, RecommendedModel{"or-best", "or-cheap"},
                        "good", {}, {}, {}, {}};
    Provider gemini{"gemini", "Google Gemini", Models{"gem-lite", "gem-main"}, RecommendedModel{"gem-main", "gem-lite"},
                    "good", {}, {}, {}, {}};
    Provider xai{"xai", "xAI Grok", {}, RecommendedModel{"grok-big", ""}, {}, {}, {}, {}, {}};
    Provider ollama{"ollama",
                    "Ollama",
                    Models{"small:4b", "mid:12b"},
                    RecommendedModel{"mid:12b", "small:4b"},
                    "good",
                    "Runs on this device.",
                    QList<MemoryTier>{{8, "small:4b", "Small.", "3.4 GB"},
                                      {16, "mid:12b", "Middle.", "7.6 GB"},
                                      {32, "big:26b", "Big.", "16 GB"}},
                    QList<TooWeak>{{8, {"old:1b", "tiny"}, "small:4b"}, {32, {"mid:8b"}, "big:26b"}},
                    {}};
    return Catalog{3, "2026-01-01", {chatgpt, openrouter, gemini, xai, ollama}};
}
