/*
 * Resolves an export target against a library snapshot into a title and an ordered list of pages,
 * and turns those into one HTML document, one Word package or a folder of Markdown files. The
 * constructor fixes title and pages, so all three outputs cover the same pages in the same order.
 * html() and docx() take their text from body(), which caches it and turns an unreadable page into
 * an empty one. writeMarkdown() copies the files themselves through copyItem(), and there a failed
 * copy throws.
 */
#include "Export/ExportContent.h"

#include "Export/DateLine.h"
#include "Export/DocxWriter.h"
#include "Export/ExportLog.h"
#include "Export/HTMLRenderer.h"
#include "Markdown/MarkdownTree.h"
#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Storage/LibraryStore.h"
#include "Storage/Naming.h"
#include "Storage/Sorting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString folderOf(const QString &file) { return QFileInfo(file).path(); }

// Walks the tree depth first and appends to out, so a section's pages stay together. The given
// mode orders only this container's children; each section and group inside is ordered by its own
// sort setting.
void collectPages(const QList<ContainerChild> &children, SortMode mode, QList<PageInfo> &out)
{
    for (const ContainerChild &child : Sorting::sorted(children, mode)) {
        if (const SectionInfo *section = child.section()) {
            for (const Sorting::PageRow &row : Sorting::pageRows(section->pages, section->meta.sort()))
                out.append(row.page);
        } else if (const GroupInfo *group = child.group()) {
            collectPages(group->children, group->meta.sort(), out);
        }
    }
}

// Returns the error for the caller to throw. The sentence names just the file, while the details
// hold the call and the full path. errno comes in as an argument, read before the cleanup guards
// run close or unlink, which could change it.
VeltError copyFailure(const QString &path, const char *call, int error)
{
    return VeltError(u"Velt couldn't copy \u201C" + QFileInfo(path).fileName() + u"\u201D: " + errnoReason(error) + u'.',
                     errnoDetails(call, path, error));
}

// Copies a regular file's bytes to a new file; never replaces one (the caller made room where it may).
void copyFile(const QString &source, const QString &destination, mode_t mode)
{
    // O_NONBLOCK keeps the open from waiting for a writer should the path name a FIFO by now; it
    // makes no difference for a regular file.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0)
        throw copyFailure(source, "open", errno);
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    const QByteArray target = QFile::encodeName(destination);
    // O_EXCL makes the open fail on any existing name, even a dangling link, which is why
    // copyItem() calls makeRoomFor() first. The mask keeps only the permission bits, so a source
    // mode of 0104755 gives 0755, less the umask.
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
    if (out < 0)
        throw copyFailure(destination, "open", errno);
    bool done = false;
    const auto closeOut = qScopeGuard([&] {
        ::close(out);
        if (!done)
            ::unlink(target.constData()); // no half file is left where the copy failed
    });
    bool kernelCopy = true;
    QByteArray buffer;
    for (;;) {
        ssize_t n;
        if (kernelCopy) {
            // Null offsets make the kernel use and advance both descriptors' own positions. A
            // later switch to read and write therefore carries on where this stopped. One call
            // moves at most 1 GiB, so large files take several rounds.
            n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            // These errors mean that this call can't serve this pair of files or this kernel, not
            // that the copy is lost, so the loop goes on with the buffer. Other errors fall
            // through to the checks below.
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
        } else {
            if (buffer.isEmpty())
                buffer.resize(1 << 20);
            n = ::read(in, buffer.data(), size_t(buffer.size()));
            if (n > 0) {
                // write may take less than it was given. With 1048576 bytes read and 400000 taken,
                // the next round offers the remaining 648576 from where the first ended.
                for (ssize_t written = 0; written < n;) {
                    const ssize_t w = ::write(out, buffer.constData() + written, size_t(n - written));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w < 0)
                        throw copyFailure(destination, "write", errno);
                    written += w;
                }
            }
        }
        // An interrupted call is simply repeated; this has to be tested before the general failure
        // check, which throws.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw copyFailure(kernelCopy ? destination : source, kernelCopy ? "copy_file_range" : "read", errno);
        if (n == 0)
            break;
    }
    // Reached only at the end of the source. Every throw above leaves this false, and the guard
    // then deletes the partial file.
    done = true;
}

} // namespace

