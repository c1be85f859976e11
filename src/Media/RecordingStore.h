#pragma once

#include "Media/RecordingManifest.h"
#include "Platform/Error.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <optional>

// The recordings' folders under one root (the support folder's "Recordings"): one private folder per
// recording, named by its id, holding "recording.json" and the chunk files. It holds nothing but the root;
// every call goes to the disk. A manifest is outside input: one that doesn't read whole, or whose id isn't
// its folder's name, is left alone and never makes the store touch anything outside that folder.
// Thread: synchronous and slow (syncs, audio probes); call it off the GUI thread, one call at a time per
// recording. Failure: `create` and `save` throw (`FileError` for a folder, `RecordingStore::SaveFailure` for the
// manifest); every other call answers and logs what it let pass in "velt.media".
class RecordingStore {
public:
    // The manifest didn't reach the disk; the file that was there, if any, is untouched.
    class SaveFailure : public VeltError {
    public:
        SaveFailure(QString path, int errorNumber, const char *call);
        int errorNumber() const { return m_errorNumber; }

    private:
        int m_errorNumber;
    };

    explicit RecordingStore(QString root);
    const QString &root() const { return m_root; }
    // The folder of a recording whose id passed `RecordingManifest::isRecordingID`.
    QString folder(const QString &id) const;

    // A new recording: a new id, its folder (and the root) made owner-only, and its manifest saved.
    RecordingManifest create(const QString &pageID, const QDateTime &started) const;
    // Replaces "recording.json" whole and synced: a temporary file beside it, synced, renamed over it, and the
    // folder synced. A folder deleted meanwhile is made again, owner-only.
    void save(const RecordingManifest &manifest) const;

    // Every recording whose manifest reads whole and names its own folder, oldest start first (equal starts in
    // listing order). Anything else in the root is skipped and left where it is.
    QVector<RecordingManifest> leftovers() const;
    // One recording's manifest as the disk holds it now, read as `leftovers` reads it.
    std::optional<RecordingManifest> read(const QString &id) const;

    // Deletes the recording's folder and everything in it. Links inside (or the folder itself, if it is one) are
    // unlinked, never followed; an id that isn't a recording's does nothing.
    void remove(const QString &id) const;

    // Whether the folder holds a chunk file that opens as audio of some length, whatever the manifest says: a
    // minute whose file was closed just before a crash, a power cut or a full disk kept its manifest from
    // naming it. Such a folder holds the only copy of those words and must not be swept.
    bool hasReadableChunks(const QString &id) const;
    // The manifest with a chunk added for each index whose "mic-N" or "call-N" file is readable audio but which
    // the manifest lacks: its sides as found, its duration the longer file's, its offset where the chunk before
    // it ended. Chunks the manifest has are kept as they are.
    RecordingManifest adoptingChunkFiles(RecordingManifest manifest) const;
    // When the capture last wrote a chunk file ("mic-N" or "call-N"; the open one grows until a crash): how long a
    // recording that never stopped went on. None when the folder holds no such file.
    std::optional<QDateTime> lastWritten(const QString &id) const;

private:
    QString m_root;
};
