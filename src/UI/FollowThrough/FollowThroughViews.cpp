#include "UI/FollowThrough/FollowThroughViews.h"

#include "AI/AIFeatures.h"
#include "App/Shell/AppModel.h"
#include "UI/ViewHost.h"

namespace FollowThroughViews {

void install(ViewHost &host, AppModel &model, AIFeatures &ai)
{
    Q_UNUSED(host);
    Q_UNUSED(model);
    Q_UNUSED(ai);
}

} // namespace FollowThroughViews
