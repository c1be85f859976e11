/*
 * Builds the application's object graph in one long constructor and joins its parts by signals.
 * The infrastructure comes first and is bundled into one AppServices; the features follow,
 * borrowing what was built before them, so a line can move only as far as its arguments allow. The
 * first library load starts after the connections are in place, so its signals find their
 * listeners. Changes of selection, open page and library flow into the command context, and index
 * revisions flow into the to-dos, tags, smart folders and a showing search. The remaining methods
 * make wizards and notebooks over these same features.
 */
#include "App/Shell/AppModel.h"

#include "App/Commands/PlannedFeatures.h"
#include "App/Core/AppServices.h"
#include "App/Core/AppearanceSettings.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/SceneRegistry.h"
#include "App/Editing/FormatCommands.h"
#include "App/Editing/EditorSession.h"
#include "App/Editing/FindBar.h"
#include "App/Import/BringNotesController.h"
#include "App/Operations/Export/Exporter.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Operations/OneNote/OneNoteImportController.h"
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
#include "App/Shell/AppScenes.h"
#include "App/Shell/Settings/SettingsScene.h"
#include "App/Core/StatusCapsule.h"
#include "App/Organize/SidebarFilter.h"
#include "App/Organize/SmartFolderList.h"
#include "App/Organize/TagList.h"
#include "App/Operations/SampleNotebooks.h"
#include "App/Operations/TagOperations.h"
#include "App/Operations/TemplateActions.h"
#include "App/Organize/TodoList.h"
#include "App/Core/WindowState.h"
#include "App/Shell/VeltMigration.h"
#include "Platform/Clock.h"
#include "Platform/Job.h"
#include "Platform/JobRegistry.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"
#include "Net/HTTPTransport.h"

// Hands on the default preferences and the system clock and passes no QObject parent, so whoever
// creates the model this way must also delete it.
AppModel::AppModel(const QString &root, EditorBridge *editor, Options options)
    : AppModel(root, editor, options, Prefs::defaults(), Clock::system())
{
}

namespace {

// Without a transport of the application's, a web client is told what it would be told offline.
class OfflineTransport : public HTTPTransport {
public:
    // The future comes back already finished with the exception, so a caller meets the failure
    // where it would meet one from the network, without any waiting.
    QFuture<HTTPResponse> send(const HTTPRequest &request) override
    {
        // The first text is a sentence for the user, the second a detail naming the request; a
        // user name or password in the URL is removed before it goes into that detail.
        return QtFuture::makeExceptionalFuture<HTTPResponse>(std::make_exception_ptr(HTTPTransport::Failure(
            HTTPTransport::Failure::Kind::cannotConnect,
            QStringLiteral("Velt couldn't reach the internet. Check your connection, then try again."),
            QStringLiteral("No transport was given to the model; ") + request.url.toString(QUrl::RemoveUserInfo))));
    }
};

} // namespace

// Defined here and not in the header, so it can be used only in this file. It dereferences
// m_services, which must therefore exist before the first call.
template <class Feature, class... Peers>
std::unique_ptr<Feature> AppModel::build(Peers &&...peers)
{
    // Forwarding keeps references as references: a feature is handed the model's own objects, not
    // copies of them.
    auto feature = std::make_unique<Feature>(std::forward<Peers>(peers)...);
    // Decided at compile time: a feature that has no registerWith taking the services is just
    // constructed. A method with another name or parameter is passed over without an error too.
    if constexpr (requires { feature->registerWith(*m_services); })
        feature->registerWith(*m_services);
    // The caller's member is assigned only after this return, so while registerWith runs the
    // model's pointer to the feature is still null. A feature must not reach itself through the
    // model there.
    return feature;
}

