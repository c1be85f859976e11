#pragma once

#include "App/Import/ImportCatalog.h"
#include "App/Import/ExportDetector.h"
#include "App/Import/ImportDetector.h"
#include "Import/GuidedImport.h"
#include "Import/ImportSource.h"
#include "Platform/ConnectHelp.h"

#include <QFuture>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

struct AppServices;
class Clock;
class EditorSession;
class HTTPTransport;
class ImportRunner;
class JobRegistry;
class LibrarySession;
class Messages;
class OneNoteImportController;
class Prefs;
class Selection;

// The effects the wizard uses, given to it so that tests see what it would do: finding what is on this
// computer and recognising an export (both off the main thread), opening an address, starting another
// application, and the open panels (the window installs its own). The controller starts with the real
// detectors and the desktop's opener; a member left empty does nothing and finds or chooses nothing.
struct ImportServices {
    std::function<QFuture<ImportDetector::Findings>(const ImportCatalog &, bool withDownloads)> find;
    std::function<QFuture<std::optional<ExportDetector::Found>>(const QStringList &items)> recognise;
    std::function<void(const QUrl &)> open;
    // Starts the application named by a tile's `detection.apps` entry ("Evernote.app").
    std::function<void(const QString &)> openApp;
    // The files or folders chosen for `source`, starting in the folder given; none when cancelled.
    std::function<std::optional<QStringList>(ImportSource, const std::optional<QString> &)> choose;
    // Any export, a file or a folder, for the wizard to recognise.
    std::function<std::optional<QStringList>(const std::optional<QString> &)> chooseAny;
    // Where exports usually wait; the open panels start there.
    QString downloadsFolder;
    // Makes a blank notebook, or the sales one with `sales`, and gives its id; none when nothing was made (the
    // maker has told the user why).
    std::function<std::optional<QString>(bool sales)> startFresh;
};

// The "Bring Your Notes" wizard: the tiles of the import catalog with a sentence about what was found on this
// computer, then the steps of the chosen tile (open the app, export, choose the export, import, done); it runs
// the import as a job that can be stopped and resumed and shows what did not come across. Views only read its
// state (changed() tells when any of it differs) and call its operations. OneNote's steps drive the
// application's OneNote import (useOneNote); without it those steps say it isn't there.
// Thread: main thread; the catalog's loading, the detection and the import run off it and come back by
// continuations. Failure: none thrown; a failure becomes problem() (and lastError() for the help e-mail).
class BringNotesController : public QObject {
    Q_OBJECT
public:
    enum class Stage { choose, steps };
    struct Report {
        QStringList lines;
        QStringList notConverted;
        bool operator==(const Report &) const = default;
    };
    struct Email {
        QString subject;
        QString body;
        QUrl mailto(const QString &address) const;
    };

    BringNotesController(LibrarySession &library, Selection &selection, EditorSession &editor, Messages &messages,
                         JobRegistry &jobs, Prefs &prefs, Clock &clock, HTTPTransport &transport,
                         QObject *parent = nullptr);
    ~BringNotesController() override;
    // The window scene, File ▸ Bring Your Notes… and its chord.
    void registerWith(AppServices &services);

    ImportServices &services() { return m_services; }
    ImportRunner &runner() const { return *m_runner; }
    // The OneNote import that the OneNote tile's "signin", "pick" and "import" steps drive; its changes are
    // the wizard's while that tile is chosen. It must outlive the wizard.
    void useOneNote(OneNoteImportController *oneNote);
    OneNoteImportController *oneNote() const { return m_oneNote; }
    // Run after an import finished, with its outcome.
    std::function<void(const ImportOutcome &)> onImported;
    std::function<void(const QString &notebookID)> onStartedFresh;

    // A tile that the next start() opens directly (the Import settings set it before opening the window).
    static std::optional<QString> &pendingTile();
    // The tile's import source; none for OneNote, a fresh start or an unknown id.
    static std::optional<ImportSource> source(const QString &tileID);
    static QString notConvertedTitle(int count);

