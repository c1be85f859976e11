/*
 * Decides by fixed rules which app a choice of paths came from and which of those paths to hand on
 * for import. `detect` looks for loose .enex files first, then takes a lone zip, judged by its
 * entry names alone, a lone Bear archive, a lone folder, judged by its listing, and last a set of
 * supported files. The first rule that fits wins, so the order of the tests is part of the answer.
 * `detectLater` runs the same rules on the work pool.
 */
#include "App/Import/ExportDetector.h"

#include "Import/FileReader.h"
#include "Import/NoteImporter.h"
#include "Platform/Collation.h"
#include "Platform/WorkPool.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The last suffix in lower case, so "Notes.ENEX" gives "enex"; a name without a dot gives an empty
// string, which matches none of the formats tested here.
QString extension(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

struct Listed {
    QString path;
    bool folder = false;
};

// Everything below the folder, hidden items and the insides of packages included, links not followed
// (a link back up would never end), in path order so that the same folder always gives the same answer.
QList<Listed> listAll(const QString &folder)
{
    QList<Listed> items;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // isDir() follows links, so the second test is needed to keep a link to a folder from
        // counting as a folder.
        items.append({path, it.fileInfo().isDir() && !it.fileInfo().isSymLink()});
    }
    std::sort(items.begin(), items.end(), [](const Listed &a, const Listed &b) { return a.path < b.path; });
    return items;
}

// Keep is tested before Notion, so an archive with a "Keep/" entry stays "keep" even when another
// entry's name holds 32 hexadecimal digits.
std::optional<ExportDetector::Found> fromZip(const QString &zip)
{
    const auto names = ExportDetector::zipNames(zip);
    if (!names)
        return std::nullopt;
    if (std::any_of(names->begin(), names->end(), [](const QString &n) { return n.contains(u"Keep/"_s); }))
        return ExportDetector::Found{u"keep"_s, {zip}};
    // Notion wraps its pages in inner archives named by a UUID, whose dashes hide it from `hexID`.
    static const QRegularExpression innerPart(
        u"(^|/)Export-[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}(-Part-[0-9]+)?\\.zip$"_s,
        QRegularExpression::UseUnicodePropertiesOption);
    const auto notion = [](const QString &n) {
        return n.contains(ExportDetector::hexID()) || n.contains(u"ExportBlock"_s) || n.contains(innerPart);
    };
    if (std::any_of(names->begin(), names->end(), notion))
        return ExportDetector::Found{u"notion"_s, {zip}};
    return std::nullopt;
}

// The .obsidian test comes first and answers without walking the tree. Keep, Bear and Notion hand
// on the folder itself, while the Evernote and plain file rules hand on single paths.
std::optional<ExportDetector::Found> fromFolder(const QString &folder)
{
    using Found = ExportDetector::Found;
    if (QFileInfo::exists(folder + u"/.obsidian"_s))
        return Found{u"obsidian"_s, {folder}};
    const QList<Listed> items = listAll(folder);
    const auto any = [&](auto test) { return std::any_of(items.begin(), items.end(), test); };
    if (QFileInfo(folder).fileName() == u"Keep"_s
        || any([](const Listed &i) { return i.folder && QFileInfo(i.path).fileName() == u"Keep"_s; }))
        return Found{u"keep"_s, {folder}};
    QStringList enex;
    for (const Listed &item : items) {
        if (extension(item.path) == u"enex"_s)
            enex.append(item.path);
    }
    if (!enex.isEmpty())
        return Found{u"evernote"_s, enex};
    if (any([](const Listed &i) { return extension(i.path) == u"textbundle"_s; }))
        return Found{u"bear"_s, {folder}};
    if (any([](const Listed &i) { return QFileInfo(i.path).fileName().contains(ExportDetector::hexID()); }))
        return Found{u"notion"_s, {folder}};
    QStringList files;
    for (const Listed &item : items) {
        // `listAll` includes hidden items, so the "/." test is what leaves out paths such as
        // "notes/.git/info.txt".
        if (!item.folder && FileReader::supported().contains(extension(item.path)) && !item.path.contains(u"/."_s))
            files.append(item.path);
    }
    if (files.isEmpty())
        return std::nullopt;
    // The list arrives in path order and the sort is stable, so paths that collate as equal keep a
    // repeatable order.
    std::stable_sort(files.begin(), files.end(),
                     [](const QString &a, const QString &b) { return Collation::compare(a, b) < 0; });
    return Found{u"files"_s, files};
}

} // namespace

namespace ExportDetector {

const QRegularExpression &hexID()
{
    static const QRegularExpression pattern(u"[0-9a-f]{32}"_s, QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

std::optional<QStringList> zipNames(const QString &zip)
{
    return NoteImporter::zipNames(zip);
}

std::optional<Found> detect(const QStringList &items)
{
    if (items.isEmpty())
        return std::nullopt;
    // One .enex decides for Evernote and the rest of the choice is dropped: "a.enex" with "b.pdf"
    // gives only "a.enex".
    QStringList enex;
    for (const QString &item : items) {
        if (extension(item) == u"enex"_s)
            enex.append(item);
    }
    if (!enex.isEmpty())
        return Found{u"evernote"_s, enex};
    if (items.size() == 1 && extension(items.first()) == u"zip"_s)
        return fromZip(items.first());
    // Bear's backup and a zipped bundle say by their names what they are; the reader unpacks them.
    if (items.size() == 1 && QFileInfo(items.first()).isFile()
        && (extension(items.first()) == u"bear2bk"_s || extension(items.first()) == u"textpack"_s))
        return Found{u"bear"_s, items};
    if (items.size() == 1 && QFileInfo(items.first()).isDir())
        return fromFolder(items.first());
    // A single folder or unsupported file among several items leaves the whole choice
    // unrecognised; no part of it is handed on.
    const bool allSupported = std::all_of(items.begin(), items.end(), [](const QString &item) {
        return !QFileInfo(item).isDir() && FileReader::supported().contains(extension(item));
    });
    if (allSupported)
        return Found{u"files"_s, items};
    return std::nullopt;
}

QFuture<std::optional<Found>> detectLater(const QStringList &items)
{
    // The list is captured by value because the task can outlive the caller's reference.
    return QtConcurrent::run(&workPool(), [items] { return detect(items); });
}

} // namespace ExportDetector
