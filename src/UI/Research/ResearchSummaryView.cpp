#include "UI/Research/ResearchSummaryView.h"

#include "AI/Research/ResearchCardRules.h"
#include "UI/Assistant/PanelPeers.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A value on one line that ends in "…" when the column is narrower than it; the whole value is its tooltip.
class ElidedValue : public QLabel {
public:
    ElidedValue(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(20);
        setToolTip(m_full.toHtmlEscaped());
        setText(m_full);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full), fontMetrics().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

} // namespace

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
        m_line->setMaximumHeight(m_line->fontMetrics().lineSpacing() * 2 + 2);
        stack->addWidget(m_line);
    }
    if (!summary.facts.isEmpty()) {
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(2);
        grid->setColumnStretch(1, 1);
        int row = 0;
        for (const auto &[label, value] : summary.facts) {
            QLabel *name = PanelStyle::label(label, PanelStyle::weighted(PanelStyle::caption(), 1, true), secondary, this);
            name->setWordWrap(false);
            grid->addWidget(name, row, 0, Qt::AlignLeft | Qt::AlignTop);
            auto *shownValue = new ElidedValue(ResearchCardRules::oneLine(value), this);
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
