#pragma once

#include "Import/GuidedImport.h"
#include "Import/ImportSource.h"
#include "Platform/Error.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class Job;
class JobRegistry;
class LibrarySession;
class Prefs;
template <class T>
struct Setting;

// Runs the wizard's import jobs inside the application: folder watching (and so library undo) pauses for
// each run, the run is a Job of the registry (its progress in the status line, a quit cancels it first)
// writing through a store of its own into a hidden folder of the library, and afterwards the library is read
// again off the main thread. A finished run leaves its report in the data folder's "import" folder and marks
// the getting-started item "Bring your notes" done.
// Thread: main thread; only the job's work runs on the pool. Failure: none thrown; a run's end says whether it
// finished, stopped or failed (with the error), and a report file that can't be written is logged and let go.
class ImportRunner : public QObject {
    Q_OBJECT
public:
    struct End {
        enum class Kind { finished, stopped, failed };
        Kind kind = Kind::failed;
        std::optional<ImportOutcome> outcome; // when finished
        std::optional<VeltError> error;       // when failed
    };
    using ProgressHandler = std::function<void(const GuidedImport::Progress &)>;
    using EndHandler = std::function<void(const End &)>;

    ImportRunner(LibrarySession &library, JobRegistry &jobs, Prefs &prefs, Clock &clock, QObject *parent = nullptr);
    ~ImportRunner() override;

    // Set once a wizard import has finished; the getting-started checklist reads it.
    static const Setting<bool> &importedSetting();

    // The readers new jobs get (the built-in ones; tests give fakes), and where their work folders go (empty:
    // the system's temporary folder).
    GuidedImport::Readers readers;
    QString temporaryFolder;
    std::shared_ptr<GuidedImport> makeJob(ImportSource source, const QStringList &inputs) const;

    // Takes a ticket of `job` now, so that a stop from here on ends this run, pauses watching, and runs it
    // once every run started earlier has ended. `progress` and then `ended` (once) are called on this thread
    // while `context` lives; a finished run ends only once the library read again shows its notebook.
    void start(const std::shared_ptr<GuidedImport> &job, QObject *context, ProgressHandler progress,
               EndHandler ended);
    // Runs started and not yet ended (waiting ones included).
    int running() const { return m_running; }

    // Where a finished import from `source` leaves its report ("<source>-report.md").
    QString reportPath(ImportSource source) const;

private:
    struct Run;
    void launch(const std::shared_ptr<Run> &run);
    void runEnded(const std::shared_ptr<Run> &run, const End &end);
    void writeReport(const ImportOutcome &outcome);

    LibrarySession &m_library;
    JobRegistry &m_jobs;
    Prefs &m_prefs;
    Clock &m_clock;
    int m_running = 0;
    QPointer<Job> m_current;
    QList<std::shared_ptr<Run>> m_waiting;
};
