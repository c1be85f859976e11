/*
 * Keeps each page as a Markdown file with a metadata header, and its attachments in a sibling
 * folder that shares the page's stem. New pages are built by preparePage, which writes nothing,
 * and are then written; edits read the page, change the PageDocument and write it back. Rename and
 * move shift the attachment folder first, then save the page with its links corrected under the
 * old path, and rename the file last. Attachments get a free name from attachmentTarget and come
 * back as an encoded link relative to the page. When m_unsynced is set, attachments and
 * writePageOver go through it instead of SafeWrite, and m_scanner must forget a page's path after
 * its file changes.
 */
#include "Storage/DateCoding.h"
#include "Storage/LibraryStore.h"
#include "Storage/Tagging.h"

#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Storage/FileJournal.h"
#include "Storage/LibraryScanner.h"
#include "Storage/Naming.h"
#include "Storage/SafeWrite.h"
#include "Storage/StorageLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Has no dot, because Naming adds it. Naming also compares the extension with exactly "md" to
// decide that the attachment folder's name must be free too.
const QString kPageExtension = QStringLiteral("md");
// Must match the ".assets" that Naming reserves along with a page name; otherwise a name could be
// reported free while its attachment folder is taken.
const QString kAssetsSuffix = QStringLiteral(".assets");

// The page's file name without ".md".
QString stemOf(const QString &page)
{
    // The suffix test ignores case, so "Plan.MD" gives "Plan"; a name without the suffix comes
    // back whole.
    const QString name = QFileInfo(page).fileName();
    return name.endsWith(QLatin1String(".md"), Qt::CaseInsensitive) ? name.chopped(3) : name;
}

// "/n/Plan.md" gives "/n/Plan.assets". This only builds the path; the folder need not exist.
QString assetsOf(const QString &page) { return QFileInfo(page).path() + u'/' + stemOf(page) + kAssetsSuffix; }

void setParent(YAMLMap &meta, const LibraryStore::ParentChange &change)
{
    // A change that is neither RemoveParent nor SetParent, such as KeepParent, falls through both
    // tests and leaves the header as it was.
    if (std::holds_alternative<LibraryStore::RemoveParent>(change))
        meta.setRaw(QStringLiteral("parent"), std::nullopt);
    else if (const auto *set = std::get_if<LibraryStore::SetParent>(&change))
        meta.setRaw(QStringLiteral("parent"), YAMLMap::quoteIfNeeded(set->id));
}

} // namespace

// ---- Links into attachment folders

QString AssetLinks::encode(const QString &text)
{
    // The URL path characters are the unreserved ones plus these; "(" and ")" are left out on purpose.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding("!$&'*+,/:;=@"));
}

// Takes bare names, not paths, and encodes each by itself: "Plan.assets" and "a b.png" give
// "Plan.assets/a%20b.png".
QString AssetLinks::relativePath(const QString &assetsFolder, const QString &file)
{
    return encode(assetsFolder) + u'/' + encode(file);
}

// Plain text replacement, not Markdown parsing: only the three link openings below are matched, so
// prose that mentions the folder stays as it is.
QString AssetLinks::rewrite(const QString &body, const QString &fromStem, const QString &toStem)
{
    const QString newPrefix = encode(toStem + kAssetsSuffix) + u'/';
    // Links may be stored encoded or typed by hand. For the stem "My Plan" these are
    // "My%20Plan.assets/" and "My Plan.assets/"; both become the encoded new prefix.
    const QString oldPrefixes[] = {encode(fromStem + kAssetsSuffix) + u'/', fromStem + kAssetsSuffix + u'/'};
    QString result = body;
    for (const QString &oldPrefix : oldPrefixes) {
        if (oldPrefix == newPrefix)
            continue;
        // The opening characters anchor the match at the start of the target, so renaming "Plan"
        // leaves a link into "Big-Plan.assets/" alone. The three forms are a plain link, a link in
        // angle brackets and a double-quoted src attribute.
        result.replace(u"](" + oldPrefix, u"](" + newPrefix);
        result.replace(u"](<" + oldPrefix, u"](<" + newPrefix);
        result.replace(u"src=\"" + oldPrefix, u"src=\"" + newPrefix);
    }
    return result;
}