// Both `prefs` and `clock` are kept by reference and must outlive the model. `options` is the
// constructor's own copy, so filling its gaps below doesn't touch the caller's.
AppModel::AppModel(const QString &root, EditorBridge *editor, Options options, Prefs &prefs, Clock &clock,
                   QObject *parent)
    : QObject(parent), m_prefs(prefs), m_clock(clock)
{
    if (!options.secrets)
        options.secrets = (m_ownSecrets = std::make_unique<MemorySecretStore>()).get();
    if (!options.transport)
        options.transport = (m_ownTransport = std::make_unique<OfflineTransport>()).get();
    m_messages = std::make_unique<Messages>();
    m_statusCapsule = std::make_unique<StatusCapsule>(*m_messages, m_clock);
    m_jobs = std::make_unique<JobRegistry>(m_clock);
    // With Messages as the context object, the connection ends when either side goes. When no job
    // is left, the empty optional is passed on, so that the last job's text doesn't stay.
    connect(m_jobs.get(), &JobRegistry::foremostChanged, m_messages.get(), [this] {
        const Job *job = m_jobs->foremost();
        m_messages->setProgressLine(job ? std::optional<QString>(job->statusText()) : std::nullopt);
    });
    m_commands = std::make_unique<CommandRegistry>();
    m_sheets = std::make_unique<SheetHost>();
    m_scenes = std::make_unique<SceneRegistry>();
    m_lifecycle = std::make_unique<Lifecycle>(m_clock);
    // Comes last of the infrastructure because it dereferences everything made above; a null among
    // them would be undefined behaviour here.
    m_services = std::make_unique<AppServices>(AppServices{*m_messages, m_prefs, m_clock, *m_commands, *m_sheets,
                                                           *m_scenes, *m_lifecycle, *options.secrets,
                                                           *options.transport, *m_jobs});
    // The background jobs end first among the quit steps, so that the writers drained after them get no more
    // work; one that ignores its cancellation holds the quit no longer than the bound.
    constexpr std::chrono::milliseconds jobsBound = std::chrono::seconds(3);
    m_lifecycle->addQuitStep(
        QStringLiteral("background jobs"),
        [jobs = m_jobs.get(), jobsBound] {
            // Cancelling comes before waiting, so one bound of three seconds covers all jobs
            // together; waiting first would spend it on jobs nobody had asked to stop.
            jobs->cancelAll();
            return jobs->whenAllEnded(jobsBound);
        },
        jobsBound);
    AppScenes::registerWith(*m_services);
    // The features still to come hold their places in the menus, the palette and the sheet host until they
    // register themselves.
    PlannedFeatures::registerWith(*m_services);

    m_window = build<WindowState>(m_prefs);
    m_library = build<LibrarySession>(root, *m_messages, m_clock);
    m_selection = build<Selection>(*m_library, m_prefs);
    // The editor session subscribes to reloads first, so that the open page and the selection are mended
    // before any later listener (and any whenLibraryLoaded action) sees the new snapshot.
    m_editor = build<EditorSession>(*m_library, *m_selection, *m_window, *m_messages, m_prefs, m_clock, editor);
    m_editor->setSaveWriter(options.saveWriter);
    m_findBar = build<FindBar>(*m_editor, *m_messages, editor);
    m_undo = build<LibraryUndo>(*m_library, *m_editor, *m_messages);
    // Registers without leaving an object behind, so there is no member for it and it doesn't go
    // through build().
    FormatCommands::registerWith(*m_services, editor);
    m_writer = build<LibraryWriter>(*m_library, *m_undo, *m_messages);
    m_operations = build<LibraryOperations>(*m_library, *m_selection, *m_editor, *m_window, *m_undo, *m_writer,
                                            *m_messages);
    m_pageActions = build<PageActions>(*m_library, *m_editor, *m_window, *m_writer, *m_messages);
    m_searchIndex = build<SearchIndexSession>(*m_library, *m_editor, *m_messages, m_prefs, m_clock, options.indexFolder);
    m_palette = build<PaletteModel>(*m_library, *m_selection, *m_editor, *m_commands, *m_messages, m_clock);
    m_appearance = build<AppearanceSettings>(m_prefs, options.desktop, nullptr, options.motion);
    m_sidebarFilter = build<SidebarFilter>(*m_library, *m_operations, *m_selection);
    m_search = build<SearchController>(*m_library, *m_selection, *m_editor, m_prefs, m_clock);
    m_todos = build<TodoList>(*m_library, *m_editor, *m_writer, *m_messages, m_prefs);
    m_tagOperations = build<TagOperations>(*m_library, *m_editor, *m_selection, *m_writer);
    m_tags = build<TagList>(*m_library, *m_selection);
    // Connected once both ends exist; a change made through the tag operations then refreshes the
    // list without either class knowing the other.
    connect(m_tagOperations.get(), &TagOperations::tagsChanged, m_tags.get(), &TagList::refresh);
    m_smartFolders = build<SmartFolderList>(*m_library, *m_selection, *m_messages, m_clock);
    m_templates = build<TemplateActions>(*m_library, *m_editor, *m_operations, *m_messages, m_clock);
    m_exporter = build<Exporter>(*m_library, *m_selection, *m_editor, *m_messages, *m_jobs, m_clock);
    m_settings = build<SettingsScene>(*m_library, *m_searchIndex, *m_appearance, editor, *m_services);
    m_oneNoteImport = build<OneNoteImportController>(*m_library, *m_editor, *m_services, VeltMigration::keychainService(),
                                                     options.oneNote);
    // Must follow m_oneNoteImport, whose pointer makeBringNotes() hands to the wizard. Made
    // without a parent, the wizard is owned by this pointer alone.
    m_bringNotes.reset(makeBringNotes());
    // Registered here and not inside makeBringNotes(), so that the further wizards made there
    // don't register the same commands again.
    m_bringNotes->registerWith(*m_services);
    // The smart folder results follow whatever the sidebar shows.
    connect(m_selection.get(), &Selection::sidebarSelectionChanged, m_smartFolders.get(), [this] {
        // The shown folder is cleared both when nothing is selected in the sidebar and when the
        // selected entry has no smart folder ID.
        const auto &shown = m_selection->sidebarSelection();
        m_smartFolders->setShownFolder(shown ? shown->smartFolderID() : std::nullopt);
    });
    // The commands' enable rules follow the selection and the open page.
    connect(m_selection.get(), &Selection::sidebarSelectionChanged, this, &AppModel::updateCommandContext);
    connect(m_selection.get(), &Selection::selectedPageIDChanged, this, &AppModel::updateCommandContext);
    connect(m_editor.get(), &EditorSession::openPageChanged, this, &AppModel::updateCommandContext);
    connect(m_library.get(), &LibrarySession::libraryChanged, this, &AppModel::updateCommandContext);
    // The signals report only later changes, so the state the features already have is read once
    // by hand.
    updateCommandContext();

    // Everything that reads the index gets it here; none of them waits on it. A search that shows follows every
    // change of the index (a save landed, a reconcile, a deep pass), with the meaning-based neighbours blended in.
    SearchIndex *index = m_searchIndex->index();
    m_search->setIndex(index);
    // The merge function is fetched from the session at each search instead of once, so a later
    // change there takes effect. When there is none, the keyword outcome passes through unchanged
    // as a finished future.
    m_search->setMergeSemanticResults([session = m_searchIndex.get()](const SearchQuery &query, const SearchOutcome &outcome) {
        const SearchIndexSession::SemanticMerge merge = session->mergeSemanticResults();
        return merge ? merge(query, outcome) : QtFuture::makeReadyFuture(outcome);
    });
    m_todos->setIndex(index);
    m_tags->setIndex(index);
    m_smartFolders->setIndex(index);
    // The three lists are given the revision number, whereas the search is simply run again.
    connect(m_searchIndex.get(), &SearchIndexSession::indexRevisionChanged, this, [this](quint64 revision) {
        m_todos->setIndexRevision(revision);
        m_tags->setIndexRevision(revision);
        m_smartFolders->setIndexRevision(revision);
        // An empty query has no results to bring up to date, so the index may change without
        // starting a search.
        if (!m_search->query().isEmpty())
            m_search->run(std::chrono::milliseconds(0));
    });

    // In the synchronous case the library has been read before the constructor returns, and its
    // signals reach the listeners connected above during loadNow().
    if (options.loadSynchronously) {
        m_library->loadNow();
        m_library->scanOutsideChangesInline();
    } else {
        // Asked for before the reload starts, so that the first load can't arrive ahead of the
        // request to restore.
        m_editor->restoreAtFirstLoad();
        m_library->reloadInBackground();
    }
    // Called in both cases, after the load was made or started; the option is passed along instead
    // of being tested here.
    m_library->startWatching(options.watch);
}

