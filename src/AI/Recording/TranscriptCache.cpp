/*
 * Two cached layers: window rows are built from the cached spoken lines, so a change in the
 * partials alone rebuilds the rows and reuses the lines.
 */
#include "AI/Recording/TranscriptCache.h"

TranscriptCache::Key TranscriptCache::keyOf(quint64 version, const RecordingManifest *manifest)
{
    return {version, manifest ? manifest->id : QString()};
}

const QVector<SpokenLine> &TranscriptCache::spokenLines(quint64 version, const RecordingManifest *manifest)
{
    const Key key = keyOf(version, manifest);
    // An unset key differs from every real one, so the first call computes even at version 0
    // without a manifest.
    if (m_spokenKey != key) {
        m_spoken = manifest ? RecordingController::spokenLines(*manifest) : QVector<SpokenLine>();
        m_spokenKey = key;
    }
    return m_spoken;
}

const QVector<RecordingController::WindowLine> &TranscriptCache::windowLines(quint64 version,
                                                                            const RecordingManifest *manifest,
                                                                            const RecordingController::Partials &partials)
{
    const Key key = keyOf(version, manifest);
    if (m_windowKey != key || m_windowPartials != partials) {
        m_window = RecordingController::windowLines(spokenLines(version, manifest), partials);
        m_windowKey = key;
        m_windowPartials = partials;
    }
    // The reference is to the member, so a later recomputation changes what its holder sees.
    return m_window;
}
