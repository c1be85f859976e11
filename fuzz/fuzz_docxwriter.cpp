// Any bytes as a page's Markdown, title and meta line: every part of the Word document must be well-formed
// XML, whatever characters, nesting or markup the page holds.

#include "FuzzInput.h"
#include "Export/DocxWriter.h"
#include "Platform/Clock.h"

#include <QDir>
#include <QXmlStreamReader>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    // The first line doubles as the title and the meta line, so odd characters reach those paragraphs too.
    const QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
    static ManualClock clock;
    DocxWriter writer(QDir::tempPath(), clock);
    writer.setTitle(firstLine);
    writer.addPage(firstLine, firstLine, text, QDir::tempPath());
    writer.addPage(QString(), QString(), text, QDir::tempPath());
    for (const DocxWriter::Part &part : writer.parts()) {
        QXmlStreamReader xml(part.bytes);
        while (!xml.atEnd())
            xml.readNext();
        if (xml.hasError() && !part.name.startsWith(QLatin1String("word/media/")))
            fuzzFail(part.name + QStringLiteral(" is not well-formed: ") + xml.errorString());
    }
    return 0;
}
