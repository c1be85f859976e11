#include "Index/DeepIndexer.h"

#include "Index/TextExtractor.h"
#include "Platform/FileStamp.h"
#include "Storage/StorageLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>


#include <cmath>
#include <utility>

namespace {
// The index's keys for what a run leaves the next one besides the word vectors themselves.
const QString kLearnedVocabulary = QStringLiteral("deepPass.learnedVocabulary");
const QString kVectorsMadeWith = QStringLiteral("deepPass.vectorsMadeWith");
} // namespace

DeepIndexer::DeepIndexer(SearchIndex &index) : m_index(index) {}

DeepIndexer::~DeepIndexer()
{
    stop(); // a pass under way ends at its next page; nothing new starts
    m_queue.drain();
}

void DeepIndexer::stop()
{
    m_stopping.store(true);
    QMutexLocker locker(&m_lock);
    m_pending.reset();
}

void DeepIndexer::setOnFinished(QObject *context, std::function<void(const Stats &)> onFinished)
{
    QMutexLocker locker(&m_lock);
    if (context)
        m_context.emplace(context);
    else
        m_context.reset();
    m_onFinished = std::move(onFinished);
}

void DeepIndexer::schedule(const LibrarySnapshot &snapshot)
{
    if (stopping())
        return;
    bool wasRunning;
    {
        QMutexLocker locker(&m_lock);
        m_pending = snapshot;
        wasRunning = m_running;
        m_running = true;
    }
    if (!wasRunning)
        m_queue.async([this] { drain(); });
}

void DeepIndexer::drain()
{
    for (;;) {
        LibrarySnapshot snapshot;
        {
            QMutexLocker locker(&m_lock);
            if (!m_pending) {
                m_running = false;
                return;
            }
            snapshot = std::move(*m_pending);
            m_pending.reset();
        }
        QElapsedTimer timer;
        timer.start();
        const Stats stats = pass(snapshot);
        qCInfo(lcTiming).noquote() << QStringLiteral("deep pass %1: %2 PDFs, %3 images, %4 texts, %5 vectors in %6 s")
                                          .arg(stopping() ? QStringLiteral("stopped") : QStringLiteral("ended"))
                                          .arg(stats.pdfs)
                                          .arg(stats.images)
                                          .arg(stats.texts)
                                          .arg(stats.vectors)
                                          .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1);
        QMutexLocker locker(&m_lock);
        // Nobody hears of a pass cut short by the quit.
        if (stats.total() > 0 && m_onFinished && m_context && !stopping())
            m_context->post([onFinished = m_onFinished, stats] { onFinished(stats); });
    }
}

void DeepIndexer::DuePages::add(const std::optional<QSet<QString>> &written)
{
    if (!written) {
        every = true;
        ids.clear();
    } else if (!every) {
        ids.unite(*written);
    }
}

void DeepIndexer::DuePages::passed(const LibrarySnapshot &snapshot, SearchIndex &index)
{
    const bool wasEvery = std::exchange(every, false);
    if (wasEvery)
        ids = index.pageIDs();
    for (auto it = ids.begin(); it != ids.end();)
        it = snapshot.pagesByID.contains(*it) ? ids.erase(it) : std::next(it);
    if (!wasEvery && !ids.isEmpty())
        ids.intersect(index.pageIDs());
}

void DeepIndexer::resume()
{
    m_withAttachments = m_index.pagesWithAttachments();
    {
        QMutexLocker locker(&m_lock);
        if (m_fixedEmbedder)
            return;
    }
    const QString kept = m_index.storedWordVectorsStamp();
    if (kept.isEmpty())
        return; // none kept: the vector stage learns them
    const QByteArray vocabulary = m_index.meta(kLearnedVocabulary);
    m_learnedVocabulary.emplace();
    for (const QByteArray &word : vocabulary.split('\n'))
        if (!word.isEmpty())
            m_learnedVocabulary->insert(QString::fromUtf8(word));
    m_vectorsModelStamp = QString::fromUtf8(m_index.meta(kVectorsMadeWith));
    QMutexLocker locker(&m_lock);
    m_keptStamp = kept;
}

