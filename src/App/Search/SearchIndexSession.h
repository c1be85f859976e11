#pragma once

#include "Index/DeepIndexer.h"
#include "Index/SearchIndex.h"
#include "Index/SearchQuery.h"
#include "Platform/Clock.h"
#include "Platform/FreedMemory.h"
#include "Storage/LibrarySnapshot.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct AppServices;
class IndexReads;
class EditorSession;
class LibrarySession;
class Messages;
class Prefs;
class PageDocument;
struct PageInfo;

// Keeps the library's search index in step with the library: a reconcile after every applied scan (once its
// header repairs are written, when it has any), an update after every saved page, a rebuild on request, the
// deep pass after the first reconcile, after reconciles that changed pages and after a burst of saves, and, before the application ends, the saves' writes drained while
// the reconcile and the deep pass stop where they are (the next start goes on from there). Views follow
// indexRevision() to refresh what they read from the index.
// Thread: main thread only; the index's own threads do the work and every result comes back through a
// context. Failure: an index that cannot be opened leaves index() null and every operation a no-op (one log
// line); failures inside the index are logged by the index and never reach the user.
class SearchIndexSession : public QObject {
    Q_OBJECT
public:
    using SemanticMerge = std::function<QFuture<SearchOutcome>(const SearchQuery &, const SearchOutcome &)>;

    // `indexFolder`: where the index file lives (the support folder); empty means no index at all.
    SearchIndexSession(LibrarySession &library, EditorSession &editor, Messages &messages, Prefs &prefs,
                       Clock &clock, const QString &indexFolder, QObject *parent = nullptr);
    ~SearchIndexSession() override;

    // A deep pass that did at least this many pages was a large piece of work, whose freed memory is given back.
    static constexpr int largePass = 1000;
    // Called on the low-priority pool after such a pass: returnFreedMemory() unless a test counts the calls.
    std::function<void()> releaseFreedMemory = returnFreedMemory;

    SearchIndex *index() const { return m_index.get(); }
    DeepIndexer *deepIndexer() const { return m_deepIndexer.get(); }
    // What views read from the index, cached per revision.
    IndexReads &reads() const { return *m_reads; }

    // Moves by one after every index change views must see; the first reconcile moves it even when it
    // changed nothing. Only grows.
    quint64 indexRevision() const { return m_indexRevision; }
    // The counts of the last deep pass that did anything (read, re-embedded or removed); none before the first.
    const std::optional<DeepIndexer::Stats> &lastDeepPass() const { return m_lastDeepPass; }
    // "Rebuilding the search index…" while a rebuild runs.
    std::optional<QString> indexStatus() const { return m_indexStatus; }

    // The search controller awaits it after every keyword search. Blends in meaning-based neighbours off the
    // main thread while the "semanticSearch" setting is on and the library has taught the embedder.
    SemanticMerge mergeSemanticResults() const { return m_mergeSemanticResults; }
    void setMergeSemanticResults(SemanticMerge merge) { m_mergeSemanticResults = std::move(merge); }

    // "Rebuild Search Index", and the drain of the index's writes as a quit step.
    void registerWith(AppServices &services);

    // Brings the index in line with the current snapshot on the writer thread; a later request supersedes
    // an earlier one that has not started. `changedSections`: the snapshot differs from the one before only
    // in these sections' pages, and only they are compared with the files (with every section changed since
    // the last reconcile that ran to its end); none: anything may have changed.
    void reconcileIndexInBackground(const std::optional<QSet<QString>> &changedSections = std::nullopt);
    void rebuildIndex();
    // Stops the reconcile, rebuild and deep pass at their next page and waits for the saves' writes (a quit
    // step). Nothing of the index runs in the background afterwards.
    void prepareForQuit();
    // A feature's own write to the index (the AI's to-do rows) has landed: views read again.
    void bumpRevision();
    // Hands the current snapshot to the deep pass now.
    void scheduleDeepIndex();
    // The deep pass 3 s after the last of a burst of saves.
    void scheduleDeepIndexSoon();

Q_SIGNALS:
    void indexRevisionChanged(quint64 revision);
    void indexStatusChanged();
    // A reconcile or rebuild that changed pages.
    void indexReconciled(const SearchIndex::Stats &stats);
    // A deep pass did something: an active search should run again to show it.
    void deepIndexFinished(const DeepIndexer::Stats &stats);

private:
    void pageSaved(const PageInfo &page, const PageDocument &doc);
    void stopBackgroundWork();
    void setIndexStatus(std::optional<QString> status);
    template <class T>
    void keep(QFuture<T> future);

    LibrarySession &m_library;
    Messages &m_messages;
    Prefs &m_prefs;
    Clock &m_clock;
    std::unique_ptr<SearchIndex> m_index;
    std::unique_ptr<DeepIndexer> m_deepIndexer;
    ScheduledCall m_deepIndexSoon;
    qint64 m_reconcileSequence = 0;
    // Why the sections are gathered: an outside edit compared every page of a large library with its file
    // (two stats a page) when one section had changed. A request may be overtaken by a later one and
    // dropped, so each carries every section changed since the last request that ran to its end; none: the
    // whole library is compared. Main thread only.
    std::optional<QSet<QString>> m_unreconciledSections;
    // A reconcile put off while the library's headers were being written, for the whole library.
    bool m_reconcileAfterAdoption = false;
    quint64 m_indexRevision = 0;
    std::optional<QString> m_indexStatus;
    std::optional<DeepIndexer::Stats> m_lastDeepPass;
    SemanticMerge m_mergeSemanticResults;
    // Unfinished work off the main thread that holds the index.
    struct Running {
        std::function<bool()> isFinished;
        std::function<void()> waitForFinished;
    };
    QList<Running> m_running;
    std::unique_ptr<IndexReads> m_reads;
    // The library last handed to the deep pass.
    LibrarySnapshot m_deepIndexed;
};
