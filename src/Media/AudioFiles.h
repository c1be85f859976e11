#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

// Joining M4A files into one, and the length of one. The inputs are outside files: one that isn't audio, is
// truncated or empty is left out, and no input makes the work hang (only regular files are opened, each
// decode has a time bound). The result is AAC in an .m4a at the chunks' own format (32 kHz mono, 48 kb/s).
// Thread: any; `compose` works on `workPool()`. Failure: `compose`'s future carries a `RecordingError`.
namespace AudioFiles {

// Lays `files` over each other (`sequential` false: all from time zero, summed as they are, as long as the
// longest) or one after another in list order (true) into `to`. The output is written beside `to` and renamed
// over it only once complete and synced, so an older file stays whole until then. Fails with "There's no audio
// to save." when no file gave any audio, leaving `to` untouched.
QFuture<void> compose(const QStringList &files, const QString &to, bool sequential);

// Seconds of audio in the file as its container tells them; none when it is no regular file, doesn't open as
// audio or holds none. Synchronous and quick (no decoding).
std::optional<double> duration(const QString &file);

} // namespace AudioFiles
