#pragma once

#include "Platform/KeyFormats.h"
#include "UI/ConnectAI/RailMarker.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class AISetupController;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class StepDetail;
struct ThemePalette;

// The rail of the chosen option's steps: every step with its marker, the current one highlighted. Rows are
// plain drawings: they take no clicks and no focus, so Tab goes from the step's own controls to the footer.
// Thread: main thread only. Failure: none; no option, no catalog entry or an index outside the steps shows
// no current row.
class StepRail : public QWidget {
    Q_OBJECT
public:
    using RowState = RailState;

    StepRail(AISetupController &setup, const ThemePalette &palette, QWidget *parent = nullptr);

    // Follows the controller, keeping the rows while the option's steps stay the same.
    void refresh();
    // Makes every row afresh, for a theme change.
    void remake();
    QList<RowState> states() const { return m_rows.states(); }
    QStringList titles() const { return m_rows.titles(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AISetupController &m_setup;
    const ThemePalette &m_palette;
    RailRows m_rows;
};

// The guided steps: the rail on the left, the current step's detail scrolling on the right. Each step of the
// chosen option has a detail of its own, made when first entered and kept while the option stays, so going
// back and forth between steps shows a pane already laid out rather than laying every text out again.
// Thread: main thread only. Failure: none.
class GuidedStepsView : public QWidget {
    Q_OBJECT
public:
    GuidedStepsView(AISetupController &setup, const ThemePalette &palette, QWidget *parent = nullptr);

    StepRail *rail() const { return m_rail; }
    // None while there is no current step.
    StepDetail *detail() const;
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    void dropDetails();

    AISetupController &m_setup;
    const ThemePalette &m_palette;
    StepRail *m_rail;
    QScrollArea *m_scroll;
    QWidget *m_page;
    // The panes made for the option they were made for, by step index; the current one among them.
    std::optional<SetupOptionID> m_detailsOption;
    QHash<int, QPointer<StepDetail>> m_details;
    QPointer<StepDetail> m_detail;
};
