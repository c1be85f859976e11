/*
 * Joins the Ask Notes engines to the window's sheets and search header. The summary sheet is bound
 * both ways: the summarizer's showing state requests the sheet, and a sheet no longer requested
 * ends the showing. The search button reads the AI's readiness and the search text afresh at each
 * change of either, and keeps no state of its own. Views are made through functions that hold the
 * model and the engines by reference, so those must outlive the functions and the views.
 */
#include "UI/AskNotes/AskNotesViews.h"

#include "AI/AIFeatures.h"
#include "AI/AskNotes/AskPanelRules.h"
#include "AI/AskNotes/ClaudeSearch.h"
#include "AI/Service/ClaudeService.h"
#include "App/Core/SheetHost.h"
#include "App/Core/WindowState.h"
#include "App/Search/SearchController.h"
#include "App/Shell/AppModel.h"
#include "UI/AI/AISymbols.h"
#include "UI/AskNotes/LibraryQuestionView.h"
#include "UI/AskNotes/NotesSummaryView.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ViewHost.h"

#include <QEvent>
#include <QToolButton>

namespace {

// Ties the sheet's entry in SheetHost to the view that ViewHost makes for it, so both must be
// registered under this same value.
const QString kNotesSummarySheet = QStringLiteral("notesSummary");

// The sheet stands while the summarizer is showing; closing it, or another of the application's sheets
// taking its place, stops the showing (the run goes on).
void bindSheet(SheetHost &sheets, NotesSummarizer &summarizer)
{
    sheets.add({.id = kNotesSummarySheet, .title = NotesSummaryView::untitled()});
    QObject::connect(&summarizer, &NotesSummarizer::showingChanged, &sheets,
                     [&sheets, &summarizer] { sheets.setRequested(kNotesSummarySheet, summarizer.showing()); });
    QObject::connect(&sheets, &SheetHost::shownChanged, &summarizer, [&sheets, &summarizer] {
        // shownChanged does not say which sheet changed, so both states are checked: while the
        // summary's own sheet is still requested, its showing is left alone.
        if (summarizer.showing() && !sheets.isRequested(kNotesSummarySheet))
            summarizer.setShowing(false);
    });
}

class SearchButton : public QToolButton {
public:
    SearchButton(AppModel &model, ClaudeSearch &search) : m_model(model), m_search(search)
    {
        setObjectName(QStringLiteral("askNotesSearchButton"));
        setText(AskPanelRules::searchButtonTitle());
        setToolTip(AskPanelRules::searchButtonHelp());
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setAutoRaise(true);
        // paletteChanged reports only later changes, so the first icon is coloured here.
        colour();
    }
    void colour()
    {
        setIcon(AISymbols::icon(QStringLiteral("sparkles"), PanelStyle::colour(m_model.window().palette().ai)));
    }
    void showOrHide()
    {
        // Shown before it has a place, it would be a window of its own.
        if (parentWidget())
            setVisible(AskPanelRules::showsSearchButton(m_search.aiReady(), m_model.search().query().text));
    }

protected:
    bool event(QEvent *event) override
    {
        // The button is made without a parent, and showOrHide does nothing until it has one. Being
        // placed in the header is therefore what first decides its visibility, even if no signal
        // has come since.
        if (event->type() == QEvent::ParentChange)
            showOrHide();
        return QToolButton::event(event);
    }

private:
    AppModel &m_model;
    ClaudeSearch &m_search;
};

} // namespace

namespace AskNotesViews {

void install(ViewHost &host, AppModel &model, AIFeatures &ai)
{
    NotesSummarizer &summarizer = ai.notesSummarizer();
    bindSheet(model.sheets(), summarizer);
    host.addSheetView(kNotesSummarySheet, [&summarizer, &model](QWidget *parent) -> QDialog * {
        return new NotesSummaryView(summarizer, model.pageActions(), model.window().palette(), parent);
    });
    host.install(ViewHost::Place::searchHeaderEnd, searchButton(model, ai.askNotes()));
}

std::function<QWidget *(QWidget *parent)> libraryTab(AppModel &model, ClaudeSearch &search)
{
    return [&model, &search](QWidget *parent) -> QWidget * { return new LibraryQuestionView(search, model, parent); };
}

QWidget *searchButton(AppModel &model, ClaudeSearch &search)
{
    auto *button = new SearchButton(model, search);
    // The status and the query are the two inputs of showOrHide, so a change of either decides
    // again. The button is the receiver here, which ends these connections when it is deleted.
    QObject::connect(&search.claude(), &ClaudeService::statusChanged, button, &SearchButton::showOrHide);
    QObject::connect(&model.search(), &SearchController::queryUpdated, button, &SearchButton::showOrHide);
    QObject::connect(&model.window(), &WindowState::paletteChanged, button, &SearchButton::colour);
    QObject::connect(button, &QToolButton::clicked, &search, &ClaudeSearch::askAboutSearch);
    return button;
}

} // namespace AskNotesViews
