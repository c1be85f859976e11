#include "Editor/EditorSchemeHandler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A failed QVERIFY2 returns from this helper only: the failure is recorded, but the caller goes on
// to its next line. The file is closed, and its bytes flushed, when f goes out of scope.
void write(const QString &path, const QByteArray &bytes)
{
    // QFile::open creates a file but not its folders, so the parents must exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

} // namespace

class TestEditorSchemeHandler : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Both roots are set once in initTestCase and passed to the handlers the tests build.
    QString m_library;
    QString m_app;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString root = m_dir.path();
        m_library = root + "/Library";
        m_app = root + "/Editor";
        write(m_app + "/editor.html", "<!doctype html>");
        write(m_app + "/editor.js", "window.velt = {};");
        write(m_app + "/editor.css", "body {}");
        write(m_app + "/icons/pic.png", "\x89PNG");
        write(m_app + "/blob.zzqq", "??");
        write(m_app + "/LICENSE", "text");
        write(m_library + "/Notes/Meeting.assets/a b.png", "AB");
        write(m_library + "/Notes/Café.md", "# Café");
        // The percent signs in this name and the next are literal characters on disk. They tell a
        // URL decoded once from one decoded twice.
        write(m_library + "/Notes/100%25.png", "PERCENT");
        write(m_library + "/Notes/a%20b.png", "LITERAL");
        write(root + "/outside.txt", "SECRET");
        write(root + "/Outside/deep.txt", "DEEP");
        // "Library2" begins with "Library", so a check that compares bare path prefixes without a
        // separator would take this file for one inside the library.
        write(root + "/Library2/x.md", "NEIGHBOUR");

        // Links inside the library: one to a library file (fine), the others lead out.
        QVERIFY(QFile::link(m_library + "/Notes/Meeting.assets/a b.png", m_library + "/Notes/alias.png"));
        QVERIFY(QFile::link(root + "/outside.txt", m_library + "/Notes/leak.txt"));
        QVERIFY(QFile::link(root + "/Outside", m_library + "/Escape"));
        QVERIFY(QFile::link(root + "/gone.txt", m_library + "/dangling.txt"));
        // The page folder gets an escaping link too, so that both hosts are held to the same rule.
        QVERIFY(QFile::link(root + "/outside.txt", m_app + "/leak.js"));
    }

    void answers_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("editor page") << "velt://app/editor.html" << 200 << QByteArray("<!doctype html>");
        QTest::newRow("page file in a folder") << "velt://app/icons/pic.png" << 200 << QByteArray("\x89PNG");
        QTest::newRow("attachment with an encoded space")
            << "velt://lib/Notes/Meeting.assets/a%20b.png" << 200 << QByteArray("AB");
        QTest::newRow("encoded non-ASCII name") << "velt://lib/Notes/Caf%C3%A9.md" << 200 << QByteArray("# Café");
        // One decoding turns 100%2525.png into 100%25.png, which exists. A second would give
        // 100%.png, which does not, and the row would get a 404.
        QTest::newRow("decoded once: %2525 is a file named %25")
            << "velt://lib/Notes/100%2525.png" << 200 << QByteArray("PERCENT");
        // In the same way a%2520b.png must stop at a%20b.png. Decoded again it would be "a b.png",
        // which exists only in Meeting.assets and not in Notes.
        QTest::newRow("decoded once: %2520 is a file named %20")
            << "velt://lib/Notes/a%2520b.png" << 200 << QByteArray("LITERAL");
        QTest::newRow("link that stays inside") << "velt://lib/Notes/alias.png" << 200 << QByteArray("AB");

        QTest::newRow("library folder itself") << "velt://lib/" << 404 << QByteArray();
        QTest::newRow("a folder") << "velt://lib/Notes" << 404 << QByteArray();
        QTest::newRow("missing file") << "velt://lib/Notes/none.png" << 404 << QByteArray();
        // outside.txt really exists one level above the library, so the 404 has to come from the
        // refusal to leave the root and not from a missing file. The Library2 and Café.md rows
        // below rest on existing files in the same way.
        QTest::newRow("climbs out of the library") << "velt://lib/../outside.txt" << 404 << QByteArray();
        QTest::newRow("climbs out with encoded slashes") << "velt://lib/..%2F..%2Foutside.txt" << 404 << QByteArray();
        QTest::newRow("climbs into a neighbour with the same prefix")
            << "velt://lib/../Library2/x.md" << 404 << QByteArray();
        QTest::newRow("climbs out of the page folder") << "velt://app/../../x" << 404 << QByteArray();
        QTest::newRow("app reaching into the library") << "velt://app/../Library/Notes/Café.md" << 404 << QByteArray();
        QTest::newRow("link to a file outside") << "velt://lib/Notes/leak.txt" << 404 << QByteArray();
        QTest::newRow("folder link leading outside") << "velt://lib/Escape/deep.txt" << 404 << QByteArray();
        QTest::newRow("dangling link") << "velt://lib/dangling.txt" << 404 << QByteArray();
        QTest::newRow("link in the page folder leading outside") << "velt://app/leak.js" << 404 << QByteArray();
        QTest::newRow("page link") << "velt://page/6F1C2A" << 404 << QByteArray();
        QTest::newRow("other host") << "velt://etc/passwd" << 404 << QByteArray();
        QTest::newRow("other scheme") << "file:///etc/passwd" << 404 << QByteArray();
        // Without the two slashes the URL has no host, and editor.html is all path.
        QTest::newRow("no host") << "velt:editor.html" << 404 << QByteArray();
        // Up to the NUL the path names an existing note, so code that cuts the name off there
        // would serve Café.md instead of answering 404.
        QTest::newRow("encoded NUL") << "velt://lib/Notes/Caf%C3%A9.md%00.png" << 404 << QByteArray();
    }

    void answers()
    {
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const EditorSchemeHandler handler(m_library, m_app);
        const EditorSchemeHandler::Answer a = handler.answer(QUrl(url));
        QCOMPARE(a.status, status);
        QCOMPARE(a.body, body);
        // A refusal must carry no type as well as no body.
        if (status == 404)
            QVERIFY(a.contentType.isEmpty());
    }

    void contentTypes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected"); // exact, or "*javascript*" for the system's script type

        QTest::newRow("html") << "velt://app/editor.html" << "text/html; charset=utf-8";
        QTest::newRow("css") << "velt://app/editor.css" << "text/css; charset=utf-8";
        QTest::newRow("script") << "velt://app/editor.js" << "*javascript*";
        QTest::newRow("png has no charset") << "velt://app/icons/pic.png" << "image/png";
        QTest::newRow("markdown is text") << "velt://lib/Notes/Caf%C3%A9.md" << "text/markdown; charset=utf-8";
        QTest::newRow("unknown extension") << "velt://app/blob.zzqq" << "application/octet-stream";
        QTest::newRow("no extension") << "velt://app/LICENSE" << "application/octet-stream";
    }

    void contentTypes()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        const EditorSchemeHandler handler(m_library, m_app);
        const EditorSchemeHandler::Answer a = handler.answer(QUrl(url));
        QCOMPARE(a.status, 200);
        const QString type = QString::fromLatin1(a.contentType);
        // The name of the script type depends on the system's type database, so only its
        // "javascript" part and the charset are fixed.
        if (expected == "*javascript*") {
            QVERIFY2(type.contains("javascript") && type.endsWith("; charset=utf-8"), qPrintable(type));
        } else {
            QCOMPARE(type, expected);
        }
    }

    void libraryRootThatIsALink()
    {
        // A library kept behind a link (~/Notes -> /data/notes) still serves its own files, and only those.
        const QString linked = m_dir.path() + "/LinkedLibrary";
        // The canonical path of a file served from here starts with .../Library, not
        // .../LinkedLibrary. The root has to be resolved as well before the two are compared, or
        // the library's own files would be refused.
        QVERIFY(QFile::link(m_library, linked));
        const EditorSchemeHandler handler(linked, m_app);
        QCOMPARE(handler.answer(QUrl("velt://lib/Notes/Meeting.assets/a%20b.png")).body, QByteArray("AB"));
        QCOMPARE(handler.answer(QUrl("velt://lib/Notes/leak.txt")).status, 404);
    }

    void libraryURLRoundTrip()
    {
        // What libraryURL writes, the handler serves again under the file's own name.
        const EditorSchemeHandler handler(m_library, m_app);
        // The names hold a literal percent sign, a non-ASCII letter and a space, each of which has
        // to survive the encoding.
        for (const QString &name : {QString("Notes/100%25.png"), QString("Notes/Café.md"),
                                    QString("Notes/Meeting.assets/a b.png")}) {
            const QString url = EditorSchemeHandler::libraryURL(m_library + "/" + name, m_library, false);
            const auto resolved = handler.resolve(QUrl(url));
            // Returns before the dereference below if nothing was resolved.
            QVERIFY2(resolved, qPrintable(url));
            // Canonical paths are compared, so the result may be spelled differently as long as it
            // is the same file.
            QCOMPARE(QFileInfo(*resolved).canonicalFilePath(), QFileInfo(m_library + "/" + name).canonicalFilePath());
        }
    }

    void compiledInOrSourceFolder()
    {
        // Without a compiled-in page the source tree's folder serves a development build.
        const QString folder = EditorSchemeHandler::editorResources();
        // The expected folder depends on whether the page was built into this test program's
        // resources, so either kind of build can pass.
        if (QFile::exists(":/Editor/editor.js"))
            QCOMPARE(folder, QString(":/Editor"));
        else
            QCOMPARE(folder, QDir::cleanPath(VELT_SOURCE_DIR "/resources/Editor"));
    }
};

QTEST_GUILESS_MAIN(TestEditorSchemeHandler)
#include "tst_editorschemehandler.moc"
