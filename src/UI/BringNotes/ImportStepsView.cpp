#include "UI/BringNotes/ImportStepsView.h"

#include "App/Import/BringNotesController.h"

ImportStepsView::ImportStepsView(BringNotesController &wizard, QWidget *parent) : QWidget(parent), m_wizard(wizard)
{
    connect(&m_wizard, &BringNotesController::changed, this, &ImportStepsView::refresh);
}

void ImportStepsView::refresh() {}
