#include "Import/NoteImporter.h"
#include "Import/ImportWords.h"

#include "Import/ImportLog.h"
#include "Platform/TextCoding.h"
#include "Platform/Collation.h"
#include "Platform/FileOps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ImportWords::quoted;

namespace {

// Symbolic links resolved where the path exists; the clean absolute path where it does not.
QString resolved(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The whole file, read without ever waiting on a pipe or a device; nothing past `largest` bytes.
std::optional<QByteArray> readBytes(const QString &file, qint64 largest)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > largest)
        return std::nullopt;
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

std::optional<QString> strictly(QStringDecoder::Encoding encoding, const QByteArray &bytes)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Through ICU's converter, stopping at the first byte the encoding doesn't define.
std::optional<QString> icuDecoded(const char *encoding, const QByteArray &bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(encoding, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    const auto closing = qScopeGuard([converter] { ucnv_close(converter); });
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    QString text(bytes.size() * 2 + 1, Qt::Uninitialized);
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
                                         bytes.constData(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    text.truncate(length);
    return text;
}

// What ICU's detector makes of the bytes, with the name of the encoding it chose.
std::optional<std::pair<QString, QString>> detected(const QByteArray &bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector *detector = ucsdet_open(&status);
    if (U_FAILURE(status))
        return std::nullopt;
    const auto closing = qScopeGuard([detector] { ucsdet_close(detector); });
    ucsdet_setText(detector, bytes.constData(), int32_t(bytes.size()), &status);
    const UCharsetMatch *match = ucsdet_detect(detector, &status);
    if (U_FAILURE(status) || !match)
        return std::nullopt;
    const char *name = ucsdet_getName(match, &status);
    if (U_FAILURE(status) || !name)
        return std::nullopt;
    const std::optional<QString> text = icuDecoded(name, bytes);
    if (!text)
        return std::nullopt;
    return std::pair{*text, QString::fromLatin1(name)};
}

} // namespace

// ---- Errors

NoteImporter::ImportError::ImportError(Kind kind, const QString &sentence, const QString &details)
    : VeltError(sentence, details), m_kind(kind)
{
}

NoteImporter::ImportError NoteImporter::ImportError::unsupported(const QString &sentence, const QString &details)
{
    return ImportError(Kind::unsupported, sentence, details);
}

NoteImporter::ImportError NoteImporter::ImportError::empty(const QString &sourceName, const QStringList &issues)
{
    QString sentence = QStringLiteral("No notes were found to import from ") + sourceName + u'.';
    // The readers' lines are written for a list, some without a full stop; run on, they need one each.
    for (QString issue : issues.mid(0, 3)) {
        static const QString ends = QStringLiteral(".!?\u2026");
        if (!issue.isEmpty() && !ends.contains(issue.back()))
            issue += u'.';
        sentence += u' ' + issue;
    }
    return ImportError(Kind::empty, sentence, issues.join(u'\n'));
}

NoteImporter::ImportError NoteImporter::ImportError::unreadable(const QString &sentence, const QString &details)
{
    return ImportError(Kind::unreadable, sentence, details);
}

NoteImporter::ImportError NoteImporter::ImportError::nothingChosen()
{
    return ImportError(Kind::nothingChosen, QStringLiteral("Nothing was chosen to import."), {});
}

// ---- Files

std::optional<NoteImporter::Text> NoteImporter::readText(const QString &file, qint64 largest)
{
    const std::optional<QByteArray> bytes = readBytes(file, largest);
    if (!bytes)
        return std::nullopt;
    if (std::optional<QString> text = strictly(QStringDecoder::Utf8, *bytes))
        return Text{*text, std::nullopt};
    const QString name = quoted(QFileInfo(file).fileName());
    if (bytes->startsWith("\xFF\xFE") || bytes->startsWith("\xFE\xFF")) {
        const auto encoding = bytes->startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE;
        if (std::optional<QString> text = strictly(encoding, bytes->mid(2)))
            return Text{*text, name + QStringLiteral(" was UTF-16 text; it was read as that.")};
    }
    if (std::optional<QString> text = icuDecoded("windows-1252", *bytes))
        return Text{*text, name + QStringLiteral(" wasn't UTF-8 text, so it was read as Windows Latin 1. Check its "
                                                 "accented letters.")};
    if (const auto found = detected(*bytes))
        return Text{found->first, name + QStringLiteral(" wasn't UTF-8 text, so it was read as ") + found->second +
                                      QStringLiteral(". Check its letters.")};
    return Text{QString::fromLatin1(*bytes),
                name + QStringLiteral(" wasn't UTF-8 text, so it was read as Latin 1. Check its letters.")};
}

QStringList NoteImporter::files(const QString &folder, const QSet<QString> &extensions)
{
    QStringList found;
    // Hidden items are left out of the listing, and so is everything below a hidden folder.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (extensions.contains(it.fileInfo().suffix().toLower()) && inside(path, folder))
            found << path;
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const QString &a, const QString &b) { return Collation::compare(a, b) < 0; });
    return found;
}

NoteImporter::Dates NoteImporter::fileDates(const QString &file)
{
    Dates dates;
    dates.modified = FileOps::modificationTime(file);
    if (dates.modified)
        dates.created = FileOps::birthTime(file);
    // A file unpacked from an export or copied keeps its modification time but is born anew: a page is never
    // made after it was last changed.
    if (dates.created && dates.modified && *dates.created > *dates.modified)
        dates.created = dates.modified;
    return dates;
}

std::optional<QString> NoteImporter::inside(const QString &file, const QString &root)
{
    const QString target = resolved(file);
    QString base = resolved(root);
    if (!base.endsWith(u'/'))
        base += u'/';
    if (target.startsWith(base))
        return target;
    return std::nullopt;
}

std::optional<QString> NoteImporter::percentDecoded(const QString &text)
{
    return TextCoding::percentDecoded(text);
}
