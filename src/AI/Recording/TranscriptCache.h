#pragma once

#include "AI/Recording/RecordingController.h"

#include <optional>

// The recorder's transcript and window rows, kept per `transcriptVersion`: the window redraws at every phrase
// in progress, and a long meeting's echo removal then runs only when its lines have changed. The recorder
// raises the version whenever it changes the lines of the manifest it passes in.
// Thread: one thread at a time (the recorder's). Failure: none.
class TranscriptCache {
public:
    // The lines of `manifest` (none without one), computed again only for another version or recording.
    const QVector<SpokenLine> &spokenLines(quint64 version, const RecordingManifest *manifest);
    // The window's rows over those lines, computed again also when the phrases in progress change.
    const QVector<RecordingController::WindowLine> &windowLines(quint64 version, const RecordingManifest *manifest,
                                                                const RecordingController::Partials &partials);

private:
    struct Key {
        quint64 version = 0;
        QString recording;
        bool operator==(const Key &) const = default;
    };
    static Key keyOf(quint64 version, const RecordingManifest *manifest);

    std::optional<Key> m_spokenKey;
    QVector<SpokenLine> m_spoken;
    std::optional<Key> m_windowKey;
    RecordingController::Partials m_windowPartials;
    QVector<RecordingController::WindowLine> m_window;
};
