/*
 * Lays out a summary once, in the constructor: the line, a two-column grid of facts, then the
 * footer. Nothing changes it afterwards; the card view makes a new one whenever it draws a summary
 * body. The line and the grid are made only when they have content, so lineLabel() can return null
 * and factValues() can be empty, while the footer is made regardless.
 */
#include "UI/Research/ResearchSummaryView.h"

#include "AI/Research/ResearchCardRules.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ElidedLabel.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

ResearchSummaryView::ResearchSummaryView(const ResearchSummary &summary, const QDateTime &created,
                                         const ThemePalette &palette, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("researchSummary"));
    const QColor secondary = PanelStyle::colour(palette.secondary);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    if (!summary.line.isEmpty()) {
        m_line = PanelStyle::label(ResearchCardRules::oneLine(summary.line), PanelStyle::callout(), QColor(), this);
        m_line->setObjectName(QStringLiteral("researchSummaryLine"));
        // Leaves room for two wrapped lines: a line spacing of 15 gives 15 * 2 + 2 = 32.
        m_line->setMaximumHeight(m_line->fontMetrics().lineSpacing() * 2 + 2);
        stack->addWidget(m_line);
    }
    if (!summary.facts.isEmpty()) {
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(2);
        // The value column takes the spare width, so the names keep their own width and a long
        // value is cut where the view ends.
        grid->setColumnStretch(1, 1);
        int row = 0;
        for (const auto &[label, value] : summary.facts) {
            QLabel *name = PanelStyle::label(label, PanelStyle::weighted(PanelStyle::caption(), 1, true), secondary, this);
            name->setWordWrap(false);
            grid->addWidget(name, row, 0, Qt::AlignLeft | Qt::AlignTop);
            auto *shownValue = new ElidedLabel(ResearchCardRules::oneLine(value), this);
            shownValue->setObjectName(QStringLiteral("researchFactValue"));
            shownValue->setFont(PanelStyle::caption());
            grid->addWidget(shownValue, row, 1);
            m_values.append(shownValue);
            ++row;
        }
        stack->addLayout(grid);
    }
    m_footer = PanelStyle::label(ResearchCardRules::footer(summary, created), PanelStyle::font(0.75), secondary, this);
    m_footer->setObjectName(QStringLiteral("researchSummaryFooter"));
    stack->addWidget(m_footer);
}