// The parameters are moved from in the initializer list, so the body has to use the members. If
// the root can't be resolved, m_realRoot falls back to the standardized path, and the containment
// checks then compare against that.
ExportContent::ExportContent(LibrarySnapshot snapshot, ExportTarget target, QLocale locale)
    : m_snapshot(std::move(snapshot)), m_target(std::move(target)), m_locale(std::move(locale))
{
    m_title = title(m_snapshot, m_target);
    m_pages = pages(m_snapshot, m_target);
    m_realRoot = FileOps::realPath(m_snapshot.root).value_or(FileOps::standardized(m_snapshot.root));
    m_reader = std::make_unique<LibraryStore>(m_snapshot.root);
}

ExportContent::~ExportContent() = default;

// An id the snapshot doesn't hold gives a generic word for its kind instead of an error. Pages are
// looked up with value(), which returns a default page when there is none, so an empty id marks
// the miss.
QString ExportContent::title(const LibrarySnapshot &snapshot, const ExportTarget &target)
{
    switch (target.kind) {
    case ExportTarget::Kind::page:
        if (const auto page = snapshot.pagesByID.value(target.id); !page.id.isEmpty())
            return page.title;
        return QStringLiteral("Page");
    case ExportTarget::Kind::section:
        if (const auto it = snapshot.sectionsByID.constFind(target.id); it != snapshot.sectionsByID.constEnd())
            return it->title;
        return QStringLiteral("Section");
    case ExportTarget::Kind::group:
        if (const auto it = snapshot.groupsByID.constFind(target.id); it != snapshot.groupsByID.constEnd())
            return it->title;
        return QStringLiteral("Section Group");
    case ExportTarget::Kind::notebook:
        if (const auto it = snapshot.notebooksByID.constFind(target.id); it != snapshot.notebooksByID.constEnd())
            return it->title;
        return QStringLiteral("Notebook");
    }
    return {};
}

// An unknown section, group or notebook gives an empty list. Within a section the order is that of
// Sorting::pageRows(), the same as collectPages() uses.
QList<PageInfo> ExportContent::pages(const LibrarySnapshot &snapshot, const ExportTarget &target)
{
    QList<PageInfo> out;
    switch (target.kind) {
    case ExportTarget::Kind::page:
        return snapshot.pageFamily(target.id);
    case ExportTarget::Kind::section:
        if (const auto it = snapshot.sectionsByID.constFind(target.id); it != snapshot.sectionsByID.constEnd()) {
            for (const Sorting::PageRow &row : Sorting::pageRows(it->pages, it->meta.sort()))
                out.append(row.page);
        }
        return out;
    case ExportTarget::Kind::group:
        if (const auto it = snapshot.groupsByID.constFind(target.id); it != snapshot.groupsByID.constEnd())
            collectPages(it->children, it->meta.sort(), out);
        return out;
    case ExportTarget::Kind::notebook:
        if (const auto it = snapshot.notebooksByID.constFind(target.id); it != snapshot.notebooksByID.constEnd())
            collectPages(it->children, it->meta.sort(), out);
        return out;
    }
    return out;
}

// Reads a page at most once per object, keyed by its url. A failed read is cached as empty text
// too, so it is logged once, noted in m_unreadable and not tried again. Only VeltError is handled
// this way.
QString ExportContent::body(const PageInfo &page)
{
    if (const auto known = m_bodies.constFind(page.url); known != m_bodies.constEnd())
        return *known;
    QString text;
    try {
        text = m_reader->readPage(page.url).body;
    } catch (const VeltError &error) {
        qCWarning(lcExport) << "export: a page that could not be read is exported empty:" << error.sentence()
                            << error.details();
        m_unreadable.insert(page.url);
    }
    m_bodies.insert(page.url, text);
    return text;
}

QByteArray ExportContent::html()
{
    QSet<QString> inside;
    for (const PageInfo &page : std::as_const(m_pages))
        inside.insert(page.id);
    // A link to a page in this export becomes an anchor, so id ab12 gives #page-ab12; any other id
    // gives no value. The lambda holds inside by reference, which works because both last until
    // html() returns.
    const auto pageLink = [&inside](const QString &id) {
        return inside.contains(id) ? std::optional<QString>(u"#page-" + id) : std::nullopt;
    };
    MarkdownDocument::Options options;
    options.autolinks = true;
    QList<HTMLRenderer::Page> rendered;
    rendered.reserve(m_pages.size());
    for (const PageInfo &page : std::as_const(m_pages)) {
        HTMLRenderer renderer;
        renderer.pageFolder = folderOf(page.url);
        renderer.embedWithin = m_snapshot.root;
        renderer.embedImages = true;
        renderer.pageLink = pageLink;
        const MarkdownDocument document(body(page), options);
        rendered.append({page.id, page.title, page.created, page.modified, page.tags, renderer.render(document.root())});
    }
    return HTMLRenderer::document(m_title, rendered, true, m_locale);
}

