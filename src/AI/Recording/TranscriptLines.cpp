#include "AI/Recording/RecordingController.h"

#include <algorithm>

QVector<SpokenLine> RecordingController::spokenLines(const RecordingManifest &manifest)
{
    QVector<SpokenLine> out;
    qsizetype count = manifest.live ? manifest.live->size() : 0;
    for (const RecordedChunk &chunk : manifest.chunks)
        count += chunk.lines ? chunk.lines->size() : 0;
    out.reserve(count);
    // A minute the live transcript does not cover but its files told (the live transcriber mostly starts a
    // second or two into the recording, and stops before a fallback's last minute ends) is told by its own
    // lines alone: its live lines would tell the same words a second time.
    QVector<std::pair<double, double>> toldByFiles;
    for (const RecordedChunk &chunk : manifest.chunks)
        if (chunk.lines && !chunk.lines->isEmpty() && !manifest.liveCovers(chunk))
            toldByFiles.append({chunk.offset, chunk.offset + chunk.duration});
    std::sort(toldByFiles.begin(), toldByFiles.end());
    const auto inToldMinute = [&toldByFiles](double at) {
        auto after = std::upper_bound(toldByFiles.cbegin(), toldByFiles.cend(), at,
                                      [](double time, const std::pair<double, double> &span) { return time < span.first; });
        // Minutes follow one another without overlapping: only the last one starting by then can hold it.
        return after != toldByFiles.cbegin() && at < std::prev(after)->second;
    };
    // Past the live window's end (only a recovered recording has lines there) a live line tells what no
    // transcribed audio holds: the moments before a crash that the open chunk's file didn't keep.
    const auto toldByAudio = [&manifest](double at) {
        return std::any_of(manifest.chunks.cbegin(), manifest.chunks.cend(), [at](const RecordedChunk &chunk) {
            return chunk.lines && chunk.offset <= at && at < chunk.offset + chunk.duration;
        });
    };
    if (manifest.live)
        for (const SpokenLine &line : *manifest.live)
            if ((!manifest.liveThrough || line.at < *manifest.liveThrough) ? !inToldMinute(line.at)
                                                                        : !toldByAudio(line.at))
                out.append(line);
    for (const RecordedChunk &chunk : manifest.chunks) {
        if (!chunk.lines)
            continue;
        // Inside the live window a covered chunk's own lines would tell the live lines a second time.
        const bool covered = manifest.liveCovers(chunk);
        for (const SpokenLine &line : *chunk.lines) {
            const bool live = covered && manifest.liveFrom && line.at >= *manifest.liveFrom &&
                              (!manifest.liveThrough || line.at < *manifest.liveThrough);
            if (!live)
                out.append(line);
        }
    }
    return withoutEcho(inOrder(std::move(out)));
}

QVector<RecordingController::WindowLine> RecordingController::windowLines(const QVector<SpokenLine> &spokenLines,
                                                                         const Partials &partials)
{
    QVector<WindowLine> shown;
    const auto them = partials.constFind(SpokenLine::Speaker::them);
    if (them != partials.cend())
        shown.append({*them, true});
    if (const auto you = partials.constFind(SpokenLine::Speaker::you); you != partials.cend()) {
        QVector<SpokenLine> callLines;
        callLines.reserve(spokenLines.size());
        for (const SpokenLine &line : spokenLines)
            if (line.speaker == SpokenLine::Speaker::them)
                callLines.append(line);
        if (them != partials.cend())
            callLines.append(*them);
        if (showsWhileHeard(*you, callLines))
            shown.append({*you, true});
    }
    const auto byTime = [](const WindowLine &a, const WindowLine &b) { return a.line.at < b.line.at; };
    std::stable_sort(shown.begin(), shown.end(), byTime);

    // The finished lines are already in telling order, so the phrases are merged in, a finished line first
    // on a tie.
    QVector<WindowLine> finished;
    finished.reserve(spokenLines.size());
    for (const SpokenLine &line : spokenLines)
        finished.append({line, false});
    QVector<WindowLine> out(finished.size() + shown.size());
    std::merge(finished.begin(), finished.end(), shown.begin(), shown.end(), out.begin(), byTime);
    return out;
}
