#include "App/Operations/NoteImporter.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Symbolic links resolved where the path exists; the clean absolute path where it does not.
QString resolved(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

std::optional<QString> NoteImporter::inside(const QString &file, const QString &root)
{
    const QString target = resolved(file);
    QString base = resolved(root);
    if (!base.endsWith(u'/'))
        base += u'/';
    if (target.startsWith(base))
        return target;
    return std::nullopt;
}
