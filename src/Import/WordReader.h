#pragma once

#include "Import/NoteImporter.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One Word document (.docx) as Markdown: paragraphs, headings, bulleted lists, tables, links, bold and italic
// runs and pictures, with the title and dates of its core properties. Only the body, its relationships, the
// core properties and the pictures the body uses are read, straight from the archive; styles, numbering,
// headers, footers, notes and comments are left out. Thread: any thread; read() is synchronous and keeps
// nothing between calls. Failure: read() throws ImportError::unreadable "not a Word document" for a file that
// isn't one, the zip reader's ImportError past `limits`, and the file system's VeltError when a picture can't
// be written to the work folder; a picture that can't be read is a line of `issues` instead.
struct WordReader {
    struct Result {
        std::optional<QString> title;
        QString markdown;
        // Each picture file once, in order of first use, its bytes in a file of the work folder.
        QList<StagedNote::Attachment> images;
        std::optional<QDateTime> created;
        std::optional<QDateTime> modified;
        QStringList issues; // without the file's name
    };

    // What the parts held in memory may come to, and the pictures with them on disk.
    static NoteImporter::ZipLimits defaultLimits();
    static Result read(const QString &file, const QString &work, const NoteImporter::ZipLimits &limits = defaultLimits());

    // The sentence read() fails with for a file that isn't a Word document.
    static inline const QString notWord = QStringLiteral("not a Word document");
};
