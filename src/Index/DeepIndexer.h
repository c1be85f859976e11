#pragma once

#include "Index/Embedder.h"
#include "Index/SearchIndex.h"
#include "Index/SerialQueue.h"
#include "Platform/OffThread.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"

#include <QMutex>

#include <atomic>
#include <functional>
#include <optional>

// The background pass that makes attachments searchable: PDF text, text recognised in images and plain-text
// files go into the index's attachment rows and the pages' full-text rows. It then learns word vectors from
// the library (again only when its vocabulary has moved on) and stores a meaning vector per changed page.
// Passes run one at a time on the indexer's own thread; schedule() is thread-safe and returns at once.
// Nothing is reported to the user: an unreadable file is stored with an empty text.
//
// Why a pass looks only at the pages the index wrote since the last one (and at pages with attachments,
// which may change in place): one save used to send every page of the library through both stages again,
// seconds of work for one changed page. Those pages, the learned word vectors and what they were learned
// from are kept in the index, so that a start that finds nothing changed learns nothing and looks at no
// page (it once kept a processor busy for over a minute on a large library); newly learned word vectors
// still renew every page's vector.
class DeepIndexer {
public:
    struct Stats {
        int pdfs = 0;
        int images = 0; // given to text recognition, whatever it found
        int texts = 0;
        int vectors = 0;
        int removed = 0; // pages that had rows for files no longer there
        bool operator==(const Stats &) const = default;
        int total() const { return pdfs + images + texts + vectors + removed; }
    };

    explicit DeepIndexer(SearchIndex &index);
    ~DeepIndexer();

    // The content stamp shared with the index file's name: 64-bit FNV-1a in base 36.
    static QString hash(QStringView text) { return SearchIndex::libraryHash(text); }

    // Asks for a pass over the snapshot; snapshots handed in while a pass runs replace each other, and only
    // the newest is processed when it ends.
    void schedule(const LibrarySnapshot &snapshot);
    // Waits until no pass is running or pending (before quitting, and in tests).
    void waitUntilIdle() { m_queue.drain(); }
    // Asks the pass under way to stop at its next page or attachment, and no later one to start: for the
    // quit. What it did not reach stays due in the index for the next start. Any thread; not undone.
    void stop();

    // Asked once at the start of every pass, on the indexer's thread; both are on unless told otherwise.
    std::function<bool()> ocrEnabled = [] { return true; };
    std::function<bool()> semanticEnabled = [] { return true; };
    // What the word vectors are learned with; set before the first pass.
    Embedder::LearnOptions learnOptions;
    // The word vectors in force; none before a pass ran or while the library is too small. Those an earlier run
    // kept in the index are read at the first call that needs them (up to a few hundred milliseconds for a large
    // library): a start with nothing to do never reads them. Any thread but the GUI thread.
    std::shared_ptr<const Embedder> embedder();
    // A fixed embedder instead of learning (tests).
    void setEmbedder(std::shared_ptr<const Embedder> embedder);

    // Receives the counts of every pass that did something, on the context's thread while it lives. Call it
    // on that thread.
    void setOnFinished(QObject *context, std::function<void(const Stats &)> onFinished);

private:
    bool stopping() const { return m_stopping.load(std::memory_order_relaxed); }
    void drain();
    // On the first pass of a run: what the last run learned, and the pages whose attachments it read.
    void resume();
    Stats pass(const LibrarySnapshot &snapshot);
    void vectorStage(const LibrarySnapshot &snapshot, Stats &stats);
    // Learns the word vectors again when the index's vocabulary has moved; the stamp of those in force, loaded or
    // not (empty: none).
    QString refreshModel(const LibrarySnapshot &snapshot);

    // The pages a stage has yet to look at: every page, or those named. Indexer thread only.
    struct DuePages {
        bool every = false;
        QSet<QString> ids;
        bool contains(const QString &id) const { return every || ids.contains(id); }
        void add(const std::optional<QSet<QString>> &written);
        // After the stage has looked at the snapshot's pages: what stays due are the pages it did not list
        // that the index still holds (a snapshot older than the index's rows).
        void passed(const LibrarySnapshot &snapshot, SearchIndex &index);
    };

    SearchIndex &m_index;
    mutable QMutex m_lock; // guards the seven fields below
    std::optional<LibrarySnapshot> m_pending;
    bool m_running = false;
    std::optional<OffThread::Lifeline> m_context;
    std::function<void(const Stats &)> m_onFinished;
    std::shared_ptr<const Embedder> m_embedder;
    QString m_keptStamp; // of word vectors the index keeps that are not read yet
    bool m_fixedEmbedder = false;
    QMutex m_loading; // one reader of the kept word vectors at a time, never holding m_lock meanwhile
    // The index's vocabulary (words on two pages or more) when the model was last learned; indexer thread only.
    std::optional<QSet<QString>> m_learnedVocabulary;
    bool m_resumed = false;
    std::atomic<bool> m_stopping{false};
    // What a pass leaves the next one; indexer thread only.
    DuePages m_attachmentsDue;
    QSet<QString> m_withAttachments; // pages the attachment stage last found files or rows for
    DuePages m_vectorsDue;
    QString m_vectorsModelStamp; // the word vectors every stored page vector was made with (kept in the index)
    qsizetype m_pagesWrittenSinceVocabulary = 0;
    SerialQueue m_queue{QStringLiteral("com.tamberfields.velt.deepindex"), QThread::LowPriority};
};