DeepIndexer::Stats DeepIndexer::pass(const LibrarySnapshot &snapshot)
{
    m_index.flush(); // pages saved just before have their rows
    if (!std::exchange(m_resumed, true))
        resume();
    const bool ocr = ocrEnabled();
    const SearchIndex::WrittenPages written = m_index.writtenPages();
    m_attachmentsDue.add(written.ids);
    m_vectorsDue.add(written.ids);
    m_pagesWrittenSinceVocabulary += written.ids ? written.ids->size() : snapshot.pagesByID.size();
    const TextExtractor::StopRequested stop = [this] { return stopping(); };
    Stats stats;
    for (const QList<SectionInfo> sections = snapshot.allSections(); const SectionInfo &section : sections) {
        for (const PageInfo &page : section.pages) {
            if (stopping())
                return stats;
            // An attachment rewritten in place leaves its page's rows as they were: such pages are always
            // looked at. Any other change to a page's attachments moves its assets folder's stamp, and the
            // index writes the page's rows again.
            if (!m_attachmentsDue.contains(page.id) && !m_withAttachments.contains(page.id))
                continue;
            const QStringList files = SearchIndex::attachmentFiles(page.url);
            QHash<QString, SearchIndex::AttachmentRow> stored;
            for (const auto &row : m_index.attachmentRows(page.id))
                stored.insert(row.path, row);
            if (files.isEmpty())
                m_withAttachments.remove(page.id); // any rows it still has go below
            else
                m_withAttachments.insert(page.id);
            if (files.isEmpty() && stored.isEmpty())
                continue;

            QList<SearchIndex::AttachmentRow> rows;
            bool changed = false;
            QSet<QString> listed;
            for (const QString &file : files) {
                listed.insert(file);
                const std::optional<FileStamp> stamp = FileStamp::of(file);
                const double mtime = stamp ? stamp->mtimeSeconds() : 0;
                const qint64 size = stamp ? stamp->size : 0;
                const TextExtractor::Kind kind = TextExtractor::kind(file);
                const auto old = stored.constFind(file);
                if (old != stored.cend() && std::abs(old->mtime - mtime) < 0.001 && old->size == size &&
                    !(kind == TextExtractor::Kind::image && ocr && old->kind == u"image-skipped")) {
                    rows.append(*old);
                    continue;
                }
                SearchIndex::AttachmentRow row{file, mtime, size, QString(), QString()};
                switch (kind) {
                case TextExtractor::Kind::pdf:
                    row.kind = QStringLiteral("pdf");
                    row.text = TextExtractor::pdfText(file, 200000, stop);
                    ++stats.pdfs;
                    break;
                case TextExtractor::Kind::image:
                    if (ocr) {
                        row.kind = QStringLiteral("image");
                        row.text = TextExtractor::ocrText(file, stop);
                        ++stats.images;
                    } else {
                        row.kind = QStringLiteral("image-skipped");
                    }
                    break;
                case TextExtractor::Kind::text:
                    row.kind = QStringLiteral("text");
                    row.text = TextExtractor::plainText(file);
                    ++stats.texts;
                    break;
                case TextExtractor::Kind::other:
                    row.kind = QStringLiteral("other");
                    break;
                }
                rows.append(row);
                changed = true;
            }
            if (stopping())
                return stats; // a text read may have been cut short: the page stays due
            bool gone = false;
            for (auto it = stored.cbegin(); it != stored.cend() && !gone; ++it)
                gone = !listed.contains(it.key());
            if (gone)
                ++stats.removed;
            if (changed || gone)
                m_index.setAttachments(page.id, rows);
        }
    }
    m_attachmentsDue.passed(snapshot, m_index);
    if (semanticEnabled()) {
        vectorStage(snapshot, stats);
    } else if (!m_vectorsModelStamp.isEmpty()) {
        // The pages written meanwhile go unlooked-at by the vector stage, and the index forgets them below:
        // once it runs again, in this run or a later one, it looks at every page.
        m_vectorsModelStamp.clear();
        m_index.setMeta(kVectorsMadeWith, {});
    }
    if (!stopping())
        m_index.forgetWrittenPages(written.upTo);
    return stats;
}

std::shared_ptr<const Embedder> DeepIndexer::embedder()
{
    QMutexLocker loading(&m_loading);
    QString kept;
    {
        QMutexLocker locker(&m_lock);
        if (m_embedder || m_keptStamp.isEmpty())
            return m_embedder;
        kept = m_keptStamp;
    }
    std::shared_ptr<const Embedder> read = m_index.storedWordVectors();
    QMutexLocker locker(&m_lock);
    // Word vectors learned meanwhile replaced the kept ones; kept ones that no longer read back are learned
    // again once the vocabulary moves.
    if (!m_embedder && m_keptStamp == kept && read && read->stamp() == kept)
        m_embedder = std::move(read);
    m_keptStamp.clear();
    return m_embedder;
}

void DeepIndexer::setEmbedder(std::shared_ptr<const Embedder> embedder)
{
    QMutexLocker locker(&m_lock);
    m_embedder = std::move(embedder);
    m_fixedEmbedder = true;
}

