#pragma once

// Zips made in a test, entry by entry, so that hostile names and types can be written as they stand.

#include <QByteArray>
#include <QList>

#include <archive.h>
#include <archive_entry.h>

namespace ZipFiles {

struct Entry {
    QByteArray name;
    QByteArray data;
    mode_t type = AE_IFREG;
    QByteArray link = {};
};

inline QByteArray makeZip(const QList<Entry> &entries)
{
    QByteArray out(1 << 22, '\0');
    size_t used = 0;
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_memory(writer, out.data(), size_t(out.size()), &used);
    for (const Entry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (!e.link.isEmpty())
            archive_entry_set_symlink(entry, e.link.constData());
        archive_entry_set_size(entry, e.type == AE_IFREG ? e.data.size() : 0);
        archive_write_header(writer, entry);
        if (e.type == AE_IFREG)
            archive_write_data(writer, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    out.truncate(qsizetype(used));
    return out;
}

} // namespace ZipFiles
