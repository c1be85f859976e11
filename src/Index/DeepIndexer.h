#pragma once

#include "Index/Embedder.h"
#include "Index/SearchIndex.h"
#include "Index/SerialQueue.h"
#include "Platform/OffThread.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"

#include <QMutex>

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
// seconds of work for one changed page. The first pass of a run, and one after a rebuild or newly learned
// word vectors, still looks at every page.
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

    // Asked once at the start of every pass, on the indexer's thread; both are on unless told otherwise.
    std::function<bool()> ocrEnabled = [] { return true; };
    std::function<bool()> semanticEnabled = [] { return true; };
    // What the word vectors are learned with; set before the first pass.
    Embedder::LearnOptions learnOptions;
    // The word vectors of the last pass; none before one ran or while the library is too small. Any thread.
    std::shared_ptr<const Embedder> embedder() const;
    // A fixed embedder instead of learning (tests).
    void setEmbedder(std::shared_ptr<const Embedder> embedder);

    // Receives the counts of every pass that did something, on the context's thread while it lives. Call it
    // on that thread.
    void setOnFinished(QObject *context, std::function<void(const Stats &)> onFinished);

private:
    void drain();
    Stats pass(const LibrarySnapshot &snapshot);
    void vectorStage(const LibrarySnapshot &snapshot, Stats &stats);
    std::shared_ptr<const Embedder> modelFor(const LibrarySnapshot &snapshot);

    // The pages a stage has yet to look at: every page, or those named. Indexer thread only.
    struct DuePages {
        bool every = true;
        QSet<QString> ids;
        bool contains(const QString &id) const { return every || ids.contains(id); }
        void add(const std::optional<QSet<QString>> &written);
        // After the stage has looked at the snapshot's pages: what stays due are the pages it did not list
        // that the index still holds (a snapshot older than the index's rows).
        void passed(const LibrarySnapshot &snapshot, SearchIndex &index);
    };

    SearchIndex &m_index;
    mutable QMutex m_lock; // guards the six fields below
    std::optional<LibrarySnapshot> m_pending;
    bool m_running = false;
    std::optional<OffThread::Lifeline> m_context;
    std::function<void(const Stats &)> m_onFinished;
    std::shared_ptr<const Embedder> m_embedder;
    bool m_fixedEmbedder = false;
    // The index's vocabulary (words on two pages or more) when the model was last learned; indexer thread only.
    std::optional<QSet<QString>> m_learnedVocabulary;
    // What a pass leaves the next one; indexer thread only.
    DuePages m_attachmentsDue;
    QSet<QString> m_withAttachments; // pages the attachment stage last found files or rows for
    DuePages m_vectorsDue;
    QString m_vectorsModelStamp; // the word vectors the vector stage last ran with
    qsizetype m_pagesWrittenSinceVocabulary = 0;
    SerialQueue m_queue{QStringLiteral("com.tamberfields.velt.deepindex"), QThread::LowPriority};
};
