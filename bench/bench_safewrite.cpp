// The sweep walks the whole library at every opening, and every save pays one atomic write:
// both must stay cheap on a library of tens of thousands of pages.
#include "Storage/SafeWrite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    const int folders = 200, pagesPerFolder = 150;
    for (int f = 0; f < folders; ++f) {
        const QString folder = root + QStringLiteral("/Notebook %1/Section").arg(f);
        QDir().mkpath(folder);
        for (int p = 0; p < pagesPerFolder; ++p) {
            QFile file(folder + QStringLiteral("/Page %1.md").arg(p));
            file.open(QIODevice::WriteOnly);
            file.write("---\nid: x\n---\nbody\n");
        }
    }

    QElapsedTimer timer;
    timer.start();
    const int removed = SafeWrite::sweepTemporaries(root);
    std::printf("sweep of %d pages in %d folders: %lld ms (%d removed)\n", folders * pagesPerFolder, folders * 2,
                timer.elapsed(), removed);

    const QByteArray page(10 * 1024, 'x');
    const int writes = 200;
    timer.restart();
    for (int i = 0; i < writes; ++i)
        SafeWrite::write(page, root + QStringLiteral("/Notebook 0/Section/Page %1.md").arg(i % pagesPerFolder));
    std::printf("atomic write of a 10 KiB page: %.2f ms each\n", double(timer.elapsed()) / writes);
    return 0;
}
