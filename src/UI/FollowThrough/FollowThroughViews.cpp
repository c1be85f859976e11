#include "UI/FollowThrough/FollowThroughViews.h"

#include "AI/AIFeatures.h"
#include "AI/FollowThrough/RecapSharer.h"
#include "App/Core/WindowState.h"
#include "App/Shell/AppModel.h"
#include "UI/FollowThrough/ShareRecapButton.h"
#include "UI/ViewHost.h"

#include <QClipboard>
#include <QGuiApplication>

namespace FollowThroughViews {

void install(ViewHost &host, AppModel &model, AIFeatures &ai)
{
    RecapSharer &recaps = ai.recaps();
    recaps.copy = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    host.addSheetView(QStringLiteral("shareRecap"), [&recaps, &model](QWidget *parent) -> QDialog * {
        return new ShareRecapSheet(recaps, model.window().palette(), parent);
    });
}

} // namespace FollowThroughViews