// ---- Pages

qint64 LibraryStore::nextPageOrder(const QString &section) const
{
    // Stays empty until some page has an order, which tells "no orders yet" (result 0) from a
    // largest order that is itself 0 (result 1).
    std::optional<qint64> largest;
    const QStringList names = QDir(section).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.startsWith(u'.') || !name.endsWith(QLatin1String(".md"), Qt::CaseInsensitive))
            continue;
        // Opens the header of each page in the section, so the cost grows with the section. Pages
        // without an order are passed over, and gaps are not filled: orders 0, 1 and 7 give 8.
        if (const auto order = LibraryScanner::readHeader(section + u'/' + name).meta.intValue(u"order"))
            largest = std::max(largest.value_or(*order), *order);
    }
    return largest ? *largest + 1 : 0;
}

LibraryStore::CreatedPage LibraryStore::createPage(const NewPage &page, const QString &sectionPath, Naming::Folder *names)
{
    // No pages are waiting to be written here, so the list of pages ahead is empty. If `names` is
    // given, the chosen name stays reserved in it even when the write below throws.
    const PreparedPage prepared = preparePage(page, sectionPath, {}, names);
    recordedWrite(prepared.url, prepared.document.serialized().toUtf8(), prepared.modified);
    return {prepared.url, prepared.id};
}

// Picks the name, id, dates and order without touching the disk. `pagesAhead` are pages prepared
// for the same section but not yet written: a listing can't show them, so their names and orders
// are counted here.
LibraryStore::PreparedPage LibraryStore::preparePage(const NewPage &page, const QString &sectionPath,
                                                     const QList<PageInfo> &pagesAhead, Naming::Folder *names) const
{
    const QString section = QDir::cleanPath(sectionPath);
    if (!QFileInfo(section).isDir())
        throw StoreError::notFound(QFileInfo(section).fileName());
    QString title = page.title.trimmed();
    if (title.isEmpty())
        title = QStringLiteral("Untitled");
    QStringList namesAhead;
    std::optional<qint64> lastAhead;
    for (const PageInfo &ahead : pagesAhead) {
        namesAhead << QFileInfo(ahead.url).fileName();
        if (ahead.order)
            lastAhead = std::max(lastAhead.value_or(*ahead.order), *ahead.order);
    }
    // `names` must have been made for this same section, because the path returned is built from
    // its own folder. It remembers the names it gave out, so namesAhead is needed only for the
    // fresh listing.
    const QString url = names ? names->unique(Naming::fileName(title), kPageExtension)
                              : Naming::unique(Naming::fileName(title), kPageExtension, section, std::nullopt, namesAhead);
    const QString id = page.id.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Taken once, so that a page without given dates has identical created and modified stamps.
    const QString stamp = now();

    YAMLMap meta;
    meta.setRaw(QStringLiteral("id"), YAMLMap::quoteIfNeeded(id));
    meta.setRaw(QStringLiteral("title"), YAMLMap::quoteIfNeeded(title));
    meta.setRaw(QStringLiteral("created"), page.created ? DateCoding::internet(*page.created) : stamp);
    // A page that brings only a creation date counts as last modified then, not now. With neither
    // date this stays empty: the header gets the stamp, and the write is handed no date.
    const std::optional<QDateTime> modified = page.modified ? page.modified : page.created;
    meta.setRaw(QStringLiteral("modified"), modified ? DateCoding::internet(*modified) : stamp);
    QStringList tags;
    for (const QString &tag : page.tags)
        tags << Tagging::normalize(tag);
    meta.setList(QStringLiteral("tags"), tags);
    // A given order is used as it is, with no check for duplicates. Otherwise the page goes after
    // both the written and the waiting pages: with 4 the largest on disk and 6 the largest ahead,
    // max(5, 7) gives 7.
    const qint64 order = page.order ? *page.order : std::max(nextPageOrder(section), lastAhead ? *lastAhead + 1 : 0);
    meta.setRaw(QStringLiteral("order"), QString::number(order));
    if (page.parentID)
        meta.setRaw(QStringLiteral("parent"), YAMLMap::quoteIfNeeded(*page.parentID));
    if (page.mode)
        meta.setRaw(QStringLiteral("mode"), YAMLMap::quoteIfNeeded(*page.mode));
    // Set after the standard keys, so an extra entry that shares a key with one of them is applied
    // last.
    for (auto it = page.extra.cbegin(); it != page.extra.cend(); ++it)
        meta.setRaw(it.key(), YAMLMap::quoteIfNeeded(it.value()));
    return {url, id, PageDocument{meta, page.body}, modified};
}

