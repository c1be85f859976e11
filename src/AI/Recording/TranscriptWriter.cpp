#include "AI/Recording/TranscriptWriter.h"

#include "AI/AILog.h"
#include "AI/Recording/RecordingController.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"
#include "Platform/OffThread.h"
#include "Storage/LibraryStore.h"
#include "Storage/PageBody.h"

#include <QPromise>

using namespace std::chrono_literals;

namespace {

// The editor hands over its text within this, or the file is looked at without it.
constexpr std::chrono::milliseconds kTranscriptFlush = 2s;
// The editor's wait for a page it is loading: 60 checks 50 ms apart.
constexpr std::chrono::milliseconds kEditorCheckEvery = 50ms;
constexpr int kEditorChecks = 60;
// An open page's editor takes the written body within this, or the answer is given without waiting for it:
// an editor that never answers must not hold the recording's finishing.
constexpr std::chrono::milliseconds kEditorLoad = 3s;

QFuture<bool> answer(bool value) { return QtFuture::makeReadyFuture(value); }

} // namespace

struct TranscriptWriter::EditorWait {
    QString pageID;
    QPromise<bool> promise;
    ScheduledCall next;
    int sleeps = 0;
};

TranscriptWriter::TranscriptWriter(EditorSession &editor, LibrarySession &library, Clock &clock,
                                   SaveManifest saveManifest, QObject *parent)
    : QObject(parent), m_editor(editor), m_library(library), m_clock(clock), m_saveManifest(std::move(saveManifest))
{
}

QFuture<bool> TranscriptWriter::editorShows(const QString &pageID)
{
    auto wait = std::make_shared<EditorWait>();
    wait->pageID = pageID;
    wait->promise.start();
    QFuture<bool> shows = wait->promise.future();
    waitForEditor(wait);
    return shows;
}

void TranscriptWriter::waitForEditor(const std::shared_ptr<EditorWait> &wait)
{
    const auto finish = [&wait](bool shows) {
        wait->promise.addResult(shows);
        wait->promise.finish();
    };
    if (!m_editor.openPage() || m_editor.openPage()->id != wait->pageID)
        return finish(false);
    if (m_editor.editorPageID() == wait->pageID)
        return finish(true);
    if (wait->sleeps == kEditorChecks)
        return finish(false);
    ++wait->sleeps;
    wait->next = m_clock.schedule(kEditorCheckEvery, this, [this, wait] { waitForEditor(wait); });
}

QFuture<bool> TranscriptWriter::appendToNote(const QString &pageID, const QString &markdown)
{
    if (!m_library.snapshot().pagesByID.contains(pageID))
        return answer(false);
    // What the file must come to hold; the editor may end the page's text without the line breaks around it.
    const QString wanted = PageBody::withoutLineBreaksAround(markdown);
    if (wanted.isEmpty())
        return answer(true);
    return editorShows(pageID)
        .then(this,
              [this, pageID, markdown, wanted](bool shows) {
                  if (shows && m_editor.editor())
                      return throughEditor(pageID, markdown, wanted);
                  return throughFile(pageID, markdown, wanted, copiesOnDisk(pageID, wanted).value_or(0));
              })
        .unwrap();
}

QFuture<bool> TranscriptWriter::throughEditor(const QString &pageID, const QString &markdown, const QString &wanted)
{
    return m_editor.flushEditor(kTranscriptFlush)
        .then(this,
              [this, pageID, markdown, wanted] {
                  // Typing not saved yet goes first, so that what the file holds now is the page before the text.
                  m_editor.flushPendingSave();
                  const int before = copiesOnDisk(pageID, wanted).value_or(0);
                  if (m_editor.editorPageID() != pageID)
                      return throughFile(pageID, markdown, wanted, before);
                  // The editor never says whether it took the text: a read-only page drops it, and a save that
                  // fails keeps it only in memory. Only the file, read back, tells.
                  m_editor.editor()->appendMarkdown(u'\n' + markdown);
                  return m_editor.flushEditor(kTranscriptFlush)
                      .then(this,
                            [this, pageID, markdown, wanted, before] {
                                m_editor.flushPendingSave();
                                if (copiesOnDisk(pageID, wanted).value_or(0) > before)
                                    return answer(true);
                                qCWarning(lcAI) << "A recording's text handed to the editor is not in its page's file;"
                                                " it is written to the file.";
                                return throughFile(pageID, markdown, wanted, before);
                            })
                      .unwrap();
              })
        .unwrap();
}

