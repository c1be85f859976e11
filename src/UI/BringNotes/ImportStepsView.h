#pragma once

#include "App/Core/ThemePalette.h"

#include <QWidget>

#include <functional>
#include <memory>

class BringNotesController;
class ProblemBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class RailRows;
class StepIllustration;
class TroubleView;

// The chosen tile's steps: the rail of steps with ticks, "Step N of M", the current step's texts and extras
// (the export found in Downloads, the chosen items, the import's progress and report), its notice or problem,
// and the main button. It only shows the wizard and calls it, so the Bring Your Notes window and the Getting
// Started notes screen embed the same view over the same controller; `onFinish` is the host's end.
// Thread: main thread. Failure: none of its own; the wizard's problem stands in the view.
class ImportStepsView : public QWidget {
    Q_OBJECT
public:
    // The most entries of what wasn't converted listed at once; the title still counts them all.
    static constexpr int kListedNotConverted = 200;

    ImportStepsView(BringNotesController &wizard, const ThemePalette &palette, QWidget *parent = nullptr);
    // In the built-in palette that matches the desktop's light or dark look.
    explicit ImportStepsView(BringNotesController &wizard, QWidget *parent = nullptr);
    ~ImportStepsView() override;

    std::function<void()> onFinish;

private:
    QWidget *buildRail();
    QScrollArea *buildDetailScroll();
    void buildHeading(QVBoxLayout *detail);
    void buildExtras(QVBoxLayout *detail);
    void buildReport(QVBoxLayout *detail);
    void buildButtons(QVBoxLayout *detail);
    void refresh();
    void refreshRail();
    void refreshExtras();
    void refreshReport();
    void refreshOneNoteBooks(bool picking);
    void open(const QString &address);

    BringNotesController &m_wizard;
    ThemePalette m_palette;
    std::unique_ptr<RailRows> m_rail;
    QWidget *m_detail = nullptr;
    QLabel *m_counter = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_instruction = nullptr;
    QLabel *m_notice = nullptr;
    ProblemBox *m_problem = nullptr;
    QWidget *m_extras = nullptr;
    QString m_extrasShown;
    QLabel *m_oneNoteStatus = nullptr;
    QListWidget *m_oneNoteBooks = nullptr;
    QPushButton *m_pickButton = nullptr;
    QLabel *m_stage = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_oneNoteStop = nullptr;
    QWidget *m_report = nullptr;
    QLabel *m_reportLines = nullptr;
    QLabel *m_everything = nullptr;
    QToolButton *m_notConvertedToggle = nullptr;
    QLabel *m_notConverted = nullptr;
    StepIllustration *m_illustration = nullptr;
    QWidget *m_buttons = nullptr;
    QPushButton *m_primary = nullptr;
    QPushButton *m_stop = nullptr;
    TroubleView *m_trouble = nullptr;
};
