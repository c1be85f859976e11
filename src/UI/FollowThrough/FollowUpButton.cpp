/*
 * Shows one page's view of a drafter that is shared between pages. A click starts a draft, and the
 * drafter's stateChanged signal brings the button back to refresh, which derives the label, the
 * enabled state and the failure text from the current state.
 */
#include "UI/FollowThrough/FollowUpButton.h"

#include "AI/FollowThrough/FollowUpDrafter.h"
#include "App/Core/ThemePalette.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

FollowUpButton::FollowUpButton(FollowUpDrafter &drafter, const QString &pageID, const ThemePalette &palette,
                               QWidget *parent)
    : QWidget(parent), m_drafter(drafter), m_pageID(pageID)
{
    setObjectName(QStringLiteral("followUp"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("followUpButton"));
    m_button->setToolTip(help());
    m_button->setIcon(AISymbols::icon(QStringLiteral("envelope"), PanelStyle::colour(palette.accent)));
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    m_failure = PanelStyle::label(QString(), PanelStyle::caption(), PanelStyle::orange(), this);
    m_failure->setObjectName(QStringLiteral("followUpFailure"));
    // A long failure is held to two lines so that it cannot stretch the row; refresh puts the full
    // sentence in the tooltip.
    m_failure->setMaximumHeight(2 * m_failure->fontMetrics().lineSpacing());
    row->addWidget(m_failure, 1, Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, [this] { m_drafter.draft(m_pageID); });
    connect(&drafter, &FollowUpDrafter::stateChanged, this, &FollowUpButton::refresh);
    // The drafter may already be busy or have failed when this widget is made, so the first
    // display cannot wait for a signal.
    refresh();
}

const QString &FollowUpButton::help()
{
    static const QString text = QStringLiteral("Draft a recap email from these notes, to review before it goes anywhere");
    return text;
}

void FollowUpButton::refresh()
{
    const FollowUpDrafter::State &state = m_drafter.state();
    // The state is matched against this page's id, so a draft under way for another page leaves
    // this button enabled.
    const bool drafting = state.isDraftingFor(m_pageID);
    m_button->setText(drafting ? QStringLiteral("Drafting…") : QStringLiteral("Draft follow-up"));
    m_button->setEnabled(!drafting);
    const bool failed = state.kind == FollowUpDrafter::State::Kind::failed;
    m_failure->setText(failed ? state.text : QString());
    m_failure->setToolTip(m_failure->text());
    m_failure->setVisible(failed);
}
