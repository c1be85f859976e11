/*
 * Gives each export format its fixed words: the raw word, the label and the file extension. raw is
 * the base of the others: fromRaw tries it on each entry of all(), and fileExtension hands it out
 * again, so changing a word there changes ids and file names together.
 */
#include "Export/ExportFormat.h"

const QList<ExportFormat> &ExportFormats::all()
{
    static const QList<ExportFormat> formats{ExportFormat::markdown, ExportFormat::html, ExportFormat::pdf,
                                             ExportFormat::docx, ExportFormat::zip};
    return formats;
}

QString ExportFormats::raw(ExportFormat format)
{
    switch (format) {
    case ExportFormat::markdown: return QStringLiteral("markdown");
    case ExportFormat::html: return QStringLiteral("html");
    case ExportFormat::pdf: return QStringLiteral("pdf");
    case ExportFormat::docx: return QStringLiteral("docx");
    case ExportFormat::zip: return QStringLiteral("zip");
    }
    return {};
}

std::optional<ExportFormat> ExportFormats::fromRaw(QStringView word)
{
    // Only formats listed in all() can be found, and the comparison is case-sensitive: "html"
    // gives a format, "HTML" gives nothing.
    for (const ExportFormat format : all()) {
        if (raw(format) == word)
            return format;
    }
    return std::nullopt;
}

QString ExportFormats::label(ExportFormat format)
{
    switch (format) {
    case ExportFormat::markdown: return QStringLiteral("Markdown");
    case ExportFormat::html: return QStringLiteral("HTML");
    case ExportFormat::pdf: return QStringLiteral("PDF");
    case ExportFormat::docx: return QStringLiteral("Word (DOCX)");
    case ExportFormat::zip: return QStringLiteral("Everything (ZIP)");
    }
    return {};
}

std::optional<QString> ExportFormats::fileExtension(ExportFormat format)
{
    if (format == ExportFormat::markdown)
        return std::nullopt;
    return raw(format);
}
