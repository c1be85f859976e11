#pragma once

#include "App/Operations/OneNote/OneNoteConnection.h"

#include <QObject>
#include <QString>

#include <memory>

class AppearanceSettings;
class BringNotesController;
enum class FreshStart;
class SampleNotebooks;
struct AppServices;
class Clock;
class CommandRegistry;
class DesktopColorScheme;
class DesktopMotion;
class EditorBridge;
class EditorSession;
class FindBar;
class HTTPTransport;
class JobRegistry;
class Lifecycle;
class LibraryOperations;
class LibrarySession;
class LibraryUndo;
class LibraryWriter;
class Messages;
class PageActions;
class PaletteModel;
class QThreadPool;
class Prefs;
class SearchController;
class SearchIndexSession;
class Selection;
class SceneRegistry;
class SettingsScene;
class SecretStore;
class SheetHost;
class StatusCapsule;
class SidebarFilter;
class SmartFolderList;
class TagList;
class TagOperations;
class TemplateActions;
class Exporter;
class OneNoteImportController;
class TodoList;
class WindowState;

struct AppModelOptions {
    bool watch = true;              // follow outside changes of the folder
    bool loadSynchronously = false; // scan before the constructor returns (tools and tests)
    DesktopColorScheme *desktop = nullptr; // the desktop's light or dark preference; none in tests
    QString indexFolder;            // where the search index file lives; empty: no search index
    SecretStore *secrets = nullptr; // where API keys live; none: kept in memory for the model's life (tests)
    HTTPTransport *transport = nullptr; // what web clients send through; none: every request fails offline
    OneNoteConnection oneNote;          // where the OneNote import signs in and reads; empty: Microsoft
    DesktopMotion *motion = nullptr;    // whether the desktop wants animations; none in tests
    QThreadPool *saveWriter = nullptr;  // where typing is written after a pause; none: the main thread (tests)
};

// The composition root of the application's feature objects: makes the infrastructure every feature is handed
// (AppServices), builds the features in dependency order, one line each, has each register what it brings,
// wires the signals between them and starts the first load. It holds no state of its own; every feature is
// reached through the object that owns it.
// Thread: main thread only. Failure: none of its own; each feature reports its failures through Messages.
class AppModel : public QObject {
    Q_OBJECT
public:
    using Options = AppModelOptions;

    // `editor` is the one editor page; it must outlive the model (null: no editor, calls are skipped).
    AppModel(const QString &root, EditorBridge *editor, Options options, Prefs &prefs, Clock &clock,
             QObject *parent = nullptr);
    AppModel(const QString &root, EditorBridge *editor, Options options = {});
    ~AppModel() override;

    // The infrastructure every feature is handed.
    AppServices &services() const { return *m_services; }
    Messages &messages() const { return *m_messages; }
    // Every live background job; the foremost one's progress stands in the status line.
    JobRegistry &jobs() const { return *m_jobs; }
    WindowState &window() const { return *m_window; }
    SheetHost &sheets() const { return *m_sheets; }
    SceneRegistry &scenes() const { return *m_scenes; }
    Lifecycle &lifecycle() const { return *m_lifecycle; }
    LibrarySession &library() const { return *m_library; }
    Selection &selection() const { return *m_selection; }
    EditorSession &editor() const { return *m_editor; }
    FindBar &findBar() const { return *m_findBar; }
    LibraryUndo &undo() const { return *m_undo; }
    LibraryWriter &writer() const { return *m_writer; }
    LibraryOperations &operations() const { return *m_operations; }
    PageActions &pageActions() const { return *m_pageActions; }
    CommandRegistry &commands() const { return *m_commands; }
    SearchIndexSession &searchIndex() const { return *m_searchIndex; }
    PaletteModel &palette() const { return *m_palette; }
    AppearanceSettings &appearance() const { return *m_appearance; }
    SidebarFilter &sidebarFilter() const { return *m_sidebarFilter; }
    SearchController &search() const { return *m_search; }
    TodoList &todos() const { return *m_todos; }
    TagOperations &tagOperations() const { return *m_tagOperations; }
    TagList &tags() const { return *m_tags; }
    SmartFolderList &smartFolders() const { return *m_smartFolders; }
    TemplateActions &templates() const { return *m_templates; }
    Exporter &exporter() const { return *m_exporter; }
    SettingsScene &settings() const { return *m_settings; }
    BringNotesController &bringNotes() const { return *m_bringNotes; }
    // Another wizard over the same import and fresh start as bringNotes() (Getting Started's notes step has its
    // own), registering no commands; owned by `parent`, or the caller when none.
    BringNotesController *makeBringNotes(QObject *parent = nullptr);
    // A blank notebook, or the sales one, made and its first page opened; its id, or none when it couldn't be
    // made (the operations have told the user why). Every wizard's fresh start comes here.
    std::optional<QString> startFresh(FreshStart kind);
    // The sample notebook "Welcome to Velt", made and its first page opened (the tour's button and "--sample").
    void createSampleNotebook();
    OneNoteImportController &oneNoteImport() const { return *m_oneNoteImport; }
    Prefs &prefs() const { return m_prefs; }
    Clock &clock() const { return m_clock; }

private:
    // Over this model's operations, selection, editor, page actions, commands and clock.
    SampleNotebooks sampleNotebooks();
    // Makes the feature and has it register what it brings, when it brings anything.
    template <class Feature, class... Peers>
    std::unique_ptr<Feature> build(Peers &&...peers);
    // What the commands' enable rules read, as the selection and the editor have it now.
    void updateCommandContext();

    Prefs &m_prefs;
    Clock &m_clock;
    // What the model makes when the options bring none.
    std::unique_ptr<SecretStore> m_ownSecrets;
    std::unique_ptr<HTTPTransport> m_ownTransport;
    // Declared in building order, so that they go in the reverse one.
    std::unique_ptr<Messages> m_messages;
    std::unique_ptr<StatusCapsule> m_statusCapsule;
    std::unique_ptr<JobRegistry> m_jobs;
    std::unique_ptr<CommandRegistry> m_commands;
    std::unique_ptr<SheetHost> m_sheets;
    std::unique_ptr<SceneRegistry> m_scenes;
    std::unique_ptr<Lifecycle> m_lifecycle;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<WindowState> m_window;
    std::unique_ptr<LibrarySession> m_library;
    std::unique_ptr<Selection> m_selection;
    std::unique_ptr<EditorSession> m_editor;
    std::unique_ptr<FindBar> m_findBar;
    std::unique_ptr<LibraryUndo> m_undo;
    std::unique_ptr<LibraryWriter> m_writer;
    std::unique_ptr<LibraryOperations> m_operations;
    std::unique_ptr<PageActions> m_pageActions;
    std::unique_ptr<SearchIndexSession> m_searchIndex;
    std::unique_ptr<PaletteModel> m_palette;
    std::unique_ptr<AppearanceSettings> m_appearance;
    std::unique_ptr<SidebarFilter> m_sidebarFilter;
    std::unique_ptr<SearchController> m_search;
    std::unique_ptr<TodoList> m_todos;
    std::unique_ptr<TagOperations> m_tagOperations;
    std::unique_ptr<TagList> m_tags;
    std::unique_ptr<SmartFolderList> m_smartFolders;
    std::unique_ptr<TemplateActions> m_templates;
    std::unique_ptr<Exporter> m_exporter;
    std::unique_ptr<SettingsScene> m_settings;
    std::unique_ptr<BringNotesController> m_bringNotes;
    std::unique_ptr<OneNoteImportController> m_oneNoteImport;
};
