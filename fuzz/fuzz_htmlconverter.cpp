// Any bytes as an HTML page: the conversion must end, give Markdown that ends in one line feed (or none),
// and name every resource with a plain file name that stays inside the page's assets folder.

#include "FuzzInput.h"
#include "Import/OneNoteHTMLConverter.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OneNoteHTMLConverter converter;
    converter.assetsPrefix = QStringLiteral("Page.assets/");
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const OneNoteHTMLConverter::Result result =
        converter.convert(input, input.startsWith("--") ? std::optional<QString>(QStringLiteral("multipart/related; boundary=b"))
                                                        : std::nullopt);
    if (!result.markdown.isEmpty() && (!result.markdown.endsWith(u'\n') || result.markdown.endsWith(QLatin1String("\n\n"))))
        fuzzFail(QStringLiteral("the Markdown does not end in exactly one line feed"));
    if (result.markdown.contains(QChar(0xFFFC)))
        fuzzFail(QStringLiteral("an object replacement character was left in"));
    QSet<QString> names;
    for (const OneNoteHTMLConverter::Resource &resource : result.resources) {
        const QString &name = resource.fileName;
        if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == u"." || name == u"..")
            fuzzFail(QStringLiteral("a resource name leaves the assets folder: ") + name);
        if (names.contains(name.toLower()))
            fuzzFail(QStringLiteral("two resources share a name: ") + name);
        names.insert(name.toLower());
    }
    return 0;
}