QString DeepIndexer::refreshModel(const LibrarySnapshot &snapshot)
{
    const auto inForce = [this] {
        QMutexLocker locker(&m_lock);
        return m_embedder ? m_embedder->stamp() : m_keptStamp;
    };
    {
        QMutexLocker locker(&m_lock);
        if (m_fixedEmbedder)
            return m_embedder ? m_embedder->stamp() : QString();
    }
    // Learning reads every page, so it waits until the words in use have changed by a tenth, and by more than
    // a few words: in a small vocabulary a few edits' titles are a tenth, and a large library took seconds
    // to read again for them.
    constexpr qsizetype kFewestChangedWords = 50;
    // Reading the vocabulary scans the whole full-text index, a few hundred milliseconds in a large library;
    // so few pages cannot move it by that much, and it is read again once the pages written since the last
    // look make up a hundredth of the library.
    if (m_learnedVocabulary && m_pagesWrittenSinceVocabulary < snapshot.pagesByID.size() / 100)
        return inForce();
    m_pagesWrittenSinceVocabulary = 0;
    QSet<QString> vocabulary;
    for (const SearchIndex::VocabularyEntry &entry : m_index.vocabulary())
        if (entry.pages >= 2)
            vocabulary.insert(entry.term);
    if (m_learnedVocabulary) {
        const qsizetype shared = QSet<QString>(vocabulary).intersect(*m_learnedVocabulary).size();
        const qsizetype all = vocabulary.size() + m_learnedVocabulary->size() - shared;
        const qsizetype changed = all - shared;
        if (changed < kFewestChangedWords || double(changed) <= 0.1 * double(all))
            return inForce();
    }
    // Pointers into the snapshot's own lists: a copy of every page's facts was tens of megabytes held while
    // learning.
    const QList<SectionInfo> sections = snapshot.allSections();
    QList<const PageInfo *> pages;
    pages.reserve(snapshot.pagesByID.size());
    for (const SectionInfo &section : sections)
        for (const PageInfo &page : section.pages)
            pages.append(&page);
    const auto pageText = [&](qsizetype i) {
        return QString(pages[i]->title + u'\n' + m_index.plainText(pages[i]->id).value_or(QString()));
    };
    std::optional<Embedder> model = Embedder::learn(pages.size(), pageText, learnOptions, [this] { return stopping(); });
    if (stopping())
        return QString(); // cut short: what an earlier run learned stays in the index
    m_learnedVocabulary = vocabulary;
    std::shared_ptr<const Embedder> learned;
    if (model)
        learned = std::make_shared<const Embedder>(std::move(*model));
    m_index.storeWordVectors(learned.get());
    m_index.setMeta(kLearnedVocabulary, learned ? QStringList(vocabulary.cbegin(), vocabulary.cend()).join(u'\n').toUtf8()
                                                : QByteArray());
    QMutexLocker locker(&m_lock);
    m_embedder = learned;
    m_keptStamp.clear();
    return learned ? learned->stamp() : QString();
}

void DeepIndexer::vectorStage(const LibrarySnapshot &snapshot, Stats &stats)
{
    const QString stamp = refreshModel(snapshot);
    if (stamp.isEmpty() || stopping())
        return;
    // Newly learned word vectors renew every page's vector.
    if (stamp != m_vectorsModelStamp)
        m_vectorsDue.add(std::nullopt);
    if (!m_vectorsDue.every && m_vectorsDue.ids.isEmpty())
        return; // a start that found nothing changed reads neither the word vectors nor the stored hashes
    const std::shared_ptr<const Embedder> model = embedder();
    if (!model) {
        m_learnedVocabulary.reset(); // the kept ones did not read back: the next pass learns them again
        return;
    }
    const QHash<QString, QString> stored = m_index.vectorHashes();
    QList<SearchIndex::PageVector> made;
    const auto store = [&] {
        m_index.storeVectors(made);
        made.clear();
    };
    for (const QList<SectionInfo> sections = snapshot.allSections(); const SectionInfo &section : sections) {
        for (const PageInfo &page : section.pages) {
            if (stopping()) {
                store();
                return; // the pages not reached stay due in the index
            }
            if (!m_vectorsDue.contains(page.id))
                continue;
            const std::optional<QString> plain = m_index.plainText(page.id);
            if (!plain)
                continue;
            // The model's stamp takes part, so that newly learned word vectors renew every page's vector.
            const QString hash = DeepIndexer::hash(QString(model->stamp() + u'\n' + page.title + u'\n' + *plain));
            if (stored.value(page.id) == hash)
                continue;
            const std::optional<Embedder::Vector> vector = model->vector(page.title, *plain);
            if (!vector)
                continue;
            made.append({page.id, hash, *vector});
            ++stats.vectors;
            if (made.size() == 256)
                store();
        }
    }
    store();
    m_vectorsDue.passed(snapshot, m_index);
    if (m_vectorsModelStamp != model->stamp()) {
        m_vectorsModelStamp = model->stamp();
        m_index.setMeta(kVectorsMadeWith, m_vectorsModelStamp.toUtf8());
    }
}
