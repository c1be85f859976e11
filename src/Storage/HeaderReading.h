#pragma once

#include "Storage/LibraryModel.h"
#include "Storage/PageDocument.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QVarLengthArray>

#include <optional>
#include <sys/stat.h>

// Reading the library's meta files and the front matter of its pages with plain system calls: the scanner
// reads every folder's meta file and every new page's header on each scan, so each read costs as few calls
// and copies as it can (Qt's file classes would cost several allocations and extra stats per file).
// Stateless; any thread (tag lists are shared through a per-thread memo). Nothing throws: a file that can't
// be read gives nothing, or the empty header.
namespace HeaderReading {

// A path as the system calls take it, the same bytes as QFile::encodeName gives. Nearly every path is plain
// ASCII: that one is put together on the stack, as the locale's encoder costs more than the system call.
class NativePath {
public:
    explicit NativePath(QStringView path);
    NativePath(const NativePath &) = delete;
    NativePath &operator=(const NativePath &) = delete;
    const char *constData() const { return m_encoded.isNull() ? m_ascii.constData() : m_encoded.constData(); }

private:
    QVarLengthArray<char, 256> m_ascii;
    QByteArray m_encoded; // the encoder's bytes for any other path
};
// A name from a folder listing as text, the same as QFile::decodeName gives, without the decoder for ASCII.
QString decodedName(QByteArrayView name);

// The bytes as UTF-8 text; nothing when they are not valid UTF-8. A byte-order mark that opens them is
// dropped unless asked for (a page's rewrite keeps it).
std::optional<QString> strictUtf8(QByteArrayView bytes, bool keepByteOrderMark = false);
// Reads until `count` bytes, the end of the file or an error; -1 on an error.
qsizetype readUpTo(int fd, char *into, qsizetype count);
// A regular file's whole text; nothing when it is not a regular file (a pipe is never waited on), cannot be
// read or is not valid UTF-8.
std::optional<QString> readTextFile(const QString &path, bool keepByteOrderMark = false);
// The same, and what the file was when it was opened in `examined` (a zero mode when it could not be).
std::optional<QString> readTextFile(const QString &path, struct stat &examined, bool keepByteOrderMark = false);

// What the snapshot shows of a page's front matter, read in one pass over its keys (the first of a
// repeated key counts, as everywhere else). The raw views point into the text the keys were read from,
// which must outlive them.
struct PageFacts {
    QString id;
    std::optional<QString> title;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    bool hasTags = false;
    bool hasOrder = false;
    bool hasPinned = false;
    QStringView tagsRaw;
    QStringView orderRaw;
    QStringView pinnedRaw;
    std::optional<QString> color;
    std::optional<QString> parent;
    std::optional<QString> mode;
    unsigned seen = 0;

    // Everything a page needs to be left as it is.
    bool complete() const { return !id.isEmpty() && title.has_value() && created.has_value(); }

    // Takes one key of the front matter; the first of a repeated key counts.
    void take(QStringView key, QStringView raw);
    static PageFacts of(const YAMLMap &meta);
};

// The keys a page must have, added where missing; what is there already is left alone. A page that takes
// the place of one the library knew also gets that one's place in its section (`order`, `parent`).
struct PageRepair {
    QString id;
    QString title;
    QDateTime created;
    QDateTime modified;
    std::optional<qint64> order;
    std::optional<QString> parent;

    void apply(YAMLMap &meta) const;
};

// What the first read of a page found: its header, or, when its front matter is flat (`flat`), the facts
// read straight from that text, which the caller's `text` keeps.
struct FirstRead {
    PageDocument header;
    bool flat = false;
    PageFacts facts;
};

// The page's front matter, read without reading the whole file; the body is not the page's body. `size` is
// the file's size when it was examined (-1: unknown), so that a short page is read with one call instead of
// a second one that only finds the end. With `flat`, flat front matter is read into its facts and `text`
// holds what they point into.
PageDocument headerOf(int fd, qint64 size, FirstRead *flat = nullptr, QString *text = nullptr);
// The page record from its facts; what they lack comes from the file's name and time.
PageInfo pageFrom(PageFacts &&facts, const QString &url, const QString &sectionID, const QDateTime &fileTime);
// "Plan" for ".../Plan.md".
QString baseNameOf(const QString &path);

} // namespace HeaderReading
