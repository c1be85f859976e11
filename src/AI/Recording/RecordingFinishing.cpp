// The finishing road of a stopped or recovered recording, and the choice that ends it.
#include "AI/Recording/RecordingController.h"

#include "AI/AILog.h"
#include "AI/Recording/RecordingFutures.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Shell/AppModel.h"
#include "Media/Speech/LiveTranscribing.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

using namespace RecordingFutures;

namespace {

// On the store's queue. A finished recording's folder goes unless it holds readable chunk files its manifest
// lacks: minutes the finishing never saw, of which that folder is the only copy, are left to recovery.
void removeFinished(const RecordingStore &store, const RecordingManifest &given)
{
    const RecordingManifest listed = store.read(given.id).value_or(given);
    if (store.adoptingChunkFiles(listed).chunks.size() > listed.chunks.size()) {
        qCWarning(lcAI) << "A finished recording's folder holds audio its manifest lacks; it stays for recovery:"
                        << given.id;
        return;
    }
    store.remove(given.id);
}

} // namespace

QFuture<void> RecordingController::finishRecording()
{
    // A leftover taken up by recovery arrives here while idle.
    setPhase(Phase::finishing);
    m_liveWatch.cancel();
    setPartials({});
    auto finished = std::make_shared<QPromise<void>>();
    finished->start();

    auto transcribeTheRest = [this, finished] {
        // Whatever the old live transcriber still reports from here on is ignored.
        ++m_liveEpoch;
        whenEnded(this, m_transcribing.value_or(QtFuture::makeReadyFuture()), [this, finished](const QFuture<void> &) {
            if (!m_preparing)
                prepareTranscription();
            // A chunk without its mixed file is processed even when live lines cover it: keeping the audio
            // joins the mixed files.
            if (m_manifest)
                for (const RecordedChunk &chunk : m_manifest->chunks)
                    if (!chunk.mixed || !(chunk.text || m_manifest->liveCovers(chunk)))
                        enqueueTranscription(chunk.index);
            whenEnded(this, m_transcribing.value_or(QtFuture::makeReadyFuture()),
                      [this, finished](const QFuture<void> &) {
                          m_transcribing.reset();
                          m_preparing.reset();
                          if (!m_manifest)
                              return finishChoice(std::nullopt, finished);
                          const RecordingManifest copy = *m_manifest;
                          m_recordedPages.insert(copy.pageID);
                          Q_EMIT recordingChanged();
                          // A leftover whose transcript is in the page already gets neither a second section nor a
                          // second summary.
                          if (copy.written.value_or(false))
                              return finishChoice(copy, finished);
                          finishTranscript(copy, finished);
                      });
        });
    };

    std::shared_ptr<LiveTranscribing> live = std::exchange(m_live, nullptr);
    if (!live) {
        transcribeTheRest();
        return finished->future();
    }
    // Out of `live` first, so that its stop is no failure to fall back from; its last lines, already queued
    // for the main thread, land before the epoch moves on.
    whenEnded(this, live->finish(), [this, live, transcribeTheRest](const QFuture<void> &) {
        QMetaObject::invokeMethod(this, transcribeTheRest, Qt::QueuedConnection);
    });
    return finished->future();
}

void RecordingController::finishTranscript(RecordingManifest copy, std::shared_ptr<QPromise<void>> finished)
{
    const QString forSummary = copy.live ? lines(spokenLines(copy)) : transcript(copy.chunks);
    if (!m_model.library().snapshot().pagesByID.contains(copy.pageID)) {
        if (const std::optional<QString> made = noteInPlaceOf(copy)) {
            copy.pageID = *made;
            saveOnQueue(copy);
        }
    }
    QFuture<bool> writing = m_writing.writeTranscript
                                ? m_writing.writeTranscript(copy, m_transcriptProblem.value_or(QString()))
                                : QtFuture::makeReadyFuture(false);
    whenEnded(this, writing, [this, copy, forSummary, finished](const QFuture<bool> &written) mutable {
        std::exception_ptr error;
        if (valueOf(written, error).value_or(false)) {
            copy.written = true;
            saveOnQueue(copy);
        } else {
            qCWarning(lcAI) << "A recording's transcript is not in its page; its folder stays for recovery:" << copy.id;
        }
        startSummary(copy.pageID, forSummary);
        finishChoice(copy, finished);
    });
}

void RecordingController::startSummary(const QString &pageID, const QString &transcript)
{
    auto task = std::make_shared<QPromise<void>>();
    task->start();
    m_summaryTask = task->future();
    // Its own turn of the main thread; a recorder gone by then summarizes nothing.
    QMetaObject::invokeMethod(
        this,
        [this, task, pageID, transcript] {
            if (!m_summarize) {
                task->finish();
                return;
            }
            whenEnded(this, m_summarize(pageID, transcript), [task](const QFuture<void> &) { task->finish(); });
        },
        Qt::QueuedConnection);
}

