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
    OneNoteHTMLConverter::Result result = converter.convertHTML(html);
    for (const OneNoteHTMLConverter::Resource &resource : std::as_const(result.resources)) {
        std::optional<Resolved> found;
        if (const std::optional<QByteArray> bytes = decodeDataURI(resource.url))
            found = Resolved{*bytes, {}};
        else if (resolve)
            found = resolve(resource.url);
        if (found) {
            attachments.append({resource.fileName, found->dataFile, found->dataFile.isEmpty() ? found->data : QByteArray()});
            continue;
        }
        const bool image = resource.kind == OneNoteHTMLConverter::Resource::Kind::image;
        issues << note + (image ? QStringLiteral(": an image couldn't be brought over")
                                : QStringLiteral(": an attachment couldn't be brought over"));
    }
    for (const QString &issue : std::as_const(result.issues))
        issues << note + QStringLiteral(": ") + issue;
    return {result.title, result.markdown};
}