QFuture<bool> TranscriptWriter::throughFile(const QString &pageID, const QString &markdown, const QString &wanted,
                                            int before)
{
    const auto page = m_library.snapshot().pagesByID.constFind(pageID);
    if (page == m_library.snapshot().pagesByID.constEnd()) {
        qCWarning(lcAI) << "A recording's text has no page to go into: the page left the library.";
        return answer(false);
    }
    const QString url = page->url;
    QString body;
    try {
        const PageDocument doc = m_library.store().readPage(url);
        // The editor's save may have reached the file after all: the text goes in once.
        if (doc.body.count(wanted) > before)
            return answer(true);
        body = PageBody::appended(doc.body, markdown);
        m_editor.writeOnBehalf(pageID, body);
    } catch (const VeltError &error) {
        qCWarning(lcAI).noquote() << "A recording's text could not be written into its page:" << error.sentence()
                                  << error.details();
        return answer(false);
    }
    QFuture<void> shown = QtFuture::makeReadyFuture();
    if (m_editor.openPage() && m_editor.openPage()->id == pageID)
        shown = atMost(m_editor.loadEditorContent(body, url, true), kEditorLoad);
    // Read back once the editor holds the new body: typing it handed over on the way is on disk by then.
    return shown.then(this, [this, pageID, wanted, before] {
        return copiesOnDisk(pageID, wanted).value_or(0) > before;
    });
}

std::optional<int> TranscriptWriter::copiesOnDisk(const QString &pageID, const QString &wanted) const
{
    const auto page = m_library.snapshot().pagesByID.constFind(pageID);
    if (page == m_library.snapshot().pagesByID.constEnd())
        return std::nullopt;
    try {
        return int(m_library.store().readPage(page->url).body.count(wanted));
    } catch (const VeltError &error) {
        qCInfo(lcAI).noquote() << "A recording's page could not be read back:" << error.sentence();
        return std::nullopt;
    }
}

QFuture<void> TranscriptWriter::atMost(QFuture<void> future, std::chrono::milliseconds limit)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const auto finish = [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    };
    auto limitReached = std::make_shared<ScheduledCall>(m_clock.schedule(limit, this, finish));
    future.then(this, [finish, limitReached] {
        limitReached->cancel();
        finish();
    });
    return promise->future();
}

QFuture<bool> TranscriptWriter::writeTranscript(const RecordingManifest &manifest, const QString &problem)
{
    const RecordingController::TranscriptSection section = RecordingController::transcriptSection(manifest, problem);
    if (manifest.written == false) {
        // A write was begun and never confirmed: it may have reached the page before the crash.
        const auto page = m_library.snapshot().pagesByID.constFind(manifest.pageID);
        if (page != m_library.snapshot().pagesByID.constEnd()) {
            try {
                if (RecordingController::holdsUnconfirmedSection(manifest, section,
                                                                 m_library.store().readPage(page->url).body))
                    return answer(true);
            } catch (const VeltError &error) {
                qCInfo(lcAI).noquote() << "A meeting's page could not be read to look for its transcript:"
                                       << error.sentence();
            }
        }
    }
    // Saved before the page is touched, so that a crash in between leaves a manifest whose next finishing
    // looks for the section first.
    RecordingManifest unconfirmed = manifest;
    unconfirmed.written = false;
    QFuture<void> saved = m_saveManifest ? m_saveManifest(unconfirmed) : QtFuture::makeReadyFuture();
    return OffThread::then(this, saved, [] {})
        .onFailed(this, [] { qCInfo(lcAI) << "A recording's manifest was not saved before its transcript's write."; })
        .onCanceled(this, [] { qCInfo(lcAI) << "A recording's manifest save was dropped before its transcript's write."; })
        .then(this, [this, pageID = manifest.pageID, text = section.text] { return appendToNote(pageID, text); })
        .unwrap();
}
