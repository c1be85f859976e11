#include "Index/DeepIndexer.h"

#include "Index/TextExtractor.h"
#include "Platform/FileStamp.h"

#include <QFile>
#include <QHash>
#include <QSet>


#include <cmath>
#include <utility>

DeepIndexer::DeepIndexer(SearchIndex &index) : m_index(index) {}

DeepIndexer::~DeepIndexer()
{
    {
        QMutexLocker locker(&m_lock);
        m_pending.reset(); // a pass under way finishes; nothing new starts
    }
    m_queue.drain();
}

void DeepIndexer::setOnFinished(QObject *context, std::function<void(const Stats &)> onFinished)
{
    QMutexLocker locker(&m_lock);
    m_context.emplace(context);
    m_onFinished = std::move(onFinished);
}

void DeepIndexer::schedule(const LibrarySnapshot &snapshot)
{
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
        const Stats stats = pass(snapshot);
        QMutexLocker locker(&m_lock);
        if (stats.total() > 0 && m_onFinished && m_context)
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

DeepIndexer::Stats DeepIndexer::pass(const LibrarySnapshot &snapshot)
{
    m_index.flush(); // pages saved just before have their rows
    const bool ocr = ocrEnabled();
    const std::optional<QSet<QString>> written = m_index.takeWrittenPages();
    m_attachmentsDue.add(written);
    m_vectorsDue.add(written);
    m_pagesWrittenSinceVocabulary += written ? written->size() : snapshot.pagesByID.size();
    Stats stats;
    for (const QList<SectionInfo> sections = snapshot.allSections(); const SectionInfo &section : sections) {
        for (const PageInfo &page : section.pages) {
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
                    row.text = TextExtractor::pdfText(file, 200000);
                    ++stats.pdfs;
                    break;
                case TextExtractor::Kind::image:
                    if (ocr) {
                        row.kind = QStringLiteral("image");
                        row.text = TextExtractor::ocrText(file);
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
    if (semanticEnabled())
        vectorStage(snapshot, stats);
    return stats;
}

std::shared_ptr<const Embedder> DeepIndexer::embedder() const
{
    QMutexLocker locker(&m_lock);
    return m_embedder;
}

void DeepIndexer::setEmbedder(std::shared_ptr<const Embedder> embedder)
{
    QMutexLocker locker(&m_lock);
    m_embedder = std::move(embedder);
    m_fixedEmbedder = true;
}

std::shared_ptr<const Embedder> DeepIndexer::modelFor(const LibrarySnapshot &snapshot)
{
    {
        QMutexLocker locker(&m_lock);
        if (m_fixedEmbedder)
            return m_embedder;
    }
    // Learning reads every page, so it waits until the words in use have changed by a tenth, and by more than
    // a few words: in a small vocabulary a few edits' titles are a tenth, and a large library took seconds
    // to read again for them.
    constexpr qsizetype kFewestChangedWords = 50;
    // Reading the vocabulary scans the whole full-text index, a few hundred milliseconds in a large library;
    // so few pages cannot move it by that much, and it is read again once the pages written since the last
    // look make up a hundredth of the library.
    if (m_learnedVocabulary && m_pagesWrittenSinceVocabulary < snapshot.pagesByID.size() / 100) {
        QMutexLocker locker(&m_lock);
        return m_embedder;
    }
    m_pagesWrittenSinceVocabulary = 0;
    QSet<QString> vocabulary;
    for (const SearchIndex::VocabularyEntry &entry : m_index.vocabulary())
        if (entry.pages >= 2)
            vocabulary.insert(entry.term);
    if (m_learnedVocabulary) {
        const qsizetype shared = QSet<QString>(vocabulary).intersect(*m_learnedVocabulary).size();
        const qsizetype all = vocabulary.size() + m_learnedVocabulary->size() - shared;
        const qsizetype changed = all - shared;
        if (changed < kFewestChangedWords || double(changed) <= 0.1 * double(all)) {
            QMutexLocker locker(&m_lock);
            return m_embedder;
        }
    }
    m_learnedVocabulary = vocabulary;
    const QList<PageInfo> pages = snapshot.allPages();
    const auto pageText = [&](qsizetype i) {
        return QString(pages[i].title + u'\n' + m_index.plainText(pages[i].id).value_or(QString()));
    };
    std::shared_ptr<const Embedder> learned;
    if (std::optional<Embedder> model = Embedder::learn(pages.size(), pageText, learnOptions))
        learned = std::make_shared<const Embedder>(std::move(*model));
    QMutexLocker locker(&m_lock);
    m_embedder = learned;
    return learned;
}

void DeepIndexer::vectorStage(const LibrarySnapshot &snapshot, Stats &stats)
{
    const std::shared_ptr<const Embedder> model = modelFor(snapshot);
    if (!model)
        return;
    // Newly learned word vectors renew every page's vector.
    if (model->stamp() != m_vectorsModelStamp)
        m_vectorsDue.add(std::nullopt);
    const QHash<QString, QString> stored = m_index.vectorHashes();
    for (const PageInfo &page : snapshot.allPages()) {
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
        m_index.storeVector(page.id, hash, *vector);
        ++stats.vectors;
    }
    m_vectorsDue.passed(snapshot, m_index);
    m_vectorsModelStamp = model->stamp();
}
