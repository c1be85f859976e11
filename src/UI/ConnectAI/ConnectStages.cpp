#include "UI/ConnectAI/ConnectStages.h"

#include "UI/ConnectAI/ConnectedView.h"
#include "UI/ConnectAI/GuidedStepsView.h"

namespace ConnectStages {

QWidget *guidedSteps(AISetupController &setup, const ThemePalette &palette, QWidget *parent)
{
    return new GuidedStepsView(setup, palette, parent);
}

QWidget *connected(AISetupController &setup, const ThemePalette &palette, QWidget *parent)
{
    auto *view = new ConnectedView(setup, palette, parent);
    // Done ends the setup: the window the screen stands in closes.
    QObject::connect(view, &ConnectedView::done, view, [view] { view->window()->close(); });
    return view;
}

} // namespace ConnectStages
