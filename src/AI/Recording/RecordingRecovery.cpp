// The recovery of a recording left by a quit or a crash: what of it the folder still holds, how long it went on,
// and the answers to the sheet that offers it.
#include "AI/Recording/RecordingController.h"

#include "AI/AILog.h"
#include "AI/Recording/RecordingFutures.h"

#include <QtConcurrent/QtConcurrentRun>

using namespace RecordingFutures;

namespace {

bool holdsLiveLines(const RecordingManifest &manifest) { return manifest.live && !manifest.live->isEmpty(); }

} // namespace

void RecordingController::checkForLeftovers()
{
    if (m_phase != Phase::idle || m_recoverable)
        return;
    const RecordingStore store = m_store;
    QStringList waiting;
    for (const RecordingManifest &choice : m_audioChoices)
        waiting.append(choice.id);
    struct Offer {
        RecordingManifest manifest;
        std::optional<double> lasted;
    };
    // Chunk files the manifest lacks are adopted whatever it lists: a crash, a power cut or a full disk can come
    // between a chunk's close and the manifest's save. The sweep keeps any folder holding readable audio or saved
    // live lines: they are the only copy of those words.
    QFuture<std::optional<Offer>> offered = QtConcurrent::run(&m_storeQueue, [store, waiting] {
        std::optional<Offer> first;
        for (const RecordingManifest &leftover : store.leftovers()) {
            const RecordingManifest taken = store.adoptingChunkFiles(leftover);
            if (taken.chunks.isEmpty() && !holdsLiveLines(taken)) {
                if (!store.hasReadableChunks(leftover.id))
                    store.remove(leftover.id);
                continue;
            }
            if (first || waiting.contains(taken.id))
                continue;
            first = Offer{taken, std::nullopt};
            // A recording that never stopped went on until its capture last wrote.
            if (!taken.stopped)
                if (const std::optional<QDateTime> last = store.lastWritten(taken.id))
                    first->lasted = double(taken.started.msecsTo(*last)) / 1000.0;
        }
        return first;
    });
    whenEnded(this, offered, [this](const QFuture<std::optional<Offer>> &done) {
        std::exception_ptr error;
        const std::optional<std::optional<Offer>> found = valueOf(done, error);
        if (!found || !*found || m_phase != Phase::idle || m_recoverable == (*found)->manifest)
            return;
        m_recoverable = (*found)->manifest;
        m_recoverableLasted = (*found)->lasted;
        Q_EMIT recoverableChanged();
    });
}

QFuture<void> RecordingController::recover()
{
    if (m_phase != Phase::idle || !m_recoverable)
        return QtFuture::makeReadyFuture();
    RecordingManifest taken = *std::exchange(m_recoverable, std::nullopt);
    m_recoverableLasted.reset();
    Q_EMIT recoverableChanged();
    // Live lines tell the chunks only up to the last chunk saved with them; later chunks are told by their audio,
    // and whatever no readable audio holds (the crash's last moments) by the live lines saved past it.
    if (taken.liveFrom && !taken.liveThrough)
        taken.liveThrough = taken.liveSaved.value_or(*taken.liveFrom);
    keepManifest(taken, false);
    m_pageID = taken.pageID;
    m_started = taken.started;
    Q_EMIT recordingChanged();
    auto recovered = std::make_shared<QPromise<void>>();
    recovered->start();
    whenEnded(this, finish(), [this, recovered](const QFuture<void> &) {
        checkForLeftovers();
        recovered->finish();
    });
    return recovered->future();
}

void RecordingController::discardRecovered()
{
    if (!m_recoverable)
        return;
    const QString id = std::exchange(m_recoverable, std::nullopt)->id;
    m_recoverableLasted.reset();
    Q_EMIT recoverableChanged();
    const RecordingStore store = m_store;
    // The check runs on the same queue after the removal, so it never offers the discarded one again.
    static_cast<void>(QtConcurrent::run(&m_storeQueue, [store, id] { store.remove(id); }));
    checkForLeftovers();
}