// Callers must go on with the returned path, which can differ from the prepared one.
QString LibraryStore::writeNewPage(const PreparedPage &page)
{
    QString url = page.url;
    // Named a moment ago on another thread: a file another program put there since is never replaced.
    if (LibraryStore::itemExists(url)) {
        const QFileInfo info(url);
        // The whole stem is the new base, its number included: if "Plan 2.md" has been taken
        // meanwhile, the page becomes "Plan 2 2.md".
        url = Naming::unique(stemOf(url), kPageExtension, info.path());
    }
    recordedWrite(url, page.document.serialized().toUtf8(), page.modified);
    return url;
}

LibraryStore::CreatedPage LibraryStore::namePage(const QString &title, const QString &sectionPath, Naming::Folder &names)
{
    // The made-up child "x" stands for the page to come, so the check applies to an entry of the
    // section and not to the section itself. Nothing is created.
    checkInside(QDir::cleanPath(sectionPath) + QStringLiteral("/x"));
    const QString trimmed = title.trimmed();
    return {names.unique(Naming::fileName(trimmed.isEmpty() ? QStringLiteral("Untitled") : trimmed), kPageExtension),
            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()};
}

// `bytesRead`, if given, receives the exact bytes found on disk, which writePageOver needs later
// to tell whether the file has changed. It is filled before decoding, so it is set even when the
// text is then refused.
PageDocument LibraryStore::readPage(const QString &urlPath, QByteArray *bytesRead) const
{
    const QString url = QDir::cleanPath(urlPath);
    const QString name = QFileInfo(url).fileName();
    const QByteArray path = QFile::encodeName(url);
    // Never blocks: a FIFO or a device under a page's name is refused below instead of waited on.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        if (error == ENOENT)
            throw StoreError::notFound(name);
        throw VeltError(u"Velt couldn't open \u201C" + name + u"\u201D: " + errnoReason(error) + u'.',
                        errnoDetails("open", url, error));
    }
    // Closes the descriptor on every way out, the throws below included.
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    // Asks about the open descriptor rather than the path, so the type and size belong to the very
    // file that is read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        throw VeltError(u"Velt couldn't open \u201C" + name + u"\u201D: " + errnoReason(error) + u'.',
                        errnoDetails("fstat", url, error));
    }
    if (!S_ISREG(st.st_mode))
        throw VeltError(u"\u201C" + name + u"\u201D isn't a plain file, so Velt can't open it as a page.",
                        QStringLiteral("fstat ") + url + QStringLiteral(": mode ") + QString::number(st.st_mode, 8));
    auto tooLarge = [&](qint64 size, const char *call) {
        return VeltError(u"\u201C" + name + u"\u201D is too large to open in Velt (" +
                             QString::number(double(size) / (1024 * 1024), 'f', 0) + u" MB).",
                         QLatin1String(call) + u' ' + url + QStringLiteral(": ") + QString::number(size) +
                             QStringLiteral(" bytes or more, the limit is ") + QString::number(largestPage));
    };
    // A file of exactly largestPage bytes is still accepted.
    if (st.st_size > largestPage)
        throw tooLarge(st.st_size, "fstat");
    // Read to the end rather than to the size seen: a file that grows meanwhile is read whole, up to the limit.
    QByteArray bytes;
    // The spare byte lets an unchanged file reach its end without growing the buffer: a 10-byte
    // file gets 11 bytes, the first read fills 10, and the next has room for one and returns 0.
    bytes.resize(qsizetype(st.st_size) + 1);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > largestPage)
                throw tooLarge(got, "read");
            // One byte past the limit is enough to notice a file that is too large. As `got` is at
            // most largestPage here, the buffer always grows; a read with no room would return 0
            // and pass for the end of the file.
            bytes.resize(std::min<qsizetype>(got * 2 + 4096, largestPage + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0) {
            // A signal interrupted the call before any data arrived, so the read is simply
            // repeated.
            if (errno == EINTR)
                continue;
            const int error = errno;
            throw VeltError(u"Velt couldn't read \u201C" + name + u"\u201D: " + errnoReason(error) + u'.',
                            errnoDetails("read", url, error));
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    if (bytesRead)
        *bytesRead = bytes;
    // The mark stays in the text, so that a write can put it back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Stateless makes a character cut off at the end count as an error instead of being held for
    // more input. Bad text is refused because saving it again would replace the undecodable bytes
    // for good.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw VeltError(u"\u201C" + name + u"\u201D isn't UTF-8 text, so Velt can't open it as a page.");
    return PageDocument::parse(std::move(text));
}

// Replaces the page without comparing it with what is on disk. Use rewritePage where another
// program's change must not be lost.
void LibraryStore::writePage(const PageDocument &document, const QString &url)
{
    writePageBytes(document.serialized().toUtf8(), url);
}

// Returns false only if the file no longer holds `onDisk`; other failures throw. With m_unsynced
// set there is no such comparison, and the data is written regardless.
bool LibraryStore::writePageOver(const PageDocument &document, const QString &urlPath, const QByteArray &onDisk)
{
    const QString url = QDir::cleanPath(urlPath);
    checkWritable(url);
    const QByteArray data = document.serialized().toUtf8();
    // Thrown out of the journal's record so that a write that did not happen leaves no step to undo.
    struct NotReplaced {};
    auto write = [&] {
        if (m_unsynced)
            m_unsynced->write(data, url);
        else if (!SafeWrite::replaceIfUnchanged(data, url, onDisk))
            throw NotReplaced{};
    };
    try {
        if (journal)
            journal->recordWrite(url, write);
        else
            write();
    } catch (const NotReplaced &) {
        return false;
    }
    // Reached only after a completed write, so a refused one is neither announced nor makes the
    // scanner forget the page.
    wrote(url);
    m_scanner->forgetPage(url);
    return true;
}

// `edit` can run up to three times, each time on a freshly read document, so it must not build on
// its earlier runs. If it returns false, nothing is written and the result is false.
bool LibraryStore::rewritePage(const QString &urlPath, const std::function<bool(PageDocument &)> &edit)
{
    constexpr int kTries = 3;
    for (int round = 0; round < kTries; ++round) {
        QByteArray onDisk;
        PageDocument document = readPage(urlPath, &onDisk);
        if (!edit(document))
            return false;
        // False means the file changed between the read and the write, so the next round starts
        // from the new text.
        if (writePageOver(document, urlPath, onDisk))
            return true;
    }
    const QString name = QFileInfo(urlPath).completeBaseName();
    throw VeltError(u"\u201C" + name + u"\u201D kept changing in another app, so Velt left it as that app wrote it. "
                                        u"Try again in a moment.",
                    QStringLiteral("rewrite ") + urlPath + QStringLiteral(": replaced by another program ") +
                        QString::number(kTries) + QStringLiteral(" times between read and write"));
}

void LibraryStore::writePageBytes(const QByteArray &data, const QString &urlPath)
{
    // Cleaned first, so that the write and the scanner are given the same spelling of the path.
    const QString url = QDir::cleanPath(urlPath);
    recordedWrite(url, data);
    m_scanner->forgetPage(url);
}

QString LibraryStore::renamePage(const QString &urlPath, const QString &newTitle)
{
    const QString url = QDir::cleanPath(urlPath);
    const QString title = newTitle.trimmed();
    if (title.isEmpty())
        throw StoreError::invalid(QStringLiteral("A page title can't be empty."));
    PageDocument document = readPage(url);
    document.meta.setRaw(QStringLiteral("title"), YAMLMap::quoteIfNeeded(title));
    document.meta.setRaw(QStringLiteral("modified"), now());

    // The page's own names count as free. If a page in "Plan 2.md" is retitled "Plan" while
    // another page holds "Plan.md", the search ends at "Plan 2.md" again and only the header
    // changes.
    const QString target = Naming::unique(Naming::fileName(title), kPageExtension, QFileInfo(url).path(), url);
    // This comparison respects case, unlike the search for a free name, so going from "Plan" to
    // "plan" still renames the file.
    if (QFileInfo(target).fileName() == QFileInfo(url).fileName()) {
        writePage(document, url);
        return target;
    }

    const QString oldAssets = assetsOf(url);
    if (LibraryStore::itemExists(oldAssets)) {
        moveItem(oldAssets, assetsOf(target));
        // Changes the text only in memory; the write below stores it together with the new title.
        document.body = AssetLinks::rewrite(document.body, stemOf(url), stemOf(target));
    }
    // Written under the old path and then moved, so the new name appears with the finished text
    // and no second copy of the page is made.
    writePage(document, url);
    moveItem(url, target);
    m_scanner->forgetPage(url);
    return target;
}

QString LibraryStore::movePage(const QString &urlPath, const QString &sectionPath, const ParentChange &parent)
{
    const QString url = QDir::cleanPath(urlPath);
    const QString section = QDir::cleanPath(sectionPath);
    if (!QFileInfo::exists(url))
        throw StoreError::notFound(QFileInfo(url).fileName());
    const QString stem = stemOf(url);
    // Compares the path texts, which is why both were cleaned first.
    const bool samePlace = QFileInfo(url).path() == section;
    // Within the same section the search is skipped: it would find the page's own name taken and
    // turn "Plan.md" into "Plan 2.md".
    const QString target = samePlace ? url : Naming::unique(stem, kPageExtension, section);

    PageDocument document = readPage(url);
    setParent(document.meta, parent);
    // Without a move only the parent can change; name and order stay. With KeepParent there is
    // nothing to write.
    if (target == url) {
        if (!std::holds_alternative<KeepParent>(parent))
            writePage(document, url);
        return target;
    }

    const QString oldAssets = assetsOf(url);
    if (LibraryStore::itemExists(oldAssets)) {
        moveItem(oldAssets, assetsOf(target));
        // Links are relative to the page, so they survive a change of folder and need rewriting
        // only if the stem changed, as when "Plan" arrives as "Plan 2".
        if (stemOf(target) != stem)
            document.body = AssetLinks::rewrite(document.body, stem, stemOf(target));
    }
    // Worked out before the page arrives, so its old order does not count and it lands after the
    // section's other pages.
    document.meta.setRaw(QStringLiteral("order"), QString::number(nextPageOrder(section)));
    writePage(document, url);
    moveItem(url, target);
    m_scanner->forgetPage(url);
    return target;
}

// Each page's position in the list, from 0, becomes its order. Pages left out of the list keep
// theirs, and if one page fails, those before it have already been written.
void LibraryStore::setPageOrder(const QStringList &pages)
{
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QString url = QDir::cleanPath(pages[i]);
        // Pages already in place are not rewritten. A page without an order equals no index, so it
        // gets one.
        if (LibraryScanner::readHeader(url).meta.intValue(u"order") == i)
            continue;
        PageDocument document = readPage(url);
        document.meta.setRaw(QStringLiteral("order"), QString::number(i));
        writePage(document, url);
    }
}

