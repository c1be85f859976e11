#pragma once

#include "AI/Onboarding/OnboardingController.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class WindowState;
struct ThemePalette;

// Gives the keyboard to the first widget in `area` that takes Tab.
void focusFirstOf(QWidget *area);

// The frame of the Getting Started window over one controller: the header with a marker per step (green
// once passed, the accent on the current one) and "Skip for now" while the flow can skip, a divider, and the
// current step's screen, made anew when the step changes. It moves nowhere by itself.
// Thread: main thread only. Failure: none.
class OnboardingFrame : public QWidget {
    Q_OBJECT
public:
    using ScreenFactory = std::function<QWidget *(OnboardingController &flow, int step, QWidget *parent)>;
    OnboardingFrame(OnboardingController &flow, const ThemePalette &palette, ScreenFactory screens,
                    QWidget *parent = nullptr);

    QWidget *screen() const { return m_screen; }
    QPushButton *skipButton() const { return m_skip; }
    // The markers' titles in order, and the connectors between them.
    QList<QLabel *> markerTitles() const { return m_titles; }
    int connectorCount() const { return m_connectors.size(); }
    // The colour a marker's dot is drawn in.
    QColor dotColour(int index) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void recolour();

    OnboardingController &m_flow;
    const ThemePalette &m_palette;
    ScreenFactory m_screens;
    QWidget *m_header;
    QList<QWidget *> m_dots;
    QList<QLabel *> m_titles;
    QList<QWidget *> m_connectors;
    QPushButton *m_skip;
    QVBoxLayout *m_column;
    QWidget *m_screen = nullptr;
    int m_shownStep = -1;
};

// The "Getting Started" window. Each time it comes on screen it makes a fresh controller, sets its `close`
// and begins it, so every opening starts at the first step. Closing stops the AI setup's work and cancels an
// import in flight; a controller whose import or landing is still running is kept until that ends, so
// nothing half-made is left and no hook points into a controller that is gone.
// Thread: main thread only. Failure: none of its own.
class OnboardingWindow : public QWidget {
    Q_OBJECT
public:
    using FlowFactory = std::function<OnboardingController *()>;
    OnboardingWindow(WindowState &window, FlowFactory makeFlow, OnboardingFrame::ScreenFactory screens,
                     QWidget *parent = nullptr);
    ~OnboardingWindow() override;

    OnboardingController *flow() const { return m_flow; }
    OnboardingFrame *frame() const { return m_frame; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void release();
    void recolour();

    WindowState &m_window;
    FlowFactory m_makeFlow;
    OnboardingFrame::ScreenFactory m_screens;
    QPointer<OnboardingController> m_flow;
    QPointer<OnboardingFrame> m_frame;
    QVBoxLayout *m_content;
};
