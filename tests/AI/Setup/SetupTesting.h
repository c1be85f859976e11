#pragma once

// What the AI setup's tests share: a look at everything the setup left on disk, to search it for secrets.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

namespace SetupTesting {

// The text of every file below the root, hidden ones too, one after the other.
inline QString everyFileUnder(const QString &root)
{
    QString all;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

} // namespace SetupTesting