// ---- Attachments

QString LibraryStore::attachmentTarget(const QString &pagePath, const QString &stem, const std::optional<QString> &ext)
{
    // Creates the attachment folder if needed but not the file: the returned path is free only
    // until something takes it. The location check comes before makePath, so a refused page leaves
    // no folder behind.
    const QString assets = assetsOf(QDir::cleanPath(pagePath));
    checkInside(assets + QStringLiteral("/x"));
    if (const int error = FileOps::makePath(assets))
        throw FileError(FileError::Operation::createFolder, assets, error);
    return Naming::unique(stem.isEmpty() ? QStringLiteral("attachment") : stem, ext, assets);
}

QString LibraryStore::storeAttachment(const QString &pagePath, const QString &stem, const std::optional<QString> &ext,
                                      const QByteArray &data)
{
    const QString target = attachmentTarget(pagePath, stem, ext);
    if (m_unsynced)
        m_unsynced->write(data, target);
    else
        SafeWrite::write(data, target);
    const QString assets = QFileInfo(target).path();
    // The folder is reported as well as the file, since attachmentTarget may just have created it.
    wrote(assets);
    wrote(target);
    return AssetLinks::relativePath(QFileInfo(assets).fileName(), QFileInfo(target).fileName());
}

QString LibraryStore::addAttachment(const QString &page, const QByteArray &data, const QString &preferredName)
{
    // The whole name is cleaned before it is split: "Draft: 1.png" becomes "Draft- 1.png", then
    // "Draft- 1" and "png".
    const auto [stem, ext] = Naming::splitExtension(Naming::fileName(preferredName));
    return storeAttachment(page, stem, ext, data);
}

