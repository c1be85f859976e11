// The chunks of a recording as they arrive: kept in its manifest, mixed, transcribed side by side, and those
// that come after its finishing let go of it added to what the disk holds.
#include "AI/Recording/RecordingController.h"

#include "AI/AILog.h"
#include "AI/Recording/ChunkText.h"
#include "AI/Recording/RecordingFutures.h"
#include "Media/Speech/SpeechTranscribing.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

using namespace RecordingFutures;

namespace {

// The search goes by the chunk's own index, not its place in the list, and gives nullptr when none
// matches. The pointer leads into the manifest passed in, so it holds only until that manifest's
// list changes or the manifest goes away.
RecordedChunk *chunkAt(RecordingManifest &manifest, qint64 index)
{
    for (RecordedChunk &chunk : manifest.chunks)
        if (chunk.index == index)
            return &chunk;
    return nullptr;
}

} // namespace

// The manifest comes by value: callers copy *m_manifest, change the copy and hand it back here.
// That keeps m_chunks in step with the manifest and raises chunksChanged only when the list really
// differs.
void RecordingController::keepManifest(RecordingManifest manifest, bool save)
{
    // Compared before the move, because a moved-from manifest has no dependable chunks left to
    // compare.
    const bool chunksMoved = m_chunks != manifest.chunks;
    m_manifest = std::move(manifest);
    if (chunksMoved) {
        m_chunks = m_manifest->chunks;
        Q_EMIT chunksChanged();
    }
    if (save)
        saveOnQueue(*m_manifest);
}

// Saves run on the store queue, which has one thread, so they reach the disk in the order they
// were asked for and the newest manifest is written last. A caller that must know when its save
// ended, as stopForQuit() does, waits for the returned future.
QFuture<void> RecordingController::saveOnQueue(const RecordingManifest &manifest)
{
    // The job gets its own copies of the store and the manifest, so the worker thread never reads
    // members that the controller's thread may be changing.
    const RecordingStore store = m_store;
    QFuture<void> saved = QtConcurrent::run(&m_storeQueue, [store, manifest] { store.save(manifest); });
    whenEnded(this, saved, [id = manifest.id](const QFuture<void> &done) {
        std::exception_ptr error;
        if (!endedWell(done, error))
            qCWarning(lcAI) << "The recording's manifest wasn't saved; the next change saves it again:" << id
                            << describe(error);
    });
    return saved;
}

// A chunk joins the manifest in memory only while the capture is held and the ids agree. stop()
// lets go of the capture before the finishing steps run, so a chunk that comes during those steps
// takes the late way below, even though m_manifest still names its recording.
void RecordingController::received(const RecordedChunk &chunk, const QString &recordingID)
{
    if (m_capture && m_manifest && m_manifest->id == recordingID) {
        RecordingManifest manifest = *m_manifest;
        manifest.chunks.append(chunk);
        // While the live stretch is open, liveSaved moves to where the newest chunk begins, not to
        // where it ends: a chunk with offset 120 and duration 60 sets 120.
        if (manifest.liveFrom && !manifest.liveThrough)
            manifest.liveSaved = chunk.offset;
        // The manifest must hold the chunk before the transcription is queued, since
        // transcribeChunk() looks it up by index and gives up at once when it isn't there.
        keepManifest(manifest, true);
        enqueueTranscription(chunk.index);
        return;
    }
    // Each recording has its own chain of late work. A second late chunk is queued behind the
    // first of the same recording, while an id without late work starts from a default future,
    // which Qt makes already finished.
    const QFuture<void> before = m_lateWork.value(recordingID);
    m_lateWork.insert(recordingID, after(this, before, [this, chunk, recordingID] {
                          return receivedLate(chunk, recordingID);
                      }));
}

// m_transcribing is the tail of the chain: the new job is queued behind it and then becomes the
// tail itself.
void RecordingController::enqueueTranscription(qint64 index)
{
    m_transcribing = after(this, m_transcribing.value_or(QFuture<void>()), [this, index] { return transcribeChunk(index); });
}

