#include "Import/MarkdownFolderImporter.h"
#include "Import/ImportWords.h"

#include "Import/ImportLog.h"
#include "Import/NoteImporter.h"
#include "Markdown/MarkdownWriter.h"
#include "Platform/Clock.h"
#include "Platform/Collation.h"
#include "Platform/FileOps.h"
#include "Platform/FilePackage.h"
#include "Storage/DateCoding.h"
#include "Storage/FileKinds.h"
#include "Storage/FolderMeta.h"
#include "Storage/HeaderReading.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"
#include "Storage/Naming.h"
#include "Storage/PageDocument.h"
#include "Storage/SafeWrite.h"
#include "Storage/Tagging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>
#include <cerrno>
#include <memory>
#include <sys/stat.h>

using ImportWords::quoted;
using ImportWords::trimmedBlanks;

namespace {

// The title the new notebook takes: the one asked for, or, when a notebook of the library already has it
// (a second import from the same app), the next free one ("From Evernote 2"). Two notebooks of one title
// would leave every sentence naming the new one, and the advice to delete it, pointing at either.
QString freeNotebookTitle(LibraryStore &store, const QString &wanted)
{
    const QString stem = wanted.trimmed().isEmpty() ? QStringLiteral("Untitled") : wanted.trimmed();
    QSet<QString> taken; // lower-cased titles and folder names
    const QString marker = metaFileName(FolderKind::notebook);
    for (const QString &folder : store.scanner().subfolders(store.root())) {
        taken.insert(QFileInfo(folder).fileName().toLower());
        // Read, never adopted: the library's folders are not this import's to write.
        if (const std::optional<QString> text = HeaderReading::readTextFile(folder + u'/' + marker))
            if (const std::optional<QString> title = FolderMeta::parse(*text).title())
                taken.insert(title->toLower());
    }
    QString title = stem;
    for (int n = 2; taken.contains(title.toLower()) || taken.contains(Naming::fileName(title).toLower()); ++n)
        title = stem + u' ' + QString::number(n);
    return title;
}

bool isDiskTrouble(int errorNumber)
{
    return errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EROFS || errorNumber == EIO;
}

// The extension of a path's last component, lower-cased ("" for none).
QString extensionOf(const QString &path)
{
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// An earlier product's links read as this one's.
QString currentLink(const QString &link)
{
    if (link.startsWith(QLatin1String("brindlow:")))
        return QStringLiteral("velt") + link.mid(8);
    return link;
}

struct Folder {
    QString path;
    QStringList markdown;  // direct ".md" files, in listing order
    std::vector<std::unique_ptr<Folder>> subfolders;
    bool hasMarkdown = false;
};

struct PlannedPage {
    QString source;
    QString relative;
    QString section;
    QString url;
    QString id;
    QString title;
    PageDocument doc;
};

void sortByName(QStringList &paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        return Collation::compare(QFileInfo(a).fileName(), QFileInfo(b).fileName()) < 0;
    });
}

class Run {
public:
    Run(LibraryStore &store, Clock &clock, const QString &folder, const MarkdownFolderImporter::Options &options)
        : m_store(store),
          m_hidden(store.root(), store.clock(), LibraryStore::Writing::outOfSight),
          m_clock(clock),
          m_root(FileOps::standardized(folder)),
          m_options(options)
    {
        m_hidden.onWrite = [&store](const QString &path) {
            if (store.onWrite)
                store.onWrite(path);
        };
    }

    MarkdownFolderImporter::Report go();

private:
    bool skipped(const QString &name, bool isFolder) const
    {
        return name.startsWith(u'.') || (isFolder && MarkdownFolderImporter::skippedFolders().contains(name));
    }
    void inventory(Folder &folder, bool walked);
    void walk(const Folder &folder, const QString &container, bool isRoot);
    QString makeFolder(const QString &title, const QString &parent, FolderKind kind);
    void plan(const QStringList &files, const QString &section);
    void firstPass(qsizetype i);
    void secondPass(qsizetype i);
    void askToGoOn(MarkdownFolderImporter::Step step, qsizetype done, qsizetype total);
    void stillPreparing();

    std::optional<qsizetype> resolvePage(const QString &target) const;
    QString pageLink(qsizetype page, const QString &text) const;
    std::optional<QString> findAttachment(const PlannedPage &page, const QString &path) const;
    std::optional<QString> copied(const PlannedPage &page, const QString &file);
    QString rewrite(const PlannedPage &page, const QString &stretch, QSet<QString> &tags);

    // Makes the hidden folder, reveals or trashes it.
    LibraryStore &m_store;
    // Writes inside the hidden folder: nothing there is seen before the reveal, so its files wait for the
    // disk all together just before it rather than one by one.
    LibraryStore m_hidden;
    Clock &m_clock;
    QString m_root;
    const MarkdownFolderImporter::Options &m_options;
    MarkdownFolderImporter::Report m_report;

    QStringList m_allFiles;
    QSet<QString> m_listed; // every regular file of the inventory: the only ones links may reach
    QHash<QString, QStringList> m_filesByName;
    QHash<QString, qsizetype> m_pageByKey;
    QHash<QString, qsizetype> m_pageByOldID;
    QList<PlannedPage> m_pages;
    QHash<QString, QString> m_copiedAttachments; // for the page being rewritten
    std::map<QString, Naming::Folder> m_sectionNames;
    qsizetype m_entriesSeen = 0;
    // Folders listed and their entries looked at, of those found so far: the looking step's count, which a
    // walk can't know ahead. The entries count too, so that a folder of a thousand files is seen going on.
    qsizetype m_foldersListed = 0;
    qsizetype m_foldersFound = 1;
    qsizetype m_entriesLookedAt = 0;
    qsizetype m_entriesListed = 0;
    // Then the folders walked to make the notebook's own, of those to walk: each may make a folder or two,
    // and a hundred of them take long enough to want telling.
    qsizetype m_foldersWalked = 0;
    qsizetype m_foldersToWalk = 0;
};

// The folder and those below it that hold Markdown: the ones walk() goes through.
qsizetype walkedFrom(const Folder &folder)
{
    qsizetype count = 1;
    for (const auto &sub : folder.subfolders)
        if (sub->hasMarkdown)
            count += walkedFrom(*sub);
    return count;
}

void Run::inventory(Folder &folder, bool walked)
{
    const QFileInfoList entries = QDir(folder.path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    ++m_foldersListed;
    m_entriesListed += entries.size();
    for (const QFileInfo &entry : entries)
        if (entry.isDir() && !entry.isSymLink() && !skipped(entry.fileName(), true))
            ++m_foldersFound;
    for (const QFileInfo &entry : entries) {
        ++m_entriesLookedAt;
        if (++m_entriesSeen % 256 == 0)
            stillPreparing();
        const QString path = folder.path + u'/' + entry.fileName();
        const bool isFolder = entry.isDir() && !entry.isSymLink();
        if (skipped(entry.fileName(), isFolder))
            continue;
        if (isFolder) {
            if (FilePackage::isPackage(path)) {
                --m_foldersFound;
                continue;
            }
            // A staging folder's "_files" hold attachments: read for lookups, never made sections.
            const bool walksOn = walked && !(m_options.staged && entry.fileName() == u"_files");
            auto sub = std::make_unique<Folder>();
            sub->path = path;
            inventory(*sub, walksOn);
            if (walksOn) {
                folder.hasMarkdown = folder.hasMarkdown || sub->hasMarkdown;
                folder.subfolders.push_back(std::move(sub));
            }
            continue;
        }
        // Pipes, devices, sockets and links to folders are never taken, nor anything leading out.
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            !NoteImporter::inside(path, m_root))
            continue;
        const bool isMarkdown = extensionOf(path) == u"md";
        if (isMarkdown && st.st_size > LibraryStore::largestPage) {
            m_report.warnings << quoted(entry.fileName()) +
                                     QStringLiteral(" is larger than %1 MB, so it wasn't imported.")
                                         .arg(LibraryStore::largestPage / (1024 * 1024));
            continue;
        }
        m_allFiles << path;
        m_listed.insert(path);
        m_filesByName[entry.fileName().toLower()] << path;
        if (isMarkdown && walked) {
            folder.markdown << path;
            folder.hasMarkdown = true;
        }
    }
}

