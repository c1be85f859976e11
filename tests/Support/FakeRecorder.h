#pragma once

#include "AI/FollowThrough/RecorderFacts.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

// A recorder whose facts a test sets by hand: the phase, the page, the lines heard so far (appended as a call
// goes on) and the transcript's problem; it keeps what is added at the caret and each summary set.
// Thread: main thread only. Failure: none.
class FakeRecorder : public RecorderFacts {
public:

    Phase now = Phase::idle;
    std::optional<QString> page;
    QVector<SpokenLine> lines;
    std::optional<QString> problem;
    QStringList added;                       // "pageID: markdown", in order
    QHash<QString, RecordingResults> results; // the last summary set for each page

    Phase phase() const override { return now; }
    const std::optional<QString> &pageID() const override { return page; }
    QVector<SpokenLine> spokenLines() const override { return lines; }
    const std::optional<QString> &transcriptProblem() const override { return problem; }
    QFuture<void> add(const QString &markdown, const QString &pageID) override
    {
        added << pageID + QStringLiteral(": ") + markdown;
        return QtFuture::makeReadyFuture();
    }
    void setResult(const QString &pageID, const RecordingResults &result) override
    {
        results.insert(pageID, result);
        changed();
    }
    void onChanged(QObject *context, std::function<void()> slot) override
    {
        watchers.append({context, std::move(slot)});
    }

    // Starts recording into `pageID` with nothing heard yet.
    void startRecording(const QString &pageID)
    {
        now = Phase::recording;
        page = pageID;
        lines.clear();
        changed();
    }
    // One more line heard, `at` seconds from the start.
    void hear(SpokenLine::Speaker speaker, const QString &text, double at)
    {
        SpokenLine line;
        line.speaker = speaker;
        line.text = text;
        line.at = at;
        lines << line;
        changed();
    }
    void stopRecording()
    {
        now = Phase::idle;
        page.reset();
        changed();
    }

    // Tells every watcher whose context still lives, as the recorder's signals do.
    void changed()
    {
        const auto now = watchers;
        for (const auto &[context, slot] : now)
            if (context)
                slot();
    }

private:
    QList<std::pair<QPointer<QObject>, std::function<void()>>> watchers;
};