    // ---- State
    Stage stage() const { return m_stage; }
    const ImportCatalog &catalog() const { return m_catalog; }
    const ConnectHelpSource &catalogSource() const { return m_catalogSource; }
    const std::optional<QString> &tileID() const { return m_tileID; }
    std::optional<ImportCatalog::Tile> tile() const;
    int stepIndex() const { return m_stepIndex; }
    const QSet<QString> &completed() const { return m_completed; }
    const std::optional<AISetupProblem> &problem() const { return m_problem; }
    const std::optional<QString> &notice() const { return m_notice; }
    const QStringList &foundApps() const { return m_foundApps; }
    const QStringList &vaults() const { return m_vaults; }
    bool downloadsChecked() const { return m_downloadsChecked; }
    const QMap<QString, QStringList> &downloads() const { return m_downloads; }
    const QStringList &inputs() const { return m_inputs; }
    void setInputs(const QStringList &inputs);
    bool importing() const { return m_importing; }
    bool paused() const { return m_paused; }
    const std::optional<GuidedImport::Progress> &progress() const { return m_progress; }
    const std::optional<ImportOutcome> &outcome() const { return m_outcome; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    const std::optional<QString> &detected() const { return m_detected; }
    bool showSpecific() const { return m_showSpecific; }
    void setShowSpecific(bool shown);
    // Whether the blank and sales notebook choices are open on the source choice.
    bool showFresh() const { return m_showFresh; }
    void setShowFresh(bool shown);
    // The window says whether it is the active one: an import that ends unwatched also tells its summary
    // through Messages.
    void setWindowActive(bool active) { m_windowActive = active; }

    // ---- Derived
    std::optional<QString> suggestion() const;
    // Whether the tile's app is installed or an export of it with a file waits in Downloads.
    bool found(const QString &tileID) const;
    // The tile the suggestion's button imports from: the first installed app, else the first tile (by id) with
    // an export in Downloads; none when nothing was found.
    std::optional<QString> suggestionTarget() const;
    QList<ConnectHelp::Step> steps() const;
    std::optional<ConnectHelp::Step> step() const;
    QString primaryLabel() const;
    std::optional<QString> suggestedExport() const;
    std::optional<Report> report() const;
    Email helpEmail() const;
    // On the OneNote tile, what Microsoft's side is doing that the step's texts don't say (the code to type,
    // the notebooks loading); none otherwise.
    std::optional<QString> oneNoteStatus() const;

    // ---- Operations
    // Each time the wizard is shown: a wizard as new (nothing chosen, found or shown open; a run left
    // behind stopped and forgotten), the catalog loaded again and what is installed found again.
    void start();
    void choose(const QString &tileID);
    void detect();
    void checkDownloads();
    void advance();
    void back();
    void go(const QString &stepID);
    void cancel();
    // Back to the source choice from any step, stopping what runs.
    void chooseAnother();
    // Makes the fresh notebook through services().startFresh and tells onStartedFresh; the id, or none when
    // nothing was made. A second call while one is making does nothing.
    std::optional<QString> startFresh(bool sales);
    void primary();
    void fail(const QString &message, const std::optional<QString> &details);
    void openImported();
    // Works out which app the chosen items came from (off the main thread) and goes to that tile's import.
    void bring(const QStringList &items);
    void startImport();

Q_SIGNALS:
    void changed();
    // File ▸ Bring Your Notes… asks for the wizard's window; the window layer opens it.
    void windowRequested();
    // The imported notebook was opened in the main window, which the window layer brings forward.
    void importedOpened();

private:
    template <class T>
    void set(T &field, T value);
    void finish(const ImportOutcome &outcome);
    void recognised(const QStringList &items, const std::optional<QString> &tile, const QStringList &inputs);
    bool onOneNote() const;
    bool oneNoteWaitingForSignIn() const;
    bool oneNoteFinished() const;
    void oneNoteSignIn();
    void oneNoteImport();
    void stopOneNote();
    std::optional<Report> oneNoteReport() const;
    // Looks at the OneNote import now and after each change of its phase until `settled` says it is done.
    void watchOneNote(std::function<bool()> settled);
    // The OneNote run's progress shown as the wizard's own import progress.
    void followOneNote();

    LibrarySession &m_library;
    Selection &m_selection;
    EditorSession &m_editor;
    Messages &m_messages;
    HTTPTransport &m_transport;
    ImportServices m_services;
    std::unique_ptr<ImportRunner> m_runner;

    Stage m_stage = Stage::choose;
    ImportCatalog m_catalog;
    ConnectHelpSource m_catalogSource = ConnectHelpSource::bundled(QStringLiteral("not loaded yet"));
    std::optional<QString> m_tileID;
    int m_stepIndex = 0;
    QSet<QString> m_completed;
    std::optional<AISetupProblem> m_problem;
    std::optional<QString> m_notice;
    QStringList m_foundApps;
    QStringList m_vaults;
    bool m_downloadsChecked = false;
    QMap<QString, QStringList> m_downloads;
    QStringList m_inputs;
    bool m_importing = false;
    bool m_paused = false;
    std::optional<GuidedImport::Progress> m_progress;
    std::optional<ImportOutcome> m_outcome;
    std::optional<QString> m_lastError;
    std::optional<QString> m_detected;
    bool m_showSpecific = false;
    bool m_showFresh = false;
    bool m_startingFresh = false;
    bool m_windowActive = false;

    OneNoteImportController *m_oneNote = nullptr;
    QMetaObject::Connection m_oneNoteWatch;

    std::shared_ptr<GuidedImport> m_job;
    // Import starts so far; a run's end changes the wizard only while its number is the latest. Choosing a
    // tile moves it on too, so a run of an abandoned tile changes nothing.
    int m_runs = 0;
    // Loads and detections so far, the same way: only the latest lands.
    int m_loads = 0;
    int m_detections = 0;
};
