#pragma once

#include "Platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// A ZIP archive built in memory in the classic layout every archive tool reads: local headers, central
// directory and end record, UTF-8 names, entries stored or raw-deflated (kept deflated only when that is
// smaller), no ZIP64, no data descriptors, no extra fields. An entry that breaks the classic limits is left
// out and raises `tooBig()` instead of failing the call, so a caller adds everything and then decides once.
// Thread: one writer per archive, used by one thread at a time; the statics are safe from any thread.
// Failure: `add` never fails; `addContentsOf` throws a VeltError naming the file it could not list or read.
class ZipWriter {
public:
    // The archive would need more than 65,535 entries or more than 4 GB: the caller's one sentence for it.
    class TooBig : public VeltError {
    public:
        explicit TooBig(QString details = {});
    };

    ZipWriter() = default;

    // The text's UTF-8 bytes, dated now, compressed when that helps.
    void add(const QString &name, const QString &text);
    // One entry under `name` exactly as given ("/" between folder levels); `store` forbids compression.
    void add(const QString &name, QByteArrayView content, const QDateTime &modified, bool store = false);

    // A file, or every file below a folder in code-point order of the names, depth first, as entries named
    // `name` + "/" + the path below it (the path alone when `name` is empty). Hidden items are left out
    // except the library's folder files; folders leave no entry of their own; nothing is written for a
    // missing path. Symbolic links are followed only while they stay below `path` itself, and each folder is
    // walked once, so a link out of the tree or a loop adds nothing; pipes and devices are never opened.
    void addContentsOf(const QString &path, const QString &name);
    // Every entry of `other`, after this writer's own, exactly as if they had been added here: parts of one
    // archive can be compressed side by side and joined in their order. Raises `tooBig()` when the joined
    // archive would pass 4 GB, and carries over `other`'s.
    void append(const ZipWriter &other);

    // The whole archive: the entries, their directory and the end record. May raise `tooBig()`, after
    // which the bytes are no valid archive. Changes nothing else, so it can be asked again.
    QByteArray finish();

    bool tooBig() const { return m_tooBig; }
    // Why `tooBig()` was raised, for the error's details.
    const QString &tooBigReason() const { return m_tooBigReason; }
    // Throws TooBig when the flag is raised.
    void throwIfTooBig() const;

    // The CRC-32 of ZIP (ISO-HDLC): "123456789" gives 0xCBF43926.
    static quint32 crc32(QByteArrayView bytes);
    // A raw DEFLATE stream (no zlib header or trailer); nothing for empty input or when zlib fails.
    static std::optional<QByteArray> deflate(QByteArrayView bytes);
    // A moment as the archive's local DOS time and date (time first), clamped to 1980–2107.
    static std::pair<quint16, quint16> dosDateTime(const QDateTime &moment);

    static constexpr qsizetype maxEntries = 0xFFFF;
    static constexpr qint64 maxOffset = 0xFFFFFFFFLL;

private:
    struct Entry {
        QByteArray name;
        quint32 crc = 0;
        quint32 compressed = 0;
        quint32 size = 0;
        quint16 method = 0;
        quint32 offset = 0;
        quint16 time = 0;
        quint16 date = 0;
    };

    static void putEntryFields(QByteArray &out, const Entry &entry);
    void raise(const QString &reason);
    void walk(const QString &path, const QString &name, const QString &top, QList<QPair<quint64, quint64>> &seen);

    QByteArray m_data;
    QList<Entry> m_entries;
    bool m_tooBig = false;
    QString m_tooBigReason;
};
