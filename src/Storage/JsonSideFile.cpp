#include "Storage/JsonSideFile.h"

#include "Platform/FileOps.h"
#include "Storage/JsonEncoder.h"
#include "Storage/SafeWrite.h"

#include <QDir>
#include <QFileInfo>

void JsonSideFile::save(const JsonValue &value, const QString &url)
{
    const QString target = QDir::cleanPath(url);
    const QString folder = QFileInfo(target).path();
    if (const int error = FileOps::makePath(folder))
        throw FileError(FileError::Operation::createFolder, folder, error);
    SafeWrite::write(JsonEncoder::encode(value), target);
}
