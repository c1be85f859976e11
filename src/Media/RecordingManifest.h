#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <optional>

// The record of one meeting recording, as its folder's "recording.json" keeps it. Times in seconds are
// recording time: seconds from the start of the capture, the base of chunk offsets, the live transcript's
// bounds and every spoken line.
// Thread: plain values, used on any thread. Failure: only `RecordingManifest::fromJson` throws
// (`JsonFields::Error`, naming the key that failed); writing and listing the files is the store's.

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
    // The side a chunk file holds, named by its first word.
    enum class Side { mic, call, mixed };
    // "mic-10.m4a": the side's word, a hyphen, the index without leading zeros. The only names a chunk's
    // fields may hold; any other reads as absent, so that no manifest can point the recorder outside its folder.
    static QString fileName(Side side, qint64 index);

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

    // Whether the live transcript stands in for the chunk's own: the chunk lies inside the live window (with a
    // second's slack at both edges) and some live line begins within it.
    bool liveCovers(const RecordedChunk &chunk) const;

    // Compact JSON: only present optional fields, dates as "2025-03-04T09:15:00Z" in UTC (fractions dropped).
    QByteArray toJson() const;
    // The whole manifest or nothing: a missing required key, a value of the wrong type, a speaker other than
    // "you" or "them", a date in any other form, or an `id` that isn't an upper-case UUID throws. A null
    // optional key reads as absent; unknown keys are ignored.
    static RecordingManifest fromJson(const QByteArray &json);
    // "0F8FAD5B-D9CB-469F-A165-70867728950E": the form `create` gives and the only one a folder may be named.
    static bool isRecordingID(const QString &id);

    bool operator==(const RecordingManifest &) const = default;
};
