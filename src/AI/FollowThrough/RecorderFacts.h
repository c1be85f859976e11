#pragma once

#include "AI/Meetings/MeetingRecorder.h"
#include "AI/Recording/RecordingResults.h"
#include "Media/RecordingManifest.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

// What the work after and during a call reads of the recorder and hands back to it: where it stands, the page
// it records into, what was said so far, why there is no transcript, a line put at the editor's caret and the
// summary of a finished recording. The recording controller is the one the application has; tests give
// `FakeRecorder`. Thread: main thread only. Failure: none thrown; `add` does nothing when the editor doesn't
// show the page.
class RecorderFacts {
public:
    using Phase = MeetingRecorder::Phase;

    virtual ~RecorderFacts() = default;

    virtual Phase phase() const = 0;
    // The page being recorded into, while a recording runs.
    virtual const std::optional<QString> &pageID() const = 0;
    // The lines of the recording running now, else of the last finished one; empty when there is neither.
    virtual QVector<SpokenLine> spokenLines() const = 0;
    virtual const std::optional<QString> &transcriptProblem() const = 0;
    // Inserts Markdown after the caret's line when the editor shows the page.
    virtual QFuture<void> add(const QString &markdown, const QString &pageID) = 0;
    // The summary of the page's last recording, as the results view shows it.
    virtual void setResult(const QString &pageID, const RecordingResults &results) = 0;
    // Calls `slot` in `context` whenever any of the facts above changed, for as long as `context` lives.
    virtual void onChanged(QObject *context, std::function<void()> slot) = 0;
};
