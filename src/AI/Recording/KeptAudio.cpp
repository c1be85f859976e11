// Keeping a finished recording's audio: its mixed chunks joined into one file where the user chose, linked from
// the page, and the recording's choice ended.
#include "AI/Recording/RecordingController.h"

#include "AI/AILog.h"
#include "AI/Recording/RecordingFutures.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/AppServices.h"
#include "App/Core/Messages.h"
#include "App/Shell/AppModel.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/FileOps.h"
#include "Storage/LibraryStore.h"
#include "Storage/Naming.h"
#include "Storage/SafeWrite.h"

#include <QDir>
#include <QException>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace RecordingFutures;

namespace {

const QString kKeepName = QStringLiteral("keep.m4a");

// What the user reads of a failure: a recorder's or a write's own sentence, without the details.
QString sentenceOf(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const VeltError &failure) {
        return failure.sentence();
    } catch (const QUnhandledException &failure) {
        // What the store queue threw, wrapped by QtConcurrent on its way back.
        if (failure.exception())
            return sentenceOf(failure.exception());
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    }
    return QStringLiteral("The audio wasn't saved.");
}

// A file's or folder's content flushed to the disk through the file calls in force, which tests can make fail.
int syncedThroughCalls(const QString &path, int flags)
{
    FileOps::Calls &calls = FileOps::calls();
    const int fd = calls.open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    const int result = calls.fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

std::optional<QString> realFolderOf(const QString &file) { return FileOps::realPath(QFileInfo(file).absolutePath()); }

// The joined file goes to the chosen place whole and synced before the caller may delete the recording, whose
// folder is otherwise its only copy. Within one disk it is renamed; onto another it is copied beside the target
// and renamed over it, so the target never holds half a file, and only then is the source let go.
// Thread: off the main thread (it syncs). Failure: throws `SafeWrite::Failure`; the source stays then.
void placeKeptAudio(const QString &joined, const QString &chosen)
{
    using Kind = SafeWrite::Failure::Kind;
    if (FileOps::calls().rename(QFile::encodeName(joined).constData(), QFile::encodeName(chosen).constData()) == 0) {
        const QString folder = QFileInfo(chosen).absolutePath();
        if (const int error = syncedThroughCalls(chosen, O_RDONLY))
            throw SafeWrite::Failure(Kind::write, chosen, error, "fsync");
        if (const int error = syncedThroughCalls(folder, O_RDONLY | O_DIRECTORY))
            throw SafeWrite::Failure(Kind::rename, chosen, error, "fsync (folder)");
        return;
    }
    const int error = errno;
    if (error != EXDEV)
        throw SafeWrite::Failure(Kind::rename, chosen, error, "rename");
    QFile source(joined);
    if (!source.open(QIODevice::ReadOnly))
        throw SafeWrite::Failure(Kind::open, joined, EIO, "open");
    SafeWrite::write(source.readAll(), chosen);
    source.close();
    if (!QFile::remove(joined))
        qCInfo(lcAI) << "The joined audio was copied to its place but stays in the recording's folder:" << joined;
}

} // namespace

QString RecordingController::couldNotSaveAudioSentence(const QString &reason)
{
    return QStringLiteral("Couldn't save the audio: ") + reason;
}

QString RecordingController::suggestedName(const RecordingManifest &manifest) const
{
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    const QString title = snapshot.pagesByID.contains(manifest.pageID) ? snapshot.pagesByID.value(manifest.pageID).title
                                                                        : QStringLiteral("Recording");
    const QString when = manifest.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm"));
    return Naming::fileName(title + QStringLiteral(" recording ") + when) + QStringLiteral(".m4a");
}

std::optional<QString> RecordingController::suggestedFolder(const RecordingManifest &manifest) const
{
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    if (!snapshot.pagesByID.contains(manifest.pageID))
        return std::nullopt;
    const QFileInfo page(snapshot.pagesByID.value(manifest.pageID).url);
    return page.path() + u'/' + page.completeBaseName() + QStringLiteral(".assets");
}