QString LibraryStore::addAttachmentCopying(const QString &page, const QString &source)
{
    // Split before cleaning, so that shortening a very long name cuts the stem and not the
    // extension.
    const auto [sourceStem, ext] = Naming::splitExtension(QFileInfo(source).fileName());
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        throw VeltError(u"Velt couldn't read \u201C" + QFileInfo(source).fileName() + u"\u201D: " +
                            file.errorString() + u'.',
                        QStringLiteral("QFile ") + source + QStringLiteral(": ") + file.errorString());
    // Mapped rather than read, so that a large recording is not copied into memory first.
    const qint64 size = file.size();
    // An empty file can't be mapped, so it goes to readAll, as does a file whose mapping fails.
    uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
    // fromRawData does not copy: `data` points into the mapping, which lasts only while `file` is
    // open, so `file` must outlive the storeAttachment call.
    const QByteArray data = mapped ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), size)
                                   : file.readAll();
    // readAll returns whatever it got, so only the error state tells a broken read from a complete
    // one.
    if (!mapped && file.error() != QFileDevice::NoError)
        throw VeltError(u"Velt couldn't read \u201C" + QFileInfo(source).fileName() + u"\u201D: " +
                            file.errorString() + u'.',
                        QStringLiteral("QFile ") + source + QStringLiteral(": ") + file.errorString());
    return storeAttachment(page, Naming::fileName(sourceStem), ext, data);
}

