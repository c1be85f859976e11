#pragma once

#include "UI/Research/FeedResearch.h"

class AIFeatures;

// Research's part of the AI column: the engine whose cards the advice feed shows and whose "Research" its
// rows offer, and the links found for the page's people and companies.
// Thread: main only. Failure: none.
namespace ResearchViews {

FeedResearch feed(AIFeatures &ai);

} // namespace ResearchViews