QByteArray ExportContent::docx(const QDateTime &moment)
{
    // The writer dates the package by a clock, so a clock set to the given moment puts that moment
    // in the properties. It is declared before the writer, which keeps a reference to it, and so
    // is destroyed after it.
    const ManualClock clock(moment);
    DocxWriter writer(m_snapshot.root, clock);
    writer.setTitle(m_title);
    for (const PageInfo &page : std::as_const(m_pages))
        writer.addPage(page.title, wordMeta(page), body(page), folderOf(page.url));
    return writer.data();
}

// Tags work and idea give the date followed by a middle dot and #work #idea; without tags the line
// ends after the date.
QString ExportContent::wordMeta(const PageInfo &page) const
{
    QString meta = QStringLiteral("Created ") + DateLine(m_locale).format(page.created);
    if (!page.tags.isEmpty()) {
        QStringList tags;
        for (const QString &tag : page.tags)
            tags << u'#' + tag;
        meta += QStringLiteral(" \u00B7 ") + tags.join(u' ');
    }
    return meta;
}

bool ExportContent::isInsideLibrary(const QString &path) const
{
    // The part of the path that exists decides where it really is; the rest only adds names below it.
    QString existing = FileOps::standardized(path);
    QString rest;
    std::optional<QString> real;
    // Cuts one name off the end until the rest resolves. If only /home/u/lib exists,
    // /home/u/lib/new/a leaves that in existing and /new/a in rest. The resolved front plus rest
    // is then compared, so a link on the way into the library is recognised. When not even the
    // first folder resolves, the path counts as outside.
    while (!(real = FileOps::realPath(existing))) {
        const int slash = existing.lastIndexOf(u'/');
        if (slash <= 0)
            return false;
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    return FileOps::isWithin(*real + rest, m_realRoot);
}

// Clears the way for a new file or folder. lstat looks at the name itself, so a dangling link
// counts as present and a link to a folder is removed as a file, without entering the folder.
void ExportContent::makeRoomFor(const QString &destination, bool replace)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(destination).constData(), &st) != 0)
        return;
    // Checked for each destination even when replace is true, because a link inside the export
    // folder may lead back into the library.
    if (!replace || isInsideLibrary(destination))
        throw VeltError(u"Velt doesn't replace anything inside the library: \u201C" + QFileInfo(destination).fileName() +
                            u"\u201D is already there. Choose a folder outside the library.",
                        QStringLiteral("export destination exists inside the library: ") + destination);
    // Only the name is removed: a link goes, never what it points at.
    const bool removed = S_ISDIR(st.st_mode) ? QDir(destination).removeRecursively() : QFile::remove(destination);
    // Only logged: if a file is still there, the O_EXCL open in copyFile() fails and reports it.
    if (!removed)
        qCWarning(lcExport) << "export: could not remove what stood in the way:" << destination;
}

// Copies a file, or a folder with all it holds. A link is replaced by a copy of what it points to,
// under the link's own name, provided that lies inside the library.
void ExportContent::copyItem(const QString &source, const QString &destination, bool replace,
                             QList<QPair<quint64, quint64>> &seen, const QString &exportFolder)
{
    QString from = source;
    struct stat st {};
    if (::lstat(QFile::encodeName(from).constData(), &st) != 0)
        throw copyFailure(source, "lstat", errno);
    if (S_ISLNK(st.st_mode)) {
        const std::optional<QString> real = FileOps::realPath(source);
        if (!real || !FileOps::isWithin(*real, m_realRoot)) {
            qCInfo(lcExport) << "export: left out a link that leads out of the library:" << source;
            return;
        }
        from = *real;
        if (::stat(QFile::encodeName(from).constData(), &st) != 0)
            throw copyFailure(source, "stat", errno);
    }
    if (S_ISDIR(st.st_mode)) {
        const std::optional<QString> real = FileOps::realPath(from);
        // When the export is written into the folder being copied, going into it would copy the
        // export into itself without end.
        if (real && FileOps::isWithin(*real, exportFolder)) {
            qCInfo(lcExport) << "export: left out the export's own folder:" << source;
            return;
        }
        // seen holds the folders on the path from the top down to here, by device and inode. A
        // link back to one of them would recurse forever, so it is skipped. The entry is removed
        // after the children, so a folder reached twice side by side is copied both times.
        const QPair<quint64, quint64> identity(quint64(st.st_dev), quint64(st.st_ino));
        if (seen.contains(identity))
            return;
        seen.append(identity);
        makeRoomFor(destination, replace);
        if (const int error = FileOps::makePath(destination))
            throw FileError(FileError::Operation::createFolder, destination, error);
        const QStringList children = QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                           QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &child : children)
            copyItem(from + u'/' + child, destination + u'/' + child, replace, seen, exportFolder);
        seen.removeLast();
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        qCInfo(lcExport) << "export: left out what is neither file nor folder:" << source;
        return;
    }
    makeRoomFor(destination, replace);
    copyFile(from, destination, st.st_mode);
}

