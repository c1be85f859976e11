#pragma once

#include "Media/RecordingManifest.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class EditorSession;
class LibrarySession;

// How the recorder puts text into a meeting's page: the transcript section, late lines, the audio link. The
// page file is the recording's only other copy of that text, so an answer of true means the file, read back,
// holds it: text handed to the editor counts only once its save has reached the file, and otherwise the text
// is written through the file (at most once), the open editor then taking the new body.
// Thread: main thread only; answers land on it. Failure: nothing throws; a page that can't be read or
// written answers false, with one line in the AI log.
class TranscriptWriter : public QObject {
    Q_OBJECT
public:
    // Saves the manifest in the recording's folder; the future finishes once that was tried. A failed save
    // is no reason to keep the text out of the page.
    using SaveManifest = std::function<QFuture<void>(const RecordingManifest &manifest)>;

    TranscriptWriter(EditorSession &editor, LibrarySession &library, Clock &clock, SaveManifest saveManifest,
                     QObject *parent = nullptr);

    // Whether the editor shows the page, waiting while it is the open page and the editor has yet to load
    // it: checked every 50 ms, at most 60 times.
    QFuture<bool> editorShows(const QString &pageID);
    // Appends `markdown` at the end of the page; true once the page file holds it. False when the page is
    // not in the library or neither the editor nor the file took it.
    QFuture<bool> appendToNote(const QString &pageID, const QString &markdown);
    // Appends the recording's "## Transcript" section unless an earlier write, never confirmed, left it in
    // the page already; true once the page holds it. `problem` is the transcriber's problem sentence told in
    // a section without lines (empty when there is none).
    QFuture<bool> writeTranscript(const RecordingManifest &manifest, const QString &problem);

private:
    // The editor path: the text handed to the editor, its change flushed and saved, the file read back.
    QFuture<bool> throughEditor(const QString &pageID, const QString &markdown, const QString &wanted);
    // The file path: the text appended to the page file unless it holds more copies of `wanted` than
    // `before`; an open page's editor then loads the written body.
    QFuture<bool> throughFile(const QString &pageID, const QString &markdown, const QString &wanted, int before);
    // How many times the page file holds `wanted`; none when the page is gone or can't be read.
    std::optional<int> copiesOnDisk(const QString &pageID, const QString &wanted) const;
    // Finishes with `future` or once `limit` has passed on the clock, whichever comes first.
    QFuture<void> atMost(QFuture<void> future, std::chrono::milliseconds limit);
    struct EditorWait;
    void waitForEditor(const std::shared_ptr<EditorWait> &wait);

    EditorSession &m_editor;
    LibrarySession &m_library;
    Clock &m_clock;
    SaveManifest m_saveManifest;
};
