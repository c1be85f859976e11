#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// What an export takes out of the library and in which form. The formats' order is the order of every menu
// that lists them. Pure values; any thread; nothing fails (an unknown raw word gives nothing).
enum class ExportFormat { markdown, html, pdf, docx, zip };

namespace ExportFormats {
const QList<ExportFormat> &all();
// "markdown", "html", "pdf", "docx", "zip": the word in command ids.
QString raw(ExportFormat format);
std::optional<ExportFormat> fromRaw(QStringView word);
// "Markdown", "HTML", "PDF", "Word (DOCX)", "Everything (ZIP)".
QString label(ExportFormat format);
// The suggested file's extension; none for Markdown, which is a folder.
std::optional<QString> fileExtension(ExportFormat format);
} // namespace ExportFormats

struct ExportTarget {
    enum class Kind { page, section, group, notebook };
    Kind kind = Kind::page;
    QString id;
    bool operator==(const ExportTarget &) const = default;
};
inline size_t qHash(const ExportTarget &target, size_t seed = 0)
{
    return qHashMulti(seed, int(target.kind), target.id);
}
