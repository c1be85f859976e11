/*
 * Shows one warning sentence in a SymbolLine and mirrors it as the widget's accessible name, so
 * that a screen reader is given what is displayed.
 */
#include "UI/Onboarding/OnboardingProblem.h"

#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/StepBoxes.h"

#include <QHBoxLayout>

OnboardingProblem::OnboardingProblem(const QString &text, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingProblem"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_line = new SymbolLine(QStringLiteral("exclamationmark.triangle.fill"), PanelStyle::font(1.0), this);
    m_line->setColour(PanelStyle::orange());
    m_line->setText(text);
    row->addWidget(m_line);
    setAccessibleName(text);
}

QString OnboardingProblem::text() const { return m_line->text(); }

void OnboardingProblem::setText(const QString &text)
{
    m_line->setText(text);
    // Both copies of the sentence must change together, and an empty one is accepted.
    setAccessibleName(text);
}
