#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

// The clean absolute form of a path, the one form in which the application compares paths.
inline QString standardizedPath(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }
