#pragma once

#include <QWidget>

class BringNotesController;

// The chosen tile's steps: the rail of steps with ticks, "Step N of M", the current step's texts and extras
// (the export found in Downloads, the chosen items, the import's progress and report), its notice or problem,
// and Back / the primary button. It only shows the wizard and calls it, so the Bring Your Notes window and the
// Getting Started notes screen embed the same view over the same controller.
// Thread: main thread. Failure: none of its own; the wizard's problem stands in the view.
class ImportStepsView : public QWidget {
    Q_OBJECT
public:
    explicit ImportStepsView(BringNotesController &wizard, QWidget *parent = nullptr);

Q_SIGNALS:
    // The help button: the window shows the help e-mail preview.
    void helpRequested();

private:
    void refresh();

    BringNotesController &m_wizard;
};
