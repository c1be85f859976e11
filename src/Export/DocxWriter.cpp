/*
 * Assembles the parts of a Word package from fixed XML and from the body, relationships, numbering
 * instances and pictures held in the writer's members. parts() reads the clock once and passes the
 * moment to partsAt(), which calls the three XML generators and appends the pictures last. These
 * methods are const and only read the members. The parts refer to one another by literal part
 * names and ids, so renaming one means changing each place that uses it.
 */
#include "Export/DocxWriter.h"

#include "Platform/Clock.h"
#include "Storage/DateCoding.h"

#include <QDir>
#include <QFileInfo>
#include <QStringBuilder>

namespace {

// XML allows nothing ahead of its declaration, so this has to come first in a part. xmlPart() adds
// it to the constants below; the generators that return a whole part put it in themselves.
const QLatin1String kDeclaration("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
const QLatin1String kWordNamespace("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QLatin1String kPackageRelationships("http://schemas.openxmlformats.org/package/2006/relationships");
// Serves twice: as the namespace behind the r: prefix in documentXML(), and as the stem of
// relationship types, for example with "/styles" added in documentRelationshipsXML().
const QLatin1String kOfficeRelationships("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// Helvetica Neue 11 pt by default; sizes are in half-points, spacings in twentieths of a point.
const QLatin1String kStyles(
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Helvetica Neue\" w:hAnsi=\"Helvetica Neue\" "
    "w:eastAsia=\"Helvetica Neue\" w:cs=\"Helvetica Neue\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
    "<w:lang w:val=\"en-US\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"120\" "
    "w:line=\"276\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
    "</w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:spacing w:after=\"60\"/></w:pPr><w:rPr><w:b/>"
    "<w:sz w:val=\"44\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Subtitle\"><w:name w:val=\"Subtitle\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:qFormat/><w:pPr><w:spacing w:after=\"240\"/></w:pPr><w:rPr>"
    "<w:color w:val=\"6E6E73\"/><w:sz w:val=\"18\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
    "<w:spacing w:before=\"360\" w:after=\"120\"/><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/>"
    "<w:sz w:val=\"36\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
    "<w:spacing w:before=\"280\" w:after=\"100\"/><w:outlineLvl w:val=\"1\"/></w:pPr><w:rPr><w:b/>"
    "<w:sz w:val=\"30\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
    "<w:spacing w:before=\"240\" w:after=\"80\"/><w:outlineLvl w:val=\"2\"/></w:pPr><w:rPr><w:b/>"
    "<w:sz w:val=\"26\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading4\"><w:name w:val=\"heading 4\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
    "<w:outlineLvl w:val=\"3\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"24\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading5\"><w:name w:val=\"heading 5\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:qFormat/><w:pPr><w:outlineLvl w:val=\"4\"/></w:pPr><w:rPr><w:b/>"
    "</w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading6\"><w:name w:val=\"heading 6\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:qFormat/><w:pPr><w:outlineLvl w:val=\"5\"/></w:pPr><w:rPr><w:b/>"
    "<w:color w:val=\"6E6E73\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:qFormat/><w:pPr><w:spacing w:after=\"40\"/><w:contextualSpacing/>"
    "</w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:qFormat/><w:pPr><w:pBdr><w:left w:val=\"single\" w:sz=\"18\" w:space=\"8\" w:color=\"C7C7CC\"/>"
    "</w:pBdr><w:ind w:left=\"567\"/></w:pPr><w:rPr><w:color w:val=\"515154\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Code\"><w:name w:val=\"Code\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:pPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F5F5F7\"/><w:spacing w:after=\"160\" "
    "w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\" "
    "w:cs=\"Menlo\"/><w:sz w:val=\"19\"/></w:rPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/><w:rPr>"
    "<w:color w:val=\"0A64D6\"/><w:u w:val=\"single\"/></w:rPr></w:style>"
    "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:tblPr><w:tblCellMar>"
    "<w:top w:w=\"60\" w:type=\"dxa\"/><w:left w:w=\"100\" w:type=\"dxa\"/><w:bottom w:w=\"60\" "
    "w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
    "</w:styles>");

// Each part needs a content type, by its extension or by an Override for its exact name. A picture
// with an extension other than png, jpg or gif would need its own Default here. Override names
// carry a leading slash that partsAt() leaves out: /word/styles.xml here is word/styles.xml there.
const QLatin1String kContentTypes(
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
    "<Default Extension=\"gif\" ContentType=\"image/gif\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/word/numbering.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "</Types>");

// Readers start here to find the main document. Targets are relative to the package root, unlike
// those in documentRelationshipsXML(), which are relative to the word folder.
const QLatin1String kPackageRels(
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
    "Target=\"docProps/app.xml\"/>"
    "</Relationships>");

const QLatin1String kAppProperties(
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
    "<Application>Velt</Application></Properties>");

// US Letter with one-inch margins: 9,360 twips of text width, which tables divide among their columns.
const QLatin1String kSectionProperties(
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
    "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>");

// Only for content without a declaration. The output of the three generators must not pass through
// here, because a second declaration would make the part malformed.
QByteArray xmlPart(const QString &rest)
{
    return (kDeclaration % rest).toUtf8();
}

// The three levels' marks repeat down the nine levels of each list definition.
QString numberingLevel(int i, bool numbered)
{
    static const QString bullets[] = {QStringLiteral("\u2022"), QStringLiteral("\u25E6"), QStringLiteral("\u25AA")};
    static const QLatin1String formats[] = {QLatin1String("decimal"), QLatin1String("lowerLetter"),
                                            QLatin1String("lowerRoman")};
    // The index runs from 0 to 8 and picks its mark by i % 3: level 4 of a numbered list gets
    // entry 1, lowerLetter, and level 4 of a bullet list gets U+25E6.
    const QString format = numbered ? QString(formats[i % 3]) : QStringLiteral("bullet");
    // The percent sign and digit are a placeholder that Word fills with that level's counter,
    // counted from one. Level 0 gives %1. and level 4 gives %5., so a nested item shows its own
    // number without those of its parents.
    const QString text = numbered ? QLatin1Char('%') % QString::number(i + 1) % QLatin1Char('.') : bullets[i % 3];
    // Indents are in twips, 720 a level: level 0 has its text at 720 and, with 360 hanging, its
    // mark at 360; level 2 has them at 2160 and 1800.
    return QLatin1String("<w:lvl w:ilvl=\"") % QString::number(i)
           % QLatin1String("\"><w:start w:val=\"1\"/><w:numFmt w:val=\"") % format
           % QLatin1String("\"/><w:lvlText w:val=\"") % text
           % QLatin1String("\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"") % QString::number((i + 1) * 720)
           % QLatin1String("\" w:hanging=\"360\"/></w:pPr></w:lvl>");
}

} // namespace

// Keeps a reference to the clock, so the clock has to outlive the writer. The root is resolved
// once, here; a folder created or moved later isn't noticed.
DocxWriter::DocxWriter(const QString &libraryRoot, const Clock &clock)
    : m_clock(clock), m_libraryRoot(QFileInfo(libraryRoot).canonicalFilePath())
{
}

// Makes one pass over the UTF-16 units. An apostrophe passes through unchanged, so attribute
// values must stand between double quotes. A second pass over the result would escape the
// ampersand of each entity again.
QString DocxWriter::esc(QStringView text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        switch (u) {
        // Here continue belongs to the for loop, not to the switch, so a replaced character isn't
        // added a second time at the end of the loop.
        case u'"': out += QLatin1String("&quot;"); continue;
        case u'&': out += QLatin1String("&amp;"); continue;
        case u'<': out += QLatin1String("&lt;"); continue;
        case u'>': out += QLatin1String("&gt;"); continue;
        default: break;
        }
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        // A pair is copied as two units and the index moves past the low half, so the check below
        // meets only unpaired low surrogates. A high surrogate at the end of the text or before
        // anything else is dropped: the units D83D 0041 come out as just 0041.
        if (c.isHighSurrogate()) {
            if (i + 1 < n && text[i + 1].isLowSurrogate()) {
                out += c;
                out += text[++i];
            }
            continue;
        }
        if (c.isLowSurrogate())
            continue;
        out += c;
    }
    return out;
}

// Writes two list definitions, 0 for bullets and 1 for numbers, then one w:num for each instance.
// The schema wants every w:abstractNum ahead of the first w:num, so the two loops can't be merged
// or swapped.
QString DocxWriter::numberingXML() const
{
    QString xml = kDeclaration % QLatin1String("<w:numbering xmlns:w=\"") % kWordNamespace % QLatin1String("\">");
    for (int abstract = 0; abstract < 2; ++abstract) {
        xml += QLatin1String("<w:abstractNum w:abstractNumId=\"") % QString::number(abstract)
               % QLatin1String("\"><w:multiLevelType w:val=\"hybridMultilevel\"/>");
        for (int i = 0; i < 9; ++i)
            xml += numberingLevel(i, abstract == 1);
        xml += QLatin1String("</w:abstractNum>");
    }
    for (const NumberingInstance &instance : m_numberingInstances) {
        xml += QLatin1String("<w:num w:numId=\"") % QString::number(instance.numID)
               % QLatin1String("\"><w:abstractNumId w:val=\"") % QString::number(instance.abstract)
               % QLatin1String("\"/>");
        // Instances of one definition share a running count in Word, so without an override a
        // second numbered list could go on at 4 after a list of three. The start comes from
        // m_restartAt, or is 1 when the numID has no entry. Bullets count nothing and need no
        // override.
        if (instance.abstract == 1)
            xml += QLatin1String("<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"")
                   % QString::number(m_restartAt.value(instance.numID, 1))
                   % QLatin1String("\"/></w:lvlOverride>");
        xml += QLatin1String("</w:num>");
    }
    xml += QLatin1String("</w:numbering>");
    return xml;
}

QString DocxWriter::documentRelationshipsXML() const
{
    // These two ids are fixed; m_nextRel begins at 10, clear of both. Targets are relative to the
    // word folder, so styles.xml means word/styles.xml.
    QString xml = kDeclaration % QLatin1String("<Relationships xmlns=\"") % kPackageRelationships
                  % QLatin1String("\"><Relationship Id=\"rId1\" Type=\"") % kOfficeRelationships
                  % QLatin1String("/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId2\" Type=\"")
                  % kOfficeRelationships % QLatin1String("/numbering\" Target=\"numbering.xml\"/>");
    for (const Relationship &r : m_relationships) {
        // The target is stored already escaped, so calling esc() here would escape it twice.
        xml += QLatin1String("<Relationship Id=\"") % r.id % QLatin1String("\" Type=\"") % r.type
               % QLatin1String("\" Target=\"") % r.target % QLatin1Char('"');
        // Without this mode a reader would look for the target as a part inside the package.
        if (r.external)
            xml += QLatin1String(" TargetMode=\"External\"");
        xml += QLatin1String("/>");
    }
    xml += QLatin1String("</Relationships>");
    return xml;
}

// m_body goes in as finished XML, with no escaping at this point. The prefixes are declared on the
// root so that fragments joined as text can rely on them. The section properties have to be the
// last child of w:body.
QString DocxWriter::documentXML() const
{
    return kDeclaration % QLatin1String("<w:document xmlns:w=\"") % kWordNamespace % QLatin1String("\" xmlns:r=\"")
           % kOfficeRelationships
           % QLatin1String("\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
                           " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                           " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>")
           % m_body % kSectionProperties % QLatin1String("</w:body></w:document>");
}

QList<DocxWriter::Part> DocxWriter::parts() const
{
    return partsAt(m_clock.now());
}

QList<DocxWriter::Part> DocxWriter::partsAt(const QDateTime &moment) const
{
    const QString stamp = DateCoding::internet(moment);
    // setTitle() keeps the title as plain text, so it is escaped here. One stamp serves as both
    // the created and the modified date, so the two can't differ.
    const QString core =
        QLatin1String("<cp:coreProperties "
                      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>")
        % esc(m_title)
        % QLatin1String("</dc:title><dc:creator>Velt</dc:creator><dcterms:created xsi:type=\"dcterms:W3CDTF\">")
        % stamp % QLatin1String("</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">") % stamp
        % QLatin1String("</dcterms:modified></cp:coreProperties>");

    // The names have to agree with kContentTypes and the relationship targets. Parts made from
    // constants go through xmlPart(); the three generated ones already have their declaration and
    // are only encoded.
    QList<Part> parts{
        {QStringLiteral("[Content_Types].xml"), xmlPart(kContentTypes)},
        {QStringLiteral("_rels/.rels"), xmlPart(kPackageRels)},
        {QStringLiteral("docProps/core.xml"), xmlPart(core)},
        {QStringLiteral("docProps/app.xml"), xmlPart(kAppProperties)},
        {QStringLiteral("word/_rels/document.xml.rels"), documentRelationshipsXML().toUtf8()},
        {QStringLiteral("word/document.xml"), documentXML().toUtf8()},
        {QStringLiteral("word/styles.xml"), xmlPart(kStyles)},
        {QStringLiteral("word/numbering.xml"), numberingXML().toUtf8()},
    };
    // The last field stores pictures uncompressed: PNG, JPEG and GIF data is compressed already,
    // so deflating it again would gain almost nothing.
    for (const Media &m : m_media)
        parts.append({QStringLiteral("word/media/") + m.name, m.data, true});
    return parts;
}
