#include "UI/ConnectAI/ConnectStages.h"

#include "AI/Setup/AISetupController.h"

#include <QLabel>

namespace {

// Stands in for a stage whose screen comes with the step views; it names the stage so that the frame can be
// tried on its own.
QWidget *stageStandIn(const QString &name, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(name, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

namespace ConnectStages {

QWidget *guidedSteps(AISetupController &setup, const ThemePalette &, QWidget *parent)
{
    return stageStandIn(QStringLiteral("Steps: ") + setup.providerTitle(), QStringLiteral("guidedSteps"), parent);
}

QWidget *connected(AISetupController &, const ThemePalette &, QWidget *parent)
{
    return stageStandIn(SetupWords::kConnectedTitle, QStringLiteral("connectedStage"), parent);
}

} // namespace ConnectStages