// Defaulted here because the header only declares the feature classes, and unique_ptr needs their
// full definitions to delete them. The members go in the reverse of their declaration order, so
// reordering the fields in the header changes the teardown.
AppModel::~AppModel() = default;

void AppModel::updateCommandContext()
{
    // The values are matched by position: page, section and notebook selected, then page open. The
    // last is separate from the first: a page open with nothing selected gives false, false,
    // false, true.
    m_commands->setContext({m_selection->selectedPageID().has_value(), m_selection->selectedSectionID().has_value(),
                            m_selection->selectedNotebookID().has_value(), m_editor->openPage().has_value()});
}

BringNotesController *AppModel::makeBringNotes(QObject *parent)
{
    // A wizard borrows the model's features, so one given a parent outside the model must still be
    // gone before the model is.
    auto *notes = new BringNotesController(*m_library, *m_selection, *m_editor, *m_messages, *m_jobs, m_prefs, m_clock,
                                           m_services->transport, parent);
    notes->useOneNote(m_oneNoteImport.get());
    // The callback captures this model, so every wizard's fresh start runs through the same
    // startFresh() below and gets back the notebook's id or none.
    notes->services().startFresh = [this](bool sales) {
        return startFresh(sales ? FreshStart::sales : FreshStart::blank);
    };
    return notes;
}

SampleNotebooks AppModel::sampleNotebooks()
{
    // Made anew for each call and returned by value, so the model keeps no sample state between
    // calls.
    return SampleNotebooks(*m_operations, *m_selection, *m_editor, *m_pageActions, *m_commands, m_clock);
}

void AppModel::createSampleNotebook() { sampleNotebooks().createSampleNotebook(); }

std::optional<QString> AppModel::startFresh(FreshStart kind)
{
    SampleNotebooks notebooks = sampleNotebooks();
    const std::optional<NotebookInfo> made = notebooks.startFresh(kind);
    // Only the id is passed on; a notebook that couldn't be made stays an empty optional and never
    // becomes an empty string.
    return made ? std::optional<QString>(made->id) : std::nullopt;
}
