// The importer's page loop and page writer: which pages to fetch, and how one fetched page becomes a library
// page with its assets.

#include "Import/OneNoteImporter.h"

#include "Import/ImportLog.h"
#include "Import/ImportWords.h"
#include "Platform/FileOps.h"
#include "Storage/DateCoding.h"
#include "Storage/LibraryScanner.h"
#include "Storage/Naming.h"
#include "Storage/SafeWrite.h"

#include <QDir>
#include <QFileInfo>

#include <QTimeZone>

#include <algorithm>
#include <numeric>
#include <cerrno>

namespace {

using ImportWords::quoted;

// The page's own "modified" value, as the library reads it.
std::optional<QDateTime> localTime(const PageDocument &document)
{
    const std::optional<QString> raw = document.meta.raw(u"modified");
    if (!raw)
        return std::nullopt;
    return DateCoding::parse(YAMLMap::unquote(raw->trimmed()));
}

bool diskIsFull(const std::exception &error)
{
    if (const auto *write = dynamic_cast<const SafeWrite::Failure *>(&error))
        return write->errorNumber() == ENOSPC || write->errorNumber() == EDQUOT;
    if (const auto *file = dynamic_cast<const FileError *>(&error))
        return file->errorNumber() == ENOSPC || file->errorNumber() == EDQUOT;
    return false;
}

QString assetsFolder(const QString &page)
{
    const QFileInfo info(page);
    return info.path() + u'/' + info.completeBaseName() + QStringLiteral(".assets");
}

QString assetsPrefix(const QString &page)
{
    const QString stem = QFileInfo(page).completeBaseName() + QStringLiteral(".assets");
    const QString encoded = AssetLinks::encode(stem);
    return (encoded.isEmpty() ? stem : encoded) + u'/';
}

struct FetchedResource {
    QString fileName;
    QByteArray bytes;
    QString kind;
};

// Every resource a page refers to, decoded from the page or downloaded; one that can't be is named in `issues`.
// A stop goes through at once.
QList<FetchedResource> fetchResources(GraphClient &client, const QList<OneNoteHTMLConverter::Resource> &resources,
                                      QStringList &issues,
                                      const std::function<QString(const std::exception &)> &describe)
{
    QList<FetchedResource> fetched;
    for (const OneNoteHTMLConverter::Resource &resource : resources) {
        const QString kind = resource.kind == OneNoteHTMLConverter::Resource::Kind::image ? QStringLiteral("Image")
                                                                                         : QStringLiteral("Attachment");
        if (resource.url.startsWith(QLatin1String("data:"))) {
            const qsizetype comma = resource.url.indexOf(u',');
            const auto decoded = QByteArray::fromBase64Encoding(comma < 0 ? QByteArray() : resource.url.mid(comma + 1).toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (comma < 0 || !decoded) {
                issues.append(kind + u' ' + quoted(resource.fileName) +
                                      QStringLiteral(" could not be stored: its data in the page is not valid Base64."));
                continue;
            }
            fetched.append({resource.fileName, *decoded, kind});
            continue;
        }
        try {
            fetched.append({resource.fileName, client.get(resource.url).body, kind});
        } catch (const StopSignal::Stopped &) {
            throw;
        } catch (const std::exception &error) {
            issues.append(kind + u' ' + quoted(resource.fileName) + QStringLiteral(" could not be downloaded: ") +
                                  describe(error));
        }
    }
    return fetched;
}

} // namespace

void OneNoteImporter::importPages(const QList<ONItem> &pages, const QString &folder, const QString &location)
{
    QList<int> positions(pages.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::stable_sort(positions.begin(), positions.end(), [&pages](int a, int b) {
        return pages[a].order.value_or(a) < pages[b].order.value_or(b);
    });
    QList<QPair<int, QString>> branch; // (level, OneNote id) on the way down to the current page

    for (int i = 0; i < positions.size(); ++i) {
        const ONItem &page = pages[positions[i]];
        m_client.stopSignal().check();
        while (!branch.isEmpty() && branch.last().first >= page.level)
            branch.removeLast();
        std::optional<QString> parentLocal;
        if (!branch.isEmpty() && page.level >= 1)
            if (const auto parent = m_state.pages.constFind(branch.last().second); parent != m_state.pages.constEnd())
                parentLocal = parent->localID;
        branch.append({page.level, page.id});

        const QString pageLocation = location + ImportWords::kPlaceSeparator + page.name;
        notify(std::nullopt, pageLocation);

        const auto record = m_state.pages.constFind(page.id);
        const bool recorded = record != m_state.pages.constEnd();
        std::optional<QString> existing = recorded ? currentURL(record->localID, folder) : std::nullopt;
        if (!existing) {
            // Written by a run that ended before its state was saved, or the state is gone: the page says
            // which OneNote page it is.
            const QHash<QString, QString> &byRemoteID = sectionPages(folder).byRemoteID;
            if (const auto found = byRemoteID.constFind(page.id); found != byRemoteID.constEnd())
                existing = *found;
        }

        const bool unchanged = existing && recorded && page.modified &&
                               *page.modified <= record->remoteModified.addSecs(1);
        if (unchanged) {
            ++m_report.pagesUnchanged;
            try {
                // The header as the section's reading found it; a page found elsewhere is read again.
                const auto known = sectionPages(folder).byLocalID.constFind(record->localID);
                if (known == sectionPages(folder).byLocalID.constEnd() || known->url != *existing ||
                    known->parent != parentLocal || known->order != i)
                    syncStructure(*existing, parentLocal, i);
            } catch (const VeltError &error) {
                qCInfo(lcImport).noquote() << "A page's place was not brought up to date:" << error.sentence() << error.details();
            }
            ++m_progress.done;
            notify(std::nullopt, std::nullopt);
            continue;
        }
        try {
            const GraphClient::Content content = m_client.content(page.id);
            write(page, content, existing, folder, parentLocal, i, pageLocation);
        } catch (const GraphError &error) {
            addIssue(pageLocation, QStringLiteral("Page could not be downloaded: ") + error.description());
        }
        ++m_progress.done;
        notify(std::nullopt, std::nullopt);
        pageStored();
    }
}

OneNoteImporter::PageTarget OneNoteImporter::secondCopy(const ONItem &page, const QString &folder, int order,
                                                       const QString &location, const QString &why)
{
    const QString copyName = page.name + QStringLiteral(" (from OneNote)");
    const QDateTime created = page.created.value_or(m_options.now());
    LibraryStore::NewPage copy;
    copy.title = copyName;
    copy.created = created;
    copy.modified = page.modified.value_or(created);
    copy.order = order;
    const LibraryStore::CreatedPage made = m_store.createPage(copy, folder);
    ++m_report.pagesConflicted;
    addIssue(location, why + u' ' + u'(' + quoted(copyName) + QStringLiteral(")."));
    return {made.url, made.id, PageTarget::Outcome::secondCopy, std::nullopt};
}

OneNoteImporter::PageTarget OneNoteImporter::targetFor(const ONItem &page, const std::optional<QString> &existing,
                                                      const QString &folder, int order, const QString &location)
{
    const auto record = m_state.pages.constFind(page.id);
    if (existing && record != m_state.pages.constEnd()) {
        const PageDocument document = m_store.readPage(*existing);
        const QDateTime local = localTime(document).value_or(QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()).addYears(-1000));
        if (local > record->localModifiedAtImport.addSecs(1))
            return secondCopy(page, folder, order, location,
                              QStringLiteral("Edited in Velt and in OneNote since the last import \u2014 both versions kept"));
        return {*existing, document.id().value_or(record->localID), PageTarget::Outcome::update, document};
    }
    if (existing) {
        if (const std::optional<QString> id = LibraryScanner::readHeader(*existing).id()) {
            // Without a record, OneNote's own time of the page is what the page is compared with.
            std::optional<PageDocument> document;
            try {
                document = m_store.readPage(*existing);
            } catch (const VeltError &) {
            }
            const std::optional<QDateTime> local = document ? localTime(*document) : std::nullopt;
            const QDateTime modified = page.modified.value_or(page.created.value_or(m_options.now()));
            if (local && *local > modified.addSecs(1))
                return secondCopy(page, folder, order, location,
                                  QStringLiteral("Edited in Velt since it came from OneNote \u2014 both versions kept"));
            return {*existing, *id, PageTarget::Outcome::update, document};
        }
    }
    // A new page is written once, whole, under the name the library will give it.
    const QString title = page.name.trimmed().isEmpty() ? QStringLiteral("Untitled") : page.name.trimmed();
    return {Naming::unique(Naming::fileName(title), QStringLiteral("md"), folder), QString(), PageTarget::Outcome::newPage,
            std::nullopt};
}

void OneNoteImporter::rewrite(const ONItem &page, const PageTarget &target, const QString &markdown,
                              const std::optional<QString> &parentLocal, int order)
{
    const QDateTime created = page.created.value_or(m_options.now());
    const QDateTime modified = page.modified.value_or(created);
    PageDocument document = m_store.readPage(target.url);
    YAMLMap &meta = document.meta;
    if (target.outcome == PageTarget::Outcome::update) {
        meta.setRaw(QStringLiteral("title"), YAMLMap::quoteIfNeeded(page.name));
    } else {
        const std::optional<QString> title = meta.value(u"title");
        meta.setRaw(QStringLiteral("title"), YAMLMap::quoteIfNeeded(title && !title->isEmpty() ? *title : page.name));
    }
    meta.setRaw(QStringLiteral("created"), DateCoding::internet(created));
    meta.setRaw(QStringLiteral("modified"), DateCoding::internet(modified));
    meta.setRaw(QStringLiteral("order"), QString::number(order));
    meta.setRaw(QStringLiteral("parent"),
                parentLocal ? std::optional<QString>(YAMLMap::quoteIfNeeded(*parentLocal)) : std::nullopt);
    meta.setRaw(QStringLiteral("onenote_id"), YAMLMap::quoteIfNeeded(page.id));
    document.body = markdown;
    m_store.writePage(document, target.url);
    LibraryStore::setModificationDate(target.url, modified);
}

void OneNoteImporter::write(const ONItem &page, const GraphClient::Content &content,
                            const std::optional<QString> &existing, const QString &folder,
                            const std::optional<QString> &parentLocal, int order, const QString &location)
{
    const QDateTime created = page.created.value_or(m_options.now());
    const QDateTime modified = page.modified.value_or(created);
    PageTarget target = targetFor(page, existing, folder, order, location);
    const auto convert = [&content](const QString &url) {
        OneNoteHTMLConverter converter;
        converter.assetsPrefix = assetsPrefix(url);
        return converter.convert(content.data, content.contentType);
    };

    // Everything the page refers to is fetched before anything of it is written.
    OneNoteHTMLConverter::Result result = convert(target.url);
    QStringList resourceIssues;
    const QList<FetchedResource> fetched = fetchResources(m_client, result.resources, resourceIssues,
                                                          [this](const std::exception &error) { return describe(error); });

    // The user may have saved the page while its pictures came in: then their version stays as it is.
    if (target.outcome == PageTarget::Outcome::update && target.before) {
        std::optional<PageDocument> now;
        try {
            now = m_store.readPage(target.url);
        } catch (const VeltError &) {
        }
        if (now && !(*now == *target.before)) {
            target = secondCopy(page, folder, order, location,
                                QStringLiteral("Edited in Velt while it was being imported \u2014 both versions kept"));
            result = convert(target.url);
        }
    }
    for (const QString &issue : result.issues)
        addIssue(location, issue);
    for (const QString &issue : resourceIssues)
        addIssue(location, issue);

    bool written = false;
    if (target.outcome == PageTarget::Outcome::newPage) {
        LibraryStore::NewPage fresh;
        fresh.title = page.name;
        fresh.body = result.markdown;
        fresh.created = created;
        fresh.modified = modified;
        fresh.order = order;
        fresh.parentID = parentLocal;
        fresh.extra.insert(QStringLiteral("onenote_id"), page.id);
        const LibraryStore::CreatedPage made = m_store.createPage(fresh, folder);
        target.localID = made.id;
        written = made.url == target.url;
        if (!written) {
            // Something took the name meanwhile: the links must name the page's own assets folder.
            target.url = made.url;
            result.markdown = convert(target.url).markdown;
        }
    }

    const QString assets = assetsFolder(target.url);
    for (const FetchedResource &file : fetched) {
        try {
            SafeWrite::write(file.bytes, assets + u'/' + file.fileName);
            ++m_report.resources;
        } catch (const std::exception &error) {
            if (diskIsFull(error))
                throw;
            addIssue(location, file.kind + u' ' + quoted(file.fileName) + QStringLiteral(" could not be downloaded: ") +
                                   describe(error));
        }
    }

    if (written)
        LibraryStore::setModificationDate(target.url, modified);
    else
        rewrite(page, target, result.markdown, parentLocal, order);
    if (target.outcome == PageTarget::Outcome::update)
        ++m_report.pagesUpdated;
    else if (target.outcome == PageTarget::Outcome::newPage)
        ++m_report.pagesImported;
    m_state.pages.insert(page.id, {target.localID, modified, modified});
}