void RecordingController::finishChoice(std::optional<RecordingManifest> copy, std::shared_ptr<QPromise<void>> finished)
{
    if (copy) {
        keepManifest(*copy, false);
        const bool waiting = std::any_of(m_audioChoices.cbegin(), m_audioChoices.cend(),
                                         [&](const RecordingManifest &choice) { return choice.id == copy->id; });
        if (!waiting) {
            m_audioChoices.append(*copy);
            Q_EMIT audioChoicesChanged();
        }
    }
    m_lastFinished = std::exchange(m_manifest, std::nullopt);
    setPhase(Phase::idle);
    finished->finish();
}

std::optional<QString> RecordingController::noteInPlaceOf(const RecordingManifest &manifest)
{
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    std::optional<QString> section;
    const std::optional<OpenPage> &open = m_model.editor().openPage();
    if (open && snapshot.pagesByID.contains(open->id)) {
        section = snapshot.pagesByID.value(open->id).sectionID;
    } else if (!snapshot.notebooks.isEmpty()) {
        const QList<SectionInfo> sections = snapshot.notebooks.first().allSections();
        if (!sections.isEmpty())
            section = sections.first().id;
    }
    const QString title = manifest.pageTitle.value_or(QStringLiteral("Meeting")) + QStringLiteral(" (recording)");
    const std::optional<PageInfo> made =
        m_model.operations().createPage(section, title, QString(), std::nullopt, {}, std::nullopt, false);
    if (!made) {
        qCWarning(lcAI) << "No page could be made for a recording whose page is gone:" << manifest.id;
        return std::nullopt;
    }
    return made->id;
}

// The waits for a finished recording's late work.

bool RecordingController::hasLateWork(const QString &id) const
{
    return m_closing.contains(id) || m_lateWork.contains(id);
}

QFuture<void> RecordingController::lateWorkEnded(const QString &id)
{
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    QFuture<void> answer = ended->future();
    const QPointer<RecordingController> self(this);
    auto step = std::make_shared<std::function<void()>>();
    // Each wait holds the step; once nothing is left to wait for, the step goes with the last of them.
    *step = [self, id, ended, weakStep = std::weak_ptr<std::function<void()>>(step)] {
        const std::shared_ptr<std::function<void()>> again = weakStep.lock();
        if (!self || !again) {
            ended->finish();
            return;
        }
        if (self->m_closing.contains(id)) {
            whenEnded(self.data(), self->m_closing.value(id), [self, id, again](const QFuture<void> &) {
                self->m_closing.remove(id);
                (*again)();
            });
            return;
        }
        if (self->m_lateWork.contains(id)) {
            whenEnded(self.data(), self->m_lateWork.value(id), [self, id, again](const QFuture<void> &) {
                // A newer link may have taken the entry's place meanwhile; only an ended chain is let go.
                if (self->m_lateWork.value(id).isFinished())
                    self->m_lateWork.remove(id);
                (*again)();
            });
            return;
        }
        ended->finish();
    };
    (*step)();
    return answer;
}

QFuture<void> RecordingController::lastStretch(const QString &id)
{
    if (!hasLateWork(id))
        return QtFuture::makeReadyFuture();
    return finishes(m_clock, this, lastStretchLimit, lateWorkEnded(id)).then(this, [](bool) {});
}

QFuture<void> RecordingController::done(const RecordingManifest &manifest)
{
    const qsizetype before = m_audioChoices.size();
    m_audioChoices.removeIf([&](const RecordingManifest &choice) { return choice.id == manifest.id; });
    if (m_audioChoices.size() != before)
        Q_EMIT audioChoicesChanged();
    const QString id = manifest.id;
    const RecordingStore store = m_store;
    if (!hasLateWork(id)) {
        if (!manifest.written.value_or(false))
            return QtFuture::makeReadyFuture();
        return QtConcurrent::run(&m_storeQueue, [store, manifest] { removeFinished(store, manifest); });
    }
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    whenEnded(this, lastStretch(id), [this, id, store, manifest, ended](const QFuture<void> &) {
        // Late work that outlasted the stretch still lands chunks in the folder, which may be their only copy:
        // the folder waits for it however long it takes.
        if (hasLateWork(id))
            qCInfo(lcAI) << "A finished recording's late work is still running; its folder waits for it:" << id;
        whenEnded(this, lateWorkEnded(id), [this, id, store, manifest, ended](const QFuture<void> &) {
            if (m_quitting) {
                qCInfo(lcAI) << "Quitting before a recording's late work ended; its folder is left to recovery:" << id;
                ended->finish();
                return;
            }
            QFuture<void> removed = QtConcurrent::run(&m_storeQueue, [store, id, manifest] {
                if (store.read(id).value_or(manifest).written.value_or(false))
                    removeFinished(store, manifest);
            });
            whenEnded(this, removed, [ended](const QFuture<void> &) { ended->finish(); });
        });
    });
    return ended->future();
}
