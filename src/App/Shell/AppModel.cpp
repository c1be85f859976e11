#include "App/Shell/AppModel.h"

#include "App/Commands/AppCommands.h"
#include "App/Core/AppearanceSettings.h"
#include "App/Core/CommandRegistry.h"
#include "App/Editing/EditorSession.h"
#include "App/Editing/FindBar.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Editing/LibraryUndo.h"
#include "App/Editing/LibraryWriter.h"
#include "App/Core/Messages.h"
#include "App/Operations/PageActions.h"
#include "App/Commands/PaletteModel.h"
#include "App/Search/SearchController.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Library/Selection.h"
#include "App/Core/SheetHost.h"
#include "App/Core/StatusCapsule.h"
#include "App/Organize/SidebarFilter.h"
#include "App/Organize/SmartFolderList.h"
#include "App/Organize/TagList.h"
#include "App/Operations/TagOperations.h"
#include "App/Operations/TemplateActions.h"
#include "App/Organize/TodoList.h"
#include "App/Core/WindowState.h"
#include "Platform/Clock.h"
#include "Platform/Job.h"
#include "Platform/JobRegistry.h"
#include "Platform/Prefs.h"

AppModel::AppModel(const QString &root, EditorBridge *editor, Options options)
    : AppModel(root, editor, options, Prefs::defaults(), Clock::system())
{
}

AppModel::AppModel(const QString &root, EditorBridge *editor, Options options, Prefs &prefs, Clock &clock,
                   QObject *parent)
    : QObject(parent), m_prefs(prefs), m_clock(clock)
{
    m_messages = std::make_unique<Messages>();
    m_statusCapsule = std::make_unique<StatusCapsule>(*m_messages, m_clock);
    m_jobs = std::make_unique<JobRegistry>(m_clock);
    connect(m_jobs.get(), &JobRegistry::foremostChanged, m_messages.get(), [this] {
        const Job *job = m_jobs->foremost();
        m_messages->setProgressLine(job ? std::optional<QString>(job->statusText()) : std::nullopt);
    });
    m_sheets = std::make_unique<SheetHost>();
    m_window = std::make_unique<WindowState>(m_prefs);
    m_library = std::make_unique<LibrarySession>(root, *m_messages, m_clock);
    m_selection = std::make_unique<Selection>(*m_library, m_prefs);
    // The editor session subscribes to reloads first, so that the open page and the selection are mended
    // before any later listener (and any whenLibraryLoaded action) sees the new snapshot.
    m_editor = std::make_unique<EditorSession>(*m_library, *m_selection, *m_window, *m_messages, m_prefs, m_clock,
                                               editor);
    m_findBar = std::make_unique<FindBar>(*m_editor, *m_messages, editor);
    m_undo = std::make_unique<LibraryUndo>(*m_library, *m_editor, *m_messages);
    m_writer = std::make_unique<LibraryWriter>(*m_library, *m_undo, *m_messages);
    m_operations = std::make_unique<LibraryOperations>(*m_library, *m_selection, *m_editor, *m_undo, *m_writer,
                                                       *m_messages);
    m_pageActions = std::make_unique<PageActions>(*m_library, *m_editor, *m_window, *m_writer, *m_messages);
    m_commands = std::make_unique<CommandRegistry>();
    m_operations->registerCommands(*m_commands);
    m_searchIndex = std::make_unique<SearchIndexSession>(*m_library, *m_editor, *m_messages, m_prefs,
                                                         m_clock, options.indexFolder);
    m_searchIndex->registerCommands(*m_commands);
    m_palette = std::make_unique<PaletteModel>(*m_library, *m_selection, *m_editor, *m_commands, *m_messages, m_clock);
    m_appearance = std::make_unique<AppearanceSettings>(m_prefs, options.desktop);
    m_sidebarFilter = std::make_unique<SidebarFilter>(*m_library, *m_operations, *m_selection);
    m_search = std::make_unique<SearchController>(*m_library, *m_selection, *m_editor, m_prefs, m_clock);
    m_appCommands = std::make_unique<AppCommands>(
        AppCommands::Parts{*m_commands, *m_library, *m_selection, *m_editor, *m_findBar, *m_undo, *m_operations,
                           *m_pageActions, *m_window, *m_messages, *m_palette, *m_appearance, *m_sidebarFilter, *m_search, editor});
    m_todos = std::make_unique<TodoList>(*m_library, *m_editor, *m_writer, *m_messages, m_prefs);
    m_tagOperations = std::make_unique<TagOperations>(*m_library, *m_editor, *m_selection, *m_writer);
    m_tags = std::make_unique<TagList>(*m_library, *m_selection);
    connect(m_tagOperations.get(), &TagOperations::tagsChanged, m_tags.get(), &TagList::refresh);
    m_smartFolders = std::make_unique<SmartFolderList>(*m_library, *m_selection, *m_messages, m_clock);
    m_templates = std::make_unique<TemplateActions>(*m_library, *m_editor, *m_operations, *m_messages, m_clock);
    m_palette->extraCommandsAfterNewNotebook = [templates = m_templates.get()] { return templates->paletteRows(); };
    // The smart folder results follow whatever the sidebar shows.
    connect(m_selection.get(), &Selection::sidebarSelectionChanged, m_smartFolders.get(), [this] {
        const auto &shown = m_selection->sidebarSelection();
        m_smartFolders->setShownFolder(shown ? shown->smartFolderID() : std::nullopt);
    });

    // Everything that reads the index gets it here; none of them waits on it. A search that shows follows every
    // change of the index (a save landed, a reconcile, a deep pass), with the meaning-based neighbours blended in.
    SearchIndex *index = m_searchIndex->index();
    m_search->setIndex(index);
    m_search->setMergeSemanticResults([session = m_searchIndex.get()](const SearchQuery &query, const SearchOutcome &outcome) {
        const SearchIndexSession::SemanticMerge merge = session->mergeSemanticResults();
        return merge ? merge(query, outcome) : QtFuture::makeReadyFuture(outcome);
    });
    m_todos->setIndex(index);
    m_tags->setIndex(index);
    m_smartFolders->setIndex(index);
    connect(m_searchIndex.get(), &SearchIndexSession::indexRevisionChanged, this, [this](quint64 revision) {
        m_todos->setIndexRevision(revision);
        m_tags->setIndexRevision(revision);
        m_smartFolders->setIndexRevision(revision);
        if (!m_search->query().isEmpty())
            m_search->run(std::chrono::milliseconds(0));
    });

    if (options.loadSynchronously) {
        m_library->loadNow();
        m_library->scanOutsideChangesInline();
    } else {
        m_editor->restoreAtFirstLoad();
        m_library->reloadInBackground();
    }
    m_library->startWatching(options.watch);
}

AppModel::~AppModel() = default;