QString Run::makeFolder(const QString &title, const QString &parent, FolderKind kind)
{
    ++m_entriesSeen;
    stillPreparing();
    const QString name = title.trimmed();
    return m_hidden.createFolder(name.isEmpty() ? QStringLiteral("Untitled") : name, parent, kind);
}

void Run::plan(const QStringList &files, const QString &section)
{
    for (const QString &file : files) {
        PlannedPage page;
        page.source = file;
        page.relative = withoutExtension(file.mid(m_root.size() + 1));
        page.section = section;
        page.url = QStringLiteral("/");
        m_pages << page;
    }
}

void Run::walk(const Folder &folder, const QString &container, bool isRoot)
{
    ++m_foldersWalked;
    stillPreparing();
    QStringList markdown = folder.markdown;
    sortByName(markdown);
    std::vector<const Folder *> subfolders;
    for (const auto &sub : folder.subfolders)
        if (sub->hasMarkdown)
            subfolders.push_back(sub.get());
    std::stable_sort(subfolders.begin(), subfolders.end(), [](const Folder *a, const Folder *b) {
        return Collation::compare(QFileInfo(a->path).fileName(), QFileInfo(b->path).fileName()) < 0;
    });
    const QString name = QFileInfo(folder.path).fileName();
    QString inner = container;
    if (isRoot) {
        if (!markdown.isEmpty()) {
            plan(markdown, makeFolder(QStringLiteral("Notes"), container, FolderKind::section));
            ++m_report.sections;
        }
    } else if (!subfolders.empty()) {
        inner = makeFolder(name, container, FolderKind::group);
        ++m_report.groups;
        if (!markdown.isEmpty()) {
            plan(markdown, makeFolder(name, inner, FolderKind::section));
            ++m_report.sections;
        }
    } else {
        plan(markdown, makeFolder(name, container, FolderKind::section));
        ++m_report.sections;
    }
    for (const Folder *sub : subfolders)
        walk(*sub, inner, false);
}

void Run::stillPreparing()
{
    askToGoOn(MarkdownFolderImporter::Step::looking, m_foldersListed + m_entriesLookedAt + m_foldersWalked,
              m_foldersFound + m_entriesListed + m_foldersToWalk);
}

void Run::askToGoOn(MarkdownFolderImporter::Step step, qsizetype done, qsizetype total)
{
    if (m_options.progress && !m_options.progress(step, done, std::max({total, done, qsizetype(1)})))
        throw MarkdownFolderImporter::Cancelled();
}