// The future ends with true or false and never with the error, so callers need only ask whether
// there is a new mixed file to note in the manifest. A chunk with one side hands over one file.
QFuture<bool> RecordingController::mixed(const RecordedChunk &chunk, const QString &folder)
{
    const QString name = RecordedChunk::fileName(RecordedChunk::Side::mixed, chunk.index);
    QStringList sides;
    for (const std::optional<QString> &side : {chunk.mic, chunk.call})
        if (side)
            sides.append(QDir(folder).filePath(*side));
    // A QPromise can't be copied, and this one must outlive the call, so the callback shares its
    // ownership.
    auto joined = std::make_shared<QPromise<bool>>();
    joined->start();
    whenEnded(this, m_effects.compose(sides, QDir(folder).filePath(name), false),
              [joined, name](const QFuture<void> &done) {
                  std::exception_ptr error;
                  const bool ok = endedWell(done, error);
                  if (!ok)
                      qCInfo(lcAI) << "A chunk's sides weren't mixed into" << name << describe(error);
                  joined->addResult(ok);
                  joined->finish();
              });
    return joined->future();
}

// Mixes the chunk, waits for the transcriber to be ready, transcribes the sides and stores the
// lines. Every step is asynchronous, so after each wait the recording's id is compared again
// before the manifest is touched. A failed step ends the job quietly and leaves the chunk as it
// was.
QFuture<void> RecordingController::transcribeChunk(qint64 index)
{
    if (!m_manifest || !chunkAt(*m_manifest, index))
        return QtFuture::makeReadyFuture();
    // A copy, because m_manifest can be replaced while the steps below wait. Results are written
    // to the chunk looked up afresh by its index, not to this copy.
    const RecordedChunk chunk = *chunkAt(*m_manifest, index);
    const QString id = m_manifest->id;
    const QString folder = m_store.folder(id);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Each path through the steps has to end here exactly once, or the jobs queued behind this one
    // would go on waiting. The transcript version goes up only when lines were heard.
    auto end = [this, done](bool changed) {
        if (changed)
            setTranscriptVersionUp();
        done->finish();
    };
    // Mixing first: a chunk keeps its mixed file whether or not it is transcribed.
    const QString mixedName = RecordedChunk::fileName(RecordedChunk::Side::mixed, index);
    // Both the note in the manifest and the file on disk are needed; a name whose file is gone
    // gets mixed again. When both are there the ready answer is false, which means nothing new to
    // note, so the manifest isn't saved for nothing.
    const bool hasMixed = chunk.mixed && QFileInfo::exists(QDir(folder).filePath(mixedName));
    QFuture<bool> mixing = hasMixed ? QtFuture::makeReadyFuture(false) : mixed(chunk, folder);
    whenEnded(this, mixing, [this, chunk, id, folder, mixedName, index, end](const QFuture<bool> &mix) {
        std::exception_ptr error;
        if (valueOf(mix, error).value_or(false) && m_manifest && m_manifest->id == id) {
            RecordingManifest manifest = *m_manifest;
            if (RecordedChunk *kept = chunkAt(manifest, index)) {
                kept->mixed = mixedName;
                keepManifest(manifest, true);
            }
        }
        // Coverage is asked of the manifest as it stands now, not as it was before the mix,
        // because the live transcript may have gained lines or stopped meanwhile.
        if (chunk.text || !m_manifest || m_manifest->id != id || m_manifest->liveCovers(chunk) || !m_preparing) {
            end(false);
            return;
        }
        whenEnded(this, *m_preparing, [this, chunk, id, folder, index, end](const QFuture<bool> &prepared) {
            std::exception_ptr failure;
            if (!valueOf(prepared, failure).value_or(false)) {
                end(false);
                return;
            }
            whenEnded(this, spoken(chunk, folder),
                      [this, id, index, end](const QFuture<std::optional<QVector<SpokenLine>>> &heard) {
                          std::exception_ptr none;
                          const std::optional<QVector<SpokenLine>> lines = valueOf(heard, none).value_or(std::nullopt);
                          // The text stays unset when no side could be transcribed, so the chunk
                          // can still be queued again later.
                          if (!lines) {
                              end(false);
                              return;
                          }
                          const QVector<SpokenLine> cleaned = withoutEcho(*lines);
                          if (m_manifest && m_manifest->id == id) {
                              RecordingManifest manifest = *m_manifest;
                              if (RecordedChunk *kept = chunkAt(manifest, index)) {
                                  // Lines and text are set even when nothing was said. An empty
                                  // text still marks the chunk as transcribed, and it isn't taken
                                  // again.
                                  kept->lines = cleaned;
                                  kept->text = chunkText(cleaned);
                                  keepManifest(manifest, true);
                              }
                          }
                          end(true);
                      });
        });
    });
    return done->future();
}

