#pragma once

#include "Import/ImportSource.h"
#include "Import/NoteImporter.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <atomic>

class Clock;
class Job;
class JobRegistry;
class QObject;

// One import job of the wizard: reads the chosen inputs with the source's reader, writes the notes as a
// staging folder in the job's work folder, and imports that folder as one new notebook (a vault goes to the
// folder import directly). A job can be stopped and run again: a new run goes on where the stopped one
// left off and reads nothing twice. It writes through a library store of its own, never the session's.
// Thread: run() works on one background thread at a time (a second run waits for the first); stop() and
// takeTicket() come from any thread. The job must outlive its runs. Failure: run() throws
// MarkdownFolderImporter::Cancelled when stopped, a reader's or the folder import's VeltError, and "The
// import stopped: …" around a failure of the disk; trouble with single notes reaches the outcome instead.
class GuidedImport {
public:
    // Each stage counts its own items (inputs, bytes, folders, pages, files): `total` is never 0 nor less
    // than `done`.
    struct Progress {
        QString stage; // "Reading your Evernote notes…", "Adding them to your library…", "Done"
        qsizetype done = 0;
        qsizetype total = 1;
        bool operator==(const Progress &) const = default;
    };
    // Reads one group of inputs into staged notes, adding a sentence to `issues` for what it leaves out; it
    // may tell how far it is through the group.
    using Reader = std::function<QList<StagedNote>(const QStringList &inputs, const QString &work, QStringList &issues,
                                                   const NoteImporter::ReadProgress &progress)>;
    using Readers = std::map<ImportSource, Reader>;
    // The library the notebook goes into.
    struct Library {
        QString root;
        Clock *clock = nullptr;
        std::optional<QString> trashOverride; // tests keep out of the user's Trash
    };

    // Without a title, "From " and the source's name ("From your files" for files). The work folder is a
    // new "velt-guided-…" folder of `temporaryFolder`, made by the first run.
    GuidedImport(ImportSource source, QStringList inputs, Readers readers,
                 const std::optional<QString> &notebookTitle = std::nullopt, const QString &temporaryFolder = {});
    // Removes the work folder with all it holds (a finished run has already emptied it).
    ~GuidedImport();
    GuidedImport(const GuidedImport &) = delete;
    GuidedImport &operator=(const GuidedImport &) = delete;

    // The readers of the sources that have one (a vault needs none).
    static Readers builtInReaders();

    ImportSource source() const { return m_source; }
    const QString &notebookTitle() const { return m_notebookTitle; }
    const QString &workFolder() const { return m_work; }

    // A run's ticket: stop() ends every run holding a ticket handed out before it.
    quint64 takeTicket();
    void stop();
    // The last progress a run told, from any thread: what a watcher shows in counts rather than a share.
    Progress latestProgress();
    ImportOutcome run(const Library &library, std::optional<quint64> ticket,
                      const std::function<void(const Progress &)> &progress);

    // One run as a Job of `registry`, owned by `owner`: its progress is the job's, cancelling the job stops
    // the run, and the outcome arrives as the job's partial result (an ImportOutcome) before it ends done.
    // The ticket is taken here, on the calling thread, so a stop before the work starts still counts (or
    // earlier by the caller, who hands it in).
    static Job *start(const std::shared_ptr<GuidedImport> &import, const Library &library, JobRegistry &registry,
                      QObject *owner, std::optional<quint64> ticket = std::nullopt);

private:
    bool isStopped(quint64 ticket);
    QString folderToImport(quint64 ticket, const std::function<void(const Progress &)> &progress);

    const ImportSource m_source;
    const QStringList m_inputs;
    const Readers m_readers;
    const QString m_notebookTitle;
    const QString m_work;

    QMutex m_lock; // guards the six below
    Progress m_latest;
    quint64 m_asked = 0;
    quint64 m_stopped = 0;
    qsizetype m_readCount = 0;
    QList<StagedNote> m_notes;
    QStringList m_issues;

    QMutex m_running; // one run at a time
    std::optional<QString> m_staged;
};
