/*
 * Pins down the text EditorAddress::libraryURL makes from an absolute path and a library root.
 * Each table row gives a path below the root and the exact address expected. One slot builds the
 * full path and compares; another takes a path that lies outside the root.
 */
#include "Editor/Core/EditorAddress.h"

#include <QtTest>

class TestEditorAddress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void libraryURLs_data()
    {
        QTest::addColumn<QString>("relative"); // below the root; empty for the root itself
        QTest::addColumn<bool>("isDirectory");
        QTest::addColumn<QString>("expected");

        QTest::newRow("folder with a space") << "Notes/Q1 Plans" << true << "velt://lib/Notes/Q1%20Plans/";
        QTest::newRow("root as a folder") << "" << true << "velt://lib/";
        QTest::newRow("non-ASCII file") << "Notes/Café.md" << false << "velt://lib/Notes/Caf%C3%A9.md";
        // The name on disk already holds %25, so its percent sign is encoded once more; decoding
        // 100%2525.png a single time gives the name back.
        QTest::newRow("percent sign") << "Notes/100%25.png" << false << "velt://lib/Notes/100%2525.png";
        QTest::newRow("reserved characters")
            << "A&B/x#1?;=@!$'()*+,[].md" << false
            << "velt://lib/A%26B/x%231%3F%3B%3D%40%21%24%27%28%29%2A%2B%2C%5B%5D.md";
        QTest::newRow("kept characters") << "a-b.c_d~e:f" << false << "velt://lib/a-b.c_d~e:f";
    }

    void libraryURLs()
    {
        QFETCH(QString, relative);
        QFETCH(bool, isDirectory);
        QFETCH(QString, expected);
        const QString root = "/home/u/Notes Library";
        const QString path = relative.isEmpty() ? root : root + "/" + relative;
        // The root must count the same with and without its closing slash.
        QCOMPARE(EditorAddress::libraryURL(path, root + "/", isDirectory), expected);
        QCOMPARE(EditorAddress::libraryURL(path, root, isDirectory), expected);
    }

    void libraryURLOfANeighbourFolderIsNotCut()
    {
        // "/x/Notes2" merely starts with the text "/x/Notes"; it is not inside that library.
        QCOMPARE(EditorAddress::libraryURL("/x/Notes2/a.md", "/x/Notes", false), QString("velt://lib/x/Notes2/a.md"));
    }
};

QTEST_GUILESS_MAIN(TestEditorAddress)
#include "tst_editoraddress.moc"
