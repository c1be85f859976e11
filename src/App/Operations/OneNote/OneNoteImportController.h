#pragma once

#include "App/Operations/OneNote/OneNoteConnection.h"
#include "Import/GraphClient.h"
#include "Import/OneNoteImportState.h"
#include "Import/OneNoteImporter.h"
#include "Import/StopSignal.h"
#include "Platform/LatestRequest.h"
#include "Platform/Setting.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <variant>

struct AppServices;
class EditorSession;
class GraphAuth;
class LibrarySession;

namespace OneNoteSettings {
// The application (client) ID of the user's own app registration, and its tenant; no client ID is built in.
inline const Setting<QString> clientID{"oneNoteClientID", QString()};
inline const Setting<QString> tenant{"oneNoteTenant", QString()};
// Read by the getting-started checklist: some notes came in.
inline const Setting<bool> imported{"start.imported", false};
} // namespace OneNoteSettings

// The one OneNote import of the application: signs in to Microsoft with a device code, lists the notebooks and
// ticks those imported before, runs the incremental import of the ticked ones while folder watching is paused,
// and publishes its progress and report. Sign-in and listing run as one task at a time ("task"), the import as
// another ("import"); a newer task or run replaces the older one, whose late outcome is dropped while the
// clean-up it owes (the bulk-work hold) still happens.
// Thread: main thread; the requests and the run work on threads of the controller's own and come back by
// queued calls. Failure: sign-in and listing failures become the `Failed` phase with one plain sentence naming
// Microsoft and redacted details; the run's own trouble is in its report; nothing throws.
class OneNoteImportController : public QObject {
    Q_OBJECT
public:
    struct Idle {
        bool operator==(const Idle &) const = default;
    };
    struct NeedsClientID {
        bool operator==(const NeedsClientID &) const = default;
    };
    struct RequestingCode {
        bool operator==(const RequestingCode &) const = default;
    };
    struct WaitingForSignIn {
        QString code;
        QString url;
        bool operator==(const WaitingForSignIn &) const = default;
    };
    struct LoadingNotebooks {
        bool operator==(const LoadingNotebooks &) const = default;
    };
    struct Choosing {
        bool operator==(const Choosing &) const = default;
    };
    struct Importing {
        bool operator==(const Importing &) const = default;
    };
    struct Finished {
        bool operator==(const Finished &) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed &) const = default;
    };
    using Phase = std::variant<Idle, NeedsClientID, RequestingCode, WaitingForSignIn, LoadingNotebooks, Choosing,
                               Importing, Finished, Failed>;

    // `keychainService`: where the Microsoft tokens are kept in the secret store.
    OneNoteImportController(LibrarySession &library, EditorSession &editor, AppServices &services,
                            QString keychainService, OneNoteConnection connection = {}, QObject *parent = nullptr);
    ~OneNoteImportController() override;

    // The sheet (Settings ▸ Import opens it) and the quit step that stops a run.
    void registerWith(AppServices &services);
    static QString sheetID() { return QStringLiteral("oneNoteImport"); }

    const Phase &phase() const { return m_phase; }
    template <class P>
    bool is() const { return std::holds_alternative<P>(m_phase); }
    const std::optional<QString> &failureDetails() const { return m_failureDetails; }
    const QList<ONItem> &notebooks() const { return m_notebooks; }
    const QSet<QString> &selected() const { return m_selected; }
    void setSelected(const QSet<QString> &ids);
    void setNotebookSelected(const QString &id, bool on);
    const OneNoteImporter::Progress &progress() const { return m_progress; }
    const std::optional<OneNoteImportReport> &report() const { return m_report; }
    const std::optional<QString> &account() const { return m_account; }
    bool hasSignIn() const { return m_auth != nullptr; }
    // Whether a Microsoft sign-in is kept, as last heard: from the keyring when asked to look, and from every
    // sign-in and sign-out since.
    bool isSignedIn() const { return m_signedIn; }
    // Reads the keyring off the main thread; signedInChanged when what it finds differs.
    void lookForSignIn();

    // When the last run that got to its end finished, from the saved state; none without one.
    std::optional<QDateTime> lastRunFinished() const;
    // The last run's report file in the data folder (it may not exist).
    QString reportFile() const;

    // Begins or resumes the flow: sign-in when needed, then the listing. Reads the sign-in settings again.
    void start();
    // While waiting for the sign-in: asks for the code on the clipboard and the verification page in the
    // browser (only an http or https address is opened).
    void copyCodeAndOpenBrowser();
    void loadNotebooks();
    void runImport();
    void signOut();
    // Stop and Close: the sign-in or listing under way, then the import run, each ends at once.
    void stopTask();
    void stopImport();
    // Until Settings has a place for it: keeps the client ID the user pasted and starts again.
    void useClientID(const QString &clientID);

    // Finishes once the run under way (if any) has ended and its clean-up is done.
    QFuture<void> whenImportEnded() const { return m_importEnded; }

Q_SIGNALS:
    void phaseChanged();
    void failureDetailsChanged();
    void notebooksChanged();
    void selectedChanged();
    void progressChanged();
    void reportChanged(); // every assignment
    void accountChanged();
    void signedInChanged();
    // The window puts the text on the clipboard and opens the address with the desktop's opener.
    void codeCopyRequested(const QString &code);
    void browserOpenRequested(const QString &url);

private:
    std::shared_ptr<GraphAuth> makeAuth() const;
    void signIn();
    void listNotebooks(const std::shared_ptr<GraphAuth> &auth);
    QSet<QString> previouslyImported() const;
    void fail(const std::exception &error, const QStringList &secrets);
    void finishRun(int generation, const OneNoteImportReport &report);
    // Runs `work` on the task pool under a new task ticket; `done` gets its outcome only while that ticket
    // is the latest, `failed` its exception (a stop included) likewise.
    template <class Work, class Done>
    void runTask(Work work, Done done, std::function<void(const std::exception &)> failed);

    void setPhase(const Phase &phase);
    void setFailureDetails(const std::optional<QString> &details);
    void setNotebooks(const QList<ONItem> &notebooks);
    void setProgress(const OneNoteImporter::Progress &progress);
    void setReport(const std::optional<OneNoteImportReport> &report);
    void setAccount(const std::optional<QString> &account);
    void setSignedIn(bool signedIn);

    LibrarySession &m_library;
    EditorSession &m_editor;
    AppServices &m_services;
    QString m_keychainService;
    OneNoteConnection m_connection;

    Phase m_phase = Idle{};
    std::optional<QString> m_failureDetails;
    QList<ONItem> m_notebooks;
    QSet<QString> m_selected;
    OneNoteImporter::Progress m_progress;
    std::optional<OneNoteImportReport> m_report;
    std::optional<QString> m_account;
    bool m_signedIn = false;

    std::shared_ptr<GraphAuth> m_auth;
    LatestRequest m_tasks;
    // A look in the keyring is passed by any sign-in or sign-out heard after it was asked for.
    LatestRequest m_signInLook;
    StopSignal m_taskStop;
    StopSignal m_importStop;
    int m_imports = 0;
    QFuture<void> m_importEnded;
    // Declared last, so that they are waited for before anything the work posts back to goes away.
    QThreadPool m_taskPool;
    QThreadPool m_importPool; // one thread: a run starts only once the one before it has ended
};
