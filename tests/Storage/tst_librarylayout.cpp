#include "Storage/LibraryLayout.h"
#include "Storage/LibraryStore.h"

#include <QtTest>

namespace {

void makeDirs(const QString &root, const QStringList &dirs)
{
    for (const QString &d : dirs)
        QVERIFY(QDir(root).mkpath(d));
}

void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

class TestLibraryLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dataDirectory_data()
    {
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("neither") << QStringList() << QStringList() << ".velt";
        QTest::newRow("only the older folder") << QStringList{".brindlow"} << QStringList() << ".brindlow";
        QTest::newRow("both") << QStringList{".brindlow", ".velt"} << QStringList() << ".velt";
        QTest::newRow("only the current folder") << QStringList{".velt"} << QStringList() << ".velt";
        // A stray file named like the data folder is no data folder.
        QTest::newRow("file named .velt") << QStringList{".brindlow"} << QStringList{".velt"} << ".brindlow";
    }
    void dataDirectory()
    {
        QFETCH(QStringList, dirs);
        QFETCH(QStringList, files);
        QFETCH(QString, chosen);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        makeDirs(tmp.path(), dirs);
        for (const QString &f : files)
            touch(tmp.filePath(f));
        QCOMPARE(LibraryLayout::dataDirectory(tmp.path()), QDir::cleanPath(tmp.path() + "/" + chosen));
        // The answer is a clean path whatever form the root was given in.
        QCOMPARE(LibraryLayout::dataDirectory(tmp.path() + "/"), QDir::cleanPath(tmp.path() + "/" + chosen));
    }

    void kind_data()
    {
        QTest::addColumn<QStringList>("metaFiles");
        QTest::addColumn<FolderKind>("kind");
        QTest::newRow("no meta file") << QStringList() << FolderKind::section;
        QTest::newRow("section") << QStringList{".section.yml"} << FolderKind::section;
        QTest::newRow("notebook") << QStringList{".notebook.yml"} << FolderKind::notebook;
        QTest::newRow("group") << QStringList{".group.yml"} << FolderKind::group;
        QTest::newRow("group and notebook") << QStringList{".notebook.yml", ".group.yml"} << FolderKind::group;
        QTest::newRow("notebook and section") << QStringList{".section.yml", ".notebook.yml"} << FolderKind::notebook;
    }
    void kind()
    {
        QFETCH(QStringList, metaFiles);
        QFETCH(FolderKind, kind);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        for (const QString &f : metaFiles)
            touch(tmp.filePath(f));
        QCOMPARE(LibraryStore::kind(tmp.path()), kind);
    }
};

QTEST_GUILESS_MAIN(TestLibraryLayout)
#include "tst_librarylayout.moc"
