#include "App/Search/SearchIndexSession.h"

#include "Platform/OffThread.h"

#include "App/Core/AppLog.h"
#include "App/Editing/EditorSession.h"
#include "App/Search/IndexReads.h"
#include "App/Search/SearchSettings.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "Index/DeepIndexer.h"
#include "Index/SemanticBlend.h"
#include "Platform/Error.h"
#include "Platform/ThreadPriority.h"
#include "Storage/LibraryStore.h"
#include "Storage/PageDocument.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr std::chrono::milliseconds deepIndexAfterSaves{3000};
}

template <class T>
void SearchIndexSession::keep(QFuture<T> future)
{
    m_running.removeIf([](const Running &running) { return running.isFinished(); });
    m_running.append({[future] { return future.isFinished(); }, [future]() mutable { future.waitForFinished(); }});
}

SearchIndexSession::SearchIndexSession(LibrarySession &library, EditorSession &editor, Messages &messages,
                                       Prefs &prefs, Clock &clock, const QString &indexFolder, QObject *parent)
    : QObject(parent), m_library(library), m_messages(messages), m_prefs(prefs), m_clock(clock),
      m_reads(std::make_unique<IndexReads>(*this))
{
    if (indexFolder.isEmpty())
        return;
    const QString root = library.store().root();
    try {
        m_index = std::make_unique<SearchIndex>(SearchIndex::defaultURL(root, indexFolder), root);
    } catch (const std::exception &error) {
        // Searching is then unavailable; the library itself works as before.
        qCWarning(lcApp) << "The search index could not be opened:" << error.what();
        return;
    }
    m_deepIndexer = std::make_unique<DeepIndexer>(*m_index);
    m_deepIndexer->setOnFinished(this, [this](const DeepIndexer::Stats &stats) {
        // A pass that found nothing to do leaves the last one that did something standing.
        if (stats.total() > 0)
            m_lastDeepPass = stats;
        // A first build of a large library freed most of what it held in small blocks, which the heap keeps.
        if (stats.total() >= largePass && releaseFreedMemory)
            keep(QtConcurrent::run(&lowPriorityPool(), releaseFreedMemory));
        bumpRevision();
        Q_EMIT deepIndexFinished(stats);
    });
    connect(&library, &LibrarySession::reloaded, this, [this] {
        // A first start on another program's folder lists the library before giving every page its header:
        // built then, the index would read each page again once its header had changed its file.
        if (m_library.isAdopting()) {
            m_reconcileAfterAdoption = true;
            return;
        }
        reconcileIndexInBackground(m_library.changedSections());
    });
    connect(&library, &LibrarySession::adoptionFinished, this, [this] {
        if (!m_library.isAdopting() && std::exchange(m_reconcileAfterAdoption, false))
            reconcileIndexInBackground();
    });
    connect(&editor, &EditorSession::pageSaved, this, &SearchIndexSession::pageSaved);
    connect(this, &SearchIndexSession::indexReconciled, this, &SearchIndexSession::scheduleDeepIndex);
    m_mergeSemanticResults = [this](const SearchQuery &query, const SearchOutcome &outcome) {
        if (!SearchSettings::semanticSearch.read(m_prefs))
            return QtFuture::makeReadyFuture(outcome);
        SearchIndex *index = m_index.get();
        DeepIndexer *indexer = m_deepIndexer.get();
        QFuture<SearchOutcome> blended = QtConcurrent::run(&workPool(), [index, indexer, query, outcome] {
            // The word vectors an earlier run kept are read by the first search that wants them.
            const std::shared_ptr<const Embedder> embedder = indexer->embedder();
            return SemanticBlend::blend(*index, embedder.get(), query, outcome);
        });
        keep(blended);
        return blended;
    };
}

SearchIndexSession::~SearchIndexSession()
{
    // The objects made after this one (the to-do and tag lists) are gone already, and a reconcile still queued
    // on the pool runs on this thread when it is waited for below: its result is posted to this session and
    // dropped with it, reaching nothing. Background work stops at its next page, so the wait is short.
    stopBackgroundWork();
    // Reconciles and rebuilds wait on the writer from the thread pool; they must end before the index does.
    for (const Running &running : std::as_const(m_running))
        running.waitForFinished();
    m_reads.reset();
    m_deepIndexer.reset();
}

