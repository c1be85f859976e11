#pragma once

#include "Platform/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One note as a source reader hands it on: the staging writer turns a list of them into a folder of pages.
struct StagedNote {
    struct Attachment {
        QString name;     // a file name without folders, unique within the note
        QString dataFile; // where its bytes wait on disk (a reader's work folder), or empty: `data` holds them
        QByteArray data;
        bool operator==(const Attachment &) const = default;
    };
    QString title;
    // Refers to its own attachments as "velt-attach://" + the name, percent-encoded.
    QString body;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    QStringList tags;   // as the source spells them
    QString folder;     // the section's name; empty for "Notes"
    QList<Attachment> attachments;
    QString key;        // the note's id within one run; names its file when present
    std::optional<QString> parentKey;
    bool operator==(const StagedNote &) const = default;
};

// The import's helpers without state: reading other programs' files, the staging writer and the Markdown
// helpers the readers share. Thread: any thread; every call is synchronous and touches only the files named.
// Failure: the readers of files never throw (nothing, or a note for the user); write() and unzip() throw
// the file system's VeltError or an ImportError.
struct NoteImporter {
    // How an import fails, with its sentence for the user.
    class ImportError : public VeltError {
    public:
        enum class Kind { unsupported, empty, unreadable, nothingChosen };
        static ImportError unsupported(const QString &sentence, const QString &details = {});
        // "No notes were found to import from Notion." and up to three of the issues.
        static ImportError empty(const QString &sourceName, const QStringList &issues);
        static ImportError unreadable(const QString &sentence, const QString &details = {});
        static ImportError nothingChosen();
        Kind kind() const { return m_kind; }

    private:
        ImportError(Kind kind, const QString &sentence, const QString &details);
        Kind m_kind;
    };

    // How far a reader is through what it reads, in bytes read of all it will read.
    using ReadProgress = std::function<void(qint64 done, qint64 total)>;

    // The prefix through which a staged body points at its own attachments until the writer places them.
    static inline const QString attachScheme = QStringLiteral("velt-attach://");

    // ---- Files

    struct Text {
        QString text;
        std::optional<QString> note; // set when the bytes weren't UTF-8 and were read as something else
    };
    // Nothing when the file can't be read, isn't a regular file (a pipe or device is never opened) or is
    // larger than `largest` bytes.
    static std::optional<Text> readText(const QString &file, qint64 largest);
    // Every item below the folder whose lower-cased extension is in `extensions`, hidden ones skipped, in
    // the order of titles (digit runs as numbers).
    static QStringList files(const QString &folder, const QSet<QString> &extensions);
    struct Dates {
        std::optional<QDateTime> created;
        std::optional<QDateTime> modified;
    };
    static Dates fileDates(const QString &file);
    // The file, when it lies inside root: both made clean and absolute with symbolic links resolved, and
    // the file's path beginning with the root's path and "/". Nothing otherwise (the root itself included).
    static std::optional<QString> inside(const QString &file, const QString &root);
    // Percent-decoded once; nothing on a bad escape or bytes that aren't UTF-8.
    static std::optional<QString> percentDecoded(const QString &text);

    // ---- Staging

    // Writes the notes as a staging folder below `root` (made when missing; nothing at all for no notes):
    // "<section>/<name>.md" and each note's attachments in "<section>/_files/<name>/". Scratch for one run:
    // each file is written whole under a hidden name and renamed, but not synced.
    static void write(const QList<StagedNote> &notes, const QString &root);
    // Unpacks the zip into a new folder of `work` and returns it; zips inside it are unpacked beside
    // themselves. Entries that would leave that folder, links and devices are refused and listed in
    // `issues`; past `limits` it fails with ImportError::unreadable and leaves nothing behind.
    struct ZipLimits {
        qint64 bytes = qint64(8) * 1024 * 1024 * 1024;
        qint64 entries = 200000;
        int nesting = 3;
    };
    static QString unzip(const QString &zip, const QString &work, QStringList &issues, const ZipLimits &limits);
    static QString unzip(const QString &zip, const QString &work, QStringList &issues)
    {
        return unzip(zip, work, issues, ZipLimits());
    }
    // The names of the zip's entries, in order; nothing when it can't be read as a zip.
    static std::optional<QStringList> zipNames(const QString &zip);
    // The wanted entries, read straight from the archive without unpacking anything else: each into memory,
    // or into the file `toFiles` maps its name to (then its value stays empty). Names compare as a package's
    // parts do, without a leading "/" and regardless of case; keys are the wanted names as given, and an
    // entry the zip lacks has none. Nothing when the zip can't be read; past `limits` (counting every entry
    // and the bytes read) it throws ImportError::unreadable, and a file that can't be written a VeltError.
    static std::optional<QHash<QString, QByteArray>> zipEntries(const QString &zip, const QStringList &wanted,
                                                               const QHash<QString, QString> &toFiles,
                                                               const ZipLimits &limits);

    // ---- Markdown helpers of the readers

    static std::optional<QByteArray> decodeDataURI(const QString &text);
    // Lines keep their breaks, paragraphs one blank line between them, markup-like characters as text.
    static QString markdownFromText(const QString &text);
    // What a page's reference to a picture or file stands for: its bytes, or the file where a reader left
    // them (then `data` is empty).
    struct Resolved {
        QByteArray data;
        QString dataFile;
    };
    using Resolver = std::function<std::optional<Resolved>(const QString &reference)>;
    struct HTMLMarkdown {
        std::optional<QString> title;
        QString markdown;
    };
    // One HTML page as Markdown whose pictures and files point at the note's own attachments: each reference
    // is a "data:" URI or what `resolve` finds for it; one it can't find keeps its own address in the text
    // and costs the sentence "<note>: an image couldn't be brought over" ("an attachment" for a file). New
    // attachments are appended to `attachments`, named apart from those already there; the converter's own
    // notes follow as "<note>: <issue>". Never downloads anything.
    static HTMLMarkdown markdownFromHTML(const QByteArray &html, const QString &note,
                                         QList<StagedNote::Attachment> &attachments, QStringList &issues,
                                         const Resolver &resolve = {});
    // A file name free among the note's attachments, compared without regard to case ("image 2.png").
    static QString attachmentName(const QString &wanted, const QList<StagedNote::Attachment> &taken);
    struct TitleSplit {
        std::optional<QString> title;
        QString body;
        bool operator==(const TitleSplit &) const = default;
    };
    // A leading "# " heading taken as the title.
    static TitleSplit splitTitle(const QString &markdown);
    // Relative links outside code: to other pages (their extension in `pageExtensions`) by file name, to
    // files inside `root` (else `base`) as attachments of the note. Files outside or unreadable are issues.
    static QString collectRelativeLinks(const QString &markdown, const QString &base, const std::optional<QString> &root,
                                        QList<StagedNote::Attachment> &attachments, QStringList &issues,
                                        const QString &note, const QSet<QString> &pageExtensions);
};
