#include "App/Editing/LibraryWriter.h"

#include "App/Core/Messages.h"
#include "App/Editing/LibraryUndo.h"
#include "App/Library/LibrarySession.h"
#include "Storage/FileJournal.h"
#include "Storage/LibraryStore.h"
#include "Storage/LibrarySnapshot.h"
#include "Platform/WorkPool.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>

namespace {

const QString kAttachments = QStringLiteral(".assets");

// The section folder a written path belongs to: the folder of a page file or of a page's attachment
// folder, or of the page whose attachment folder holds the path. None for anything else (a folder, a
// folder's own file, the library's file), which may change the library's shape. A path named like a page
// that is no page's (a folder called "x.md") names a folder that is no section, which the section reading
// answers by reading the whole library.
std::optional<QString> sectionOf(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.endsWith(QLatin1String(".md"), Qt::CaseInsensitive) || name.endsWith(kAttachments))
        return info.path();
    const QFileInfo folder(info.path());
    if (folder.fileName().endsWith(kAttachments))
        return folder.path();
    return std::nullopt;
}

// The pages of `sections` whose files are among `gonePaths`: a section read again must find them gone
// on purpose (trashed, or moved to a section also read), not lost.
QSet<QString> pagesAt(const LibrarySnapshot &library, const QSet<QString> &sections, const QSet<QString> &gonePaths)
{
    QSet<QString> ids;
    if (gonePaths.isEmpty())
        return ids;
    for (const SectionInfo &section : library.sectionsByID)
        if (sections.contains(section.url))
            for (const PageInfo &page : section.pages)
                if (gonePaths.contains(QDir::cleanPath(page.url)))
                    ids.insert(page.id);
    return ids;
}

} // namespace

// The outermost change while its body runs: the store's writes are learned on their way to the session's
// own-write records, and a batch that grows past the threshold pauses watching until the body ends.
struct LibraryWriter::Open {
    LibraryWriter &writer;
    Change &change;
    std::function<void(const QString &)> told;

    Open(LibraryWriter &writer, Change &change) : writer(writer), change(change), told(change.store.onWrite)
    {
        writer.m_open = &change;
        change.store.onWrite = [this](const QString &path) {
            if (told)
                told(path);
            this->change.m_written << path;
            if (!this->change.m_bulk && this->change.m_written.size() > this->writer.bulkThreshold) {
                this->change.m_bulk = true;
                this->writer.m_library.stopWatchingDuringBulkWork();
            }
        };
    }
    // Also when the body throws something other than a VeltError: watching must not stay paused.
    ~Open()
    {
        change.store.onWrite = std::move(told);
        writer.m_open = nullptr;
        if (change.m_bulk)
            writer.m_library.bulkWorkDone(); // reads the whole library
    }
};

void LibraryWriter::Change::editPage(const QString &url, const std::function<void(YAMLMap &)> &edit)
{
    readSections({QFileInfo(url).path()});
    store.rewritePage(url, [&](PageDocument &doc) {
        edit(doc.meta);
        return true;
    });
}

LibraryWriter::LibraryWriter(LibrarySession &library, LibraryUndo &undo, Messages &messages, QObject *parent)
    : QObject(parent), m_library(library), m_undo(undo), m_messages(messages)
{
}

bool LibraryWriter::attempt(Change &change, const std::function<void(Change &)> &body)
{
    try {
        body(change);
        return true;
    } catch (const VeltError &error) {
        change.m_failed = true;
        m_messages.report(error);
        return false;
    }
}

bool LibraryWriter::run(const QString &name, const std::function<void(Change &)> &body)
{
    if (m_open)
        return attempt(*m_open, body);
    m_library.settleWritesUnderWay();
    bool succeeded = false;
    const auto whole = [&] {
        Change change(m_library.store());
        {
            const Open open(*this, change);
            attempt(change, body);
        }
        readAgain(change);
        succeeded = !change.m_failed;
    };
    // Read again inside the step, as the step's own last act: the editor follows a moved open page then.
    if (name.isEmpty())
        whole();
    else
        m_undo.undoable(name, whole);
    return succeeded;
}

void LibraryWriter::readAgain(const Change &change)
{
    if (change.m_bulk)
        return; // leaving bulk work read the whole library
    bool whole = change.m_library;
    QSet<QString> sections = change.m_sections;
    QSet<QString> gonePaths;
    for (const QString &written : change.m_written) {
        const QString path = QDir::cleanPath(written);
        if (const std::optional<QString> section = sectionOf(path)) {
            sections.insert(*section);
            if (!LibraryStore::itemExists(path))
                gonePaths.insert(path);
        } else {
            whole = true;
        }
    }
    if (!whole && sections.isEmpty())
        return;
    // After a failure the disk may hold a half-done change the records don't describe (a name taken, a
    // move cut short): only the whole library says what is there.
    if (whole || change.m_failed)
        m_library.reload();
    else
        m_library.reloadSections(sections, pagesAt(m_library.snapshot(), sections, gonePaths));
}

QFuture<bool> LibraryWriter::changeInBackground(const QString &name, std::function<void(Change &)> body)
{
    std::shared_ptr<FileJournal> journal;
    if (!name.isEmpty() && !(journal = m_undo.beginStep()))
        return QtFuture::makeReadyFuture(false);
    m_library.settleWritesUnderWay();
    m_library.stopWatchingDuringBulkWork();
    const LibraryStore &shared = m_library.store();
    auto store = std::make_shared<LibraryStore>(shared.root(), m_library.clock());
    store->trashOverride = shared.trashOverride;
    store->journal = journal;
    store->onWrite = m_library.offThreadWriteRecorder();
    // Plain QtConcurrent and a continuation with this object as context for now; the project's job
    // vocabulary (progress, cancellation, posting back only while the owner lives) takes this place.
    return QtConcurrent::run(&workPool(), [store, body = std::move(body)]() -> std::exception_ptr {
               Change change(*store);
               try {
                   body(change);
               } catch (...) {
                   return std::current_exception();
               }
               return nullptr;
           })
        .then(this, [this, name, journal](std::exception_ptr failure) {
            m_library.bulkWorkDone();
            if (journal)
                m_undo.fileStep(name, *journal);
            if (!failure)
                return true;
            try {
                std::rethrow_exception(failure);
            } catch (const VeltError &error) {
                m_messages.report(error);
            }
            return false;
        });
}