QFuture<std::optional<QString>> RecordingController::keepAudio(const RecordingManifest &given)
{
    const std::optional<QString> attachments = suggestedFolder(given);
    const QString start = attachments.value_or(QDir::homePath());
    const bool existed = QFileInfo(start).isDir();
    if (const int error = FileOps::makePath(start))
        qCInfo(lcAI) << "The save panel's start folder couldn't be made:" << start << FileOps::errorText(error);
    auto kept = std::make_shared<QPromise<std::optional<QString>>>();
    kept->start();
    const auto answer = [kept](const std::optional<QString> &saved) {
        kept->addResult(saved);
        kept->finish();
    };
    const auto fail = [this, answer](const std::exception_ptr &error) {
        const QString reason = sentenceOf(error);
        qCWarning(lcAI) << "A recording's audio wasn't kept:" << describe(error);
        status(couldNotSaveAudioSentence(reason));
        answer(std::nullopt);
    };
    QFuture<std::optional<QString>> choosing = m_effects.chooseDestination
                                                   ? m_effects.chooseDestination(start, suggestedName(given))
                                                   : QtFuture::makeReadyFuture(std::optional<QString>());
    whenEnded(this, choosing, [=, this](const QFuture<std::optional<QString>> &chose) {
        std::exception_ptr none;
        const std::optional<QString> chosen = valueOf(chose, none).value_or(std::nullopt);
        // A start folder made only for the panel goes again unless something went into it.
        if (!existed && QDir(start).isEmpty() && (!chosen || realFolderOf(*chosen) != FileOps::realPath(start)))
            QDir().rmdir(start);
        if (!chosen)
            return answer(std::nullopt);
        const QString id = given.id;
        const QString folder = m_store.folder(id);
        const RecordingStore store = m_store;
        whenEnded(this, lastStretch(id), [=, this](const QFuture<void> &) {
            // Chunks that came after finishing are only in the file.
            QFuture<std::optional<RecordingManifest>> reading =
                QtConcurrent::run(&m_storeQueue, [store, id] { return store.read(id); });
            whenEnded(this, reading, [=, this](const QFuture<std::optional<RecordingManifest>> &read) {
                std::exception_ptr unread;
                const RecordingManifest latest = valueOf(read, unread).value_or(std::nullopt).value_or(given);
                QStringList files;
                for (const RecordedChunk &chunk : latest.chunks)
                    if (chunk.mixed)
                        files.append(QDir(folder).filePath(*chunk.mixed));
                const QString joined = QDir(folder).filePath(kKeepName);
                whenEnded(this, m_effects.compose(files, joined, true), [=, this](const QFuture<void> &composed) {
                    std::exception_ptr error;
                    if (!endedWell(composed, error))
                        return fail(error);
                    QFuture<void> placed =
                        QtConcurrent::run(&m_storeQueue, [joined, to = *chosen] { placeKeptAudio(joined, to); });
                    whenEnded(this, placed, [=, this](const QFuture<void> &moved) {
                        std::exception_ptr failure;
                        if (!endedWell(moved, failure))
                            return fail(failure);
                        // The watcher's echo of the new file in the library is no outside change.
                        const std::optional<QString> root = FileOps::realPath(m_model.library().snapshot().root);
                        const std::optional<QString> place = realFolderOf(*chosen);
                        if (root && place && FileOps::isWithin(*place, *root)) {
                            m_model.library().recordOwnWrite(FileOps::standardized(QFileInfo(*chosen).absolutePath()));
                            m_model.library().recordOwnWrite(FileOps::standardized(*chosen));
                        }
                        const auto end = [this, given, answer, chosen] {
                            done(given);
                            answer(chosen);
                        };
                        if (!m_model.library().snapshot().pagesByID.contains(given.pageID))
                            return end();
                        whenEnded(this, linkKeptAudio(given, *chosen, attachments.value_or(QString())),
                                  [end](const QFuture<void> &) { end(); });
                    });
                });
            });
        });
    });
    return kept->future();
}

QFuture<void> RecordingController::linkKeptAudio(const RecordingManifest &manifest, const QString &chosen,
                                                 const QString &attachments)
{
    const QString name = QFileInfo(chosen).fileName();
    const bool beside = !attachments.isEmpty() && realFolderOf(chosen) &&
                        realFolderOf(chosen) == FileOps::realPath(attachments);
    const QString target = beside ? AssetLinks::relativePath(QFileInfo(attachments).fileName(), name)
                                  : QStringLiteral("file://") + AssetLinks::encode(QFileInfo(chosen).absoluteFilePath());
    if (!m_writing.editorShows || !m_writing.appendToNote)
        return QtFuture::makeReadyFuture();
    auto linked = std::make_shared<QPromise<void>>();
    linked->start();
    const QString pageID = manifest.pageID;
    whenEnded(this, m_writing.editorShows(pageID), [=, this](const QFuture<bool> &shows) {
        std::exception_ptr error;
        EditorBridge *editor = m_model.editor().editor();
        if (!valueOf(shows, error).value_or(false) || !editor) {
            whenEnded(this,
                      m_writing.appendToNote(pageID, QStringLiteral("Audio: [%1](%2)\n").arg(name, target)),
                      [linked](const QFuture<bool> &) { linked->finish(); });
            return;
        }
        editor->appendLink(QStringLiteral("Audio: "), name, target);
        // The link is saved at once, not after the editor's pause: the recording's folder may go next.
        whenEnded(this, m_model.editor().flushEditor(editorFlushLimit), [this, linked](const QFuture<void> &) {
            m_model.editor().flushPendingSave();
            linked->finish();
        });
    });
    return linked->future();
}
