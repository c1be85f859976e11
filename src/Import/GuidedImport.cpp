/*
 * Runs an import from another notes app into a library: the chosen inputs are read into staged
 * notes, written as a Markdown folder, and brought in by MarkdownFolderImporter. run() drives this
 * and start() wraps it in a Job. One mutex is held for a whole run, so runs on one object follow
 * each other, and a second guards the small shared state for brief moments. Stopping works by
 * tickets, so it reaches the runs asked for so far but not later ones. Groups already read and a
 * finished staging folder are kept when a run fails or is stopped, so another run goes on from
 * there.
 */
#include "Import/GuidedImport.h"

#include "Import/BearReader.h"
#include "Import/EvernoteReader.h"
#include "Import/FileReader.h"
#include "Import/ImportLog.h"
#include "Import/KeepReader.h"
#include "Import/MarkdownFolderImporter.h"
#include "Import/NotionReader.h"
#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Platform/Job.h"
#include "Storage/LibraryStore.h"
#include "Storage/Naming.h"

#include <QDir>
#include <QUuid>

namespace {

// Up to 8 characters are hex digits; a longer cut would include the dash.
QString shortUuid(int length) { return QUuid::createUuid().toString(QUuid::WithoutBraces).left(length); }

QString defaultTitle(ImportSource source)
{
    if (source == ImportSource::files)
        return QStringLiteral("From your files");
    return QStringLiteral("From ") + ImportSources::displayName(source);
}

// A disk or store failure while the import writes: said as the import's end, with the store's sentence.
VeltError stoppedBy(const VeltError &error)
{
    // Only the sentence gets the prefix; the details pass through as they are.
    return VeltError(QStringLiteral("The import stopped: ") + error.sentence(), error.details());
}

// For readers that can't say how far they are.
GuidedImport::Reader whole(QList<StagedNote> (*read)(const QStringList &, const QString &, QStringList &))
{
    // Adapts a plain read function to the Reader signature by ignoring the progress callback, so
    // the display moves only between groups.
    return [read](const QStringList &inputs, const QString &work, QStringList &issues, const NoteImporter::ReadProgress &) {
        return read(inputs, work, issues);
    };
}

QString stageOf(MarkdownFolderImporter::Step step)
{
    switch (step) {
    case MarkdownFolderImporter::Step::looking: return QStringLiteral("Looking through the notes\u2026");
    case MarkdownFolderImporter::Step::reading: return QStringLiteral("Adding them to your library\u2026");
    case MarkdownFolderImporter::Step::writing: return QStringLiteral("Writing the pages\u2026");
    case MarkdownFolderImporter::Step::syncing: return QStringLiteral("Saving them to the disk\u2026");
    }
    return {};
}

} // namespace

// The work folder's name holds a fresh UUID, so imports running side by side never share one.
// Nothing is created on disk until run().
GuidedImport::GuidedImport(ImportSource source, QStringList inputs, Readers readers,
                           const std::optional<QString> &notebookTitle, const QString &temporaryFolder)
    : m_source(source),
      m_inputs(std::move(inputs)),
      m_readers(std::move(readers)),
      m_notebookTitle(notebookTitle.value_or(defaultTitle(source))),
      m_work(FileOps::standardized((temporaryFolder.isEmpty() ? QDir::tempPath() : temporaryFolder) +
                                   QStringLiteral("/velt-guided-") + QUuid::createUuid().toString(QUuid::WithoutBraces)))
{
}

// Stops first, then waits for m_running, so a run in progress can leave before its folder and the
// members it uses go away. This can block the releasing thread until that run reaches its next
// stop check.
GuidedImport::~GuidedImport()
{
    stop();
    QMutexLocker running(&m_running);
    if (QDir(m_work).exists() && !QDir(m_work).removeRecursively())
        qCWarning(lcImport).noquote() << "an import's work folder stays:" << m_work;
}

// Obsidian has no entry because folderToImport() returns its folder before looking for a reader.
GuidedImport::Readers GuidedImport::builtInReaders()
{
    return {
        {ImportSource::evernote, &EvernoteReader::read},
        {ImportSource::files, whole(FileReader::read)},
        {ImportSource::keep, whole(KeepReader::read)},
        {ImportSource::notion, whole(NotionReader::read)},
        // Apple Notes arrive here as the Markdown export a Mac writes: a folder the Bear reader reads.
        {ImportSource::appleNotes, whole(BearReader::read)},
        {ImportSource::bear, whole(BearReader::read)},
    };
}

// Tickets rise by one for each request, which lets stop() tell earlier runs from later ones.
quint64 GuidedImport::takeTicket()
{
    QMutexLocker locker(&m_lock);
    return ++m_asked;
}

