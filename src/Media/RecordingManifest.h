#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

#include <optional>

// The record of one meeting recording, as its folder's "recording.json" keeps it. Times in seconds are
// recording time: seconds from the start of the capture, the base of chunk offsets, the live transcript's
// bounds and every spoken line.
// Thread: plain values, used on any thread. Failure: none here; reading and writing the file is the store's.

// One line of a transcript: who said it, when, and what.
struct SpokenLine {
    enum class Speaker { you, them }; // the microphone side, the call side
    double at = 0;
    std::optional<double> end;
    Speaker speaker = Speaker::you;
    QString text;

    // "you" and "them", as the manifest spells them; any other word is no speaker.
    static QString speakerWord(Speaker speaker);
    static std::optional<Speaker> speakerFromWord(const QString &word);

    bool operator==(const SpokenLine &) const = default;
};

// One chunk of a recording: both sides' files for about a minute, and what became of them.
struct RecordedChunk {
    qint64 index = 0;
    double offset = 0;
    double duration = 0;
    std::optional<QString> mic;   // file names in the recording's folder, never paths
    std::optional<QString> call;
    std::optional<QString> mixed;
    std::optional<QString> text;
    std::optional<QVector<SpokenLine>> lines;

    bool operator==(const RecordedChunk &) const = default;
};

struct RecordingManifest {
    QString id;      // an upper-case UUID, also the name of the recording's folder
    QString pageID;
    QDateTime started;
    QVector<RecordedChunk> chunks; // in arrival order
    std::optional<QDateTime> stopped;
    std::optional<bool> written;
    std::optional<QVector<SpokenLine>> live;
    std::optional<double> liveFrom;
    std::optional<double> liveThrough;
    std::optional<double> liveSaved;
    std::optional<QString> pageTitle;

    // Whether the live transcript stands in for the chunk's own: the live window holds the chunk, with a
    // second's slack at either edge, and a live line falls inside it.
    bool liveCovers(const RecordedChunk &chunk) const;

    bool operator==(const RecordingManifest &) const = default;
};
