#include "UI/AskNotes/AskNotesViews.h"

#include "AI/AIFeatures.h"
#include "App/Core/SheetHost.h"
#include "App/Core/WindowState.h"
#include "App/Shell/AppModel.h"
#include "UI/AskNotes/NotesSummaryView.h"
#include "UI/ViewHost.h"

namespace {

const QString kNotesSummarySheet = QStringLiteral("notesSummary");

// The sheet stands while the summarizer is showing; closing it, or another of the application's sheets
// taking its place, stops the showing (the run goes on).
void bindSheet(SheetHost &sheets, NotesSummarizer &summarizer)
{
    sheets.add({.id = kNotesSummarySheet, .title = NotesSummaryView::untitled()});
    QObject::connect(&summarizer, &NotesSummarizer::showingChanged, &sheets,
                     [&sheets, &summarizer] { sheets.setRequested(kNotesSummarySheet, summarizer.showing()); });
    QObject::connect(&sheets, &SheetHost::shownChanged, &summarizer, [&sheets, &summarizer] {
        if (summarizer.showing() && !sheets.isRequested(kNotesSummarySheet))
            summarizer.setShowing(false);
    });
}

} // namespace

namespace AskNotesViews {

void install(ViewHost &host, AppModel &model, AIFeatures &ai)
{
    NotesSummarizer &summarizer = ai.notesSummarizer();
    bindSheet(model.sheets(), summarizer);
    host.addSheetView(kNotesSummarySheet, [&summarizer, &model](QWidget *parent) -> QDialog * {
        return new NotesSummaryView(summarizer, model.pageActions(), model.window().palette(), parent);
    });
}

} // namespace AskNotesViews