// Both sides of a chunk, each transcribed on its own: a side whose file fails is logged and left out, and the
// other side's lines are kept. None only when every side that has a file failed.
QFuture<std::optional<QVector<SpokenLine>>> RecordingController::spoken(const RecordedChunk &chunk,
                                                                     const QString &folder)
{
    // Shared by the callbacks of both sides. They run in the controller's context, one after the
    // other, so the counts need no lock.
    struct Sides {
        QPromise<std::optional<QVector<SpokenLine>>> result;
        QVector<SpokenLine> lines;
        int waiting = 0;
        int failed = 0;
    };
    auto sides = std::make_shared<Sides>();
    sides->result.start();
    QFuture<std::optional<QVector<SpokenLine>>> answer = sides->result.future();
    const std::pair<std::optional<QString>, SpokenLine::Speaker> named[] = {{chunk.mic, SpokenLine::Speaker::you},
                                                                             {chunk.call, SpokenLine::Speaker::them}};
    QVector<std::pair<QString, SpokenLine::Speaker>> files;
    for (const auto &[file, speaker] : named)
        if (file)
            files.append({QDir(folder).filePath(*file), speaker});
    // A chunk without files answers with an empty list, not with none, and counts as transcribed.
    // It must be answered here, as no callback would ever come to finish the promise.
    if (files.isEmpty()) {
        sides->result.addResult(QVector<SpokenLine>());
        sides->result.finish();
        return answer;
    }
    // The full count stands before the first side is asked, so a side that ends early can't take
    // it to zero while the other is still to be started.
    sides->waiting = int(files.size());
    // Mic lines come before call lines at equal times, whichever side finished first.
    auto bySide = std::make_shared<QVector<QVector<SpokenLine>>>(files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const auto [path, speaker] = files.at(i);
        whenEnded(this, m_effects.transcriber->segments(path),
                  [sides, bySide, i, speaker, path, chunk](const QFuture<QVector<SpeechSegment>> &done) {
                      std::exception_ptr error;
                      const std::optional<QVector<SpeechSegment>> segments = valueOf(done, error);
                      if (!segments) {
                          ++sides->failed;
                          qCInfo(lcAI) << "A side of a chunk wasn't transcribed; the other side's lines are kept:"
                                       << path << describe(error);
                      } else {
                          // Segment times count from the start of the file, line times from the
                          // start of the recording: a segment at 2.5 in a chunk with offset 60 and
                          // duration 60 gives 62.5. The second value is the end of the chunk, here
                          // 120, the same for all its lines.
                          for (const SpeechSegment &segment : *segments)
                              if (hasWords(segment.text))
                                  (*bySide)[i].append(SpokenLine{chunk.offset + segment.start,
                                                                chunk.offset + chunk.duration, speaker, segment.text});
                      }
                      // Only the side that ends last goes on to the answer. With two files the
                      // first takes the count from 2 to 1 and returns.
                      if (--sides->waiting > 0)
                          return;
                      // One failure out of two files still gives the other side's lines; one out
                      // of one, or two out of two, gives none.
                      if (sides->failed == bySide->size()) {
                          sides->result.addResult(std::nullopt);
                      } else {
                          QVector<SpokenLine> all;
                          for (const QVector<SpokenLine> &side : *bySide)
                              all += side;
                          sides->result.addResult(inOrder(all));
                      }
                      sides->result.finish();
                  });
    }
    return answer;
}

// A late chunk: after its recording's finishing steps let go of the manifest, it is mixed, transcribed unless the
// live lines cover it, and added to the manifest the disk holds then; in arrival order per recording.
struct RecordingController::LateChunk {
    RecordedChunk chunk;
    QString id;
    QString folder;
    // Finished on every path, dropped chunks included, because the next late chunk of the same
    // recording waits for it.
    QPromise<void> done;
    ScheduledCall poll;
};

