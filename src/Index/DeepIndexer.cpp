#include "Index/DeepIndexer.h"

#include "Index/TextExtractor.h"
#include "Platform/FileStamp.h"

#include <QFile>
#include <QHash>
#include <QSet>


#include <cmath>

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
    m_context = context;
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
        if (stats.total() > 0 && m_onFinished && m_context) {
            QMetaObject::invokeMethod(m_context, [onFinished = m_onFinished, stats] { onFinished(stats); },
                                      Qt::QueuedConnection);
        }
    }
}

DeepIndexer::Stats DeepIndexer::pass(const LibrarySnapshot &snapshot)
{
    m_index.flush(); // pages saved just before have their rows
    const bool ocr = ocrEnabled();
    Stats stats;
    for (const QList<SectionInfo> sections = snapshot.allSections(); const SectionInfo &section : sections) {
        for (const PageInfo &page : section.pages) {
            const QStringList files = SearchIndex::attachmentFiles(page.url);
            QHash<QString, SearchIndex::AttachmentRow> stored;
            for (const auto &row : m_index.attachmentRows(page.id))
                stored.insert(row.path, row);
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
    // The page-vector stage (gated by semanticEnabled) joins here once page vectors exist.
    return stats;
}
