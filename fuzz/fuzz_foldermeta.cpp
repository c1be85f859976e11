// A notebook, section group or section meta file read, written and read again: every key the reader
// accepted comes back with its value, the typed readers see the same, and a second write is the first.

#include "FuzzInput.h"
#include "Storage/LibraryModel.h"

#include <cstdint>

namespace {

void expect(bool ok, const char *what)
{
    if (!ok)
        fuzzFail(QStringLiteral("folder meta round trip: ") + QLatin1String(what));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const FolderMeta first = FolderMeta::parse(text);
    const QString written = first.fileText();
    const FolderMeta second = FolderMeta::parse(written);

    for (const YAMLMap::Entry &e : first.map.entries)
        expect(second.map.value(e.key) == first.map.value(e.key), "a key's value changed");
    for (const YAMLMap::Entry &e : second.map.entries)
        expect(first.map.contains(e.key), "a write made up a key");
    expect(second.id() == first.id(), "id");
    expect(second.title() == first.title(), "title");
    expect(second.color() == first.color(), "color");
    expect(second.mode() == first.mode(), "mode");
    expect(second.created() == first.created(), "created");
    expect(second.modified() == first.modified(), "modified");
    expect(second.pinned() == first.pinned(), "pinned");
    expect(second.order() == first.order(), "order");
    expect(second.sort() == first.sort(), "sort");
    expect(second.aiPrivate() == first.aiPrivate(), "private");
    expect(second.proactivity() == first.proactivity(), "proactivity");
    expect(second.fileText() == written, "a second write differs");
    return 0;
}
