// Adopting a folder of pages another program wrote gives every page front matter and every folder its
// file; it may cost at most twice the least that takes: the same bytes written through temporary files
// and renames, with one sync per section. In both shapes of library.
#include "BenchFigures.h"
#include "SessionFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    const auto home = SessionFigures::isolate();
    BenchFigures::TimedApplication app(argc, argv);
    const int pages = BenchFigures::quickMode(argc, argv) ? 2000 : 20000;
    BenchFigures::Verdict verdict;
    for (const int perSection : {100, 10}) {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/Library");
        const QString floorCopy = dir.path() + QStringLiteral("/Floor");
        const BenchFigures::LibraryShape shape{pages, perSection, 10, true};
        if (!BenchFigures::makeLibrary(root, shape) || !BenchFigures::makeLibrary(floorCopy, shape)) {
            std::fprintf(stderr, "could not write the library\n");
            return 2;
        }
        std::printf("%d pages without front matter, %d per section:\n", pages, perSection);
        verdict.setContext(QByteArray::number(pages) + " pages, " + QByteArray::number(perSection) + " per section");
        if (!SessionFigures::adoptionAgainstFloor(verdict, SessionFigures::firstStart(root, pages), root, floorCopy,
                                                  pages))
            return 2;
    }
    return verdict.exitCode();
}