void SearchIndexSession::stopBackgroundWork()
{
    if (!m_index)
        return;
    m_deepIndexSoon = {};
    m_deepIndexer->setOnFinished(nullptr, {});
    m_deepIndexer->stop();
    m_index->stop();
}

void SearchIndexSession::reconcileIndexInBackground(const std::optional<QSet<QString>> &changedSections)
{
    if (!m_index)
        return;
    if (!changedSections)
        m_unreconciledSections.reset();
    else if (m_unreconciledSections)
        m_unreconciledSections->unite(*changedSections);
    const qint64 sequence = ++m_reconcileSequence;
    SearchIndex *index = m_index.get();
    QFuture<SearchIndex::Stats> stats =
        QtConcurrent::run(&workPool(), [index, snapshot = m_library.snapshot(), sequence, sections = m_unreconciledSections] {
            return index->reconcile(snapshot, sequence, sections);
        });
    keep(stats);
    OffThread::then(this, stats, [this, sequence](const SearchIndex::Stats &stats) {
        // The latest request carried every section still to compare; one that stopped short leaves the whole
        // library to the next.
        if (sequence == m_reconcileSequence) {
            if (stats.complete)
                m_unreconciledSections.emplace();
            else
                m_unreconciledSections.reset();
        }
        const int changed = stats.added + stats.updated + stats.removed;
        const bool first = m_indexRevision == 0;
        if (changed > 0 || first)
            bumpRevision();
        if (changed > 0)
            Q_EMIT indexReconciled(stats);
        else if (first)
            scheduleDeepIndex(); // attachments rewritten in place while the application was closed
    });
}

void SearchIndexSession::rebuildIndex()
{
    if (!m_index)
        return;
    setIndexStatus(QStringLiteral("Rebuilding the search index…"));
    SearchIndex *index = m_index.get();
    QFuture<SearchIndex::Stats> stats =
        QtConcurrent::run(&workPool(), [index, snapshot = m_library.snapshot()] { return index->rebuild(snapshot); });
    keep(stats);
    OffThread::then(this, stats, [this](const SearchIndex::Stats &stats) {
        setIndexStatus(std::nullopt);
        m_messages.setStatusMessage(QStringLiteral("Search index rebuilt: %1 pages.").arg(stats.added));
        bumpRevision();
        Q_EMIT indexReconciled(stats);
    });
}

void SearchIndexSession::pageSaved(const PageInfo &page, const PageDocument &doc)
{
    if (!m_index)
        return;
    const QString notebookID = m_library.snapshot().notebookOf.value(page.sectionID);
    QFuture<void> landed = m_index->update(page, notebookID, doc.body);
    keep(landed);
    OffThread::then(this, landed, [this] { bumpRevision(); });
    scheduleDeepIndexSoon();
}

void SearchIndexSession::prepareForQuit()
{
    if (!m_index)
        return;
    // Only the saves' updates must land: a first build of a large library would hold the quit for minutes.
    // What the reconcile and the deep pass did not reach is theirs to do at the next start.
    stopBackgroundWork();
    m_index->flush();
}

void SearchIndexSession::scheduleDeepIndex()
{
    if (!m_deepIndexer)
        return;
    // A snapshot still waiting for a long deep pass is replaced here, and may be the last holder of an
    // older library: the session keeps its own reference and lets that go on the thread pool, so a large
    // library is never freed on the main thread.
    LibrarySnapshot previous = std::exchange(m_deepIndexed, m_library.snapshot());
    m_deepIndexer->schedule(m_deepIndexed);
    releaseOffThread(std::move(previous));
}

void SearchIndexSession::scheduleDeepIndexSoon()
{
    if (m_deepIndexer)
        m_deepIndexSoon = m_clock.schedule(deepIndexAfterSaves, this, [this] { scheduleDeepIndex(); });
}

void SearchIndexSession::bumpRevision()
{
    ++m_indexRevision;
    Q_EMIT indexRevisionChanged(m_indexRevision);
}

void SearchIndexSession::setIndexStatus(std::optional<QString> status)
{
    if (m_indexStatus == status)
        return;
    m_indexStatus = std::move(status);
    Q_EMIT indexStatusChanged();
}