// The front matter's lines that its reading would drop (comments, stray text): the block is then kept as
// text at the top of the page rather than lost.
bool losesLines(const QString &frontMatter)
{
    bool anyKey = false;
    for (QStringView line : QStringView(frontMatter).tokenize(u'\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (line[0] == u'#')
            return true;
        if (line[0] == u' ' || line[0] == u'\t' || line.startsWith(u"- ") || line == u"-") {
            if (!anyKey)
                return true;
            continue;
        }
        if (!line.contains(u':'))
            return true;
        anyKey = true;
    }
    return false;
}

void Run::firstPass(qsizetype i)
{
    askToGoOn(MarkdownFolderImporter::Step::reading, i, m_pages.size());
    PlannedPage &page = m_pages[i];
    const QString fileName = QFileInfo(page.source).fileName();
    QString text;
    if (const std::optional<NoteImporter::Text> read = NoteImporter::readText(page.source, LibraryStore::largestPage)) {
        text = read->text;
        if (read->note)
            m_report.warnings << *read->note;
    } else {
        m_report.warnings << quoted(fileName) + QStringLiteral(" couldn't be read; its page is empty.");
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (text.contains(u"\r\n"))
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    PageDocument doc;
    if (const std::optional<PageDocument::Parts> parts = PageDocument::split(text)) {
        if (losesLines(parts->frontMatter)) {
            doc.body = QStringLiteral("```yaml\n") + parts->frontMatter + QStringLiteral("\n```\n\n") + parts->body;
            m_report.warnings << quoted(fileName) +
                                     QStringLiteral(" had front matter Velt couldn't read whole; it was kept as text "
                                                    "at the top of its page.");
        } else {
            doc.meta = YAMLMap::parse(parts->frontMatter);
            doc.body = parts->body;
        }
    } else {
        doc.body = text;
    }

    const NoteImporter::Dates dates = NoteImporter::fileDates(page.source);
    const QDateTime fileCreated = dates.created.value_or(m_clock.now());
    const QDateTime fileModified = dates.modified.value_or(fileCreated);
    auto dateOf = [&](QStringView key) -> std::optional<QDateTime> {
        if (const std::optional<QString> raw = doc.meta.raw(key))
            return DateCoding::parse(YAMLMap::unquote(raw->trimmed()));
        return std::nullopt;
    };
    const QString title = doc.meta.raw(u"title") ? YAMLMap::unquote(doc.meta.raw(u"title")->trimmed())
                                                 : withoutExtension(fileName);
    const QDateTime created = doc.created().value_or(dateOf(u"date").value_or(fileCreated));
    const QDateTime modified = doc.modified().value_or(dateOf(u"updated").value_or(fileModified));

    // The sections are new and out of sight, so only this run names what is in them, and each page is
    // written once, whole, by the second pass.
    Naming::Folder &names = m_sectionNames.try_emplace(page.section, page.section).first->second;
    const LibraryStore::CreatedPage made = m_hidden.namePage(title, page.section, names);

    if (const std::optional<QString> old = doc.meta.raw(u"id")) {
        const QString oldID = YAMLMap::unquote(old->trimmed());
        if (!oldID.isEmpty())
            m_pageByOldID.insert(oldID, i);
    }
    doc.meta.setRaw(QStringLiteral("id"), YAMLMap::quoteIfNeeded(made.id));
    doc.meta.setRaw(QStringLiteral("title"), YAMLMap::quoteIfNeeded(title));
    doc.meta.setRaw(QStringLiteral("created"), DateCoding::internet(created));
    doc.meta.setRaw(QStringLiteral("modified"), DateCoding::internet(modified));
    doc.meta.setRaw(QStringLiteral("order"), QString::number(i));
    if (const std::optional<QStringList> aliases = doc.meta.list(u"aliases"))
        for (const QString &alias : *aliases)
            m_pageByKey.insert(alias.toLower(), i);

    page.url = made.url;
    page.id = made.id;
    page.title = title;
    page.doc = std::move(doc);

    m_pageByKey.insert(page.relative.toLower(), i);
    const QString bare = page.relative.section(u'/', -1).toLower();
    if (!m_pageByKey.contains(bare))
        m_pageByKey.insert(bare, i);
    ++m_report.pages;
}

std::optional<qsizetype> Run::resolvePage(const QString &target) const
{
    QString key = trimmedBlanks(target).toLower();
    if (key.endsWith(u".md"))
        key.chop(3);
    if (const auto it = m_pageByKey.constFind(key); it != m_pageByKey.cend())
        return *it;
    if (const auto it = m_pageByKey.constFind(key.section(u'/', -1)); it != m_pageByKey.cend())
        return *it;
    return std::nullopt;
}

QString Run::pageLink(qsizetype page, const QString &text) const
{
    return u'[' + MD::escapeInline(text, false) + QStringLiteral("](velt://page/") + m_pages[page].id + u')';
}

std::optional<QString> Run::findAttachment(const PlannedPage &page, const QString &path) const
{
    // The first place where something exists decides; it counts only when the inventory listed it, so a
    // hidden or skipped file (".git/config"), a pipe or anything outside the folder is never copied.
    const QString besidePage = FileOps::standardized(QFileInfo(page.source).path() + u'/' + path);
    if (LibraryStore::itemExists(besidePage) && besidePage.startsWith(m_root + u'/'))
        return m_listed.contains(besidePage) ? std::optional(besidePage) : std::nullopt;
    const QString underRoot = FileOps::standardized(m_root + u'/' + path);
    if (LibraryStore::itemExists(underRoot))
        return m_listed.contains(underRoot) ? std::optional(underRoot) : std::nullopt;
    const auto named = m_filesByName.constFind(path.section(u'/', -1).toLower());
    if (named != m_filesByName.cend() && !named->isEmpty())
        return named->first();
    return std::nullopt;
}

std::optional<QString> Run::copied(const PlannedPage &page, const QString &file)
{
    if (const auto it = m_copiedAttachments.constFind(file); it != m_copiedAttachments.cend())
        return *it;
    try {
        // A staging folder's files are the run's own scratch, never changed again: linked, not copied.
        const QString link = m_options.staged && file.startsWith(m_root + u'/')
                                 ? m_hidden.addAttachmentLinking(page.url, file)
                                 : m_hidden.addAttachmentCopying(page.url, file);
        m_copiedAttachments.insert(file, link);
        ++m_report.attachments;
        return link;
    } catch (const SafeWrite::Failure &failure) {
        // A full or failing disk ends the import; one unreadable file is only a link not found.
        if (isDiskTrouble(failure.errorNumber()))
            throw;
        qCWarning(lcImport).noquote() << "attachment not copied:" << failure.sentence() << failure.details();
    } catch (const FileError &error) {
        if (isDiskTrouble(error.errorNumber()))
            throw;
        qCWarning(lcImport).noquote() << "attachment not copied:" << error.sentence() << error.details();
    } catch (const VeltError &error) {
        qCWarning(lcImport).noquote() << "attachment not copied:" << error.sentence() << error.details();
    }
    return std::nullopt;
}

QString Run::rewrite(const PlannedPage &page, const QString &stretch, QSet<QString> &tags)
{
    const QString stem = withoutExtension(QFileInfo(page.url).fileName());
    QString text = MarkdownFolderImporter::replace(
        stretch, MarkdownFolderImporter::embedPattern(), [&](const QStringList &groups) -> QString {
            const QString target = trimmedBlanks(groups[1]);
            const QString ext = extensionOf(target);
            if (ext.isEmpty() || ext == u"md")
                if (const std::optional<qsizetype> found = resolvePage(target))
                    return QStringLiteral("\u21AA ") + pageLink(*found, m_pages[*found].title);
            if (const auto file = findAttachment(page, NoteImporter::percentDecoded(target).value_or(target)))
                if (const std::optional<QString> link = copied(page, *file)) {
                    const QString name = QFileInfo(*file).fileName();
                    if (FileKinds::imageExtensions().contains(ext))
                        return QStringLiteral("![") + MD::escapeInline(withoutExtension(name), false) +
                               QStringLiteral("](") + *link + u')';
                    return u'[' + MD::escapeInline(name, false) + QStringLiteral("](") + *link + u')';
                }
            m_report.unresolved << page.title + QStringLiteral(": ![[") + target + QStringLiteral("]]");
            return groups[0];
        });
    text = MarkdownFolderImporter::replace(
        text, MarkdownFolderImporter::wikiLinkPattern(), [&](const QStringList &groups) -> QString {
            const QString target = trimmedBlanks(groups[1]);
            const QString shown = groups[4].isEmpty() ? target : groups[4];
            if (const std::optional<qsizetype> found = resolvePage(target))
                return pageLink(*found, shown);
            m_report.unresolved << page.title + QStringLiteral(": [[") + target + QStringLiteral("]]");
            return MD::escapeInline(shown, false);
        });
    text = MarkdownFolderImporter::replace(
        text, MarkdownFolderImporter::markdownLinkPattern(), [&](const QStringList &groups) -> QString {
            const QString destination = currentLink(groups[3]);
            static const QString pageScheme = QStringLiteral("velt://page/");
            if (groups[1].isEmpty() && destination.startsWith(pageScheme)) {
                const auto old = m_pageByOldID.constFind(destination.mid(pageScheme.size()));
                if (old != m_pageByOldID.cend())
                    return pageLink(*old, groups[2].isEmpty() ? m_pages[*old].title : groups[2]);
            }
            if (!MarkdownFolderImporter::isRelativeLink(groups[3]) || destination.startsWith(u"velt:"))
                return groups[0];
            const QString decoded = NoteImporter::percentDecoded(groups[3]).value_or(groups[3]);
            // A staging folder's own attachments are files even when they end in ".md".
            const bool stagedFile = m_options.staged && decoded.startsWith(u"_files/");
            if (!stagedFile && decoded.toLower().endsWith(u".md"))
                if (const std::optional<qsizetype> found = resolvePage(decoded))
                    return pageLink(*found, groups[2].isEmpty() ? m_pages[*found].title : groups[2]);
            if (decoded.startsWith(stem + QStringLiteral(".assets/")))
                return groups[0];
            if (const auto file = findAttachment(page, NoteImporter::percentDecoded(decoded).value_or(decoded)))
                if (const std::optional<QString> link = copied(page, *file))
                    return groups[1] + u'[' + groups[2] + QStringLiteral("](") + *link + groups[4] + u')';
            // Said as the file is named, not as the link spells it ("Untitled%20ba96.md").
            m_report.unresolved << page.title + QStringLiteral(": ") + decoded;
            return groups[0];
        });
    for (const QStringList &tag : MarkdownFolderImporter::matches(text, MarkdownFolderImporter::tagPattern()))
        tags.insert(Tagging::normalize(tag[1]));
    return text;
}

void Run::secondPass(qsizetype i)
{
    askToGoOn(MarkdownFolderImporter::Step::writing, i, m_pages.size());
    PlannedPage &page = m_pages[i];
    m_copiedAttachments.clear();
    QSet<QString> tags;
    for (const QString &tag : page.doc.tags())
        tags.insert(tag);
    QString body = MarkdownFolderImporter::transformOutsideCode(
        page.doc.body, [&](const QString &stretch) { return rewrite(page, stretch, tags); });
    body.remove(QChar(0xFFFC));
    page.doc.body = body;
    QStringList sortedTags(tags.begin(), tags.end());
    std::sort(sortedTags.begin(), sortedTags.end());
    page.doc.meta.setList(QStringLiteral("tags"), sortedTags);

    YAMLMap &meta = page.doc.meta;
    if (const std::optional<QString> parent = meta.raw(u"parent")) {
        const auto old = m_pageByOldID.constFind(YAMLMap::unquote(parent->trimmed()));
        if (old != m_pageByOldID.cend() && *old != i)
            meta.setRaw(QStringLiteral("parent"), YAMLMap::quoteIfNeeded(m_pages[*old].id));
    }
    if (const std::optional<QString> parentFile = meta.raw(u"parent_file")) {
        const std::optional<qsizetype> found = resolvePage(YAMLMap::unquote(parentFile->trimmed()));
        if (found && *found != i)
            meta.setRaw(QStringLiteral("parent"), YAMLMap::quoteIfNeeded(m_pages[*found].id));
        meta.setRaw(QStringLiteral("parent_file"), std::nullopt);
    }
    m_hidden.writePage(page.doc, page.url);
    if (!LibraryStore::setModificationDate(page.url, page.doc.modified().value_or(m_clock.now())))
        qCInfo(lcImport).noquote() << "modification date not set:" << page.url;
}

MarkdownFolderImporter::Report Run::go()
{
    if (!QFileInfo(m_root).isDir())
        throw NoteImporter::ImportError::unreadable(quoted(QFileInfo(m_root).fileName()) +
                                                        QStringLiteral(" isn't a folder Velt can read."),
                                                    QStringLiteral("not a folder: ") + m_root);
    if (const std::optional<QString> why = MarkdownFolderImporter::refusal(m_root, m_store.root()))
        throw NoteImporter::ImportError::unsupported(*why, m_root + QStringLiteral(" and the library ") + m_store.root());
    const QString title = freeNotebookTitle(m_store, m_options.notebookTitle.value_or(QFileInfo(m_root).fileName()));
    m_report.notebookTitle = title;

    // Everything is made in a hidden folder first: a reload meanwhile shows nothing of it, and a stop, a
    // failure or a crash leaves no half notebook in the library.
    const QString building = m_store.createBuildingFolder();
    try {
        const QString notebook = makeFolder(title, building, FolderKind::notebook);
        m_report.notebookID = m_store.scanner().folderMeta(notebook, FolderKind::notebook).id().value_or(QString());

        Folder tree;
        tree.path = m_root;
        inventory(tree, true);
        m_foldersToWalk = walkedFrom(tree);
        walk(tree, notebook, true);
        for (qsizetype i = 0; i < m_pages.size(); ++i)
            firstPass(i);
        for (qsizetype i = 0; i < m_pages.size(); ++i)
            secondPass(i);
        m_hidden.syncWritten(building, [&](qsizetype done, qsizetype total) {
            askToGoOn(MarkdownFolderImporter::Step::syncing, done, total);
        });
        m_report.notebookPath = m_store.revealFolder(notebook, m_store.root(), FolderKind::notebook, title);
    } catch (...) {
        try {
            m_store.moveToTrash(building);
        } catch (const VeltError &error) {
            qCWarning(lcImport).noquote() << "a stopped import's notebook wasn't trashed:" << error.sentence()
                                          << error.details();
        }
        throw;
    }
    return m_report;
}

} // namespace

MarkdownFolderImporter::Cancelled::Cancelled()
    : VeltError(QStringLiteral("The import was stopped, so nothing was added to your library."))
{
}

const QStringList &MarkdownFolderImporter::skippedFolders()
{
    static const QStringList names{".obsidian", ".trash", ".git", ".github", "node_modules", ".velt", ".brindlow"};
    return names;
}

std::optional<QString> MarkdownFolderImporter::refusal(const QString &folder, const QString &root)
{
    const QString real = FileOps::realPath(folder).value_or(FileOps::standardized(folder));
    const QString library = FileOps::realPath(root).value_or(FileOps::standardized(root));
    const QString name = quoted(QFileInfo(folder).fileName());
    if (real == library)
        return name + QStringLiteral(" is your library's own folder, so it can't be imported into it.");
    if (FileOps::isWithin(library, real))
        return name + QStringLiteral(" holds your library, so it can't be imported into it. Choose a folder "
                                     "outside the library.");
    if (FileOps::isWithin(real, library))
        return name + QStringLiteral(" lies in your library already, so it can't be imported into it.");
    return std::nullopt;
}

MarkdownFolderImporter::Report MarkdownFolderImporter::run(const QString &folder, const Options &options)
{
    Run run(m_store, m_clock, folder, options);
    return run.go();
}
