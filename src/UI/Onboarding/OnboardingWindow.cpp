#include "UI/Onboarding/OnboardingWindow.h"

#include "AI/Onboarding/OnboardingController.h"
#include "AI/Setup/AISetupController.h"
#include "App/Import/BringNotesController.h"
#include "App/Core/ThemePalette.h"
#include "App/Core/WindowState.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/StepBoxes.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

QString stepTitle(OnboardingController::Step step)
{
    switch (step) {
    case OnboardingController::Step::ai:
        return QStringLiteral("Your AI");
    case OnboardingController::Step::meetings:
        return QStringLiteral("Meetings");
    case OnboardingController::Step::notes:
        return QStringLiteral("Your notes");
    }
    return {};
}

// A filled circle, or the connector line between two markers.
class MarkerShape : public QWidget {
public:
    MarkerShape(bool round, QSize size, QWidget *parent) : QWidget(parent), m_round(round) { setFixedSize(size); }
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        if (m_round)
            p.drawEllipse(QRectF(rect()));
        else
            p.drawRect(rect());
    }

private:
    bool m_round;
};

void paintBackground(QWidget *widget, const QColor &colour)
{
    widget->setAutoFillBackground(true);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, colour);
    widget->setPalette(colours);
}

} // namespace

void focusFirstOf(QWidget *area)
{
    for (QWidget *w = area->nextInFocusChain(); w && w != area && area->isAncestorOf(w); w = w->nextInFocusChain()) {
        if (w->isVisibleTo(area) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    area->setFocus(Qt::OtherFocusReason);
}

// ---- OnboardingFrame ----

OnboardingFrame::OnboardingFrame(OnboardingController &flow, const ThemePalette &palette, ScreenFactory screens,
                                 QWidget *parent)
    : QWidget(parent), m_flow(flow), m_palette(palette), m_screens(std::move(screens))
{
    setObjectName(QStringLiteral("onboardingFrame"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("onboardingHeader"));
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(8);
    const QList<OnboardingController::Step> steps = flow.steps();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        auto *marker = new QWidget(m_header);
        auto *markerRow = new QHBoxLayout(marker);
        markerRow->setContentsMargins(0, 0, 0, 0);
        markerRow->setSpacing(5);
        auto *dot = new MarkerShape(true, {9, 9}, marker);
        auto *title = new QLabel(stepTitle(steps[i]), marker);
        title->setTextFormat(Qt::PlainText);
        // Room for the semibold current step, so the title does not shift or clip when it becomes current.
        title->setMinimumWidth(QFontMetrics(PanelStyle::weighted(PanelStyle::caption(), 1.0, true))
                                   .horizontalAdvance(title->text()) + 2);
        markerRow->addWidget(dot);
        markerRow->addWidget(title);
        row->addWidget(marker);
        m_dots << dot;
        m_titles << title;
        if (i + 1 < steps.size()) {
            auto *connector = new MarkerShape(false, {18, 1}, m_header);
            row->addWidget(connector, 0, Qt::AlignVCenter);
            m_connectors << connector;
        }
    }
    row->addStretch(1);
    m_skip = PanelStyle::linkButton(QStringLiteral("Skip for now"), palette, m_header);
    m_skip->setObjectName(QStringLiteral("onboardingSkip"));
    m_skip->setFocusPolicy(Qt::StrongFocus);
    // Return presses it once Tab is on it: a page that says "Click Skip for now" is left by keyboard too.
    m_skip->setAutoDefault(true);
    row->addWidget(m_skip);
    connect(m_skip, &QPushButton::clicked, this, [this] { m_flow.skip(); });
    m_column->addWidget(m_header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    m_column->addWidget(divider);

    connect(&m_flow, &OnboardingController::changed, this, &OnboardingFrame::refresh);
    recolour();
    refresh();
}

QColor OnboardingFrame::dotColour(int index) const
{
    return static_cast<MarkerShape *>(m_dots.value(index))->colour;
}

void OnboardingFrame::refresh()
{
    const QList<OnboardingController::Step> steps = m_flow.steps();
    const int current = int(m_flow.step());
    const QSet<OnboardingController::Step> skipped = m_flow.skipped();
    for (qsizetype i = 0; i < steps.size() && i < m_dots.size(); ++i) {
        const int step = int(steps[i]);
        auto *dot = static_cast<MarkerShape *>(m_dots[i]);
        // Green tells a step was done: a skipped one (no AI connected, say) is passed but stays grey.
        const bool wasSkipped = skipped.contains(steps[i]);
        dot->colour = step == current               ? themeColour(m_palette.accent)
                      : step < current && !wasSkipped ? PanelStyle::green()
                      : step < current                ? themeColour(m_palette.secondary)
                                                      : themeColour(m_palette.card);
        dot->update();
        QLabel *title = m_titles[i];
        title->setAccessibleName(title->text() + (step < current ? (wasSkipped ? QStringLiteral(": skipped")
                                                                               : QStringLiteral(": done"))
                                                                 : QString()));
        title->setFont(PanelStyle::weighted(PanelStyle::caption(), 1.0, step == current));
        PanelStyle::recolour(title, themeColour(step == current ? m_palette.text : m_palette.secondary));
    }
    m_skip->setVisible(m_flow.canSkip());

    if (current != m_shownStep) {
        if (m_screen) {
            m_column->removeWidget(m_screen);
            m_screen->hide();
            m_screen->deleteLater();
        }
        m_shownStep = current;
        m_screen = m_screens ? m_screens(m_flow, current, this) : new QWidget(this);
        m_column->addWidget(m_screen, 1);
        m_screen->show();
        // The keyboard moves on with the step, so Tab and Return work on the new screen at once.
        if (isVisible())
            focusFirstOf(m_screen);
    }
}

void OnboardingFrame::recolour()
{
    paintBackground(m_header, themeColour(m_palette.panel));
    for (QWidget *connector : std::as_const(m_connectors)) {
        static_cast<MarkerShape *>(connector)->colour = themeColour(m_palette.secondary, 0.3);
        connector->update();
    }
    PanelStyle::recolourLinkButton(m_skip, m_palette);
}

void OnboardingFrame::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        recolour();
        refresh();
    }
}

// ---- OnboardingWindow ----

OnboardingWindow::OnboardingWindow(WindowState &window, FlowFactory makeFlow, OnboardingFrame::ScreenFactory screens,
                                   QWidget *parent)
    : QWidget(parent), m_window(window), m_makeFlow(std::move(makeFlow)), m_screens(std::move(screens))
{
    setObjectName(QStringLiteral("onboardingWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(780, 610);
    m_content = new QVBoxLayout(this);
    m_content->setContentsMargins(0, 0, 0, 0);
    recolour();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Back from the browser or the terminal: a sign-in or a copied key is looked at again.
        if (state == Qt::ApplicationActive && m_flow && m_flow->hasAI() && isVisible())
            m_flow->ai().appBecameActive();
    });
}

OnboardingWindow::~OnboardingWindow() { release(); }

void OnboardingWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_flow || !m_makeFlow)
        return;
    OnboardingController *flow = m_makeFlow();
    if (!flow)
        return;
    m_flow = flow;
    flow->close = [window = QPointer<OnboardingWindow>(this)] {
        if (window)
            window->close();
    };
    flow->begin();
    // An import in the notes step ends in this window's own report, whose "Open imported notes" is how the
    // flow lands, and closing the window stops it: a summary box over it would only take the keyboard away.
    if (flow->hasNotes())
        flow->notes().setWindowActive(true);
    m_frame = new OnboardingFrame(*flow, m_window.palette(), m_screens, this);
    m_content->addWidget(m_frame);
    m_frame->show();
    focusFirstOf(m_frame->screen() ? m_frame->screen() : m_frame);
}

void OnboardingWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    release();
}

void OnboardingWindow::release()
{
    // Closing may come from a screen's own button (the flow's `close`), whose handler is still running: the
    // frame and the flow go once it has returned, the frame first, as it follows the flow.
    if (m_frame) {
        m_frame->hide();
        m_frame->deleteLater();
        m_frame = nullptr;
    }
    OnboardingController *flow = m_flow;
    m_flow = nullptr;
    if (!flow)
        return;
    flow->close = nullptr;
    // The flow stops its AI setup and a running import, and stays until neither its landing nor the job runs.
    OnboardingController::release(flow);
}

void OnboardingWindow::recolour()
{
    paintBackground(this, themeColour(m_window.palette().editor));
}

void OnboardingWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}
