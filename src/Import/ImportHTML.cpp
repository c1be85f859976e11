// HTML pages of other programs as staged Markdown, through the one HTML converter the imports share.
#include "Import/NoteImporter.h"

#include "Import/OneNoteHTMLConverter.h"

NoteImporter::HTMLMarkdown NoteImporter::markdownFromHTML(const QByteArray &html, const QString &note,
                                                          QList<StagedNote::Attachment> &attachments,
                                                          QStringList &issues, const Resolver &resolve)
{
    OneNoteHTMLConverter converter;
    converter.assetsPrefix = attachScheme;
    // The converter names its resources apart from one another only; names the note already gave out are
    // claimed first so a picture never overwrites an attachment added before the page was converted.
    for (const StagedNote::Attachment &attachment : attachments)
        converter.uniqueName(attachment.name);
    // Resolved while the page is read, so that one that can't be found keeps the address it had instead of
    // pointing at an attachment that will never exist.
    QList<Resolved> found;
    converter.takes = [&](const OneNoteHTMLConverter::Resource &resource) {
        std::optional<Resolved> bytes;
        if (const std::optional<QByteArray> decoded = decodeDataURI(resource.url))
            bytes = Resolved{*decoded, {}};
        else if (resolve)
            bytes = resolve(resource.url);
        if (!bytes) {
            const bool image = resource.kind == OneNoteHTMLConverter::Resource::Kind::image;
            issues << note + (image ? QStringLiteral(": an image couldn't be brought over")
                                    : QStringLiteral(": an attachment couldn't be brought over"));
            return false;
        }
        found << *bytes;
        return true;
    };
    const OneNoteHTMLConverter::Result result = converter.convertHTML(html);
    for (qsizetype i = 0; i < result.resources.size() && i < found.size(); ++i) {
        const Resolved &bytes = found[i];
        attachments.append({result.resources[i].fileName, bytes.dataFile, bytes.dataFile.isEmpty() ? bytes.data : QByteArray()});
    }
    for (const QString &issue : std::as_const(result.issues))
        issues << note + QStringLiteral(": ") + issue;
    return {result.title, result.markdown};
}
