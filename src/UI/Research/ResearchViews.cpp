#include "UI/Research/ResearchViews.h"

#include "AI/AIFeatures.h"

namespace ResearchViews {

FeedResearch feed(AIFeatures &ai)
{
    // The links engine is joined here, by filling `links`, once there is one.
    return {.engine = &ai.research(), .links = {}};
}

} // namespace ResearchViews
