#include "UI/Onboarding/OnboardingProblem.h"

#include <QHBoxLayout>
#include <QLabel>

OnboardingProblem::OnboardingProblem(const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    m_text = new QLabel(text, this);
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_text);
}

QString OnboardingProblem::text() const { return m_text->text(); }
void OnboardingProblem::setText(const QString &text) { m_text->setText(text); }
