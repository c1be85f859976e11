// A page read, written and read again: every key the reader accepted, its value and the body come back,
// and writing the page a second time gives the same bytes.

#include "FuzzInput.h"
#include "Storage/YAMLMap.h"
#include "Storage/PageDocument.h"

#include <cstdint>

namespace {

void expect(bool ok, const char *what)
{
    if (!ok)
        fuzzFail(QStringLiteral("front matter round trip: ") + QLatin1String(what));
}

std::optional<QString> valueOf(const YAMLMap::Entry &entry)
{
    YAMLMap one;
    one.entries.append(entry);
    return one.value(entry.key);
}

// Entry by entry: the same keys in the same order, each with the same value.
void expectSameEntries(const YAMLMap &before, const YAMLMap &after)
{
    expect(before.entries.size() == after.entries.size(), "an entry was lost or added");
    for (qsizetype i = 0; i < before.entries.size(); ++i) {
        expect(before.entries[i].key == after.entries[i].key, "a key changed");
        expect(valueOf(before.entries[i]) == valueOf(after.entries[i]), "a value changed");
    }
}

void checkMap(QStringView text)
{
    const YAMLMap map = YAMLMap::parse(text);
    const QString written = map.serialized();
    const YAMLMap back = YAMLMap::parse(written);
    expectSameEntries(map, back);
    expect(back.serialized() == written, "a second write of the map differs");

    // The scanner's flat reading sees what parse() sees whenever it agrees to read.
    YAMLMap flat;
    const bool read = YAMLMap::visitFlat(text, [&flat](QStringView key, QStringView raw) {
        flat.entries.append({key.toString(), raw.toString()});
    });
    if (read)
        expect(flat == map, "the flat reading differs from parse()");
}

void checkPage(const QString &text)
{
    const PageDocument first = PageDocument::parse(text);
    const QString written = first.serialized();
    const PageDocument second = PageDocument::parse(written);
    expect(second.body == first.body, "the body changed");
    expect(second.byteOrderMark == first.byteOrderMark || first.meta.isEmpty(), "the byte-order mark changed");
    // A write puts the page keys first and drops their repeats; every key still reads the same.
    for (const YAMLMap::Entry &e : first.meta.entries)
        expect(second.meta.value(e.key) == first.meta.value(e.key), "a page key's value changed");
    for (const YAMLMap::Entry &e : second.meta.entries)
        expect(first.meta.contains(e.key), "a write made up a key");
    expect(second.serialized() == written, "a second write of the page differs");
    // A block taken for front matter holds a key that a write keeps, or the write would drop the block.
    if (PageDocument::split(text))
        expect(!first.meta.isEmpty(), "front matter without a key");
    if (const auto parts = PageDocument::split(written))
        expect(YAMLMap::parse(parts->frontMatter) == second.meta, "split() and parse() disagree");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    checkMap(text);
    checkPage(text);
    return 0;
}
