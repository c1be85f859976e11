// One page file read the way the scanner reads page headers (the quick flat reading of a scan and the
// header reading of LibraryScanner::readHeader) and the way the store opens a page: they must tell the
// same id, title, dates, tags and other page facts.

#include "FuzzInput.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>

namespace {

void expect(bool ok, const char *what)
{
    if (!ok)
        fuzzFail(QStringLiteral("scanner and store disagree: ") + QLatin1String(what));
}

struct Library {
    // In memory where the system offers it: every input is written to disk once.
    QTemporaryDir root{(QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm") : QDir::tempPath())
                       + QStringLiteral("/velt-fuzz-pageheader-XXXXXX")};
    QString section = root.path() + QStringLiteral("/Notebook/Section");
    QString page = section + QStringLiteral("/page.md");
    LibraryScanner scanner{root.path()};
    LibraryStore store{root.path()};

    Library()
    {
        QDir().mkpath(section);
        scanner.adoptsUnknownFiles = false; // reads only: a repair would change the file under test
    }
};

Library &library()
{
    static Library lib;
    return lib;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Library &lib = library();
    {
        QFile file(lib.page);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    lib.scanner.forgetPage(lib.page);
    const std::optional<PageInfo> info = lib.scanner.pageInfo(lib.page, QStringLiteral("S"));
    const PageDocument header = LibraryScanner::readHeader(lib.page);
    expect(info.has_value(), "the scanner skipped a regular file");

    PageDocument doc;
    try {
        doc = lib.store.readPage(lib.page);
    } catch (const VeltError &) {
        return 0; // not UTF-8: the store won't open it as a page
    }
    expect(header.meta == doc.meta, "front matter");
    if (const std::optional<QString> id = doc.id())
        expect(info->id == *id, "id");
    else
        expect(!info->id.isEmpty(), "a page without an id got none");
    expect(info->title == doc.meta.value(u"title").value_or(QStringLiteral("page")), "title");
    if (const std::optional<QDateTime> created = doc.created())
        expect(info->created == *created, "created");
    if (const std::optional<QDateTime> modified = doc.modified())
        expect(info->modified == *modified, "modified");
    expect(info->tags == doc.tags(), "tags");
    expect(info->order == doc.meta.intValue(u"order"), "order");
    expect(info->pinned == doc.meta.boolValue(u"pinned").value_or(false), "pinned");
    expect(info->color == doc.color(), "color");
    expect(info->parentID == doc.parent(), "parent");
    expect(info->mode == doc.mode(), "mode");
    return 0;
}
