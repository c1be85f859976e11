#include "UI/ConnectAI/GuidedStepsView.h"

#include "AI/Setup/AISetupController.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/StepBoxes.h"
#include "UI/ConnectAI/StepDetail.h"
#include "UI/WrappedLabel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

// ---- StepRail ----

StepRail::StepRail(AISetupController &setup, const ThemePalette &palette, QWidget *parent)
    : QWidget(parent), m_setup(setup), m_palette(palette), m_rows(palette, this)
{
    setObjectName(QStringLiteral("stepRail"));
    setFocusPolicy(Qt::NoFocus);
    connect(&m_setup, &AISetupController::stepChanged, this, &StepRail::refresh);
    connect(&m_setup, &AISetupController::helpChanged, this, &StepRail::refresh);
    connect(&m_setup, &AISetupController::recommendationChanged, this, &StepRail::refresh);
    refresh();
}

void StepRail::refresh()
{
    QList<RailRows::Step> steps;
    if (const std::optional<ConnectHelp::Provider> provider = m_setup.provider())
        for (const ConnectHelp::Step &step : provider->steps)
            steps.append({step.id, m_setup.fill(step.title)});
    m_rows.follow(steps, m_setup.stepIndex(), m_setup.completed());
}

void StepRail::remake()
{
    m_rows.clear();
    refresh();
}

void StepRail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), themeColour(m_palette.panel, 0.6));
}

// ---- GuidedStepsView ----

GuidedStepsView::GuidedStepsView(AISetupController &setup, const ThemePalette &palette, QWidget *parent)
    : QWidget(parent), m_setup(setup), m_palette(palette)
{
    setObjectName(QStringLiteral("guidedSteps"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The rail keeps its rows at the top and scrolls only when a catalog's titles are longer than the window
    // is tall, so no title is ever cut.
    auto *railArea = new QScrollArea(this);
    railArea->setObjectName(QStringLiteral("railScroll"));
    railArea->setFixedWidth(230);
    railArea->setWidgetResizable(true);
    railArea->setFrameShape(QFrame::NoFrame);
    railArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    railArea->setFocusPolicy(Qt::NoFocus);
    m_rail = new StepRail(setup, palette, railArea);
    railArea->setWidget(m_rail);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("stepScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_page = new QWidget(m_scroll);
    auto *padding = new QVBoxLayout(m_page);
    padding->setContentsMargins(24, 24, 24, 24);
    m_scroll->setWidget(m_page);
    row->addWidget(railArea);
    row->addWidget(divider);
    row->addWidget(m_scroll, 1);
    connect(&m_setup, &AISetupController::stepChanged, this, &GuidedStepsView::refresh);
    connect(&m_setup, &AISetupController::helpChanged, this, &GuidedStepsView::refresh);
    refresh();
}

StepDetail *GuidedStepsView::detail() const { return m_detail; }

void GuidedStepsView::refresh()
{
    if (!m_setup.step() || m_setup.optionID() != m_detailsOption)
        dropDetails();
    if (!m_setup.step())
        return;
    m_detailsOption = m_setup.optionID();
    QPointer<StepDetail> &current = m_details[m_setup.stepIndex()];
    // The panes leave the step's and the help's changes to this, so that a pane made current here is not
    // read again straight after.
    if (current == m_detail && current) {
        current->refresh();
        return;
    }
    if (m_detail)
        m_detail->setCurrent(false);
    if (!current) {
        current = new StepDetail(m_setup, m_palette, m_page);
        m_page->layout()->addWidget(current);
    } else {
        current->setCurrent(true);
    }
    // The leaving pane hides after the entering one shows, so the page never stands empty for a moment.
    current->show();
    if (m_detail)
        m_detail->hide();
    m_detail = current;
}

void GuidedStepsView::dropDetails()
{
    // A change may come from one of a pane's own buttons: the panes go once that click is over.
    for (const QPointer<StepDetail> &detail : std::as_const(m_details))
        if (detail) {
            detail->setCurrent(false);
            detail->hide();
            detail->deleteLater();
        }
    m_details.clear();
    m_detail = nullptr;
    m_detailsOption.reset();
}

void GuidedStepsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Entering the steps puts the keyboard on the step's own first control.
    if (m_detail && !event->spontaneous())
        m_detail->focusStep();
}

void GuidedStepsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        m_rail->remake();
}