void GuidedImport::stop()
{
    QMutexLocker locker(&m_lock);
    // Marks every ticket given out so far. If 2 is the latest, runs 1 and 2 are stopped, even one
    // still waiting for its turn, while the next run gets 3 and goes on.
    m_stopped = m_asked;
}

GuidedImport::Progress GuidedImport::latestProgress()
{
    QMutexLocker locker(&m_lock);
    return m_latest;
}

bool GuidedImport::isStopped(quint64 ticket)
{
    QMutexLocker locker(&m_lock);
    return m_stopped >= ticket;
}

// Returns the folder the importer shall read: the user's own for Obsidian, otherwise a staged one.
// Called only from run() with m_running held, which is what protects m_staged, as it isn't under
// m_lock.
QString GuidedImport::folderToImport(quint64 ticket, const std::function<void(const Progress &)> &progress)
{
    if (m_source == ImportSource::obsidian) {
        if (m_inputs.isEmpty())
            throw NoteImporter::ImportError::nothingChosen();
        return m_inputs.first();
    }
    // Set when an earlier run finished staging but the import after it didn't complete, so reading
    // and writing needn't be repeated.
    if (m_staged)
        return *m_staged;

    QList<QStringList> groups;
    // Separate groups let a stopped run keep the inputs already read. Other sources hand all their
    // inputs to the reader at once.
    if (ImportSources::allowsMultiple(m_source))
        for (const QString &input : m_inputs)
            groups << QStringList{input};
    else
        groups << m_inputs;
    const auto reader = m_readers.find(m_source);
    const QString name = ImportSources::displayName(m_source);

    for (;;) {
        qsizetype index;
        {
            QMutexLocker locker(&m_lock);
            // Resumes at the first unread group: with three inputs and a stop after two, the next
            // run starts at index 2.
            index = m_readCount;
        }
        if (index >= groups.size())
            break;
        const QString reading = QStringLiteral("Reading your ") + name + QStringLiteral(" notes\u2026");
        if (progress)
            progress({reading, index, groups.size()});
        // Checked after the progress call, because start()'s watcher may turn a job's cancellation
        // into stop() there. A stop during a group's reading takes effect once that group is kept.
        if (isStopped(ticket))
            throw MarkdownFolderImporter::Cancelled();
        if (reader == m_readers.end())
            throw NoteImporter::ImportError::unsupported(QStringLiteral("Velt can't read notes from ") + name +
                                                         QStringLiteral(" yet."));
        QStringList issues;
        // A reader that counts its bytes shows a single large file going on; with several groups, which one.
        const QString inGroup = groups.size() == 1 ? reading
                                                   : QStringLiteral("Reading your ") + name +
                                                         QStringLiteral(" notes, %1 of %2\u2026").arg(index + 1).arg(groups.size());
        const QList<StagedNote> notes = reader->second(groups[index], m_work, issues, [&](qint64 done, qint64 total) {
            // The total is raised to at least `done` and 1, so an unknown size never gives a zero
            // divisor or more than the whole: 5 done of 0 is told as 5 of 5.
            if (progress)
                progress({inGroup, done, std::max({total, done, qint64(1)})});
        });
        // Notes, issues and count change together, only after the reader returned. A reader that
        // throws leaves the count alone, and its group is read again next time.
        QMutexLocker locker(&m_lock);
        m_notes << notes;
        m_issues << issues;
        ++m_readCount;
    }

    QList<StagedNote> notes;
    QStringList issues;
    {
        QMutexLocker locker(&m_lock);
        // Copied so that the disk is written without holding m_lock, which progress and stop()
        // need.
        notes = m_notes;
        issues = m_issues;
    }
    if (notes.isEmpty())
        throw NoteImporter::ImportError::empty(name, issues);
    // The random part gives each attempt a new folder, so leftovers of a failed write don't mix
    // with the next. The last part carries the notebook's title.
    const QString staged = m_work + QStringLiteral("/staged-") + shortUuid(6) + u'/' +
                           Naming::fileName(m_notebookTitle);
    try {
        NoteImporter::write(notes, staged);
    } catch (const NoteImporter::ImportError &) {
        // An ImportError already has its own sentence, so it goes on unwrapped.
        throw;
    } catch (const VeltError &error) {
        throw stoppedBy(error);
    }
    // Remembered only after the whole write succeeded, so a half-written folder is never reused.
    m_staged = staged;
    return staged;
}

