/*
 * Registers the "followUp" and "shareRecap" sheets with the view host and gives the drafter and
 * the sharer their way to the clipboard. The sheet factories keep references to the model and to
 * both AI objects, so these must live as long as the host can call them.
 */
#include "UI/FollowThrough/FollowThroughViews.h"

#include "AI/AIFeatures.h"
#include "AI/FollowThrough/FollowUpDrafter.h"
#include "AI/FollowThrough/RecapSharer.h"
#include "App/Core/WindowState.h"
#include "App/Shell/AppModel.h"
#include "UI/FollowThrough/FollowUpSheet.h"
#include "UI/FollowThrough/ShareRecapButton.h"
#include "UI/ViewHost.h"

#include <QClipboard>
#include <QGuiApplication>

namespace FollowThroughViews {

void install(ViewHost &host, AppModel &model, AIFeatures &ai)
{
    const auto toClipboard = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    FollowUpDrafter &followUp = ai.followUp();
    followUp.setCopy(toClipboard);
    host.addSheetView(QStringLiteral("followUp"), [&followUp, &model](QWidget *parent) -> QDialog * {
        // Without a draft there is nothing to edit, so the factory returns null instead of a
        // sheet.
        if (!followUp.draft())
            return nullptr;
        return new FollowUpSheet(followUp, *followUp.draft(), model.window().palette(), parent);
    });
    RecapSharer &recaps = ai.recaps();
    recaps.setCopy(toClipboard);
    host.addSheetView(QStringLiteral("shareRecap"), [&recaps, &model](QWidget *parent) -> QDialog * {
        return new ShareRecapSheet(recaps, model.window().palette(), parent);
    });
}

} // namespace FollowThroughViews