// The steps run as wait, read, work, commit, but stand here in the opposite order, since each
// closure captures the one that follows it.
QFuture<void> RecordingController::receivedLate(RecordedChunk chunk, QString recordingID)
{
    auto late = std::make_shared<LateChunk>();
    late->chunk = std::move(chunk);
    late->id = std::move(recordingID);
    late->folder = m_store.folder(late->id);
    late->done.start();
    QFuture<void> answer = late->done.future();
    const RecordingStore store = m_store;

    auto commit = [this, late, store] {
        // The manifest is read again instead of reusing the one from the first read, which may be
        // out of date after the transcription. Reading, appending and saving are one job on the
        // single-threaded queue, so no other save can come in between and be lost.
        QFuture<std::optional<RecordingManifest>> again =
            QtConcurrent::run(&m_storeQueue, [store, late] {
                std::optional<RecordingManifest> manifest = store.read(late->id);
                if (manifest) {
                    manifest->chunks.append(late->chunk);
                    store.save(*manifest);
                }
                return manifest;
            });
        whenEnded(this, again, [this, late](const QFuture<std::optional<RecordingManifest>> &read) {
            std::exception_ptr error;
            const std::optional<RecordingManifest> saved = valueOf(read, error).value_or(std::nullopt);
            if (!saved) {
                qCInfo(lcAI) << "A late chunk's recording is gone or unreadable; the chunk is dropped:" << late->id
                             << describe(error);
                late->done.finish();
                return;
            }
            // The copies in memory are brought up to what was saved, or the audio choices and the
            // last transcript would go on without this chunk. The loop is left right after the
            // signal, so a slot that changes the list does no harm to it.
            for (RecordingManifest &choice : m_audioChoices)
                if (choice.id == saved->id) {
                    choice = *saved;
                    Q_EMIT audioChoicesChanged();
                    break;
                }
            if (m_lastFinished && m_lastFinished->id == saved->id)
                m_lastFinished = saved;
            setTranscriptVersionUp();
            const QVector<SpokenLine> lines = late->chunk.lines.value_or(QVector<SpokenLine>());
            // Lines go to the note only when the recording is marked as written and the chunk has
            // some. The promise then waits for the append, which keeps the next late chunk's lines
            // behind these.
            if (saved->written.value_or(false) && !lines.isEmpty() && m_writing.appendToNote) {
                whenEnded(this, m_writing.appendToNote(saved->pageID, lateText(lines)),
                          [late](const QFuture<bool> &) { late->done.finish(); });
                return;
            }
            late->done.finish();
        });
    };

    // No failure in here loses the chunk: without a mix, without a ready transcriber or without
    // lines it is still committed, only with those fields left as they came.
    auto work = [this, late, store, commit](const RecordingManifest &onDisk) {
        whenEnded(this, mixed(late->chunk, late->folder), [this, late, onDisk, commit](const QFuture<bool> &mix) {
            std::exception_ptr error;
            if (valueOf(mix, error).value_or(false))
                late->chunk.mixed = RecordedChunk::fileName(RecordedChunk::Side::mixed, late->chunk.index);
            if (onDisk.liveCovers(late->chunk)) {
                commit();
                return;
            }
            // The transcriber is asked anew, because m_preparing belongs to the recording begun
            // last, which may be a different one.
            whenEnded(this, m_effects.transcriber->prepare(), [this, late, commit](const QFuture<void> &prepared) {
                std::exception_ptr failure;
                if (!endedWell(prepared, failure)) {
                    commit();
                    return;
                }
                whenEnded(this, spoken(late->chunk, late->folder),
                          [late, commit](const QFuture<std::optional<QVector<SpokenLine>>> &heard) {
                              std::exception_ptr none;
                              if (const std::optional<QVector<SpokenLine>> lines =
                                      valueOf(heard, none).value_or(std::nullopt)) {
                                  const QVector<SpokenLine> cleaned = withoutEcho(*lines);
                                  late->chunk.lines = cleaned;
                                  late->chunk.text = chunkText(cleaned);
                              }
                              commit();
                          });
            });
        });
    };

    // Read before any work is done, so that a recording already removed costs neither a mix nor a
    // transcription.
    auto read = [this, late, store, work] {
        whenEnded(this, QtConcurrent::run(&m_storeQueue, [store, late] { return store.read(late->id); }),
                  [late, work](const QFuture<std::optional<RecordingManifest>> &found) {
                      std::exception_ptr error;
                      const std::optional<RecordingManifest> onDisk = valueOf(found, error).value_or(std::nullopt);
                      if (!onDisk) {
                          qCInfo(lcAI) << "A late chunk's recording is gone or unreadable; the chunk is dropped:"
                                       << late->id;
                          late->done.finish();
                          return;
                      }
                      work(*onDisk);
                  });
    };

    // The finishing steps write the manifest while they hold it; the late chunk lands after their writes.
    auto wait = std::make_shared<std::function<void()>>();
    *wait = [this, late, read, weakWait = std::weak_ptr<std::function<void()>>(wait)] {
        if (m_manifest && m_manifest->id == late->id) {
            // The scheduled check holds the closure weakly. A strong pointer would close a circle,
            // from the closure to the late chunk to its poll and back, and none of them would be
            // freed.
            late->poll = m_clock.schedule(lateWorkPoll, this, [weakWait] {
                if (auto again = weakWait.lock())
                    (*again)();
            });
            return;
        }
        read();
    };
    // The polling closure lives as long as the late chunk does.
    whenEnded(this, answer, [wait](const QFuture<void> &) {});
    (*wait)();
    return answer;
}