// Gives the source's data a second name instead of copying it, so later changes made in place to
// the source show in the attachment too. A symbolic link is followed, so the file behind it is
// linked. If linking fails for whatever reason, addAttachmentCopying takes over and chooses its
// target afresh.
QString LibraryStore::addAttachmentLinking(const QString &page, const QString &source)
{
    const auto [sourceStem, ext] = Naming::splitExtension(QFileInfo(source).fileName());
    const QString target = attachmentTarget(page, Naming::fileName(sourceStem), ext);
    // Another disk, or a file system without links, takes a copy instead.
    if (::linkat(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                 AT_SYMLINK_FOLLOW) != 0)
        return addAttachmentCopying(page, source);
    const QString assets = QFileInfo(target).path();
    if (m_unsynced) {
        m_unsynced->add(target);
    } else {
        // The source was written but perhaps never synced: the new name must not outlive its bytes.
        if (const int error = FileOps::syncFile(target); error != 0 && error != EINVAL && error != ENOTSUP) {
            ::unlink(QFile::encodeName(target).constData());
            // EINVAL and ENOTSUP, from file systems that can't sync such a file, are tolerated.
            // After other errors the new name has been removed by now, while the source keeps its
            // own.
            throw SafeWrite::Failure(SafeWrite::Failure::Kind::write, target, error, "fsync");
        }
        // Only a warning, because the link exists and the sync of its bytes raised no fatal error.
        if (const int error = FileOps::syncFolder(assets))
            qCWarning(lcStorage).noquote() << errnoDetails("fsync (folder)", assets, error);
    }
    wrote(assets);
    wrote(target);
    return AssetLinks::relativePath(QFileInfo(assets).fileName(), QFileInfo(target).fileName());
}
