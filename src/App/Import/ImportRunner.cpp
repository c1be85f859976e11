#include "App/Import/ImportRunner.h"

#include "App/Core/AppLog.h"
#include "App/Library/LibrarySession.h"
#include "Import/MarkdownFolderImporter.h"
#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Platform/Job.h"
#include "Platform/Setting.h"
#include "Storage/LibraryStore.h"
#include "Storage/SafeWrite.h"

#include <QPointer>
#include <QtConcurrent>

namespace {

const Setting<bool> kImported{"start.imported", false};

// A job keeps its error as a VeltError value, so a stop is told by the sentence a stop is thrown with.
bool isStop(const VeltError &error)
{
    static const QString stopped = MarkdownFolderImporter::Cancelled().sentence();
    return error.sentence() == stopped && error.details().isEmpty();
}

} // namespace

struct ImportRunner::Run {
    std::shared_ptr<GuidedImport> job;
    quint64 ticket = 0;
    QPointer<QObject> context;
    ProgressHandler progress;
    EndHandler ended;
    std::optional<ImportOutcome> outcome;
};

ImportRunner::ImportRunner(LibrarySession &library, JobRegistry &jobs, Prefs &prefs, Clock &clock, QObject *parent)
    : QObject(parent),
      readers(GuidedImport::builtInReaders()),
      m_library(library),
      m_jobs(jobs),
      m_prefs(prefs),
      m_clock(clock)
{
}

// The jobs are this object's children: going away cancels them, and their work winds down by itself.
ImportRunner::~ImportRunner() = default;

const Setting<bool> &ImportRunner::importedSetting() { return kImported; }

std::shared_ptr<GuidedImport> ImportRunner::makeJob(ImportSource source, const QStringList &inputs) const
{
    return std::make_shared<GuidedImport>(source, inputs, readers, std::nullopt, temporaryFolder);
}

QString ImportRunner::reportPath(ImportSource source) const
{
    return m_library.store().dataDirectory() + QStringLiteral("/import/") + ImportSources::rawValue(source) +
           QStringLiteral("-report.md");
}

void ImportRunner::start(const std::shared_ptr<GuidedImport> &job, QObject *context, ProgressHandler progress,
                         EndHandler ended)
{
    auto run = std::make_shared<Run>();
    run->job = job;
    run->ticket = job->takeTicket();
    run->context = context;
    run->progress = std::move(progress);
    run->ended = std::move(ended);
    ++m_running;
    m_library.stopWatchingDuringBulkWork();
    // Two runs never read at once: a later one waits for the one in flight, whose job may be another.
    if (m_current)
        m_waiting << run;
    else
        launch(run);
}

void ImportRunner::launch(const std::shared_ptr<Run> &run)
{
    const LibraryStore &store = m_library.store();
    Job *job = GuidedImport::start(run->job, {store.root(), &m_clock, store.trashOverride}, m_jobs, this, run->ticket);
    m_current = job;
    connect(job, &Job::progressChanged, this, [run] {
        if (!run->context || !run->progress)
            return;
        // The job hands on only a share; the run's own counts say what is being counted ("10 of 3,000").
        run->progress(run->job->latestProgress());
    });
    job->onPartial<ImportOutcome>(this, [run](const ImportOutcome &outcome) { run->outcome = outcome; });
    connect(job, &Job::finished, this, [this, run, job](Job::Outcome outcome) {
        End end;
        if (outcome == Job::Outcome::done && run->outcome) {
            end.kind = End::Kind::finished;
            end.outcome = run->outcome;
        } else if (outcome == Job::Outcome::cancelled || (job->error() && isStop(*job->error()))) {
            end.kind = End::Kind::stopped;
        } else {
            end.kind = End::Kind::failed;
            end.error = job->error().value_or(VeltError(QStringLiteral("The import stopped unexpectedly.")));
        }
        runEnded(run, end);
    });
}

void ImportRunner::runEnded(const std::shared_ptr<Run> &run, const End &end)
{
    m_current = nullptr;
    --m_running;
    // Both the reload and the report file are off the main thread; the run ends once both are there, so
    // that what follows (opening the new notebook) finds it in the library.
    auto waiting = std::make_shared<int>(1);
    auto arrived = [run, end, waiting] {
        if (--*waiting == 0 && run->context && run->ended)
            run->ended(end);
    };
    if (end.kind == End::Kind::finished) {
        kImported.write(m_prefs, true);
        *waiting += 2;
        connect(&m_library, &LibrarySession::reloaded, this, arrived, Qt::SingleShotConnection);
        const QString path = reportPath(end.outcome->source);
        const QString text = end.outcome->reportMarkdown(m_clock.now());
        QtConcurrent::run(&workPool(), [path, text] {
            if (const int error = FileOps::makePath(QFileInfo(path).path())) {
                qCWarning(lcApp).noquote() << "an import's report has no folder:" << errnoDetails("mkdir", path, error);
                return;
            }
            try {
                SafeWrite::write(text, path);
            } catch (const VeltError &error) {
                qCWarning(lcApp).noquote() << "an import's report was not written:" << error.sentence()
                                           << error.details();
            }
        }).then(this, arrived);
    }
    m_library.bulkWorkDone(LibrarySession::Reload::inBackground);
    arrived();
    if (!m_current && !m_waiting.isEmpty())
        launch(m_waiting.takeFirst());
}