// The ticket is taken before waiting for m_running, so a stop given while an earlier run is busy
// counts for this one too. The watcher is called with m_running held and must not call run() on
// the same object, which would wait for itself.
ImportOutcome GuidedImport::run(const Library &library, std::optional<quint64> given,
                                const std::function<void(const Progress &)> &watcher)
{
    const quint64 ticket = given ? *given : takeTicket();
    QMutexLocker running(&m_running);
    const std::function<void(const Progress &)> progress = [&](const Progress &told) {
        {
            // Released before the watcher is called, since the watcher may call stop() or
            // latestProgress(), which take this lock; start()'s does.
            QMutexLocker locker(&m_lock);
            m_latest = told;
        }
        if (watcher)
            watcher(told);
    };
    if (const int error = FileOps::makePath(m_work))
        throw FileError(FileError::Operation::createFolder, m_work, error);

    const QString folder = folderToImport(ticket, progress);
    if (isStopped(ticket))
        throw MarkdownFolderImporter::Cancelled();

    LibraryStore store(library.root, library.clock ? *library.clock : Clock::system());
    store.trashOverride = library.trashOverride;
    MarkdownFolderImporter importer(store, library.clock ? *library.clock : Clock::system());
    MarkdownFolderImporter::Options options;
    options.notebookTitle = m_notebookTitle;
    // An Obsidian folder is the user's own, so the importer is told it isn't a staged copy.
    options.staged = m_source != ImportSource::obsidian;
    options.progress = [&](MarkdownFolderImporter::Step step, qsizetype done, qsizetype total) {
        progress({stageOf(step), done, total});
        // Returning false is how a stop reaches the importer. The progress call comes first, so a
        // cancellation noticed there counts at this very step.
        return !isStopped(ticket);
    };
    MarkdownFolderImporter::Report report;
    try {
        report = importer.run(folder, options);
    } catch (const MarkdownFolderImporter::Cancelled &) {
        // Being stopped isn't a failure, so it passes without the "The import stopped" wording.
        throw;
    } catch (const NoteImporter::ImportError &) {
        throw;
    } catch (const VeltError &error) {
        throw stoppedBy(error);
    }

    ImportOutcome outcome;
    outcome.source = m_source;
    outcome.notebookID = report.notebookID;
    outcome.notebookTitle = report.notebookTitle;
    outcome.pages = report.pages;
    outcome.attachments = report.attachments;
    {
        QMutexLocker locker(&m_lock);
        // The reader's issues come first, then the importer's warnings, then the links not found.
        outcome.notConverted = m_issues;
    }
    outcome.notConverted << report.warnings;
    for (const QString &link : report.unresolved)
        outcome.notConverted << QStringLiteral("Link not found \u2014 ") + link;
    // Unpacked exports, spilled attachments and the staging folder are of no use once the notebook is in.
    // They may be an export's worth of pictures twice over: cleared here, on the run's thread, they never
    // hold up the thread that releases the job, often the window's.
    for (const QFileInfo &entry : QDir(m_work).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // A link to a folder also reports isDir(), so links are removed as files; otherwise the
        // contents of the folder they point to would be deleted. Hidden and system entries are
        // listed above because the default listing leaves them out.
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        if (!removed)
            qCWarning(lcImport).noquote() << "a finished import's scratch stays until the job goes:" << entry.filePath();
    }
    // The folder it names was just cleared. An import that threw never gets here and keeps it for
    // the next run.
    m_staged.reset();
    progress({QStringLiteral("Done"), 1, 1});
    return outcome;
}

// Both lambdas hold the shared pointer, so the import outlives its caller's copy for as long as
// the job needs it. The ticket is taken here, before the work begins, so a stop() in between isn't
// lost.
Job *GuidedImport::start(const std::shared_ptr<GuidedImport> &import, const Library &library, JobRegistry &registry,
                         QObject *owner, std::optional<quint64> given)
{
    auto *job = new Job(registry, QStringLiteral("Importing from ") + ImportSources::displayName(import->source()), owner);
    const quint64 ticket = given ? *given : import->takeTicket();
    QObject::connect(job, &Job::finished, job, [import](Job::Outcome outcome) {
        if (outcome == Job::Outcome::cancelled)
            import->stop();
    });
    job->run([import, library, ticket](Job::Work &work) {
        const ImportOutcome outcome = import->run(library, ticket, [&](const Progress &progress) {
            // Cancellation is looked at whenever progress is told; stop() only marks the ticket,
            // and the run's next check ends it.
            if (work.isCancelled())
                import->stop();
            // The divisor is at least 1, so 0 of 0 shows as 0 and 1 of 4 as 0.25.
            work.setProgress({double(progress.done) / double(std::max(progress.total, qsizetype(1))), progress.stage});
        });
        work.addPartial(outcome);
    });
    return job;
}
