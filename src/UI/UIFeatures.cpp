/*
 * Builds the window's views and hands them to the host, which is the one way they reach the
 * window. Three local helpers put together the parts that need wiring here: the sidebar, the page
 * list and the templates. The public function runs them first, then goes through the features,
 * whose own install functions take the host and whatever model or AI objects they work on. Many
 * views are passed as factories or callbacks that hold the host, the model and the AI root by
 * reference, so all three must still exist whenever one of these is called.
 */
#include "UI/UIFeatures.h"

#include "App/Organize/PageListModel.h"
#include "AI/AIFeatures.h"
#include "AI/Service/AIService.h"
#include "AI/Settings/AISettingsController.h"
#include "App/Core/WindowState.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "UI/BringNotes/BringNotesWindow.h"
#include "UI/CleanView/EditorLayers.h"
#include "UI/ConnectAI/ConnectAIViews.h"
#include "UI/AI/AIConnectionBanner.h"
#include "UI/AI/AIConsentSection.h"
#include "UI/AI/ChecklistSettingsView.h"
#include "UI/AI/PrivacySummarySection.h"
#include "UI/AI/YourAIsSection.h"
#include "UI/AskNotes/AskNotesViews.h"
#include "UI/Assistant/ClaudePanel.h"
#include "UI/AI/NotebookAIMenu.h"
#include "UI/Settings/AIPane.h"
#include "UI/Export/ExportMenu.h"
#include "UI/FeedbackButton.h"
#include "UI/Feedback/FeedbackSheet.h"
#include "UI/Feedback/CrashReportSheet.h"
#include "UI/FindBarView.h"
#include "UI/FollowThrough/FollowThroughViews.h"
#include "UI/MainWindow.h"
#include "UI/Meetings/MeetingViews.h"
#include "UI/OneNote/OneNoteImportSheet.h"
#include "UI/Onboarding/OnboardingViews.h"
#include "UI/Onboarding/TourViews.h"
#include "UI/PageListColumn.h"
#include "UI/PageListView.h"
#include "UI/Recording/RecordingViews.h"
#include "UI/Research/ResearchViews.h"
#include "UI/Settings/SettingsViews.h"
#include "UI/SidebarColumn.h"
#include "UI/SidebarLibrarySection.h"
#include "UI/TemplateMenu.h"
#include "UI/ViewHost.h"
#include "Storage/LibraryStore.h"

#include <QDesktopServices>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The library's own rows (to-dos, tags, smart folders) over the notebooks' column.
void installSidebar(ViewHost &host, AppModel &model)
{
    auto *sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebarColumn"));
    auto *layout = new QVBoxLayout(sidebar);
    // Without margins or spacing the two parts meet edge to edge and read as one column.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Added without a stretch factor, while the notebooks below get 1: spare height goes to the
    // notebooks, and these rows stay at the top.
    layout->addWidget(
        new SidebarLibrarySection(model.todos(), model.tags(), model.smartFolders(), model.selection(), sidebar));
    auto *notebooks = new SidebarColumn(model.sidebarFilter(), model.operations(), model.selection(), model.window(),
                                        sidebar);
    // The column is not given the host, so a request for a separate window goes out through this
    // callback with the id unchanged.
    notebooks->openWindow = [&host](const QString &id) { host.openWindow(id); };
    layout->addWidget(notebooks, 1);
    host.install(ViewHost::Place::sidebar, sidebar);
}

void installPageList(ViewHost &host, AppModel &model)
{
    auto *column = new PageListColumn(model);
    // The list's model gets the search index as its source of snippets before the column is
    // installed.
    column->pageList()->model().readSnippetsFrom(model.searchIndex());
    host.install(ViewHost::Place::pageList, column);
}

// "New Page from Template" lists the templates folder as it is each time it opens; it stands after the page
// group of the File menu. The sheet saves the open page as a template.
void installTemplates(ViewHost &host, AppModel &model)
{
    auto *menu = new TemplateMenu(model.templates(), &host.window());
    QObject::connect(menu, &TemplateMenu::folderOpenRequested, menu,
                     [](const QString &folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    host.addMenu(QStringLiteral("File"), 200, menu);
    // Only a factory is registered: each call makes a new sheet under the parent it is given.
    host.addSheetView(QStringLiteral("templates"),
                      [&model](QWidget *parent) { return new SaveTemplateSheet(model.templates(), parent); });
}

} // namespace

namespace UIFeatures {

void install(ViewHost &host, AppModel &model, AIFeatures &ai)
{
    installSidebar(host, model);
    installPageList(host, model);
    host.install(ViewHost::Place::editorBar, new FindBarView(model.findBar()));
    installTemplates(host, model);
    ExportViews::install(host, model);
    SettingsViews::install(host, model);
    // The pane receives its sections as four factories, so it can place them without being handed
    // the objects they are built from.
    AIPane::install(host, ai.settings(),
                    {.privacySummary = [&ai, &model](QWidget *parent) -> QWidget * {
                         return new PrivacySummarySection(ai.service().claude(), model.prefs(), parent);
                     },
                     .yourAIs = [&ai, &model, &host](QWidget *parent) -> QWidget * {
                         // The callback defers the call, as ConnectAIViews is installed only
                         // further down.
                         return YourAIsSection::make(model.prefs(), ai.service(), [&host] { ConnectAIViews::openAtChoices(host); }, parent);
                     },
                     .consent = [&ai, &model](QWidget *parent) -> QWidget * {
                         return new AIConsentSection(model.prefs(), YourAIs(model.prefs(), ai.service().aiKeys()), parent);
                     },
                     .checklists = [&model](QWidget *parent) -> QWidget * {
                         // The folder is passed as a function, so the store is asked at each call
                         // and not once when the view is made.
                         return new ChecklistSettingsView([&model] { return model.library().store().dataDirectory(); },
                                                          parent);
                     }});
    BringNotesViews::install(host, model);
    ConnectAIViews::install(host, model, ai);
    OneNoteImportViews::install(host, model);
    OnboardingViews::install(host, model, ai);
    NotebookAIMenu::install(host, model, ai.service());
    // These values are matched by position. The empty braces hold the twelfth place at its
    // default, so that the research feed lands in the thirteenth; dropping them would shift it.
    ClaudePanel::install(host, {model, ai.service().claude(), ai.engine(), ai.cleanVersion(), ai.callQuestions(),
                                [&host] { ConnectAIViews::openAtChoices(host); }, &ai.recorder(), &ai.followUp(),
                                &ai.recaps(), AskNotesViews::libraryTab(model, ai.askNotes()),
                                &ai.settings().ollamaUpgrade(), {}, ResearchViews::feed(ai)});
    AIConnectionBanner::install(host, {model.prefs(), ai.service().claude(), model.window(),
                                       [&host] { ConnectAIViews::reopen(host); }});
    AskNotesViews::install(host, model, ai);
    EditorLayers::install(host, model, ai);
    // The assistant panel above was given the AI root's recorder too, so both work with one
    // recorder.
    RecordingViews::install(host, model, ai.recorder());
    MeetingViews::install(host, model, ai.meetings());
    FollowThroughViews::install(host, model, ai);
    host.install(ViewHost::Place::bottomBarEnd, new FeedbackButton(model.sheets()));
    FeedbackViews::install(host, ai.feedback());
    CrashReportSheet::install(host, ai.crashes(), model.window().palette());
    TourViews::install(host, model, ai);
}

} // namespace UIFeatures
