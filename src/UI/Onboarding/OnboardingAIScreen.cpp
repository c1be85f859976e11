#include "UI/Onboarding/OnboardingAIScreen.h"

#include <QLabel>

// Stands in until the AI screen itself is built.
QWidget *makeOnboardingAIScreen(OnboardingController &, AppModel &, AIFeatures &, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("Your AI"), parent);
    label->setObjectName(QStringLiteral("onboardingAIScreen"));
    label->setTextFormat(Qt::PlainText);
    return label;
}
