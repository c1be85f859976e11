#pragma once

#include "Index/Embedder.h"
#include "Index/SearchIndex.h"
#include "Index/SerialQueue.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"

#include <QMutex>
#include <QPointer>

#include <functional>
#include <optional>

// The background pass that makes attachments searchable: PDF text, text recognised in images and plain-text
// files go into the index's attachment rows and the pages' full-text rows. It then learns word vectors from
// the library (again only when its vocabulary has moved on) and stores a meaning vector per changed page. Passes run one at a time on the
// indexer's own thread; schedule() is thread-safe and returns at once. Nothing is reported to the user: an
// unreadable file is stored with an empty text.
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

    // Receives the counts of every pass that did something, on the context's thread.
    void setOnFinished(QObject *context, std::function<void(const Stats &)> onFinished);

private:
    void drain();
    Stats pass(const LibrarySnapshot &snapshot);
    void vectorStage(const LibrarySnapshot &snapshot, Stats &stats);
    std::shared_ptr<const Embedder> modelFor(const LibrarySnapshot &snapshot);

    SearchIndex &m_index;
    mutable QMutex m_lock; // guards the six fields below
    std::optional<LibrarySnapshot> m_pending;
    bool m_running = false;
    QPointer<QObject> m_context;
    std::function<void(const Stats &)> m_onFinished;
    std::shared_ptr<const Embedder> m_embedder;
    bool m_fixedEmbedder = false;
    // The index's vocabulary (words on two pages or more) when the model was last learned; indexer thread only.
    std::optional<QSet<QString>> m_learnedVocabulary;
    SerialQueue m_queue{QStringLiteral("com.tamberfields.velt.deepindex"), QThread::LowPriority};
};