// Rebuilds the folders below the target inside the given folder. The folder is created before it
// is resolved, since its real path needs it to exist. A throw partway leaves the pages already
// copied in place.
void ExportContent::writeMarkdown(const QString &folder)
{
    if (const int error = FileOps::makePath(folder))
        throw FileError(FileError::Operation::createFolder, folder, error);
    const QString exportFolder = FileOps::realPath(folder).value_or(FileOps::standardized(folder));
    const bool replace = !isInsideLibrary(folder);

    QString base;
    switch (m_target.kind) {
    case ExportTarget::Kind::page:
        if (m_pages.isEmpty())
            return;
        base = folderOf(m_pages.first().url);
        break;
    // The export folder already stands for the target (it is named after it), so the target's own folder is
    // the base: its pages and inner folders are the first level, never a second folder of the same name.
    case ExportTarget::Kind::section:
        if (const auto it = m_snapshot.sectionsByID.constFind(m_target.id); it != m_snapshot.sectionsByID.constEnd())
            base = it->url;
        break;
    case ExportTarget::Kind::group:
        if (const auto it = m_snapshot.groupsByID.constFind(m_target.id); it != m_snapshot.groupsByID.constEnd())
            base = it->url;
        break;
    case ExportTarget::Kind::notebook:
        if (const auto it = m_snapshot.notebooksByID.constFind(m_target.id); it != m_snapshot.notebooksByID.constEnd())
            base = it->url;
        break;
    }
    if (base.isEmpty())
        base = m_snapshot.root;
    base = FileOps::standardized(base);

    QList<QPair<quint64, quint64>> seen;
    for (const PageInfo &page : std::as_const(m_pages)) {
        const QString pageFolder = FileOps::standardized(folderOf(page.url));
        // Cuts the base off by length, so page folders have to lie under it; standardizing both
        // makes the prefixes match. Base /lib/Work and folder /lib/Work/Plans/Old give Plans/Old,
        // and a page directly in the base gives an empty string.
        QString relative = pageFolder.mid(base.size());
        while (relative.startsWith(u'/'))
            relative.remove(0, 1);
        while (relative.endsWith(u'/'))
            relative.chop(1);
        const QString destination = relative.isEmpty() ? folder : folder + u'/' + relative;
        if (const int error = FileOps::makePath(destination))
            throw FileError(FileError::Operation::createFolder, destination, error);
        const QString fileName = QFileInfo(page.url).fileName();
        copyItem(page.url, destination + u'/' + fileName, replace, seen, exportFolder);

        const QString assetsName = Naming::splitExtension(fileName).stem + QStringLiteral(".assets");
        const QString assets = pageFolder + u'/' + assetsName;
        // Side files of a page (its advice, its history) are hidden and stay in the library.
        const QStringList attachments = QDir(assets).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                                               QDir::Name);
        // A missing .assets folder lists as empty too, so a page without attachments gets no empty
        // folder.
        if (attachments.isEmpty())
            continue;
        const QString assetsDestination = destination + u'/' + assetsName;
        // Removes the attachments of an earlier export as a whole, so ones deleted since don't
        // linger.
        makeRoomFor(assetsDestination, replace);
        if (const int error = FileOps::makePath(assetsDestination))
            throw FileError(FileError::Operation::createFolder, assetsDestination, error);
        // Copied item by item because copyItem() on the folder itself would list hidden entries as
        // well.
        for (const QString &item : attachments)
            copyItem(assets + u'/' + item, assetsDestination + u'/' + item, replace, seen, exportFolder);
    }
}
